#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace trellum {

// Where the engine is and where it exchanges its files with us.
struct EngineLocation
{
    std::string enginePath;        // the engine program
    std::string applicationFolder; // holds videoinfo.dat, vctrl.dat, vprog.dat; ends with '/'

    // The location of this process: $TRELLUM_ENGINE / beside the program, and the per-user
    // folder ($TRELLUM_HOME ...).
    static EngineLocation current();
};

// Said when an engine is already working in our folder, so that another cannot start.
inline constexpr const char* kStopConvertingOrPlaying =
    "Please stop converting or playing the movie!";

// Commands of the control record.
enum EngineCommand : std::int32_t
{
    EngineRun = 0,
    EnginePause = 1,
    EngineStop = 2,
};

// The 32-byte control record of vctrl.dat, little-endian. Bytes 4-15 carry nothing and
// are written as zero.
struct ControlRecord
{
    std::int32_t command = EngineRun;
    std::uint8_t unassigned[12] = {};
    float scale = 1.0f;
    std::int32_t field20 = 0;
    std::int32_t field24 = 1;
    std::int32_t field28 = 0;
};
static_assert(sizeof(ControlRecord) == 32, "vctrl.dat layout");

// The file whose lock tells that an engine works in applicationFolder: every engine holds
// it for its whole life, those we start from before they exist (platform/folderlock.h).
std::string engineLockPath(const std::string& applicationFolder);

// Starts the engine with one command-line string (split by the Windows rules, no shell),
// holding engine's folder lock. With wait, returns when the engine has ended. False when it
// could not be started.
bool runEngine(const EngineLocation& engine, const std::string& commandLine, bool wait);

// How one engine run that was waited for ended.
struct EngineRunResult
{
    bool started = false;
    int exitStatus = -1;     // 128 + the signal when a signal ended it
    std::string errorOutput; // what it wrote on standard error, bounded
    bool succeeded() const { return started && exitStatus == 0; }
};

// Runs the engine like runEngine with wait, keeping what it says on standard error.
EngineRunResult runEngineCapturingErrors(const EngineLocation& engine,
                                         const std::string& commandLine);

// True while an engine works in engine.applicationFolder: started by us or by anyone else
// with that -currentfolder. Engines of other folders (another $TRELLUM_HOME, a test suite,
// another account) never count.
bool isEngineRunning(const EngineLocation& engine);

// Ends the engines that work in engine.applicationFolder (SIGTERM, then SIGKILL after
// graceMs), for an engine that does not obey the stop command.
void killEngines(const EngineLocation& engine, int graceMs = 1000);

// Writes the control record into path. An open that fails is retried for up to limit;
// false when the file still cannot be written then.
bool writeControlFile(const std::string& path, const ControlRecord& record,
                      std::chrono::milliseconds limit = std::chrono::seconds(3));

// The engine's progress: the double in the first 8 bytes of vprog.dat, in seconds;
// -1.0 when the file cannot be opened or holds fewer than 8 bytes.
double readProgressFile(const std::string& path);

} // namespace trellum
