// trellum-engine: probes, converts and plays one source given in MPlayer/MEncoder syntax.
// Exit status 0 on success; otherwise 1 with one line on standard error saying why.

#include "control.h"
#include "engineerror.h"
#include "identify.h"
#include "options.h"
#include "pipeline.h"
#include "platform/process.h"
#include "player.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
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

mediaengine::Options parseCommandLine(const std::vector<std::string>& words);

// Checks one encode line as -check would; the answer as a -checklist result record.
std::string checkOneLine(const std::string& commandLine)
{
    std::string answer;
    try {
        std::vector<std::string> words = trellum::platform::splitCommandLine(commandLine);
        if (!words.empty())
            words.erase(words.begin()); // the program
        const mediaengine::Options options = parseCommandLine(words);
        for (const std::string& warning : options.warnings)
            answer += "warning: " + oneLine(warning) + "\n";
        if (!options.output)
            throw mediaengine::EngineError("not an encode line: it has no -o");
        mediaengine::checkEncode(options, [&answer](const std::string& warning) {
            answer += "warning: " + oneLine(warning) + "\n";
        });
        answer += "ok";
    } catch (const std::exception& error) {
        answer += std::string("error: ") + oneLine(error.what());
    }
    return answer;
}

// -checklist FILE: FILE holds command lines as the application would start the engine with
// them, each ended by a NUL byte. FILE.result gets one record per line, in order, each
// ended by a NUL byte: its "warning: ..." lines, then "ok" or "error: <reason>". The result
// file is written whole or not at all.
int runCheckList(const std::string& listPath)
{
    std::ifstream in(listPath, std::ios::binary);
    if (!in)
        throw mediaengine::EngineError("cannot read the check list " + listPath);
    std::string results;
    std::string line;
    while (std::getline(in, line, '\0')) {
        results += checkOneLine(line);
        results.push_back('\0');
    }
    const std::string resultPath = listPath + ".result";
    const std::string partialPath = resultPath + ".part";
    {
        std::ofstream out(partialPath, std::ios::binary | std::ios::trunc);
        out.write(results.data(), static_cast<std::streamsize>(results.size()));
        out.close();
        if (!out) {
            std::remove(partialPath.c_str());
            throw mediaengine::EngineError("cannot write " + resultPath);
        }
    }
    if (std::rename(partialPath.c_str(), resultPath.c_str()) != 0) {
        std::remove(partialPath.c_str());
        throw mediaengine::EngineError("cannot write " + resultPath);
    }
    return 0;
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
    case mediaengine::Mode::CheckList:
        return runCheckList(*options.checkList);
    case mediaengine::Mode::Check:
        if (!options.output)
            throw mediaengine::EngineError("-check checks an encode line, and this one has no -o");
        mediaengine::checkEncode(options, printWarning);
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
