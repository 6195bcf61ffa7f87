#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace trellum::platform {

namespace {

bool isSeparator(char c)
{
    return c == ' ' || c == '\t';
}

class SpawnFileActions
{
public:
    SpawnFileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};

class SpawnAttributes
{
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
    bool m_ok = false;
};

// Exit status as a shell reports it: the code of a normal exit, 128 + the signal otherwise.
int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Starts args[0] (searched in PATH when it holds no separator) with stdin and stdout on
// /dev/null, stderr inherited (or the write end errorPipe when it is not -1), inheritedFd
// (when not -1) as its descriptor 3, every other descriptor closed, default signal
// dispositions and an empty signal mask, in a process group of its own so that Ctrl+C in our
// terminal reaches us (who then stop the child through its control file) and not the child.
// glibc's posix_spawn reports a failed exec as its result. inheritedFd must not be 3 itself.
pid_t spawn(const std::vector<std::string>& args, int errorPipe = -1, int inheritedFd = -1)
{
    if (args.empty() || args.front().empty())
        return -1;
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return -1;
    if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
        (errorPipe >= 0 && posix_spawn_file_actions_adddup2(actions.get(), errorPipe, 2) != 0) ||
        (inheritedFd >= 0 &&
         posix_spawn_file_actions_adddup2(actions.get(), inheritedFd, 3) != 0) ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), inheritedFd >= 0 ? 4 : 3) != 0)
        return -1;
    sigset_t defaults;
    sigset_t mask;
    sigfillset(&defaults);
    sigemptyset(&mask);
    if (posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        posix_spawnattr_setsigmask(attributes.get(), &mask) != 0 ||
        posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETPGROUP) != 0)
        return -1;

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ) != 0)
        return -1;
    return pid;
}

// Blocks until pid ends; its status, or -1 when it could not be collected.
int waitFor(pid_t pid)
{
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r == pid)
            return statusOf(status);
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// Hands pid to a detached thread that collects it, so that no zombie is left behind.
void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] { waitFor(pid); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until we exit; it does not run on.
    }
}

// Keeps the head and the tail of a text that may grow without bound.
class BoundedText
{
public:
    explicit BoundedText(std::size_t limit) : m_headLimit(limit / 4), m_tailLimit(limit - limit / 4)
    {}

    void append(const char* data, std::size_t size)
    {
        const std::size_t toHead = std::min(size, m_headLimit - m_head.size());
        m_head.append(data, toHead);
        data += toHead;
        size -= toHead;
        if (size == 0)
            return;
        m_tail.append(data, size);
        if (m_tail.size() > 2 * m_tailLimit) {
            const std::size_t cut = m_tail.size() - m_tailLimit;
            m_tail.erase(0, cut);
            m_dropped += cut;
        }
    }

    std::string text() const
    {
        std::string tail = m_tail;
        std::size_t dropped = m_dropped;
        if (tail.size() > m_tailLimit) {
            dropped += tail.size() - m_tailLimit;
            tail.erase(0, tail.size() - m_tailLimit);
        }
        if (dropped == 0)
            return m_head + tail;
        return m_head + "\n[... " + std::to_string(dropped) + " bytes left out ...]\n" + tail;
    }

private:
    std::size_t m_headLimit;
    std::size_t m_tailLimit;
    std::string m_head;
    std::string m_tail;
    std::size_t m_dropped = 0;
};

// Closes a descriptor when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

} // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    while (i < n && isSeparator(commandLine[i]))
        ++i;
    if (i == n)
        return args;

    // The program word: no backslash rules; a quote at its start runs to the next quote.
    std::string program;
    if (commandLine[i] == '"') {
        ++i;
        while (i < n && commandLine[i] != '"')
            program += commandLine[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isSeparator(commandLine[i]))
            program += commandLine[i++];
    }
    args.push_back(program);

    std::string current;
    bool started = false; // distinguishes "" (an empty argument) from no argument
    bool quoted = false;
    while (i < n) {
        const char c = commandLine[i];
        if (isSeparator(c) && !quoted) {
            if (started)
                args.push_back(current);
            current.clear();
            started = false;
            ++i;
            continue;
        }
        started = true;
        if (c == '\\') {
            std::size_t backslashes = 0;
            while (i < n && commandLine[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && commandLine[i] == '"') {
                current.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // An even count leaves the quote for the next round, where it toggles.
            } else {
                current.append(backslashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes, "" is one literal quote and quoting goes on (the rule of the
            // C runtime since 2008).
            if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (started)
        args.push_back(current);
    return args;
}

std::string quoteArgument(const std::string& argument)
{
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string commandLineProgram(const std::string& path)
{
    if (path.find_first_of(" \t") == std::string::npos)
        return path;
    return "\"" + path + "\"";
}

namespace {

// spawn, with inheritedFd moved out of the way of the child's own low descriptors first:
// dup2 onto itself would leave the close-on-exec flag set.
pid_t spawnHanding(const std::vector<std::string>& args, int errorPipe, int inheritedFd)
{
    int copy = -1;
    if (inheritedFd >= 0 && inheritedFd <= 3) {
        copy = fcntl(inheritedFd, F_DUPFD_CLOEXEC, 10);
        if (copy < 0)
            return -1;
        inheritedFd = copy;
    }
    const pid_t pid = spawn(args, errorPipe, inheritedFd);
    if (copy >= 0)
        close(copy);
    return pid;
}

bool startAndWait(const std::vector<std::string>& args, int inheritedFd, bool wait, int* exitStatus)
{
    const pid_t pid = spawnHanding(args, -1, inheritedFd);
    if (pid < 0)
        return false;
    if (wait) {
        const int status = waitFor(pid);
        if (exitStatus)
            *exitStatus = status;
    } else {
        reapInBackground(pid);
    }
    return true;
}

} // namespace

bool startProcessArgs(const std::vector<std::string>& args, bool wait, int* exitStatus)
{
    return startAndWait(args, -1, wait, exitStatus);
}

bool startProcess(const std::string& commandLine, bool wait, int* exitStatus)
{
    return startAndWait(splitCommandLine(commandLine), -1, wait, exitStatus);
}

bool startProcessHolding(const std::string& commandLine, int inheritedFd, bool wait,
                         int* exitStatus)
{
    return startAndWait(splitCommandLine(commandLine), inheritedFd, wait, exitStatus);
}

bool startProcessCapturingErrors(const std::string& commandLine, int* exitStatus,
                                 std::string* errorOutput, int inheritedFd)
{
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    const pid_t pid = spawnHanding(splitCommandLine(commandLine), writeEnd.get(), inheritedFd);
    writeEnd.reset(); // the child holds the only write end now: its end is our end of file
    if (pid < 0)
        return false;
    BoundedText text(kCapturedErrorLimit);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    const int status = waitFor(pid);
    if (exitStatus)
        *exitStatus = status;
    if (errorOutput)
        *errorOutput = text.text();
    return true;
}

bool startProcessArgsFor(const std::vector<std::string>& args, int timeoutMs, bool* finished,
                         int* exitStatus)
{
    if (finished)
        *finished = false;
    const pid_t pid = spawn(args);
    if (pid < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (finished)
                *finished = true;
            if (exitStatus)
                *exitStatus = statusOf(status);
            return true;
        }
        if (r < 0 && errno != EINTR)
            return true; // collected by someone else; it did start
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reapInBackground(pid);
    return true;
}

} // namespace trellum::platform
