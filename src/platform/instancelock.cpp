#include "platform/instancelock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace trellum::platform {

// flock locks belong to the open file description: a second open of the same file, even in
// this process, conflicts, and the kernel drops the lock when the last descriptor closes,
// including at the death of the holder. The file is never removed: a process that opened
// the old name could otherwise lock a file nobody else sees.
InstanceLock::InstanceLock(const std::string& lockFilePath)
{
    const int fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        m_openError = errno;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            m_openError = errno; // no lock to be had here (for example ENOLCK)
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace trellum::platform
