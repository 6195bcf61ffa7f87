#pragma once

#include "engine/engineinterface.h"
#include "media/mediainfo.h"

#include <chrono>
#include <string>

namespace trellum {

class Dialogs;

// The object through which we prepare, steer and read one engine run: the control record
// written to vctrl.dat, the progress read from vprog.dat and the media record read from
// videoinfo.dat, all in one folder. The media record is held inline (about 195 KiB), so
// keep channels on the heap or as members of long-lived objects.
class EngineChannel
{
public:
    EngineChannel();

    // Points the channel at folder (ending with '/'), resets the control record to "run"
    // and the media record's duration to 0. Deletes nothing.
    void prepare(const std::string& folder);

    // Writes the control record with this command. False when vctrl.dat could not be
    // written within a few seconds.
    bool writeCommand(EngineCommand command);

    // The engine's progress in seconds; -1.0 when there is none.
    double readProgress() const;

    // Reads videoinfo.dat into the media record. False, with the record's values from the
    // last good read kept, when the path is empty, the file cannot be read, it is shorter
    // than the record, or its duration is not a finite number.
    bool readMediaInfo();

    double duration() const { return m_info.duration; }
    const MediaInfo& mediaInfo() const { return m_info; }

    const std::string& folder() const { return m_folder; }
    const std::string& mediaInfoPath() const { return m_mediaInfoPath; }
    const std::string& controlPath() const { return m_controlPath; }
    const std::string& progressPath() const { return m_progressPath; }

private:
    ControlRecord m_control;
    MediaInfo m_info;
    std::string m_folder;
    std::string m_mediaInfoPath;
    std::string m_controlPath;
    std::string m_progressPath;
};

// Deletes path until no file of that name is left, for at most limit. False when it is
// still there (the caller tells the user: a stale file would be read as a new result).
bool deleteUntilGone(const std::string& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(3));

// Writes the stop command through channel until no engine works in engine's folder, for at
// most limit; an engine still running then, or one that cannot be told (vctrl.dat cannot be
// written), is ended.
void stopEngine(EngineChannel& channel, const EngineLocation& engine,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

// The probe command line: the engine, the source (quoted, or as given when it already
// holds its own options, as a DVD source text does), then
// -vo null -nosound -identify -currentfolder "FOLDER".
std::string probeCommandLine(const EngineLocation& engine, const std::string& source,
                             bool sourceHasOptions);

// Runs the probe and waits for the engine to end. Refuses with "Please stop converting
// or playing the movie!" while an engine runs.
void runProbe(const EngineLocation& engine, const std::string& source, bool sourceHasOptions,
              Dialogs& dialogs);

// The whole probe sequence on one channel: prepare, delete the old videoinfo.dat, write
// the stop command, run the probe, read the result. True when the result was read; the
// caller then judges channel.duration() by its own rule. A videoinfo.dat that cannot be
// deleted or a vctrl.dat that cannot be written is reported through dialogs.
bool probeSource(EngineChannel& channel, const EngineLocation& engine, const std::string& source,
                 bool sourceHasOptions, Dialogs& dialogs);

} // namespace trellum
