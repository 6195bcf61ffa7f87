/*
 * Helpers for the engine's tests. One runs the engine binary through a shell command of quoted
 * words, capturing its output and exit status, with standard error read back from a scratch file.
 * Others copy a fixed-size media info file byte for byte into a struct, count lines, and map
 * player options by name.
 */
#include "engineruns.h"

#include <gtest/gtest.h>

#include <cstring>

namespace trellum::test {

EngineRun runEngine(const std::vector<std::string>& words, const TempDir& scratch,
                    const std::string& cwd)
{
    std::string command;
    if (!cwd.empty())
        command = "cd " + shellQuote(cwd) + " && ";
    command += shellQuote(engineBinary());
    for (const std::string& word : words)
        command += " " + shellQuote(word);
    const std::string errFile = scratch.file("stderr.txt");
    command += " 2>" + shellQuote(errFile);
    EngineRun run;
    run.out = runCapture(command, &run.status);
    run.err = readFile(errFile);
    return run;
}

std::unique_ptr<MediaInfo> readMediaInfo(const std::string& path)
{
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size(), MediaInfo::kFileSize) << path;
    // EXPECT_EQ only records the failure, so a wrong size returns null here instead of copying.
    if (bytes.size() != MediaInfo::kFileSize)
        return nullptr;
    auto info = std::make_unique<MediaInfo>();
    std::memcpy(static_cast<void*>(info.get()), bytes.data(), bytes.size());
    return info;
}

int lineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

std::map<std::string, std::string> optionMap(const std::vector<mediaengine::PlayerOption>& list)
{
    std::map<std::string, std::string> map;
    for (const auto& option : list)
        map[option.name] = option.value;
    return map;
}

} // namespace trellum::test
