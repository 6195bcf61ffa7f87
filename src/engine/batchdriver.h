#pragma once

#include "app/dialogs.h"
#include "engine/commandline.h"
#include "engine/engineinterface.h"
#include "engine/timeleft.h"
#include "jobs/conversionjob.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trellum {

class EngineChannel;
class SettingsStore;

// Where one job of the list stands in a run.
enum class JobStatus
{
    Waiting,
    Converting,
    Done,
    Failed,  // the detail says why
    Skipped, // the overwrite choice kept an existing file
    Stopped,
};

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
    // Before the first job runs: text lists the jobs the check found failing, with their
    // reasons. True converts the others, false ends the run with nothing converted. A
    // window asks; a terminal may print it and go on.
    virtual bool convertOthers(const std::string& text) { return confirm(text, "Warning"); }
    // Where the job of row stands in this run (from the worker thread); detail is the
    // reason of a failure or of a skip.
    virtual void setJobStatus(int /*row*/, JobStatus /*status*/, const std::string& /*detail*/) {}
    // The time the current file and the whole list still take (seconds), from this run's
    // speed; nothing while it is not known. From onProgressTimer, about once a second, and
    // from the worker once at the end of a run (both nothing).
    virtual void setTimeLeft(std::optional<double> /*fileSeconds*/,
                             std::optional<double> /*listSeconds*/)
    {}
};

// One job that did not convert (1-based job number), with the file it was to write and
// the reason in the engine's words (or ours).
struct JobFailure
{
    int job = 0;
    std::string output;
    std::string reason;
    bool operator==(const JobFailure&) const = default;
};

// How one run ended.
struct RunReport
{
    std::vector<JobFailure> failures; // found before the run or by it, in job order
    std::vector<int> unknownFormats;  // passed over: an output format the engine lacks
    // Files Stop left shorter than asked, each with the older file of the same name kept
    // in its place when there was one (the shorter one then bears a ".stopped" name).
    // Each entry: the shorter file, and the older file kept (empty when there was none).
    std::vector<std::pair<std::string, std::string>> incompleteFiles;
    std::vector<std::pair<int, std::string>> warnings; // the engine's notes, by job
    std::string logPath;                               // this run's log; empty when none
    bool stopped = false;
    bool refused = false;   // an engine was already running: nothing was done
    bool cancelled = false; // the user chose not to go on after the check
    bool allMade() const
    {
        return !refused && !stopped && !cancelled && failures.empty() && unknownFormats.empty();
    }
};

// What the engine's check (-checklist) says of each job before anything is converted:
// every job's command line (the whole output, or the first piece) parsed and validated
// and its source probed, nothing decoded beyond the probe and nothing written.
struct JobCheck
{
    int job = 0; // 1-based
    bool ok = true;
    std::string reason;                // when not ok
    std::vector<std::string> warnings; // the notes a conversion would give
};
// One engine run for the whole list, through listFolder (the per-user folder). Jobs of an
// unknown output format are reported as failing. Empty when the engine could not check
// (it is then not asked again: the conversion's own runs say what goes wrong).
std::vector<JobCheck> checkJobs(const JobList& jobs, const EngineLocation& engine);

// The reason an engine run gives: its last line on standard error that is not a warning,
// without the program's name; a plain description of the exit status when it said nothing.
std::string engineReason(const EngineRunResult& run);
// The engine's warning lines of a run, without the program's name.
std::vector<std::string> engineWarnings(const std::string& errorOutput);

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
    struct JobRun;
    enum class PieceResult
    {
        Written, // the engine wrote the piece in this run
        Failed,  // the job fails (reason in the JobRun)
        Stopped, // Stop: what the engine wrote is kept as an incomplete file
    };
    PieceResult runPiece(JobRun& run, const PieceRequest& piece);
    void convertInPieces(JobRun& run);
    // The length of a piece as the probe measures it; 0 when it cannot be measured.
    double measurePiece(const std::string& path);
    bool overwriteAllowed(const std::string& path);
    // Checks the list before the run; false when the user cancels. failing gets the jobs
    // (1-based) the check refused, with the reason.
    bool preCheck(std::map<int, std::string>& failing);
    std::string closingMessage(const RunReport& report) const;
    void log(const std::string& text);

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
    std::atomic<int> m_runNumber{0};
    std::thread m_worker;
    RunReport m_lastReport;
    std::string m_logPath; // the worker's log of the run, appended as it goes

    // The time left, fed by the worker (jobs starting and ending) and by onProgressTimer
    // (positions), under its own lock.
    std::mutex m_estimateMutex;
    TimeLeftEstimate m_estimate;
    std::chrono::steady_clock::time_point m_nextTimeLeft{};
    void estimateJobStarted(double length);
    void estimateJobEnded(bool converted);
    void estimateJobPassedOver(double length);

    // The bars as last set by onProgressTimer (window thread): they only move forward
    // within a run, the current file's within a job.
    int m_shownRun = -1;
    int m_shownJob = 0;
    int m_shownFile = 0;
    int m_shownList = 0;
};

// The two bars' values for the engine's progress position (seconds from the source's start)
// in job currentJobNumber (from 1): the current file's percent of the job's range (the clip
// range, counted from its start, or the whole source) and the whole list's. A zero value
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

// The name a stopped conversion's shorter file takes when an older file of its own name was
// there before: "name.stopped.ext" beside it ("name.stopped-2.ext" and on when taken).
std::string stoppedFilePath(const std::string& path);

} // namespace trellum
