#include "engine/batchdriver.h"

#include "app/settings.h"
#include "media/enginechannel.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace trellum {

namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool knownFormat(const std::string& format)
{
    return format == "3gp" || format == "3g2" || format == "mp4" || format == "mp3";
}

// How long Stop keeps telling an engine to stop before it ends the process.
constexpr auto kStopLimit = std::chrono::seconds(5);

// Less of the source than this left after a piece makes no further piece: the pieces'
// measured lengths are rounded, and a source that is an exact multiple of the piece would
// otherwise end on an empty one.
constexpr double kLeastPiece = 0.05;

// Which file a name holds, to tell a file this run wrote from one that was there before.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;

    static FileIdentity of(const std::string& path)
    {
        struct stat info = {};
        FileIdentity identity;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return identity;
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.modified = info.st_mtim;
        identity.size = info.st_size;
        return identity;
    }

    bool operator==(const FileIdentity& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && size == other.size;
    }
};

// An older file kept under a second name while the engine runs: a second link to it when the
// file system has links (the file stays where it is), else the file itself moved aside.
// Removes what engines that died (killed, or gone with the machine) left of path: the
// temporary "<path>.part<pid>" they write before the rename. A file whose process still
// lives is left alone: it may be another program's run into the same name.
void removeStalePartials(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string prefix = target.filename().string() + ".part";
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        int pid = 0;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || pid <= 0)
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

class KeptFile
{
public:
    static KeptFile keep(const std::string& path)
    {
        KeptFile kept;
        for (int n = 1; n < 100 && kept.m_path.empty(); ++n) {
            const std::string candidate =
                path + ".older" + (n == 1 ? std::string() : "-" + std::to_string(n));
            if (link(path.c_str(), candidate.c_str()) == 0) {
                kept.m_path = candidate;
                kept.m_linked = true;
            } else if (errno != EEXIST &&
                       !std::filesystem::exists(std::filesystem::path(candidate))) {
                if (std::rename(path.c_str(), candidate.c_str()) == 0)
                    kept.m_path = candidate;
                break;
            }
        }
        return kept;
    }

    bool active() const { return !m_path.empty(); }

    // The older file is no longer needed (the new one is complete, or the name still holds
    // the older file itself).
    void drop() const
    {
        if (active())
            std::remove(m_path.c_str());
    }

    // Puts the older file back under path (whatever holds the name now is replaced).
    bool restore(const std::string& path) const
    {
        return active() && std::rename(m_path.c_str(), path.c_str()) == 0;
    }

private:
    std::string m_path;
    bool m_linked = false; // the older file is also still under its own name
};

std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Text of several lines as one log entry: the lines after the first indented.
std::string indented(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += "    ";
    }
    return out;
}

// A split text that is a time (seconds, mm:ss or hh:mm:ss) in seconds; nothing for a size.
std::optional<double> splitSeconds(const std::string& split)
{
    const std::string text = splitText(split);
    if (text.empty() || text.find_first_not_of("0123456789:.") != std::string::npos)
        return std::nullopt;
    double seconds = 0.0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = text.find(':', begin);
        const std::string part = text.substr(begin, colon - begin);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        seconds = seconds * 60.0 + value;
        if (colon == std::string::npos)
            break;
        begin = colon + 1;
    }
    return seconds;
}

// The engine's lines, each without the program's name ("trellum-engine: ").
std::vector<std::string> engineLines(const std::string& errorOutput)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < errorOutput.size()) {
        std::size_t end = errorOutput.find('\n', begin);
        if (end == std::string::npos)
            end = errorOutput.size();
        std::string line = errorOutput.substr(begin, end - begin);
        begin = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string::size_type colon = line.find(": ");
        if (colon != std::string::npos && line.find(' ') > colon &&
            line.compare(0, colon, "trellum-engine") == 0)
            line.erase(0, colon + 2);
        lines.push_back(line);
    }
    return lines;
}

constexpr std::string_view kWarningPrefix = "warning: ";

bool isWarning(const std::string& line)
{
    return line.compare(0, kWarningPrefix.size(), kWarningPrefix) == 0;
}

} // namespace

std::string engineReason(const EngineRunResult& run)
{
    if (!run.started)
        return "the engine could not be started";
    const std::vector<std::string> lines = engineLines(run.errorOutput);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!isWarning(*line))
            return *line;
    }
    if (run.exitStatus > 128)
        return "the engine was ended by signal " + std::to_string(run.exitStatus - 128);
    return "the engine ended with status " + std::to_string(run.exitStatus) + " without saying why";
}

