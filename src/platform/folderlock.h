#pragma once

#include <string>

namespace trellum::platform {

// The lock that tells whether an engine works in a folder: every engine holds a shared
// flock on one lock file of its exchange folder for its whole life, and a test for a
// running engine asks whether an exclusive lock could be had. Engines of other folders
// hold other files and never count; a dead engine's lock is dropped by the kernel, so no
// stale state survives a crash. Unlike a scan of the process list, no timing lets a
// starting engine go unseen: the starter takes the lock before the engine exists and
// hands it down (see SharedFolderLock).
class SharedFolderLock
{
public:
    // Takes a shared lock on lockFilePath (made when missing), waiting only for a test that
    // holds it for a moment. Not held when the file cannot be opened or locked.
    explicit SharedFolderLock(const std::string& lockFilePath);
    ~SharedFolderLock();
    SharedFolderLock(const SharedFolderLock&) = delete;
    SharedFolderLock& operator=(const SharedFolderLock&) = delete;

    bool held() const { return m_fd >= 0; }
    // The descriptor to hand to a child (startProcessHolding): the lock belongs to the open
    // file, so the child holds it for as long as it runs, whatever becomes of us.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// True while some process holds a lock on lockFilePath (made when missing, so that engines
// started by hand find it to lock). A folder that does not exist means no holder.
bool isFolderLockHeld(const std::string& lockFilePath);

} // namespace trellum::platform
