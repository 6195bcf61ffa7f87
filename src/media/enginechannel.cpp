/*
 * Talks to an external engine process through files in the application folder: a control file it
 * reads commands from, a progress file, and a media-information record it writes. EngineChannel
 * holds those paths and the last good record; prepare must run before the other members, since
 * until then the paths are empty. probeSource chains a probe: prepare, delete any old record,
 * write the stop command, start the engine with probe options through runProbe, and read the
 * record it left. stopEngine and deleteUntilGone poll with deadlines.
 */
#include "media/enginechannel.h"

#include "app/dialogs.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace trellum {

// Starts from MediaInfo::empty() so mediaInfo() has a record before any probe.
EngineChannel::EngineChannel() : m_info(MediaInfo::empty()) {}

void EngineChannel::prepare(const std::string& folder)
{
    // The file names are appended to folder directly, so folder must already end with its
    // separator.
    m_folder = folder;
    m_mediaInfoPath = folder + "videoinfo.dat";
    m_controlPath = folder + "vctrl.dat";
    m_progressPath = folder + "vprog.dat";
    // The control record is reset on each prepare, so values from an earlier run do not carry over
    // into the next command.
    m_control.command = EngineRun;
    m_control.scale = 1.0f;
    m_control.field20 = 0;
    m_control.field24 = 1;
    m_control.field28 = 0;
    m_info.duration = 0.0;
    m_info.reserved0 = 1.0;
}

bool EngineChannel::writeCommand(EngineCommand command)
{
    // Only the command changes; the whole record is then written, and false means the write
    // failed.
    m_control.command = command;
    return writeControlFile(m_controlPath, m_control);
}

double EngineChannel::readProgress() const
{
    return readProgressFile(m_progressPath);
}

bool EngineChannel::readMediaInfo()
{
    if (m_mediaInfoPath.empty())
        return false;
    FILE* file = std::fopen(m_mediaInfoPath.c_str(), "rb");
    if (!file)
        return false;
    // Read into a scratch record so that a damaged file leaves the last good values.
    auto scratch = std::make_unique<MediaInfo>();
    // Exactly one whole record must be read; a short file gives false and leaves m_info as it was.
    const bool whole = std::fread(scratch.get(), sizeof(MediaInfo), 1, file) == 1;
    std::fclose(file);
    if (!whole || !std::isfinite(scratch->duration))
        return false;
    // Negative sizes are zeroed together so that width and height stay consistent.
    if (scratch->width < 0 || scratch->height < 0)
        scratch->width = scratch->height = 0;
    m_info = *scratch;
    return true;
}

void stopEngine(EngineChannel& channel, const EngineLocation& engine,
                std::chrono::milliseconds limit)
{
    // The engine hears the command within a few milliseconds, and its end is seen as soon.
    // The command is written again now and then, for an engine that was just starting when
    // its starter's "run" went over the first one.
    constexpr auto kLook = std::chrono::milliseconds(2);
    constexpr auto kRewrite = std::chrono::milliseconds(50);
    // With a 1000 ms limit, the stop command is written at about 0, 50, 100 ms and so on; if the
    // engine still runs at 1000 ms it is killed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto nextWrite = std::chrono::steady_clock::now();
    while (isEngineRunning(engine)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            killEngines(engine);
            return;
        }
        if (now >= nextWrite) {
            // An engine that cannot be told to stop is killed at once instead of waiting out the
            // limit.
            if (!channel.writeCommand(EngineStop)) {
                killEngines(engine);
                return;
            }
            nextWrite = now + kRewrite;
        }
        std::this_thread::sleep_for(kLook);
    }
}

bool deleteUntilGone(const std::string& path, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        struct stat st;
        // A path absent before or after the remove counts as success; the second lstat, not the
        // remove's return value, decides.
        if (lstat(path.c_str(), &st) != 0)
            return true;
        std::remove(path.c_str());
        if (lstat(path.c_str(), &st) != 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Retries every 10 ms until the deadline, then reports that the file is still there.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string probeCommandLine(const EngineLocation& engine, const std::string& source,
                             bool sourceHasOptions)
{
    std::string line = platform::commandLineProgram(engine.enginePath);
    // With sourceHasOptions the source text goes in unquoted, so its spaces split it into several
    // arguments; otherwise it is quoted as one.
    if (sourceHasOptions)
        line += " " + source + " ";
    else
        line += " " + platform::quoteArgument(source) + " ";
    line += " -vo null -nosound -identify -currentfolder " +
            platform::quoteArgument(engine.applicationFolder) + " ";
    return line;
}

void runProbe(const EngineLocation& engine, const std::string& source, bool sourceHasOptions,
              Dialogs& dialogs)
{
    // When busy nothing runs, so probeSource finds no record (it was deleted beforehand) and
    // returns false.
    if (isEngineRunning(engine)) {
        dialogs.message(kStopConvertingOrPlaying);
        return;
    }
    runEngine(engine, probeCommandLine(engine, source, sourceHasOptions), true);
}

bool probeSource(EngineChannel& channel, const EngineLocation& engine, const std::string& source,
                 bool sourceHasOptions, Dialogs& dialogs)
{
    channel.prepare(engine.applicationFolder);
    // The old record is deleted first so that readMediaInfo cannot take the previous probe's
    // result for this one.
    if (!deleteUntilGone(channel.mediaInfoPath())) {
        dialogs.message("Cannot delete \"" + channel.mediaInfoPath() +
                        "\": the engine's last result is still there.");
        return false;
    }
    // A control file that cannot be written ends the probe before the engine is started.
    if (!channel.writeCommand(EngineStop)) {
        dialogs.message("Cannot write \"" + channel.controlPath() + "\".");
        return false;
    }
    runProbe(engine, source, sourceHasOptions, dialogs);
    return channel.readMediaInfo();
}

} // namespace trellum