std::vector<std::string> engineWarnings(const std::string& errorOutput)
{
    std::vector<std::string> warnings;
    for (const std::string& line : engineLines(errorOutput)) {
        if (isWarning(line))
            warnings.push_back(line.substr(kWarningPrefix.size()));
    }
    return warnings;
}

std::string stoppedFilePath(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    for (int n = 1;; ++n) {
        const std::string candidate =
            base + ".stopped" + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(candidate), ec))
            return candidate;
    }
}

std::vector<JobCheck> checkJobs(const JobList& jobs, const EngineLocation& engine)
{
    std::vector<JobCheck> checks;
    std::string list;
    std::vector<int> listed;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ConversionJob& job = *jobs[i];
        const int number = static_cast<int>(i) + 1;
        if (!knownFormat(job.outputFormat)) {
            checks.push_back(
                {number, false, "unknown output format \"" + job.outputFormat + "\"", {}});
            continue;
        }
        PieceRequest piece;
        if (convertsInPieces(job))
            piece.kind = PieceRequest::First;
        list += buildEncoderCommandLine(job, piece, engine.enginePath, engine.applicationFolder) +
                " -check";
        list.push_back('\0');
        listed.push_back(number);
    }
    if (listed.empty())
        return checks;

    const std::string listPath = engine.applicationFolder + "checklist.dat";
    const std::string resultPath = listPath + ".result";
    std::error_code ignored;
    std::filesystem::remove(resultPath, ignored);
    {
        std::ofstream out(listPath, std::ios::binary | std::ios::trunc);
        out.write(list.data(), static_cast<std::streamsize>(list.size()));
        if (!out)
            return {};
    }
    const EngineRunResult run =
        runEngineCapturingErrors(engine, platform::commandLineProgram(engine.enginePath) +
                                             " -checklist " + platform::quoteArgument(listPath));
    std::string results;
    {
        std::ifstream in(resultPath, std::ios::binary);
        results.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(listPath, ignored);
    std::filesystem::remove(resultPath, ignored);
    if (!run.succeeded())
        return {};

    std::size_t begin = 0;
    for (const int number : listed) {
        const std::size_t end = results.find('\0', begin);
        if (end == std::string::npos)
            return {};
        JobCheck check{number, false, {}, {}};
        for (const std::string& line : engineLines(results.substr(begin, end - begin))) {
            if (isWarning(line))
                check.warnings.push_back(line.substr(kWarningPrefix.size()));
            else if (line == "ok")
                check.ok = true;
            else if (line.compare(0, 7, "error: ") == 0)
                check.reason = line.substr(7);
        }
        if (!check.ok && check.reason.empty())
            check.reason = "the engine's check gave no answer";
        checks.push_back(std::move(check));
        begin = end + 1;
    }
    std::sort(checks.begin(), checks.end(),
              [](const JobCheck& a, const JobCheck& b) { return a.job < b.job; });
    return checks;
}

// The seconds of source a job converts: its clip range, or its whole length.
double convertedLength(const ConversionJob& job)
{
    const double length = job.clipEnabled != 0 ? job.clipEnd - job.clipStart : job.duration;
    return std::isfinite(length) && length > 0.0 ? length : 0.0;
}

bool convertsInPieces(const ConversionJob& job)
{
    return lowerCase(job.outputFormat) != "mp3" && lowerCase(job.split) != "not split";
}

std::string firstOutputPath(const ConversionJob& job)
{
    PieceRequest first;
    if (convertsInPieces(job))
        first.kind = PieceRequest::First;
    return pieceOutputPath(job, first);
}

BatchDriver::BatchDriver(JobList& jobs, EngineLocation engine, const SettingsStore& settings,
                         ConversionView& view, std::function<void()> shutDown)
    : m_jobs(jobs), m_engine(std::move(engine)), m_settings(settings), m_view(view),
      m_shutDown(std::move(shutDown)), m_channel(std::make_unique<EngineChannel>())
{}

BatchDriver::~BatchDriver()
{
    if (m_worker.joinable()) {
        m_workerIdle = 1;
        stopConversion();
        m_worker.join();
    }
}

int BatchDriver::engineState() const
{
    if (!isEngineRunning(m_engine))
        return 0;
    return m_workerIdle.load() == 0 ? 1 : 2;
}

