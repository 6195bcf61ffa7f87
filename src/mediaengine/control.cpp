/*
 * Exchanges files with a controlling application in one folder. Media info and progress are
 * written under a temporary name and renamed into place, and a four-byte command is read back.
 * FolderLock holds a shared flock on the application's lock file for as long as it lives.
 * RunControl is polled by the conversion loop: on its own clocks it writes the position and
 * rereads the command. It blocks while the command is Pause and returns false on Stop. It turns
 * SIGINT, SIGTERM or SIGHUP into an EngineError at the next poll.
 */
#include "control.h"

#include "engineerror.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace mediaengine {

ExchangeFiles::ExchangeFiles(const std::string& folder) : m_folder(folder)
{
    // The trailing slash lets file names be appended directly; an empty folder stays empty.
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
}

FolderLock::FolderLock(const ExchangeFiles& files)
{
    // Made by the application, never by us: an engine leaves nothing behind in a folder.
    const int fd = ::open(files.lockPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // When the file cannot be opened or locked, the constructor returns without keeping a
    // descriptor.
    if (fd < 0)
        return;
    int r;
    // flock waits while another process holds an exclusive lock, and a wait broken by a signal is
    // retried.
    do
        r = ::flock(fd, LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ExchangeFiles::writeMediaInfo(const trellum::MediaInfo& info) const
{
    const std::string target = mediaInfoPath();
    // The process id keeps two engines off one partial file. rename replaces the target in one
    // step, so a reader sees either the old file or the whole new one.
    const std::string partial = target + ".part" + std::to_string(getpid());
    auto fail = [&](int error) {
        std::remove(partial.c_str());
        throw EngineError("cannot write " + target + ": " + std::strerror(error));
    };
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        fail(errno);
    errno = 0;
    // errno is saved before fclose can change it; EIO is reported when fwrite failed without
    // setting errno.
    const bool written = std::fwrite(&info, sizeof info, 1, out) == 1;
    const int writeError = errno;
    // fclose flushes: a full disk may show only here.
    const bool closed = std::fclose(out) == 0;
    const int closeError = errno;
    if (!written)
        fail(writeError != 0 ? writeError : EIO);
    if (!closed)
        fail(closeError);
    if (std::rename(partial.c_str(), target.c_str()) != 0)
        fail(errno);
}

ControlCommand ExchangeFiles::readCommand() const
{
    return readWholeCommand().value_or(ControlCommand::Run);
}

std::optional<ControlCommand> ExchangeFiles::readWholeCommand() const
{
    const int fd = ::open(controlPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    // Exactly four bytes are needed, with the read looping over short reads and EINTR; a shorter
    // file gives nullopt.
    std::array<unsigned char, 4> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    if (got < bytes.size())
        return std::nullopt;
    // The value is read little-endian: bytes 01 00 00 00 give 1, which is Pause.
    const std::uint32_t value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);
    switch (value) {
    case 1:
        return ControlCommand::Pause;
    case 2:
        return ControlCommand::Stop;
    default:
        return ControlCommand::Run;
    }
}

void ExchangeFiles::writeProgress(double position) const
{
    const std::string target = progressPath();
    const std::string partial = target + ".part" + std::to_string(getpid());
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out)
        throw EngineError("cannot write " + target + ": " + std::strerror(errno));
    // The position is written as the eight bytes of a double, in the machine's byte order.
    static_assert(sizeof position == 8);
    const bool written = std::fwrite(&position, sizeof position, 1, out) == 1;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || std::rename(partial.c_str(), target.c_str()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        std::remove(partial.c_str());
        throw EngineError("cannot write " + target + ": " + std::strerror(error));
    }
}

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int)
{
    // The handler only sets the flag; checkInterrupted throws on each poll and on each step of a
    // pause.
    g_interrupted = 1;
}

} // namespace

RunControl::RunControl(const ExchangeFiles* files, std::chrono::milliseconds interval,
                       std::function<void(const std::string&)> warn)
    : m_files(files), m_interval(interval), m_nextLook(std::chrono::steady_clock::now()),
      m_nextProgress(m_nextLook), m_warn(std::move(warn))
{}

void RunControl::catchInterrupts()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGHUP, onInterrupt);
}

void RunControl::checkInterrupted()
{
    if (g_interrupted)
        throw EngineError("interrupted: the output was not written");
}

void RunControl::look()
{
    // A missing or short file keeps the last command in force, so a pause lasts until the file
    // says otherwise.
    if (const std::optional<ControlCommand> command = m_files->readWholeCommand())
        m_command = *command;
}

bool RunControl::poll(double position)
{
    checkInterrupted();
    if (!m_files)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_nextProgress) {
        m_nextProgress = now + m_interval;
        writeProgress(position);
    }
    if (now >= m_nextLook) {
        m_nextLook = now + kCommandLook;
        look();
        if (m_command == ControlCommand::Pause) {
            // Where the run holds.
            writeProgress(position);
            // While paused, the file is reread every kCommandLook and an interrupt still ends the
            // run. After resuming, the next look is timed from the wake-up.
            do {
                std::this_thread::sleep_for(kCommandLook);
                checkInterrupted();
                look();
            } while (m_command == ControlCommand::Pause);
            m_nextLook = std::chrono::steady_clock::now() + kCommandLook;
        }
    }
    return m_command != ControlCommand::Stop;
}

void RunControl::finish(double position)
{
    if (m_files)
        writeProgress(position);
}

void RunControl::writeProgress(double position)
{
    // Nothing is written before the first frame, nor the same position twice.
    if (position < 0 || position == m_lastWritten || m_progressFailed)
        return;
    try {
        m_files->writeProgress(position);
    } catch (const EngineError& error) {
        m_progressFailed = true;
        if (m_warn)
            m_warn(std::string(error.what()) + "; converting on without progress reports");
        return;
    }
    m_lastWritten = position;
}

} // namespace mediaengine
