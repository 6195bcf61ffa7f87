// A second start of the program while one runs: "Already running!", and the first goes on.

#include "support/testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace trellum {
namespace {

using namespace std::chrono_literals;

// Whether process pid holds an flock, as /proc/locks lists them.
bool holdsLock(qint64 pid)
{
    // Each /proc/locks line starts with an ordinal, the lock kind, its mode, its access and the
    // owning pid, for example "1: FLOCK ADVISORY WRITE 4321 ...". Only FLOCK locks count here, not
    // POSIX ones.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, owner;
        fields >> number >> kind >> mode >> access >> owner;
        if (kind == "FLOCK" && owner == std::to_string(pid))
            return true;
    }
    return false;
}

TEST(SingleInstance, ASecondStartSaysAlreadyRunningAndEnds)
{
    test::TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets both instances start without a display. Both share one home
    // folder inside this test's temporary folder.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TRELLUM_HOME", QString::fromStdString(dir.file("home")));
    env.insert("TRELLUM_ENGINE", QString::fromStdString(test::engineBinary()));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(test::appBinary()), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The test polls for the first instance's lock for up to 20 s and stops early if that process
    // exits. The second start therefore happens only once the lock is held.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!holdsLock(first.processId()) && std::chrono::steady_clock::now() < deadline &&
           first.state() == QProcess::Running)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(holdsLock(first.processId())) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(test::appBinary()), {});
    // The second instance must end on its own within 20 s, normally, with exit code 1 and the
    // message on standard error.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(second.readAllStandardError().toStdString().find("Already running!"),
              std::string::npos);

    // The first instance is still running, so the second did not disturb it. It never ends by
    // itself, so it is killed here.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

} // namespace
} // namespace trellum