void BatchDriver::convert(const std::function<void()>& stopPlay)
{
    if (engineState() == 2 && stopPlay)
        stopPlay();
    if (m_workerRunning.load()) {
        m_view.message(kStopConvertingOrPlaying);
        return;
    }
    if (m_worker.joinable())
        m_worker.join();
    m_workerRunning = true;
    m_workerIdle = 0;
    m_worker = std::thread([this] {
        m_lastReport = runConversion();
        m_workerIdle = 1;
        m_workerRunning = false;
    });
}

RunReport BatchDriver::waitForWorker()
{
    if (m_worker.joinable())
        m_worker.join();
    return m_lastReport;
}

struct BatchDriver::JobRun
{
    const ConversionJob& job;
    int number = 0;
    RunReport& report;
    std::string failure; // why the job failed; empty while it has not
    std::string failedOutput;
};

RunReport BatchDriver::runConversion()
{
    RunReport report;
    m_workerIdle = 0;
    if (isEngineRunning(m_engine)) {
        m_view.message(kStopConvertingOrPlaying);
        report.refused = true;
        return report;
    }
    ++m_runNumber;
    m_channel->prepare(m_engine.applicationFolder);
    m_channel->writeCommand(EngineRun);
    m_logPath = m_engine.applicationFolder + "conversion.log";
    {
        std::ofstream truncated(m_logPath, std::ios::trunc);
        if (truncated)
            report.logPath = m_logPath;
        else
            m_logPath.clear();
    }
    log("Conversion of " + std::to_string(m_jobs.size()) + " job(s), started " + timeStamp());
    m_view.startProgressTimer();

    std::map<int, std::string> failing;
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        m_view.setJobStatus(static_cast<int>(i), JobStatus::Waiting, {});
    const bool goOn = preCheck(failing);
    // What the check refused is known to have failed before the first job starts.
    for (const auto& [number, reason] : failing)
        m_view.setJobStatus(number - 1, JobStatus::Failed, reason);
    if (!goOn) {
        log("Cancelled after the check: nothing converted.");
        report.cancelled = true;
        m_view.stopProgressTimer();
        m_currentJobNumber = 0;
        m_view.conversionFinished();
        return report;
    }

    {
        double total = 0.0;
        for (const auto& job : m_jobs)
            total += convertedLength(*job);
        const std::lock_guard lock(m_estimateMutex);
        m_estimate.start(total, std::chrono::steady_clock::now());
        m_nextTimeLeft = {};
    }
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        // Stop ends the run before the next job: the row marked stays the job that ran.
        if (m_workerIdle.load() != 0) {
            report.stopped = true;
            break;
        }
        const ConversionJob& job = *m_jobs[i];
        const int number = static_cast<int>(i) + 1;
        const int row = static_cast<int>(i);
        if (!knownFormat(job.outputFormat)) {
            m_view.setJobStatus(row, JobStatus::Failed,
                                "unknown output format \"" + job.outputFormat + "\"");
            estimateJobPassedOver(convertedLength(job));
            report.unknownFormats.push_back(number);
            log("job " + std::to_string(number) + ": passed over: unknown output format \"" +
                job.outputFormat + "\"");
            continue;
        }
        if (const auto found = failing.find(number); found != failing.end()) {
            m_view.setJobStatus(row, JobStatus::Failed, found->second);
            estimateJobPassedOver(convertedLength(job));
            report.failures.push_back({number, firstOutputPath(job), found->second});
            log("job " + std::to_string(number) + ": not converted: " + found->second);
            continue;
        }
        // A split job never writes its stored name: its first piece is what exists or not.
        const std::string policyPath =
            convertsInPieces(job) ? firstOutputPath(job) : job.outputPath;
        if (platform::fileExists(policyPath) && !overwriteAllowed(policyPath)) {
            m_view.setJobStatus(row, JobStatus::Skipped, policyPath + " exists and was kept");
            estimateJobPassedOver(convertedLength(job));
            log("job " + std::to_string(number) + ": skipped: " + policyPath +
                " exists and was kept");
            continue;
        }
        m_view.markRow(row);
        m_view.setJobStatus(row, JobStatus::Converting, {});
        estimateJobStarted(convertedLength(job));
        m_currentJobNumber = number;
        log("job " + std::to_string(number) + ": " + job.sourcePath);

        JobRun run{job, number, report, {}, {}};
        PieceResult result = PieceResult::Written;
        if (!convertsInPieces(job))
            result = runPiece(run, PieceRequest{});
        else
            convertInPieces(run);
        if (!run.failure.empty()) {
            report.failures.push_back({number, run.failedOutput, run.failure});
            m_view.setJobStatus(row, JobStatus::Failed, run.failure);
            estimateJobEnded(false);
            log("  result: failed: " + run.failure);
        } else if (m_workerIdle.load() != 0) {
            m_view.setJobStatus(row, JobStatus::Stopped, {});
            estimateJobEnded(false);
            log("  result: stopped");
        } else {
            m_view.setJobStatus(row, JobStatus::Done, {});
            estimateJobEnded(true);
            if (result == PieceResult::Written)
                log("  result: converted");
        }
    }
    if (m_workerIdle.load() != 0)
        report.stopped = true;
    log(std::string(report.stopped ? "Stopped " : "Ended ") + timeStamp());

    m_view.stopProgressTimer();
    m_currentJobNumber = 0;
    m_view.setListProgress(100);
    m_view.setFileProgress(100);
    m_view.setTimeLeft(std::nullopt, std::nullopt);
    if (m_view.shutDownWhenFinished() && m_shutDown)
        m_shutDown();
    else
        m_view.message(closingMessage(report));
    m_view.conversionFinished();
    return report;
}

