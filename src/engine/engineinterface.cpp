#include "engine/engineinterface.h"

#include "platform/paths.h"
#include "platform/process.h"

#include <cstdio>
#include <thread>

namespace trellum {

EngineLocation EngineLocation::current()
{
    return EngineLocation{platform::enginePath(), platform::applicationFolder()};
}

bool runEngine(const std::string& commandLine, bool wait)
{
    return platform::startProcess(commandLine, wait);
}

EngineRunResult runEngineCapturingErrors(const std::string& commandLine)
{
    EngineRunResult result;
    result.started =
        platform::startProcessCapturingErrors(commandLine, &result.exitStatus, &result.errorOutput);
    return result;
}

bool isEngineRunning(const std::string& enginePath)
{
    return platform::isProgramRunning(enginePath);
}

bool writeControlFile(const std::string& path, const ControlRecord& record,
                      std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            const bool written = std::fwrite(&record, sizeof record, 1, file) == 1;
            const bool closed = std::fclose(file) == 0;
            if (written && closed)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double readProgressFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1.0;
    double position = -1.0;
    if (std::fread(&position, sizeof position, 1, file) != 1)
        position = -1.0;
    std::fclose(file);
    return position;
}

} // namespace trellum
