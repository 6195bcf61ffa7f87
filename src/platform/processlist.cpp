#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trellum::platform {

namespace {

struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

std::string procPath(pid_t pid, const char* leaf)
{
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The executable behind /proc/<pid>/exe, or empty when it cannot be read (another user's
// process, a kernel thread, a process that is gone). A deleted file reads "path (deleted)"
// and so never equals a path.
std::string executableOf(pid_t pid)
{
    char buffer[PATH_MAX + 32];
    const ssize_t n = readlink(procPath(pid, "exe").c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The state letter of /proc/<pid>/stat: it follows the last ')' of the command name.
char stateOf(pid_t pid)
{
    const int fd = open(procPath(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return '?';
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return '?';
    const std::string text(buffer, static_cast<std::size_t>(n));
    const auto paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size())
        return '?';
    return text[paren + 2];
}

// The names a running program can show for programPath: the path as given and, when it
// passes through symbolic links or is relative, the file it resolves to (the kernel shows
// that one).
std::vector<std::string> namesOf(const std::string& programPath)
{
    std::vector<std::string> names{programPath};
    if (char* real = realpath(programPath.c_str(), nullptr)) {
        if (programPath != real)
            names.emplace_back(real);
        std::free(real);
    }
    return names;
}

bool runs(pid_t pid, const std::vector<std::string>& names)
{
    const std::string exe = executableOf(pid);
    if (exe.empty())
        return false;
    bool match = false;
    for (const std::string& name : names)
        match = match || exe == name;
    if (!match)
        return false;
    const char state = stateOf(pid);
    return state != 'Z' && state != 'X' && state != '?';
}

std::vector<pid_t> processesRunning(const std::string& programPath, bool ownOnly)
{
    std::vector<pid_t> found;
    if (programPath.empty())
        return found;
    const std::vector<std::string> names = namesOf(programPath);
    std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    if (!proc)
        return found;
    const uid_t me = geteuid();
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (value <= 0 || *end != '\0')
            continue;
        const auto pid = static_cast<pid_t>(value);
        if (ownOnly) {
            struct stat info
            {};
            if (stat(procPath(pid, "").c_str(), &info) != 0 || info.st_uid != me)
                continue;
        }
        if (runs(pid, names))
            found.push_back(pid);
    }
    return found;
}

// Signals only those of pids that still run the program (a pid may have been reused).
void signalStillRunning(const std::vector<pid_t>& pids, const std::vector<std::string>& names,
                        int signal)
{
    for (const pid_t pid : pids) {
        if (runs(pid, names))
            kill(pid, signal);
    }
}

bool anyStillRunning(const std::vector<pid_t>& pids, const std::vector<std::string>& names)
{
    for (const pid_t pid : pids) {
        if (runs(pid, names))
            return true;
    }
    return false;
}

// Polls until none of pids runs the program or timeoutMs has passed.
bool waitUntilGone(const std::vector<pid_t>& pids, const std::vector<std::string>& names,
                   int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (anyStillRunning(pids, names)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether pid has a descriptor open on the file with this device and inode.
bool holdsFile(pid_t pid, dev_t device, ino_t inode)
{
    const std::string fdFolder = procPath(pid, "fd");
    std::unique_ptr<DIR, DirCloser> fds(opendir(fdFolder.c_str()));
    if (!fds)
        return false;
    while (const dirent* entry = readdir(fds.get())) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info
        {};
        if (stat((fdFolder + "/" + entry->d_name).c_str(), &info) == 0 && info.st_dev == device &&
            info.st_ino == inode)
            return true;
    }
    return false;
}

void endProcesses(const std::vector<pid_t>& pids, const std::vector<std::string>& names,
                  int graceMs)
{
    if (pids.empty())
        return;
    signalStillRunning(pids, names, SIGTERM);
    if (waitUntilGone(pids, names, graceMs > 0 ? graceMs : 0))
        return;
    signalStillRunning(pids, names, SIGKILL);
    // A killed process is gone at once for the caller's next isProgramRunning, but the
    // kernel needs a moment to tear it down.
    waitUntilGone(pids, names, 2000);
}

} // namespace

bool isProgramRunning(const std::string& programPath)
{
    return !processesRunning(programPath, false).empty();
}

void killProgram(const std::string& programPath, int graceMs)
{
    endProcesses(processesRunning(programPath, true), namesOf(programPath), graceMs);
}

void killProgramHolding(const std::string& programPath, const std::string& heldFile, int graceMs)
{
    struct stat held
    {};
    if (stat(heldFile.c_str(), &held) != 0)
        return;
    std::vector<pid_t> pids = processesRunning(programPath, true);
    const pid_t self = getpid();
    std::erase_if(
        pids, [&](pid_t pid) { return pid == self || !holdsFile(pid, held.st_dev, held.st_ino); });
    endProcesses(pids, namesOf(programPath), graceMs);
}

} // namespace trellum::platform
