#include "platform/inifile.h"

#include "platform/filedescriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"

namespace trellum::platform {

namespace {

// A settings file is a few hundred bytes. Anything past this size is not one of ours: it
// is neither parsed (no huge allocation) nor rewritten (a failed guess would destroy it).
constexpr std::size_t kMaxIniBytes = 4 * 1024 * 1024;

enum class Load
{
    Missing,
    Loaded,
    Unusable
};

struct LoadedFile
{
    Load state = Load::Missing;
    std::string bytes;
    mode_t mode = 0;
};

// Reads a whole regular file. O_NONBLOCK keeps a FIFO in the file's place from blocking
// the open; the type check then refuses it, a directory or a device.
LoadedFile loadFile(const std::string& path)
{
    LoadedFile result;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        result.state = (errno == ENOENT) ? Load::Missing : Load::Unusable;
        return result;
    }
    struct stat info
    {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > kMaxIniBytes) {
        result.state = Load::Unusable;
        return result;
    }
    result.mode = info.st_mode & 07777;
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.state = Load::Unusable;
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while we read it.
        if (result.bytes.size() > kMaxIniBytes) {
            result.state = Load::Unusable;
            result.bytes.clear();
            return result;
        }
    }
    result.state = Load::Loaded;
    return result;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII-only folding: bytes above 127 are compared as they are, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct Line
{
    std::size_t begin = 0;
    std::size_t contentEnd = 0; // before "\n" or "\r\n"
    std::size_t end = 0;        // after the line break (== contentEnd on a last line without one)
};

std::vector<Line> splitLines(const std::string& bytes)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const std::size_t newline = bytes.find('\n', begin);
        Line line;
        line.begin = begin;
        if (newline == std::string::npos) {
            line.contentEnd = line.end = bytes.size();
        } else {
            line.end = newline + 1;
            line.contentEnd =
                (newline > begin && bytes[newline - 1] == '\r') ? newline - 1 : newline;
        }
        lines.push_back(line);
        begin = line.end;
    }
    return lines;
}

enum class Kind
{
    Blank,
    Comment,
    Section,
    Key,
    Other
};

struct ParsedLine
{
    Kind kind = Kind::Other;
    std::string_view name;  // section or key, trimmed
    std::string_view value; // key value, trimmed
};

ParsedLine parseLine(std::string_view content)
{
    ParsedLine parsed;
    const std::string_view text = trim(content);
    if (text.empty()) {
        parsed.kind = Kind::Blank;
    } else if (text.front() == ';') {
        parsed.kind = Kind::Comment;
    } else if (text.front() == '[') {
        const auto close = text.rfind(']');
        if (close != std::string_view::npos) {
            parsed.kind = Kind::Section;
            parsed.name = trim(text.substr(1, close - 1));
        }
    } else if (const auto equals = text.find('='); equals != std::string_view::npos) {
        parsed.kind = Kind::Key;
        parsed.name = trim(text.substr(0, equals));
        parsed.value = trim(text.substr(equals + 1));
    }
    return parsed;
}

// Where section and key lie in the file. Only the first section of that name is used,
// for reading and for writing alike.
struct Location
{
    std::optional<std::size_t> section; // index of the header line
    std::optional<std::size_t> key;     // index of the first key line in that section
    std::size_t lastContent = 0;        // last non-blank line of that section
    std::string_view value;
};

Location locate(const std::string& bytes, const std::vector<Line>& lines, std::string_view section,
                std::string_view key)
{
    Location location;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content(bytes.data() + lines[i].begin,
                                       lines[i].contentEnd - lines[i].begin);
        const ParsedLine parsed = parseLine(content);
        if (parsed.kind == Kind::Section) {
            if (inside)
                break;
            if (equalsIgnoringCase(parsed.name, section)) {
                inside = true;
                location.section = i;
                location.lastContent = i;
            }
            continue;
        }
        if (!inside)
            continue;
        if (parsed.kind != Kind::Blank)
            location.lastContent = i;
        if (parsed.kind == Kind::Key && !location.key && equalsIgnoringCase(parsed.name, key)) {
            location.key = i;
            location.value = parsed.value;
        }
    }
    return location;
}

bool holdsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The path the new content must replace: the target of a symbolic link, so that a linked
// settings file stays linked.
std::string resolvedTarget(const std::string& file)
{
    struct stat info
    {};
    if (lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = realpath(file.c_str(), nullptr)) {
            std::string target(real);
            std::free(real);
            return target;
        }
    }
    return file;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces target with bytes through a temporary file beside it and a rename, so that a
// failure at any step leaves the old file whole.
bool replaceFile(const std::string& target, const std::string& bytes, std::optional<mode_t> mode)
{
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temporary = target + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (raw < 0 && errno != EEXIST)
            return false;
    }
    if (raw < 0)
        return false;
    FileDescriptor fd(raw);
    bool ok = writeAll(fd.get(), bytes);
    if (ok && mode)
        ok = fchmod(fd.get(), *mode) == 0;
    ok = ok && fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    std::string folder = beforeLastSeparator(target);
    if (folder.empty())
        folder = target.front() == kSeparator ? "/" : ".";
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        fsync(dir.get());
    return true;
}

} // namespace

std::string readIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue,
                          std::size_t maxChars)
{
    std::string result = defaultValue;
    const LoadedFile loaded = loadFile(file);
    if (loaded.state == Load::Loaded) {
        const std::vector<Line> lines = splitLines(loaded.bytes);
        const Location location = locate(loaded.bytes, lines, trim(section), trim(key));
        if (location.key) {
            std::string_view value = location.value;
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            result.assign(value);
        }
    }
    if (result.size() > maxChars)
        result.resize(maxChars);
    return result;
}

bool writeIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value)
{
    const std::string_view sectionName = trim(section);
    const std::string_view keyName = trim(key);
    // Refuse names and values that would read back as something else or inject lines.
    if (file.empty() || sectionName.empty() || keyName.empty() ||
        holdsLineBreakOrNul(sectionName) || sectionName.find(']') != std::string_view::npos ||
        holdsLineBreakOrNul(keyName) || keyName.find('=') != std::string_view::npos ||
        keyName.front() == '[' || keyName.front() == ';' || holdsLineBreakOrNul(value))
        return false;

    const std::string target = resolvedTarget(file);
    const LoadedFile loaded = loadFile(target);
    if (loaded.state == Load::Unusable)
        return false;

    const std::string& old = loaded.bytes;
    const std::vector<Line> lines = splitLines(old);
    const Location location = locate(old, lines, sectionName, keyName);
    const std::string eol =
        old.find("\r\n") != std::string::npos && old.find("\r\n") + 1 == old.find('\n') ? "\r\n"
                                                                                        : "\n";
    const std::string entry = std::string(keyName) + "=" + value;

    std::string updated;
    if (location.key) {
        const Line& line = lines[*location.key];
        updated = old.substr(0, line.begin) + entry + old.substr(line.contentEnd);
    } else if (location.section) {
        const Line& line = lines[location.lastContent];
        const bool broken = line.end > line.contentEnd;
        updated =
            old.substr(0, line.end) + (broken ? entry + eol : eol + entry) + old.substr(line.end);
    } else {
        updated = old;
        if (!updated.empty() && updated.back() != '\n')
            updated += eol;
        updated += "[" + std::string(sectionName) + "]" + eol + entry + eol;
    }

    if (loaded.state == Load::Loaded && updated == old)
        return true;
    return replaceFile(target, updated,
                       loaded.state == Load::Loaded ? std::optional<mode_t>(loaded.mode)
                                                    : std::nullopt);
}

} // namespace trellum::platform
