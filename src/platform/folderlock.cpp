#include "platform/folderlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trellum::platform {

namespace {

int openLockFile(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
}

} // namespace

SharedFolderLock::SharedFolderLock(const std::string& lockFilePath)
{
    const int fd = openLockFile(lockFilePath);
    if (fd < 0)
        return;
    // A test holds its exclusive lock for a moment only, so the wait is short.
    int r;
    do
        r = ::flock(fd, LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SharedFolderLock::~SharedFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool isFolderLockHeld(const std::string& lockFilePath)
{
    // Made here when missing, so that an engine started by hand later finds it to lock.
    const int fd = openLockFile(lockFilePath);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Closing drops the exclusive lock when it was had.
    ::close(fd);
    return held;
}

} // namespace trellum::platform