bool BatchDriver::preCheck(std::map<int, std::string>& failing)
{
    const std::vector<JobCheck> checks = checkJobs(m_jobs, m_engine);
    if (checks.empty() && !m_jobs.empty())
        log("The jobs could not be checked before the run.");
    std::string text = "These jobs would fail:";
    for (const JobCheck& check : checks) {
        const ConversionJob& job = *m_jobs[check.job - 1];
        if (check.ok || !knownFormat(job.outputFormat))
            continue;
        // A job the overwrite policy passes over without asking will not run at all.
        const std::string policyPath =
            convertsInPieces(job) ? firstOutputPath(job) : job.outputPath;
        if (m_settings.values().overWriteType == 3 && platform::fileExists(policyPath))
            continue;
        failing[check.job] = check.reason;
        text += "\n  job " + std::to_string(check.job) + ": " + firstOutputPath(job) + ": " +
                check.reason;
        log("check: job " + std::to_string(check.job) + ": " + check.reason);
    }
    if (failing.empty())
        return true;
    text += "\n\nConvert the other jobs?";
    return m_view.convertOthers(text);
}

void BatchDriver::estimateJobStarted(double length)
{
    const std::lock_guard lock(m_estimateMutex);
    m_estimate.jobStarted(length);
}

void BatchDriver::estimateJobEnded(bool converted)
{
    const std::lock_guard lock(m_estimateMutex);
    m_estimate.jobEnded(converted);
}

void BatchDriver::estimateJobPassedOver(double length)
{
    const std::lock_guard lock(m_estimateMutex);
    m_estimate.jobPassedOver(length);
}

bool BatchDriver::overwriteAllowed(const std::string& path)
{
    const int policy = m_settings.values().overWriteType;
    if (policy == 2)
        return m_view.confirm("File \"" + path + "\" already exists.Overwrite?", "Warning");
    return policy != 3;
}

