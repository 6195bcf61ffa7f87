#pragma once

// Running the built engine from the engine's tests, and reading what it leaves behind.

#include "media/mediainfo.h"
#include "player.h"
#include "support/testsupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trellum::test {

struct EngineRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the engine with the given words (each quoted for the shell), from folder cwd when
// given; its standard error goes through a file in scratch.
EngineRun runEngine(const std::vector<std::string>& words, const TempDir& scratch,
                    const std::string& cwd = "");

// videoinfo.dat as the application reads it; the size must be exact.
std::unique_ptr<MediaInfo> readMediaInfo(const std::string& path);

int lineCount(const std::string& text);

// The options the player gives libmpv, by name (the last value of a name).
std::map<std::string, std::string> optionMap(const std::vector<mediaengine::PlayerOption>& list);

} // namespace trellum::test
