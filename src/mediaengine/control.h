#pragma once

#include "media/mediainfo.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace mediaengine {

// The command the application leaves in vctrl.dat (offset 0, int32, little-endian).
enum class ControlCommand
{
    Run = 0,
    Pause = 1,
    Stop = 2,
};

// The files the engine shares with the application in the -currentfolder folder.
class ExchangeFiles
{
public:
    // folder as given with -currentfolder; a separator is added when missing. An empty
    // folder means the current directory.
    explicit ExchangeFiles(const std::string& folder);

    const std::string& folder() const { return m_folder; }
    std::string mediaInfoPath() const { return m_folder + "videoinfo.dat"; }
    std::string controlPath() const { return m_folder + "vctrl.dat"; }
    std::string progressPath() const { return m_folder + "vprog.dat"; }
    // The lock an engine holds while it works here, so that the application can tell that
    // this folder's files are in use (an engine of another folder holds another file).
    std::string lockPath() const { return m_folder + "engine.lock"; }

    // Writes videoinfo.dat whole or not at all: a temporary file beside it, then a rename,
    // so that a reader never sees half a record. Throws EngineError naming the file and the
    // reason when it cannot be written; no file (temporary or final) is left then.
    void writeMediaInfo(const trellum::MediaInfo& info) const;

    // The command in vctrl.dat. A missing or short file, or a value that is none of the
    // three, reads as Run: the application rewrites the file in place, and a run must not
    // end because it looked while the file was being written.
    ControlCommand readCommand() const;

    // The command in vctrl.dat as a running conversion hears it: nothing when the file is
    // missing or shorter than a command (rewritten in place, or being replaced: the whole
    // command follows), Run for a value that is none of the three.
    std::optional<ControlCommand> readWholeCommand() const;

    // Writes vprog.dat: position as an IEEE double, the 8 bytes whole or not at all (a
    // temporary file, then a rename). Throws EngineError when it cannot be written.
    void writeProgress(double position) const;

private:
    std::string m_folder;
};

// Holds a shared lock on the folder's engine.lock for the life of the object (for the
// engine, its whole run), when the application has made that file. A folder where the lock
// cannot be had is no reason to fail: the lock only tells the application that the exchange
// files are in use.
class FolderLock
{
public:
    explicit FolderLock(const ExchangeFiles& files);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

// Paces an encode's exchange with the application: vctrl.dat is read every kCommandLook
// and vprog.dat written at most once per interval of wall time, however often poll() is
// called; in between, poll() is a clock check. Without exchange files (no -currentfolder)
// only the signals below are watched.
//
// vctrl.dat is read by the clock, not watched with inotify: a watch's teardown holds up the
// process's exit by a grace period of the kernel (5 to 20 ms measured), which every run
// would pay, stopped or not, while a read of the 32-byte file costs a few microseconds.
class RunControl
{
public:
    // How soon a command written into vctrl.dat is heard, running or paused.
    static constexpr std::chrono::milliseconds kCommandLook{5};

    // warn hears, once, that vprog.dat cannot be written (a full or read-only folder): the
    // progress is a convenience for the application, and the run goes on without it.
    explicit RunControl(const ExchangeFiles* files,
                        std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                        std::function<void(const std::string&)> warn = {});

    // Called between frames with the source position of the latest frame written. Blocks
    // while the application has paused the run (progress written once as the pause begins,
    // none while it lasts). Returns false once the application asks the run to stop. Throws
    // EngineError when the process was interrupted (SIGINT, SIGTERM, SIGHUP), paused or
    // not: such a run ends without output.
    bool poll(double position);

    // Writes the last position at once.
    void finish(double position);

    // SIGINT, SIGTERM and SIGHUP set a flag that poll() reads instead of killing the
    // process, so that an interrupted run still removes its temporary output.
    static void catchInterrupts();

private:
    // Reads vctrl.dat; a file caught half rewritten, or missing while it is replaced, leaves
    // the command heard last.
    void look();
    void writeProgress(double position);
    static void checkInterrupted();

    const ExchangeFiles* m_files;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_nextLook;
    std::chrono::steady_clock::time_point m_nextProgress;
    ControlCommand m_command = ControlCommand::Run;
    double m_lastWritten = -1.0;
    std::function<void(const std::string&)> m_warn;
    bool m_progressFailed = false;
};

} // namespace mediaengine
