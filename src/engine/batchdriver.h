#pragma once

#include "app/dialogs.h"
#include "engine/commandline.h"
#include "engine/engineinterface.h"
#include "jobs/conversionjob.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trellum {

class EngineChannel;
class SettingsStore;

// What a conversion run asks of its window. markRow, the progress bars at the end of a run,
// the timer calls and the questions come from the worker thread; the window carries them
// over to its own thread (and waits for the answer of a question). The progress bars are
// also set from onProgressTimer, on the window's thread.
class ConversionView : public Dialogs
{
public:
    virtual void markRow(int row) = 0;
    virtual void setFileProgress(int percent) = 0; // the current file's bar
    virtual void setListProgress(int percent) = 0; // the whole list's bar
    // While it runs, the window calls BatchDriver::onProgressTimer every 50 ms.
    virtual void startProgressTimer() = 0;
    virtual void stopProgressTimer() = 0;
    // The "Shut down PC when finished" box, read once at the end of a run.
    virtual bool shutDownWhenFinished() = 0;
    // A run has ended, after its closing message (or the switch-off).
    virtual void conversionFinished() {}
};

// How one run ended: the jobs it tried to convert whose output file is missing
// (1-based job numbers with their output path), and the jobs it passed over for an output
// format it does not know.
struct RunReport
{
    std::vector<std::pair<int, std::string>> missingOutputs;
    std::vector<int> unknownFormats;
    bool stopped = false;
    bool refused = false; // an engine was already running: nothing was done
    bool allMade() const { return !refused && missingOutputs.empty() && unknownFormats.empty(); }
};

// Converts the whole batch list once, from the first job to the last, on one worker
// thread: the overwrite policy, the row marks, the engine runs, the split into pieces with
// the first piece measured by a probe, the progress bars, Stop, and the closing message.
class BatchDriver
{
public:
    BatchDriver(JobList& jobs, EngineLocation engine, const SettingsStore& settings,
                ConversionView& view, std::function<void()> shutDown);
    ~BatchDriver(); // stops a running conversion and waits for its worker
    BatchDriver(const BatchDriver&) = delete;
    BatchDriver& operator=(const BatchDriver&) = delete;

    // 0 idle (no engine runs), 1 converting (an engine runs for our worker), 2 playing.
    int engineState() const;

    // Starts the worker, stopping a preview first (stopPlay is called when one plays).
    // Refuses with "Please stop converting or playing the movie!" while a worker of ours
    // is still running, even between two engine runs. Does not wait for the run.
    void convert(const std::function<void()>& stopPlay);

    // The worker's body; also callable directly (the headless front runs it on its own
    // thread). Returns how the run ended.
    RunReport runConversion();

    // Timer 12: moves the two bars from the engine's progress. Window thread only.
    void onProgressTimer();

    // Tells the running engine to stop and waits until it has gone (a few seconds at most;
    // an engine that does not obey is ended). Nothing happens unless converting.
    void stopConversion();

    // Waits for a worker started by convert to end; returns its report.
    RunReport waitForWorker();

    bool workerIdle() const { return m_workerIdle.load() != 0; }
    // True from convert until the worker has ended.
    bool workerRunning() const { return m_workerRunning.load(); }
    int currentJobNumber() const { return m_currentJobNumber.load(); }

private:
    void runPiece(const ConversionJob& job, const PieceRequest& piece);
    double measureFirstPiece(const ConversionJob& job);
    void splitWholeSource(const ConversionJob& job);
    void splitClipRange(const ConversionJob& job);
    std::string closingMessage(const RunReport& report) const;

    JobList& m_jobs;
    EngineLocation m_engine;
    const SettingsStore& m_settings;
    ConversionView& m_view;
    std::function<void()> m_shutDown;
    std::unique_ptr<EngineChannel> m_channel; // the worker's probes and commands

    // Shared between the window's thread and the worker.
    std::atomic<int> m_workerIdle{1};
    std::atomic<int> m_currentJobNumber{0};
    std::atomic<bool> m_workerRunning{false};
    std::thread m_worker;
    RunReport m_lastReport;
};

// The two bars' values for the engine's progress position (seconds) in job
// currentJobNumber (from 1): the current file's percent and the whole list's. A zero value
// means "leave that bar where it is"; nothing when the position tells nothing.
struct ProgressPercents
{
    int file = 0;
    int list = 0;
};
std::optional<ProgressPercents> progressPercents(const JobList& jobs, int currentJobNumber,
                                                 double position);

// Whether the batch run converts this job in pieces (an MP3 job never is).
bool convertsInPieces(const ConversionJob& job);

// The file a run of this job writes first: the whole output, or its first piece.
std::string firstOutputPath(const ConversionJob& job);

} // namespace trellum
