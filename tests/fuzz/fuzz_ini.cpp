// The INI reader and writer on an arbitrary file: reading never fails, and a write the
// writer accepts reads back as the value written (trimmed of surrounding blanks and of one
// pair of enclosing quotes, as every value is read), with every other key of the file kept.
//
// Input: the section, the key and the value to write, each ended by a line break, then the
// file's bytes.

#include "platform/inifile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string_view takeLine(std::string_view& rest)
{
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string readBack(std::string_view value)
{
    while (!value.empty() && isBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && isBlank(value.back()))
        value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// A folder of its own for the file, in memory where the system has one (every write is
// flushed to disk), removed when the fuzzer ends.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char inMemory[] = "/dev/shm/trellum-fuzz-ini-XXXXXX";
        char onDisk[] = "/tmp/trellum-fuzz-ini-XXXXXX";
        const char* folder = mkdtemp(inMemory);
        if (!folder)
            folder = mkdtemp(onDisk);
        if (!folder)
            std::abort();
        m_folder = folder;
        m_file = m_folder + "/settings.ini";
    }
    ~ScratchFolder()
    {
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }
    const std::string& file() const { return m_file; }

private:
    std::string m_folder;
    std::string m_file;
};

const std::string& scratchFile()
{
    static const ScratchFolder scratch;
    return scratch.file();
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string section(takeLine(rest));
    const std::string key(takeLine(rest));
    const std::string value(takeLine(rest));
    const std::string& file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
    constexpr std::size_t kWhole = 1 << 20;
    const std::string before = trellum::platform::readIniString(file, section, key, "", kWhole);
    // Another key of the section, which the write must leave as it was.
    const std::string other = key + "~";
    const std::string otherBefore =
        trellum::platform::readIniString(file, section, other, "\x01", kWhole);
    if (trellum::platform::writeIniString(file, section, key, value)) {
        // A section or key with blanks around it is found trimmed; the one written is the
        // one read only when it has none.
        const bool plainNames = readBack(section) == section && readBack(key) == key &&
                                !section.empty() && !key.empty();
        if (plainNames &&
            trellum::platform::readIniString(file, section, key, "\x01", kWhole) != readBack(value))
            fail("a value written reads back as something else");
        if (plainNames &&
            trellum::platform::readIniString(file, section, other, "\x01", kWhole) != otherBefore)
            fail("writing one key changed another");
    }
    (void)before;
    unlink(file.c_str());
    return 0;
}
