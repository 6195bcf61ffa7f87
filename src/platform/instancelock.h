#pragma once

#include <string>

namespace trellum::platform {

// An exclusive lock held for the life of the object (an flock on a lock file). The lock of
// a process that died is released by the kernel, so it never blocks a new start.
class InstanceLock
{
public:
    explicit InstanceLock(const std::string& lockFilePath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another live process holds the lock.
    bool acquired() const { return m_fd >= 0; }

    // The errno of a failure to open the lock file (its folder missing or not writable);
    // 0 when the lock was acquired or another process holds it.
    int openError() const { return m_openError; }

private:
    int m_fd = -1;
    int m_openError = 0;
};

} // namespace trellum::platform
