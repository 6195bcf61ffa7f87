/*
 * Tests InstanceLock, which takes an exclusive lock on a file and reports through acquired()
 * whether it got it and through openError() why opening failed. The cases cover a second holder
 * while the first is alive, a lock file that cannot be opened, a lock held by a process killed
 * with SIGKILL, and a child program started while the lock is held.
 */
#include "platform/instancelock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/testsupport.h"

namespace trellum::platform {
namespace {

using test::TempDir;

TEST(InstanceLock, OneHolderAtATime)
{
    TempDir dir;
    const std::string file = dir.file("Trellum.lock");
    {
        InstanceLock first(file);
        ASSERT_TRUE(first.acquired());
        InstanceLock second(file);
        EXPECT_FALSE(second.acquired());
        // openError() of 0 sets "held by another" apart from "could not open", which gives an
        // errno such as ENOENT.
        EXPECT_EQ(second.openError(), 0);
    }
    InstanceLock again(file);
    EXPECT_TRUE(again.acquired());
}

TEST(InstanceLock, ReportsALockFileThatCannotBeOpened)
{
    TempDir dir;
    InstanceLock lock(dir.file("missing/Trellum.lock"));
    EXPECT_FALSE(lock.acquired());
    EXPECT_EQ(lock.openError(), ENOENT);
}

TEST(InstanceLock, LockOfAKilledProcessIsFree)
{
    TempDir dir;
    const std::string file = dir.file("Trellum.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes the lock with flock and reports through the pipe whether it got it.
    if (child == 0) {
        // Only async-signal-safe calls after fork.
        const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
        // LOCK_NB makes flock fail at once instead of waiting when someone else holds the lock.
        const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // The child holds the lock until it is killed; pause returns only to loop again.
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, '1');

    // A flock held by another process must make InstanceLock fail.
    EXPECT_FALSE(InstanceLock(file).acquired());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // SIGKILL allows the child no cleanup; the kernel closes its descriptors, which releases the
    // flock, so the lock is free again with the file still present.
    EXPECT_TRUE(InstanceLock(file).acquired());
}

TEST(InstanceLock, ChildrenDoNotInheritTheLock)
{
    TempDir dir;
    const std::string file = dir.file("Trellum.lock");
    const std::string sleeper = dir.file("sleeper");
    // The copy gives the sleeper a path of this test's own, so isProgramRunning and killProgram
    // touch only this process.
    std::filesystem::copy_file("/bin/sleep", sleeper);
    {
        InstanceLock lock(file);
        ASSERT_TRUE(lock.acquired());
        ASSERT_TRUE(startProcessArgs({sleeper, "30"}, false));
    }
    // The engine started by the first instance runs on; it must not keep the program locked.
    EXPECT_TRUE(isProgramRunning(sleeper));
    // `lock` has been destroyed and the sleeper still runs, so acquiring here shows that the
    // sleeper inherited no descriptor that keeps the lock held.
    EXPECT_TRUE(InstanceLock(file).acquired());
    killProgram(sleeper, 1000);
}

} // namespace
} // namespace trellum::platform
