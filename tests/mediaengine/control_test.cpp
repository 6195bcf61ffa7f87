// The run's control in-process: the commands of vctrl.dat heard at once, however the
// application writes them, whatever the progress interval (an hour here).

#include "control.h"

#include "engine/engineinterface.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace mediaengine {
namespace {

namespace fs = std::filesystem;
using trellum::test::TempDir;
using namespace std::chrono_literals;

// Far longer than any command takes to be heard, even on a loaded machine.
constexpr auto kHeard = 10s;
// Long enough for a poll() that ought to block to have come back if it did not.
constexpr auto kHeld = 200ms;

// The ways the application may put a command into vctrl.dat.
struct Writer
{
    const char* name;
    std::function<void(const std::string& folder, trellum::EngineCommand)> write;
};

void writeInPlace(const std::string& folder, trellum::EngineCommand command)
{
    trellum::ControlRecord record;
    record.command = command;
    ASSERT_TRUE(trellum::writeControlFile(folder + "vctrl.dat", record));
}

// An exchange folder that holds a first command, and a run's control on it.
struct ControlledRun
{
    explicit ControlledRun(trellum::EngineCommand first)
    {
        fs::create_directories(folder);
        writeInPlace(folder, first);
    }

    TempDir dir;
    const std::string folder = dir.file("home") + "/";
    const ExchangeFiles files{folder};
    RunControl control{&files, std::chrono::hours(1)};
};

const Writer kWriters[] = {
    {"rewritten in place, as the application does", writeInPlace},
    {"replaced by a rename",
     [](const std::string& folder, trellum::EngineCommand command) {
         trellum::ControlRecord record;
         record.command = command;
         ASSERT_TRUE(trellum::writeControlFile(folder + "vctrl.new", record));
         fs::rename(folder + "vctrl.new", folder + "vctrl.dat");
     }},
    {"removed and written anew",
     [](const std::string& folder, trellum::EngineCommand command) {
         fs::remove(folder + "vctrl.dat");
         writeInPlace(folder, command);
     }},
    {"in a folder made anew",
     [](const std::string& folder, trellum::EngineCommand command) {
         fs::remove_all(folder);
         fs::create_directories(folder);
         writeInPlace(folder, command);
     }},
};

// Writes stop as it goes, before the futures declared ahead of it: a poll() still held when
// an assertion ends the test comes back instead of hanging it.
class StopWhenDone
{
public:
    explicit StopWhenDone(std::string folder) : m_folder(std::move(folder)) {}
    ~StopWhenDone()
    {
        trellum::ControlRecord record;
        record.command = trellum::EngineStop;
        std::error_code ignored;
        fs::create_directories(m_folder, ignored);
        trellum::writeControlFile(m_folder + "vctrl.dat", record);
    }
    StopWhenDone(const StopWhenDone&) = delete;
    StopWhenDone& operator=(const StopWhenDone&) = delete;

private:
    std::string m_folder;
};

// poll(position) on a thread of its own, as the reading thread calls it.
std::future<bool> pollAsync(RunControl& control, double position = 1.0)
{
    return std::async(std::launch::async, [&control, position] { return control.poll(position); });
}

// Polls on other threads until a poll() is held by the pause written before (until then they
// return at once), for kHeard at most; held gets that poll. position, when given, is the
// first position polled (each poll one more), and gets the one held.
bool pauseHeard(RunControl& control, std::future<bool>& held, double* position = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + kHeard;
    double at = position ? *position : 1.0;
    for (;;) {
        held = pollAsync(control, at);
        if (held.wait_for(kHeld) == std::future_status::timeout)
            break;
        // The command before the pause still stands (run, or stop).
        held.get();
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        at += 1.0;
    }
    if (position)
        *position = at;
    return true;
}

// Polls until poll() says stop, for kHeard at most; true when it did.
bool stopHeard(RunControl& control)
{
    const auto deadline = std::chrono::steady_clock::now() + kHeard;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!control.poll(1.0))
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(RunControl, HearsPauseRunAndStopHoweverTheFileIsWritten)
{
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        ControlledRun run(trellum::EngineRun);
        const std::string& folder = run.folder;
        RunControl& control = run.control;
        ASSERT_TRUE(control.poll(0.5));
        std::future<bool> held;
        const StopWhenDone unblock(folder);

        // Pause holds poll() until the run resumes.
        writer.write(folder, trellum::EnginePause);
        ASSERT_TRUE(pauseHeard(control, held));
        writer.write(folder, trellum::EngineRun);
        ASSERT_EQ(held.wait_for(kHeard), std::future_status::ready) << "still held after run";
        EXPECT_TRUE(held.get());

        // Stop, running and while paused.
        writer.write(folder, trellum::EngineStop);
        EXPECT_TRUE(stopHeard(control));
        writer.write(folder, trellum::EnginePause);
        ASSERT_TRUE(pauseHeard(control, held));
        writer.write(folder, trellum::EngineStop);
        ASSERT_EQ(held.wait_for(kHeard), std::future_status::ready) << "still held after stop";
        EXPECT_FALSE(held.get());
    }
}