BatchDriver::PieceResult BatchDriver::runPiece(JobRun& run, const PieceRequest& piece)
{
    const ConversionJob& job = run.job;
    const std::string path = pieceOutputPath(job, piece);
    const std::string line =
        buildEncoderCommandLine(job, piece, m_engine.enginePath, m_engine.applicationFolder);
    // The output folder may not be there yet (the Videos folder of a new account): make it.
    // When it cannot be made, the engine says why the file cannot be written.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

    // An older file of the output's name stays safe under a second name while the engine
    // runs: the engine replaces the name only with a finished file, but a stopped run
    // finishes a shorter one.
    const FileIdentity before = FileIdentity::of(path);
    const KeptFile kept = before.exists ? KeptFile::keep(path) : KeptFile{};
    removeStalePartials(path);

    // A probe of the last piece leaves the stop command behind, and the last run's
    // position would show as this one's: every run starts on "run", without progress.
    m_channel->prepare(m_engine.applicationFolder);
    m_channel->writeCommand(EngineRun);
    std::filesystem::remove(m_channel->progressPath(), ignored);
    // Stop pressed since the last engine run ended starts no other (read after "run" was
    // written: a Stop after this look writes its command over it, and the engine obeys).
    EngineRunResult result;
    if (m_workerIdle.load() == 0) {
        log("  command: " + line);
        result = runEngineCapturingErrors(m_engine, line);
    }
    // An engine killed from outside leaves its temporary file behind.
    removeStalePartials(path);
    if (!result.errorOutput.empty())
        log("  engine: " + indented(result.errorOutput));
    for (const std::string& warning : engineWarnings(result.errorOutput)) {
        const std::pair<int, std::string> entry{run.number, warning};
        if (std::find(run.report.warnings.begin(), run.report.warnings.end(), entry) ==
            run.report.warnings.end())
            run.report.warnings.push_back(entry);
    }

    const bool stopped = m_workerIdle.load() != 0;
    const FileIdentity after = FileIdentity::of(path);
    const bool written = result.succeeded() && after.exists && !(after == before);
    if (written && !stopped) {
        kept.drop();
        return PieceResult::Written;
    }
    if (written) {
        if (kept.active()) {
            const std::string shorter = stoppedFilePath(path);
            std::filesystem::rename(path, shorter, ignored);
            if (!ignored && kept.restore(path)) {
                run.report.incompleteFiles.emplace_back(shorter, path);
                log("  stopped: " + shorter + " is incomplete; " + path + " kept as it was");
                return PieceResult::Stopped;
            }
        }
        run.report.incompleteFiles.emplace_back(path, std::string());
        log("  stopped: " + path + " is incomplete");
        return PieceResult::Stopped;
    }
    // Nothing of this run reached the name: the older file is still there, or comes back.
    if (FileIdentity::of(path) == before)
        kept.drop();
    else
        kept.restore(path);
    if (stopped)
        return PieceResult::Stopped;
    run.failedOutput = path;
    run.failure =
        result.succeeded() ? "the engine ended without writing " + path : engineReason(result);
    return PieceResult::Failed;
}

double BatchDriver::measurePiece(const std::string& path)
{
    if (!probeSource(*m_channel, m_engine, path, false, m_view))
        return 0.0;
    return m_channel->duration();
}

void BatchDriver::convertInPieces(JobRun& run)
{
    const ConversionJob& job = run.job;
    const bool clip = job.clipEnabled != 0;
    const double end = clip ? job.clipEnd : job.duration;
    const std::optional<double> pieceSeconds = splitSeconds(job.split);

    PieceRequest piece;
    piece.kind = PieceRequest::First;
    double position = clip ? job.clipStart : 0.0;
    double lastLength = 0.0;
    for (int k = 1;; ++k) {
        if (k > 1) {
            piece = PieceRequest{PieceRequest::Middle, k, position};
            // The last piece of a clip range ends where the range ends: when the room left
            // is no more than a piece (by the split's time, or by the last piece's length
            // for a split by size).
            if (clip && end - position <= pieceSeconds.value_or(lastLength))
                piece.kind = PieceRequest::Final;
            const std::string path = pieceOutputPath(job, piece);
            if (platform::fileExists(path) && !overwriteAllowed(path)) {
                run.report.warnings.emplace_back(run.number, "piece " + std::to_string(k) +
                                                                 " not converted: " + path +
                                                                 " exists and was kept");
                return;
            }
        }
        if (runPiece(run, piece) != PieceResult::Written || piece.kind == PieceRequest::Final)
            return;
        const std::string path = pieceOutputPath(job, piece);
        const double length = measurePiece(path);
        if (!(length > 0.0)) {
            run.failedOutput = path;
            run.failure = "piece " + std::to_string(k) + " (" + path +
                          ") could not be measured, so the pieces after it were not made";
            return;
        }
        lastLength = length;
        // Each piece starts where the picture of the one before ended.
        position += length;
        if (end - position < kLeastPiece || m_workerIdle.load() != 0)
            return;
    }
}

