#include "platform/desktop.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace trellum::platform {

namespace {

// xdg-open returns once the handler is running on most desktops, but in its generic mode it
// runs the handler in the foreground. A handler still running after this long was started.
constexpr int kOpenerWaitMs = 5000;

// Long enough for any Exec line; the reader's default of 255 would cut real ones.
constexpr std::size_t kMaxExecChars = 4096;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string underHome(const std::string& rest)
{
    const std::string home = homeFolder();
    return (home == "/" ? std::string() : home) + rest;
}

// One XDG base directory: the variable when it holds an absolute path, else the fallback.
std::string baseDirectory(const char* variable, const std::string& fallback)
{
    const std::string value = environment(variable);
    return !value.empty() && value.front() == kSeparator ? value : fallback;
}

std::vector<std::string> absoluteEntries(const std::string& list)
{
    std::vector<std::string> result;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(begin, end - begin);
        if (!entry.empty() && entry.front() == kSeparator)
            result.push_back(entry);
        begin = end + 1;
    }
    return result;
}

// The absolute entries of a ':'-separated XDG list, or the fallback list when none.
std::vector<std::string> baseDirectories(const char* variable, const std::string& fallback)
{
    std::vector<std::string> result = absoluteEntries(environment(variable));
    return result.empty() ? absoluteEntries(fallback) : result;
}

std::vector<std::string> applicationFolders()
{
    std::vector<std::string> folders{baseDirectory("XDG_DATA_HOME", underHome("/.local/share")) +
                                     "/applications"};
    for (const std::string& folder :
         baseDirectories("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(folder + "/applications");
    return folders;
}

// The association files in the order the XDG rules give them precedence.
std::vector<std::string> associationFiles()
{
    std::vector<std::string> files{baseDirectory("XDG_CONFIG_HOME", underHome("/.config")) +
                                   "/mimeapps.list"};
    for (const std::string& folder : baseDirectories("XDG_CONFIG_DIRS", "/etc/xdg"))
        files.push_back(folder + "/mimeapps.list");
    const std::vector<std::string> applications = applicationFolders();
    for (const std::string& folder : applications)
        files.push_back(folder + "/mimeapps.list");
    for (const std::string& folder : applications)
        files.push_back(folder + "/defaults.list");
    return files;
}

// The Exec line of the default handler of web pages, or empty when none is configured.
std::string defaultBrowserExec()
{
    const std::vector<std::string> files = associationFiles();
    const std::vector<std::string> folders = applicationFolders();
    for (const char* type : {"x-scheme-handler/http", "text/html"}) {
        for (const std::string& file : files) {
            const std::string entries =
                readIniString(file, "Default Applications", type, "", kMaxExecChars);
            std::size_t begin = 0;
            while (begin < entries.size()) {
                std::size_t end = entries.find(';', begin);
                if (end == std::string::npos)
                    end = entries.size();
                const std::string id = entries.substr(begin, end - begin);
                begin = end + 1;
                // An id names a file in an applications folder, never a path elsewhere.
                if (id.empty() || id.find(kSeparator) != std::string::npos)
                    continue;
                for (const std::string& folder : folders) {
                    const std::string exec = readIniString(folder + "/" + id, "Desktop Entry",
                                                           "Exec", "", kMaxExecChars);
                    if (!exec.empty())
                        return exec;
                }
            }
        }
    }
    return {};
}

} // namespace

std::string browserCommandFor(const std::string& command, const std::string& target)
{
    std::size_t cut = command.find("\"%1\"");
    if (cut == std::string::npos)
        cut = command.find("%1");
    if (cut == std::string::npos)
        cut = std::min(command.find("%u"), command.find("%U"));
    const std::string head = cut == std::string::npos ? command : command.substr(0, cut);
    return head + " " + target;
}

bool openDocument(const std::string& target)
{
    if (target.empty())
        return false;
    bool finished = false;
    int status = -1;
    if (startProcessArgsFor({"xdg-open", target}, kOpenerWaitMs, &finished, &status) &&
        (!finished || status == 0))
        return true;

    std::string exec = defaultBrowserExec();
    if (exec.empty())
        exec = "x-www-browser %u"; // Debian's alternative for the preferred browser
    // Quoted, so that a target holding blanks or quotes stays one argument.
    return startProcess(browserCommandFor(exec, quoteArgument(target)), false);
}

void shutDownComputer()
{
    // Set even to an empty text, the variable replaces the real action: a test that clears
    // it must not switch the machine off.
    if (const char* custom = std::getenv("TRELLUM_SHUTDOWN_COMMAND")) {
        startProcess(custom, true);
        return;
    }
    int status = -1;
    if (startProcessArgs({"busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "PowerOff", "b", "false"},
                         true, &status) &&
        status == 0)
        return;
    startProcessArgs({"systemctl", "poweroff"}, true);
}

} // namespace trellum::platform
