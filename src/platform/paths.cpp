#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellum::platform {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// XDG base directories must be absolute; a relative value is ignored, as the XDG rules say.
std::string xdgConfigHome()
{
    const std::string value = environment("XDG_CONFIG_HOME");
    if (!value.empty() && value.front() == kSeparator)
        return value;
    const std::string home = homeFolder();
    return (home == "/" ? std::string() : home) + "/.config";
}

// Creates folder and its missing parents; true when it exists as a folder afterwards.
bool makeFolders(const std::string& folder)
{
    if (folder.empty() || directoryExists(folder))
        return !folder.empty();
    const std::string parent = beforeLastSeparator(folder);
    if (!parent.empty() && parent != folder)
        makeFolders(parent);
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return directoryExists(folder);
    return false;
}

// The value of one line of user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/Videos" or an absolute
// path in quotes; backslash escapes the next character. Empty when the line is malformed.
std::string parseUserDirValue(const std::string& quoted, const std::string& home)
{
    if (quoted.size() < 2 || quoted.front() != '"')
        return {};
    std::string raw;
    std::size_t i = 1;
    for (; i < quoted.size() && quoted[i] != '"'; ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size())
            ++i;
        raw += quoted[i];
    }
    if (i >= quoted.size())
        return {};
    if (raw == "$HOME" || raw.rfind("$HOME/", 0) == 0)
        return home + raw.substr(5);
    if (!raw.empty() && raw.front() == kSeparator)
        return raw;
    return {};
}

} // namespace

// "/" when neither $HOME nor the password database knows, so that "/.config" is never
// made of an empty prefix.
std::string homeFolder()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    if (home.empty())
        home = "/";
    while (home.size() > 1 && home.back() == kSeparator)
        home.pop_back();
    return home;
}

std::string withTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == kSeparator)
        return folder;
    return folder + kSeparator;
}

std::string afterLastSeparator(const std::string& path)
{
    const auto pos = path.rfind(kSeparator);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string beforeLastSeparator(const std::string& path)
{
    const auto pos = path.rfind(kSeparator);
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string applicationFolder()
{
    std::string folder = environment("TRELLUM_HOME");
    if (folder.empty())
        folder = xdgConfigHome() + "/trellum";
    folder = withTrailingSeparator(folder);
    // Strip the separator for creation so the recursion sees "a/b", not "a/b/".
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == kSeparator)
        bare.pop_back();
    makeFolders(bare);
    return folder;
}

std::string programFolder()
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    buffer.resize(static_cast<std::size_t>(n));
    return beforeLastSeparator(buffer);
}

std::string enginePath()
{
    const std::string configured = environment("TRELLUM_ENGINE");
    if (!configured.empty())
        return configured;
    return programFolder() + kSeparator + "trellum-engine";
}

std::string defaultOutputFolder()
{
    const std::string home = homeFolder();
    const std::string base = home == "/" ? std::string() : home;
    std::ifstream dirs(xdgConfigHome() + "/user-dirs.dirs");
    std::string line;
    // The file is small and written by a tool; a line longer than any path is not ours.
    while (dirs && std::getline(dirs, line) && line.size() < 65536) {
        const std::string prefix = "XDG_VIDEOS_DIR=";
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        std::string folder = parseUserDirValue(value, base);
        while (folder.size() > 1 && folder.back() == kSeparator)
            folder.pop_back();
        if (!folder.empty())
            return folder;
    }
    return base + "/Videos";
}

bool fileExists(const std::string& path)
{
    struct stat info
    {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool directoryExists(const std::string& path)
{
    struct stat info
    {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace trellum::platform
