/*
 * Implements the little-endian encodings of project and profile files, and the whole-file reading
 * and writing they go through. BinaryWriter appends to its own byte string. BinaryReader walks a
 * borrowed view with one offset; each public read calls require() first and only then the
 * unchecked take helpers, so no byte past the end is touched. readWholeFile loads a regular file
 * under a size cap. writeWholeFileAtomically writes a temporary file beside the target, flushes it
 * and renames it over the target, removing it on any failure.
 */
#include "jobs/binaryfile.h"

#include "platform/filedescriptor.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellum {

namespace {

constexpr std::uint8_t kLongLength = 255;    // first byte of the 16- and 32-bit forms
constexpr std::uint16_t kReserved16 = 65534; // never a 16-bit length
constexpr std::uint16_t kLength32 = 65535;   // a 32-bit length follows

std::string systemReason(int error)
{
    return std::strerror(error);
}

} // namespace

void BinaryWriter::writeUint32(std::uint32_t value)
{
    // Least significant byte first: 0x12345678 is written as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8)
        m_bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void BinaryWriter::writeInt32(std::int32_t value)
{
    // The two's complement bits go out unchanged, so -1 is written as FF FF FF FF.
    writeUint32(static_cast<std::uint32_t>(value));
}

void BinaryWriter::writeDouble(double value)
{
    // The raw bits of the double, written low byte first like the integers.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8)
        m_bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

void BinaryWriter::writeText(std::string_view text)
{
    const std::size_t n = text.size();
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too long for a counted text");
    // Examples: 10 bytes give the prefix 0A; 300 give FF 2C 01; 70000 give FF FF FF 70 11 01 00.
    // Lengths of 65534 and above take the 32-bit form, so a 16-bit length never exceeds 65533.
    if (n < kLongLength) {
        m_bytes.push_back(static_cast<char>(n));
    } else if (n < kReserved16) {
        m_bytes.push_back(static_cast<char>(kLongLength));
        m_bytes.push_back(static_cast<char>(n & 0xFF));
        m_bytes.push_back(static_cast<char>(n >> 8));
    } else {
        m_bytes.push_back(static_cast<char>(kLongLength));
        m_bytes.push_back(static_cast<char>(0xFF));
        m_bytes.push_back(static_cast<char>(0xFF));
        writeUint32(static_cast<std::uint32_t>(n));
    }
    m_bytes.append(text);
}

std::string BinaryReader::describe(std::string_view what) const
{
    std::string text(what);
    // Without a context, the name is used alone.
    if (!m_context.empty())
        text += " of " + m_context;
    return text;
}

void BinaryReader::require(std::size_t n, std::string_view what, std::size_t start) const
{
    // start can lie before the current offset: for a text prefix, the message names where the text
    // began, not where its length bytes ran out.
    if (n <= remaining())
        return;
    throw FileFormatError("ends inside " + describe(what) + " at byte " + std::to_string(start) +
                          " (" + std::to_string(n) + " more bytes needed, " +
                          std::to_string(remaining()) + " left)");
}

std::uint8_t BinaryReader::takeByte()
{
    // Unchecked: each caller has already called require() for the bytes it takes.
    return static_cast<std::uint8_t>(m_bytes[m_offset++]);
}

std::uint16_t BinaryReader::takeUint16()
{
    const std::uint16_t low = takeByte();
    const std::uint16_t high = takeByte();
    return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint32_t BinaryReader::takeUint32()
{
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<std::uint32_t>(takeByte()) << shift;
    return value;
}

std::uint32_t BinaryReader::readUint32(std::string_view what)
{
    require(4, what, m_offset);
    return takeUint32();
}

std::int32_t BinaryReader::readInt32(std::string_view what)
{
    return static_cast<std::int32_t>(readUint32(what));
}

double BinaryReader::readDouble(std::string_view what)
{
    require(8, what, m_offset);
    std::uint64_t bits = 0;
    for (int shift = 0; shift < 64; shift += 8)
        bits |= static_cast<std::uint64_t>(takeByte()) << shift;
    return std::bit_cast<double>(bits);
}

std::string BinaryReader::readText(std::string_view what)
{
    const std::size_t start = m_offset;
    require(1, what, start);
    // A first byte below 255 is the length itself; 255 announces a 16-bit word that follows it.
    std::size_t n = takeByte();
    if (n == kLongLength) {
        require(2, what, start);
        const std::uint16_t word = takeUint16();
        if (word == kReserved16)
            throw FileFormatError("has an invalid length mark (65534) for " + describe(what) +
                                  " at byte " + std::to_string(start));
        // 65535 means a 32-bit length follows; that length is taken as it stands, so a small
        // length in this form is accepted.
        if (word == kLength32) {
            require(4, what, start);
            n = takeUint32();
        } else {
            n = word;
        }
    }
    // Checked before the string is built, so a length far larger than the file fails without
    // allocating it. A length of 0 yields an empty text.
    if (n > remaining())
        throw FileFormatError("ends inside " + describe(what) + ": its length at byte " +
                              std::to_string(start) + " says " + std::to_string(n) +
                              " bytes, but only " + std::to_string(remaining()) + " follow");
    std::string text(m_bytes.substr(m_offset, n));
    m_offset += n;
    return text;
}

namespace {} // namespace

using platform::FileDescriptor;

std::string readWholeFile(const std::string& path, std::size_t maxBytes)
{
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO; it has no
    // effect on reading a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // errno is saved at once, before anything can change it. ENOENT and EISDIR get plain messages;
    // other failures carry the system's reason.
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw FileAccessError(path + ": no such file");
        if (error == EISDIR)
            throw FileAccessError(path + " is a folder, not a file");
        throw FileAccessError(path + " cannot be opened: " + systemReason(error));
    }
    struct stat info
    {};
    // The checks use the open descriptor, so they describe the same file that is then read.
    if (::fstat(fd.get(), &info) != 0)
        throw FileAccessError(path + " cannot be read: " + systemReason(errno));
    if (S_ISDIR(info.st_mode))
        throw FileAccessError(path + " is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        throw FileAccessError(path + " is not a regular file");
    // Built once for the three places that refuse a file above maxBytes.
    const std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) +
                                 " bytes, too large for this kind of file";
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        throw FileAccessError(tooLarge);

    // The buffer starts at the reported size and grows only once it is full.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    // The file may change while it is read: read to its real end, but never past the cap.
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes)
                throw FileAccessError(tooLarge);
            // Grows by at most 4096 bytes and never past maxBytes + 1, so a single byte over the
            // cap shows the file is too large. With st_size 10 and maxBytes 100, ten bytes are
            // read, the buffer grows to 101, the next read returns 0, and the result is cut to 10;
            // a file of 101 bytes or more fills all 101 and is refused on the next turn.
            bytes.resize(std::min(maxBytes + 1, bytes.size() + 4096));
        }
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            // An interrupted read is retried; any other failure is reported with the system's
            // reason.
            if (errno == EINTR)
                continue;
            throw FileAccessError(path + " cannot be read: " + systemReason(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        throw FileAccessError(tooLarge);
    bytes.resize(filled);
    return bytes;
}

namespace {

namespace fs = std::filesystem;

// The file a save replaces: the target of a link, else the path itself.
std::string resolveSaveTarget(const std::string& path)
{
    std::error_code ec;
    // symlink_status looks at the link itself, and weakly_canonical follows it to the final file.
    // If that fails, the path itself is used, and the later rename replaces the link.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path target = fs::weakly_canonical(path, ec);
        if (!ec)
            return target.string();
    }
    return path;
}

void writeAll(int fd, std::string_view bytes, const std::string& path)
{
    std::size_t done = 0;
    // write() may put fewer bytes than asked, so the loop resumes from where it stopped; EINTR
    // repeats the same call.
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw FileAccessError(path + " cannot be written: " + systemReason(errno));
        }
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

void writeWholeFileAtomically(const std::string& path, std::string_view bytes)
{
    const std::string target = resolveSaveTarget(path);
    const fs::path targetPath(target);
    // A path that ends in a separator has no file name to create.
    if (!targetPath.has_filename())
        throw FileAccessError(path + " is not a file name");

    struct stat existing
    {};
    // When stat fails, the file is treated as new and no permission bits are copied.
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw FileAccessError(path + " is a folder, not a file");

    // A hidden name beside the target, unique to this process and attempt.
    const std::string stem =
        (targetPath.parent_path() / ("." + targetPath.filename().string())).string() + ".tmp-" +
        std::to_string(::getpid()) + "-";
    std::string temporary;
    int rawFd = -1;
    // O_EXCL never opens an existing file: a taken name is skipped in favour of the next attempt
    // number, up to 100, while any other open failure ends the save at once. For /d/a.profile in
    // process 42, the first name is /d/.a.profile.tmp-42-0; staying in the target's folder keeps
    // the rename within one file system.
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temporary = stem + std::to_string(attempt);
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST)
            throw FileAccessError(path + " cannot be written: " + systemReason(errno));
    }
    if (rawFd < 0)
        throw FileAccessError(path + " cannot be written: no free temporary name beside it");

    FileDescriptor fd(rawFd);
    try {
        // Permission bits are copied only from an existing regular file.
        if (exists && S_ISREG(existing.st_mode))
            ::fchmod(fd.get(), existing.st_mode & 07777); // best effort, as a copy would be
        writeAll(fd.get(), bytes, path);
        // The contents reach the disk before the rename, so the name never points at a
        // half-written file.
        if (::fsync(fd.get()) != 0)
            throw FileAccessError(path + " cannot be written: " + systemReason(errno));
        // The result of close is checked, because a failing close can report a write error.
        if (!fd.close())
            throw FileAccessError(path + " cannot be written: " + systemReason(errno));
        // rename replaces the target in one step; until it runs, the previous file is untouched.
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw FileAccessError(path + " cannot be replaced: " + systemReason(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        // Any failure after the temporary file was created removes it and passes the same
        // exception on.
        throw;
    }
}

} // namespace trellum
