#include "engine/engineinterface.h"

#include "platform/folderlock.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cstdio>
#include <thread>

namespace trellum {

EngineLocation EngineLocation::current()
{
    return EngineLocation{platform::enginePath(), platform::applicationFolder()};
}

std::string engineLockPath(const std::string& applicationFolder)
{
    return applicationFolder + "engine.lock";
}

bool runEngine(const EngineLocation& engine, const std::string& commandLine, bool wait)
{
    // Held before the engine exists, so that a test right after the start sees it; the
    // engine holds it on from its descriptor 3 and drops it when it ends, however it ends.
    const platform::SharedFolderLock lock(engineLockPath(engine.applicationFolder));
    return platform::startProcessHolding(commandLine, lock.descriptor(), wait);
}

EngineRunResult runEngineCapturingErrors(const EngineLocation& engine,
                                         const std::string& commandLine)
{
    const platform::SharedFolderLock lock(engineLockPath(engine.applicationFolder));
    EngineRunResult result;
    result.started = platform::startProcessCapturingErrors(commandLine, &result.exitStatus,
                                                           &result.errorOutput, lock.descriptor());
    return result;
}

bool isEngineRunning(const EngineLocation& engine)
{
    return platform::isFolderLockHeld(engineLockPath(engine.applicationFolder));
}

void killEngines(const EngineLocation& engine, int graceMs)
{
    const std::string lock = engineLockPath(engine.applicationFolder);
    platform::killProgramHolding(engine.enginePath, lock, graceMs);
    // A dying process leaves the process list's view (its program is unmapped) a moment
    // before the kernel closes its files: wait for the lock too, so that a test right after
    // this sees no engine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (platform::isFolderLockHeld(lock) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
