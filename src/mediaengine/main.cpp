// trellum-engine: probes, converts and plays one source given in MPlayer/MEncoder syntax.
// Exit status 0 on success; otherwise 1 with one line on standard error saying why.

#include "control.h"
#include "engineerror.h"
#include "identify.h"
#include "options.h"
#include "pipeline.h"
#include "player.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr const char* kProgram = "trellum-engine";

// Messages carry file names, which may hold line breaks; keep each message on one line.
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

void printError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, oneLine(message).c_str());
}

int runIdentify(const mediaengine::Options& options)
{
    // The folder is checked before the probe so that a bad folder fails fast.
    const mediaengine::ExchangeFiles files(options.currentFolder.value_or(""));
    const mediaengine::Identification found = options.isDvdSource()
                                                  ? mediaengine::identifyDvd(options)
                                                  : mediaengine::identifyFile(options.source);
    for (const std::string& line : found.lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    files.writeMediaInfo(*found.info);
    return 0;
}

void printWarning(const std::string& message)
{
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, oneLine(message).c_str());
}

mediaengine::Options parseCommandLine(const std::vector<std::string>& words)
{
    try {
        return mediaengine::parseOptions(words);
    } catch (const mediaengine::OptionError&) {
        // The application's encoder line carries the bare word XXX when a job has both
        // video and audio switched off; say what it means rather than "a second source".
        if (std::find(words.begin(), words.end(), "XXX") != words.end())
            throw mediaengine::EngineError(
                "nothing to convert: video and audio are both switched off (XXX)");
        throw;
    }
}

int run(const std::vector<std::string>& words)
{
    const mediaengine::Options options = parseCommandLine(words);
    for (const std::string& warning : options.warnings)
        printWarning(warning);
    // An engine started by hand in the application's folder counts as running there too.
    std::optional<mediaengine::FolderLock> folderLock;
    if (options.currentFolder && !options.currentFolder->empty())
        folderLock.emplace(mediaengine::ExchangeFiles(*options.currentFolder));
    // FFmpeg's own messages would bury ours; -v lets them through.
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);

    switch (options.mode()) {
    case mediaengine::Mode::Identify:
        return runIdentify(options);
    case mediaengine::Mode::Encode:
        mediaengine::runEncode(options, printWarning);
        return 0;
    case mediaengine::Mode::Play:
        mediaengine::runPlay(options, printWarning);
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        printError(error.what());
        return 1;
    }
}