std::optional<ProgressPercents> progressPercents(const JobList& jobs, int currentJobNumber,
                                                 double position)
{
    const int count = static_cast<int>(jobs.size());
    if (currentJobNumber < 1 || currentJobNumber > count)
        return std::nullopt;
    const ConversionJob& job = *jobs[currentJobNumber - 1];
    // The engine counts from the source's start; a clip's progress counts from the clip's.
    const bool clip = job.clipEnabled != 0;
    const double total = clip ? job.clipEnd - job.clipStart : job.duration;
    const double done = clip ? position - job.clipStart : position;
    if (position <= 0.0 || !(total > 0.0) || done < 0.0 || done > total + 0.5)
        return std::nullopt;
    ProgressPercents percents;
    percents.file = std::min(100, static_cast<int>(100.0 / total * done));
    percents.list = (currentJobNumber * 100 - 100) / count + percents.file / count;
    return percents;
}

void BatchDriver::onProgressTimer()
{
    if (m_jobs.empty()) {
        m_view.stopProgressTimer();
        return;
    }
    const int job = m_currentJobNumber.load();
    const int runNumber = m_runNumber.load();
    if (runNumber != m_shownRun) {
        m_shownRun = runNumber;
        m_shownJob = 0;
        m_shownList = 0;
    }
    if (job != m_shownJob) {
        m_shownJob = job;
        m_shownFile = 0;
    }
    const double position = readProgressFile(m_engine.applicationFolder + "vprog.dat");
    {
        // The engine's position is on the source's time line; the job's work starts at its
        // clip start.
        const std::lock_guard lock(m_estimateMutex);
        if (job >= 1 && job <= static_cast<int>(m_jobs.size()) && position > 0.0) {
            const ConversionJob& current = *m_jobs[static_cast<std::size_t>(job - 1)];
            m_estimate.progress(position - (current.clipEnabled != 0 ? current.clipStart : 0.0));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextTimeLeft) {
            m_nextTimeLeft = now + std::chrono::seconds(1);
            const TimeLeftEstimate::Estimate left = m_estimate.estimate(now);
            m_view.setTimeLeft(left.fileSeconds, left.listSeconds);
        }
    }
    const auto percents = progressPercents(m_jobs, job, position);
    if (!percents)
        return;
    // Neither bar goes back within a run (the file's within its job): a position read late
    // or a piece measured again never moves it backwards.
    if (percents->list != 0 && percents->list > m_shownList) {
        m_shownList = percents->list;
        m_view.setListProgress(percents->list);
    }
    if (percents->file != 0 && percents->file > m_shownFile) {
        m_shownFile = percents->file;
        m_view.setFileProgress(percents->file);
    }
}

void BatchDriver::stopConversion()
{
    // A worker between two engine runs (or checking the list) is stopped too: it starts no
    // further engine once the flag is set.
    if (!m_workerRunning.load() && engineState() != 1)
        return;
    m_workerIdle = 1;
    EngineChannel channel;
    channel.prepare(m_engine.applicationFolder);
    // Written even when no engine runs: one the worker is starting this moment reads it.
    channel.writeCommand(EngineStop);
    stopEngine(channel, m_engine, kStopLimit);
}

std::string BatchDriver::closingMessage(const RunReport& report) const
{
    std::string text = report.stopped ? "Stopped!" : "Complete!";
    if (report.stopped) {
        if (report.incompleteFiles.empty())
            text += "\n\nThe run was stopped; no file was left incomplete.";
        else
            text += "\n\nThe run was stopped. Left incomplete:";
        for (const auto& [shorter, older] : report.incompleteFiles)
            text += "\n  " + shorter +
                    (older.empty() ? std::string()
                                   : " (the older file \"" + older + "\" was kept as it was)");
    }
    if (!report.failures.empty() || !report.unknownFormats.empty()) {
        text += "\n\nThese jobs produced no output:";
        for (const JobFailure& failure : report.failures)
            text += "\n  job " + std::to_string(failure.job) + ": " + failure.output + ": " +
                    failure.reason;
        for (int number : report.unknownFormats)
            text += "\n  job " + std::to_string(number) + ": unknown output format \"" +
                    m_jobs[number - 1]->outputFormat + "\"";
    }
    if (!report.warnings.empty()) {
        text += "\n\nWarnings:";
        for (const auto& [number, warning] : report.warnings)
            text += "\n  job " + std::to_string(number) + ": " + warning;
    }
    if (!report.logPath.empty() &&
        (report.stopped || !report.failures.empty() || !report.warnings.empty()))
        text += "\n\nThe log of this run: " + report.logPath;
    return text;
}

void BatchDriver::log(const std::string& text)
{
    if (m_logPath.empty())
        return;
    std::ofstream out(m_logPath, std::ios::app);
    out << text << "\n";
}

} // namespace trellum
