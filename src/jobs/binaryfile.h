#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trellum {

// Project and profile files are untrusted input: anything in them that does not fit the
// layout is reported with this error, whose message says in plain words what was being
// read and at which byte. Nothing read before the error is meant to be used.
class FileFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened, read or written: missing, a folder, no permission, too
// large, disk full. The message names the path and the reason.
class FileAccessError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Appends the little-endian encodings that project and profile files are made of.
class BinaryWriter
{
public:
    void writeInt32(std::int32_t value);
    void writeUint32(std::uint32_t value);
    void writeDouble(double value); // 8-byte IEEE, bit for bit (NaN payloads included)

    // Counted text: a length prefix and the bytes, no terminator. The prefix of n bytes is
    // the byte n when n < 255; else 255 and n as uint16 when n < 65534; else 255, the
    // uint16 65535 and n as uint32. Throws std::length_error beyond 4 GiB - 1.
    void writeText(std::string_view text);

    const std::string& bytes() const { return m_bytes; }
    std::string takeBytes() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads the same encodings from a buffer the caller keeps alive. Every read checks the
// bytes left first and throws FileFormatError instead of reading past the end; a text
// length is checked against the bytes left before anything is allocated.
//
// `what` names the item being read for the error message ("the video size"); the context
// set with setContext() is appended to it ("the video size of job 3").
class BinaryReader
{
public:
    explicit BinaryReader(std::string_view bytes) : m_bytes(bytes) {}

    std::int32_t readInt32(std::string_view what);
    std::uint32_t readUint32(std::string_view what);
    double readDouble(std::string_view what);
    // Accepts every prefix form the writer makes, and a 32-bit form holding a small length.
    // The 16-bit value 65534 is not a length in this format and is refused.
    std::string readText(std::string_view what);

    void setContext(std::string context) { m_context = std::move(context); }

    std::size_t offset() const { return m_offset; }
    std::size_t remaining() const { return m_bytes.size() - m_offset; }
    bool atEnd() const { return m_offset == m_bytes.size(); }

private:
    // Throws unless n more bytes follow; `start` is where the item began, for the message.
    void require(std::size_t n, std::string_view what, std::size_t start) const;
    std::uint8_t takeByte();
    std::uint16_t takeUint16();
    std::uint32_t takeUint32();
    std::string describe(std::string_view what) const;

    std::string_view m_bytes;
    std::size_t m_offset = 0;
    std::string m_context;
};

// Project and profile files are small; anything larger than this is refused unread.
inline constexpr std::size_t kMaxDataFileBytes = 64u * 1024u * 1024u;

// The whole content of a regular file. Throws FileAccessError, naming the path, when the
// file is missing, is a folder or another non-regular file (a FIFO is not waited on),
// cannot be read, or holds more than maxBytes.
std::string readWholeFile(const std::string& path, std::size_t maxBytes = kMaxDataFileBytes);

// Replaces the file at path with bytes, or leaves it as it was: the bytes go to a new file
// in the same folder, which is flushed to disk and then renamed over path. A link at path
// is followed, so the file it points to is replaced. An existing file's permission bits are
// kept; a new file gets 0666 less the umask. Throws FileAccessError, naming the path and
// the reason, and removes the temporary file, on any failure.
void writeWholeFileAtomically(const std::string& path, std::string_view bytes);

} // namespace trellum