// The application rewrites vctrl.dat in place: emptied first, then written; another writer
// may replace it. A paused run that looks in between holds on; a run never ends or resumes
// because it looked then.
TEST(RunControl, AFileCaughtHalfWrittenOrMissingChangesNothing)
{
    ControlledRun run(trellum::EnginePause);
    const std::string& folder = run.folder;
    RunControl& control = run.control;
    std::future<bool> held;
    const StopWhenDone unblock(folder);
    held = pollAsync(control);
    ASSERT_EQ(held.wait_for(kHeld), std::future_status::timeout) << "a paused run went on";

    const std::pair<const char*, std::function<void()>> meanwhile[] = {
        {"emptied", [&] { trellum::test::writeFile(folder + "vctrl.dat", ""); }},
        {"two bytes",
         [&] { trellum::test::writeFile(folder + "vctrl.dat", std::string(2, '\0')); }},
        {"removed", [&] { fs::remove(folder + "vctrl.dat"); }},
    };
    for (const auto& [name, change] : meanwhile) {
        change();
        EXPECT_EQ(held.wait_for(kHeld), std::future_status::timeout) << "went on when " << name;
    }
    writeInPlace(folder, trellum::EngineRun);
    ASSERT_EQ(held.wait_for(kHeard), std::future_status::ready);
    EXPECT_TRUE(held.get());

    // A file missing from the start means run; one made later is heard.
    fs::remove(folder + "vctrl.dat");
    RunControl fresh(&run.files, std::chrono::hours(1));
    EXPECT_TRUE(fresh.poll(0.0));
    writeInPlace(folder, trellum::EngineStop);
    EXPECT_TRUE(stopHeard(fresh));
}

// Progress is written at the interval, and once as a pause begins, never while it lasts.
TEST(RunControl, ProgressAtTheIntervalAndWhereAPauseHolds)
{
    ControlledRun run(trellum::EngineRun);
    const std::string& folder = run.folder;
    RunControl& control = run.control;
    ASSERT_TRUE(control.poll(1.5));
    EXPECT_EQ(trellum::readProgressFile(folder + "vprog.dat"), 1.5);
    ASSERT_TRUE(control.poll(2.5));
    EXPECT_EQ(trellum::readProgressFile(folder + "vprog.dat"), 1.5) << "before the interval";

    writeInPlace(folder, trellum::EnginePause);
    std::future<bool> held;
    const StopWhenDone unblock(folder);
    double position = 3.0;
    do {
        position += 1.0;
        held =
            std::async(std::launch::async, [&control, position] { return control.poll(position); });
    } while (held.wait_for(kHeld) == std::future_status::ready);
    EXPECT_EQ(trellum::readProgressFile(folder + "vprog.dat"), position);
    writeInPlace(folder, trellum::EngineRun);
    ASSERT_EQ(held.wait_for(kHeard), std::future_status::ready);
    EXPECT_TRUE(held.get());
}

} // namespace
} // namespace mediaengine
