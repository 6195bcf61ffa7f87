/*
 * Gives optical drives the letters D, E, F, … and turns drive text such as "E:" back into a path.
 * The paths come from the colon-separated $TRELLUM_DVD_DRIVES when it is set, otherwise from the
 * "drive name:" line of the kernel's cdrom info file. That line is split into words, only plain
 * device names are kept, and the order is reversed before "/dev/" is prefixed. The drive table is
 * rebuilt from these sources on every call.
 */
#include "platform/opticaldrives.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace trellum::platform {

namespace {

// The letters D to Z, as on the system the program comes from.
constexpr char kFirstLetter = 'D';
constexpr char kLastLetter = 'Z';

// A kernel device name such as "sr0": nothing that could step out of /dev.
bool isDeviceName(const std::string& name)
{
    // The character check below lets "." and ".." through, and "/dev/.." would name the parent
    // folder.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// The first bytes of a small kernel text file; empty when it cannot be read.
std::string readSmallFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    // The limit is checked before each read, so the text can reach 65536 + 4095 bytes.
    while (text.size() < 65536) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

std::vector<std::string> drivePaths()
{
    // A set but empty variable still replaces the kernel list and gives no drives.
    if (const char* list = std::getenv("TRELLUM_DVD_DRIVES")) {
        std::vector<std::string> paths;
        const std::string text(list);
        std::size_t begin = 0;
        // Using <= lets the last segment be handled. Empty segments are skipped: "a::b:" gives "a"
        // and "b".
        while (begin <= text.size()) {
            std::size_t end = text.find(':', begin);
            if (end == std::string::npos)
                end = text.size();
            if (end > begin)
                paths.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
        return paths;
    }
    return parseCdromInfo(readSmallFile("/proc/sys/dev/cdrom/info"));
}

} // namespace

std::vector<std::string> parseCdromInfo(const std::string& infoText)
{
    const std::string label = "drive name:";
    std::size_t at = 0;
    // A match counts only at the very start or just after a newline. Any other match is stepped
    // past and the search goes on.
    while ((at = infoText.find(label, at)) != std::string::npos && at != 0 &&
           infoText[at - 1] != '\n')
        at += label.size();
    if (at == std::string::npos)
        return {};
    std::size_t end = infoText.find('\n', at);
    if (end == std::string::npos)
        end = infoText.size();
    const std::string line = infoText.substr(at + label.size(), end - at - label.size());

    std::vector<std::string> names;
    std::size_t begin = 0;
    while (begin < line.size()) {
        // Runs of separators give empty words, which isDeviceName rejects.
        const std::size_t wordEnd = line.find_first_of(" \t\r", begin);
        const std::size_t stop = wordEnd == std::string::npos ? line.size() : wordEnd;
        const std::string word = line.substr(begin, stop - begin);
        if (isDeviceName(word))
            names.push_back(word);
        begin = stop + 1;
    }
    // The kernel lists the newest drive first: sr1 before sr0.
    std::vector<std::string> paths;
    // For example, "sr1 sr0" becomes /dev/sr0 and then /dev/sr1.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        paths.push_back("/dev/" + *it);
    return paths;
}

std::vector<OpticalDrive> opticalDrives()
{
    std::vector<OpticalDrive> drives;
    char letter = kFirstLetter;
    for (const std::string& path : drivePaths()) {
        // D to Z is 23 letters, so any paths after the 23rd get no drive.
        if (letter > kLastLetter)
            break;
        drives.push_back(OpticalDrive{letter++, path});
    }
    return drives;
}

std::optional<std::string> resolveDriveText(const std::string& text)
{
    // "D:/x" is four characters long, so it goes back unchanged as a plain path.
    const bool driveText =
        (text.size() == 2 || (text.size() == 3 && (text[2] == '/' || text[2] == '\\'))) &&
        text[1] == ':' &&
        ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if (!driveText)
        return text;
    const char letter =
        (text[0] >= 'a' && text[0] <= 'z') ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
    for (const OpticalDrive& drive : opticalDrives()) {
        if (drive.letter == letter)
            return drive.path;
    }
    // This covers a letter below D and any letter past the last listed drive.
    return std::nullopt;
}

} // namespace trellum::platform
