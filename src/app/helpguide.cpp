/*
 * Lists the places where the user guide may be found. The first is the installed share folder next
 * to the program's folder. The source tree's copy is added only when the program runs from inside
 * its build folder.
 */
#include "app/helpguide.h"

#include <algorithm>
#include <filesystem>

namespace trellum {

namespace {

// Set by the build for this file: the source and build folders of this tree.
#ifndef TRELLUM_SOURCE_DIR
#define TRELLUM_SOURCE_DIR ""
#endif
#ifndef TRELLUM_BUILD_DIR
#define TRELLUM_BUILD_DIR ""
#endif

// True when each component of folder starts path: "/b/x/bin" is inside "/b/x", but "/b/xy" is not,
// because components compare whole.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

} // namespace

std::vector<std::string> helpGuideCandidates(const std::string& programFolder)
{
    namespace fs = std::filesystem;
    const fs::path program = fs::path(programFolder).lexically_normal();
    std::vector<std::string> candidates{
        (program / ".." / "share" / "trellum" / "help" / "index.html").lexically_normal().string()};
    const fs::path buildFolder = fs::path(TRELLUM_BUILD_DIR).lexically_normal();
    if (!programFolder.empty() && isInside(program, buildFolder))
        candidates.push_back((fs::path(TRELLUM_SOURCE_DIR) / "doc" / "help" / "index.html")
                                 .lexically_normal()
                                 .string());
    return candidates;
}

} // namespace trellum
