/*
 * Runs the command-line front. runHeadless picks a command by its first argument. Each command
 * parses its own words, loads a project through loadProject and, when it runs an engine, takes the
 * per-user lock first. Bad input becomes a CommandError, whose text is printed as one line on err
 * with exit status 1. --convert drives a BatchDriver from a loop that sleeps on a self-pipe, so
 * that Ctrl+C (through InterruptAsStop) and the view's end-of-run call wake it at once.
 * TerminalConversionView puts its writes behind one mutex and ends the redrawn bar line before any
 * other text.
 */
#include "app/headless.h"

#include "app/application.h"
#include "app/dialogs.h"
#include "engine/batchdriver.h"
#include "engine/commandline.h"
#include "jobs/joboperations.h"
#include "jobs/projectfile.h"
#include "media/enginechannel.h"
#include "media/videoreport.h"
#include "platform/desktop.h"
#include "platform/instancelock.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace trellum {

namespace {

namespace fs = std::filesystem;

// A bad command line or a bad file: the message is the whole line shown to the user.
struct CommandError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Messages go to the terminal; questions are answered on it.
class TerminalDialogs : public Dialogs
{
public:
    explicit TerminalDialogs(std::ostream& err) : m_err(err) {}

    void message(const std::string& text, const std::string&) override { m_err << text << "\n"; }

    bool confirm(const std::string& text, const std::string& caption) override
    {
        m_err << caption << ": " << text << " [o]k / [c]ancel? " << std::flush;
        std::string answer;
        // End of input, such as a closed or empty stdin, answers Cancel instead of waiting.
        if (!std::getline(std::cin, answer))
            return false;
        // Only the first letter counts: "ok" and "Oh" both confirm, while an empty line or any
        // other letter cancels.
        return !answer.empty() && (answer[0] == 'o' || answer[0] == 'O');
    }

private:
    std::ostream& m_err;
};

// Resolves the path against the working directory and normalizes it lexically, so "a/./b/../c"
// becomes "<cwd>/a/c". If resolving fails, the path is returned as given.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// A whole decimal number in [low, high], or nothing.
std::optional<int> parseNumber(const std::string& text, int low, int high)
{
    // A limit of nine digits keeps std::stoi within int range, since 999999999 is below 2^31−1.
    // The digit-only check refuses signs, blanks and texts like "12abc", which stoi would
    // otherwise read in part.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The project's jobs; entries left out (their source file is gone) are named on err.
JobList loadProject(const std::string& path, std::ostream& err)
{
    std::vector<LeftOutEntry> leftOut;
    JobList jobs;
    // Any failure of the load, whether the file cannot be read or is malformed, becomes a
    // CommandError carrying the loader's message.
    try {
        jobs = loadProjectFile(path, sourceFileExists, &leftOut);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
    if (!leftOut.empty())
        err << path << ": " << leftOutMessage(leftOut) << "\n";
    return jobs;
}

// The commands that run the engine hold the same lock as the window: two of them on one
// per-user folder would share its exchange files.
void requireLock(const platform::InstanceLock& lock, const Application& app)
{
    // A lock held by another process and a lock file that cannot be opened give different
    // messages. openError is an errno value, turned into text by strerror.
    if (lock.acquired())
        return;
    if (lock.openError() != 0)
        throw CommandError("trellum: cannot lock " + app.lockPath() + ": " +
                           std::strerror(lock.openError()));
    throw CommandError("Already running!");
}

// The parsed words of --add. Files are made absolute, format defaults to 0, and output stays unset
// when not given, so that the settings' folder is used.
struct AddArguments
{
    std::vector<std::string> files;
    std::string project;
    int format = 0;
    std::optional<std::string> output;
};

AddArguments parseAddArguments(const std::vector<std::string>& args)
{
    AddArguments parsed;
    // Starts at 1 because args[0] is the command word itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool takesValue = word == "--project" || word == "--format" || word == "--output";
        // An option in the last place has no value to take. For example, "--add a.mp4 --format"
        // fails here rather than reading past the end.
        if (takesValue && i + 1 >= args.size())
            throw CommandError("trellum: " + word + " needs a value");
        if (word == "--project") {
            parsed.project = args[++i];
        } else if (word == "--format") {
            const auto format = parseNumber(args[++i], 0, 4);
            if (!format)
                throw CommandError("trellum: --format takes a number from 0 to 4, not \"" +
                                   args[i] + "\"");
            parsed.format = *format;
        } else if (word == "--output") {
            parsed.output = args[++i];
        } else if (word.rfind("--", 0) == 0) {
            throw CommandError("trellum: unknown option \"" + word + "\" (see trellum --help)");
        } else {
            parsed.files.push_back(absolutePath(word));
        }
    }
    // --project is the only required option; the list of files may be empty.
    if (parsed.project.empty())
        throw CommandError("trellum: --add needs --project P.vpt");
    return parsed;
}

int addCommand(const std::vector<std::string>& args, Application& app, std::ostream& out,
               std::ostream& err)
{
    const AddArguments parsed = parseAddArguments(args);
    // An --output folder is made absolute. Otherwise the settings' output folder is used, and that
    // may be empty.
    const std::string folder =
        parsed.output ? absolutePath(*parsed.output) : app.settings().values().outputPath;
    if (folder.empty())
        throw CommandError("Please specify a directory for output.");
    // The lock is taken only after the arguments and the folder have passed their checks. It is
    // held until the function returns, covering the engine probes and the save.
    const platform::InstanceLock lock(app.lockPath());
    requireLock(lock, app);

    JobList jobs;
    std::error_code ec;
    // A missing project file starts an empty list, so --add creates the project. An existing file
    // that fails to load stops the command.
    if (fs::exists(parsed.project, ec))
        jobs = loadProject(parsed.project, err);

    TerminalDialogs dialogs(err);
    auto channel = std::make_unique<EngineChannel>();
    // outcomes[i] belongs to parsed.files[i]. The jobs that were added are read from the end of
    // jobs, in that order.
    const auto outcomes = addFiles(jobs, parsed.files, folder, parsed.format, SettingItems{},
                                   *channel, app.engine(), dialogs);
    // This is the index of the first added job. With 3 jobs before and 2 added, jobs.size() is 5
    // and job starts at 3, which is printed as "job 4".
    std::size_t job = jobs.size() - std::count(outcomes.begin(), outcomes.end(), AddOutcome::Added);
    // AlreadyInList does not clear this flag, because a file already in the project counts as
    // present for the exit status.
    bool allInList = true;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        switch (outcomes[i]) {
        case AddOutcome::Added:
            out << "added " << parsed.files[i] << " as job " << job + 1 << ": "
                << jobs[job]->outputPath << "\n";
            ++job;
            break;
        case AddOutcome::AlreadyInList:
            err << parsed.files[i] << ": skipped, it is in the list already\n";
            break;
        case AddOutcome::NotPlayable:
            err << parsed.files[i] << ": skipped, the engine found no playable video or audio\n";
            allInList = false;
            break;
        case AddOutcome::EngineBusy:
            err << parsed.files[i] << ": skipped, an engine is already converting or playing in "
                << app.engine().applicationFolder << "\n";
            allInList = false;
            break;
        }
    }
    // The project is written even when some files were skipped; the exit status is then 1.
    try {
        saveProjectFile(parsed.project, jobs);
    } catch (const std::exception& e) {
        throw CommandError(e.what());
    }
    return allInList ? 0 : 1;
}

const std::string& projectArgument(const std::vector<std::string>& args, std::size_t count)
{
    // count is the number of words including the command: 2 for a project alone, 3 for a project
    // and a job number. Any other count is an error that names the command.
    if (args.size() != count)
        throw CommandError("trellum: " + args[0] + " takes " +
                           (count == 2 ? "one project file" : "a project file and a job number") +
                           " (see trellum --help)");
    return args[1];
}

// The write end of the pipe that wakes the conversion's waiting loop; -1 when there is none.
volatile std::sig_atomic_t g_wakeWrite = -1;

// Wakes the loop waiting in InterruptAsStop::waitUntil; safe in a signal handler.
void wakeRunLoop()
{
    // The descriptor is read once into a local, so the handler works with one value. errno is
    // saved and restored because the handler's write can change it under the interrupted code.
    const int fd = g_wakeWrite;
    if (fd >= 0) {
        const int saved = errno;
        // The pipe is non-blocking, so a full pipe makes this write fail instead of hanging the
        // handler; one pending byte is enough to wake poll.
        [[maybe_unused]] const ssize_t written = ::write(fd, "!", 1);
        errno = saved;
    }
}

// The conversion's view on a terminal: the two bars redrawn on one line of standard error,
// questions asked on the terminal, "Complete!" printed on standard output.
class TerminalConversionView : public ConversionView
{
public:
    TerminalConversionView(std::ostream& out, std::ostream& err, bool shutDown)
        : m_out(out), m_err(err), m_shutDown(shutDown)
    {}

    void message(const std::string& text, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        // Every output first ends the bar line, so the text starts on a fresh line instead of
        // after bars drawn with "\r".
        endBarLine();
        m_out << text << "\n" << std::flush;
    }

    bool confirm(const std::string& text, const std::string& caption) override
    {
        std::lock_guard lock(m_mutex);
        endBarLine();
        // The question is asked while m_mutex is held, so any other call on this view waits until
        // the answer has been read and cannot overwrite the prompt.
        return TerminalDialogs(m_err).confirm(text, caption);
    }

    void markRow(int row) override
    {
        std::lock_guard lock(m_mutex);
        endBarLine();
        // After a new row the bars are not drawn until the next progress call. That call draws
        // even an unchanged value, because the bar line has been ended.
        m_row = row;
        m_file = 0;
    }
    void setFileProgress(int percent) override { setBars(&m_file, percent); }
    void setListProgress(int percent) override { setBars(&m_list, percent); }
    // Only a flag is set here; the waiting loop in convertCommand reads it through timerRunning to
    // decide whether to call onProgressTimer.
    void startProgressTimer() override { m_timer = true; }
    void stopProgressTimer() override { m_timer = false; }
    bool shutDownWhenFinished() override { return m_shutDown; }
    // The check's findings are printed; the run goes on with the other jobs.
    bool convertOthers(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        endBarLine();
        // Keeps the text up to its last blank line and drops what follows. A text without a blank
        // line is printed whole, because rfind gives npos and substr then takes everything.
        const std::string list = text.substr(0, text.rfind("\n\n"));
        m_err << list << "\nConverting the other jobs.\n" << std::flush;
        // Always true: a headless run never stops for a failed check and goes on with the
        // remaining jobs.
        return true;
    }
    void conversionFinished() override
    {
        {
            std::lock_guard lock(m_mutex);
            endBarLine();
        }
        // m_finished is set after the bar line is closed and before the wake, so the loop woken by
        // wakeRunLoop already sees it set.
        m_finished = true;
        wakeRunLoop();
    }
    // Printed beside the bars: the current file's time left, then the whole list's.
    void setTimeLeft(std::optional<double> fileSeconds, std::optional<double> listSeconds) override
    {
        std::lock_guard lock(m_mutex);
        const std::string text = timeLeftText(fileSeconds) + " / " + timeLeftText(listSeconds);
        // Redraws only when the text has changed and the bars are on screen. Otherwise the new
        // text appears at the next bar redraw.
        if (text == m_timeLeft)
            return;
        m_timeLeft = text;
        if (m_onBarLine)
            drawBars();
    }

    bool timerRunning() const { return m_timer.load(); }
    // The run has ended (its closing message printed); its worker is about to.
    bool finished() const { return m_finished.load(); }

private:
    static std::string bar(int percent)
    {
        // Twenty cells of 5% each: 47 gives 9 '#' and 11 blanks, followed by "47%". The bar is 20
        // cells wide for percent from 0 to 100.
        const int filled = percent / 5;
        return "[" + std::string(filled, '#') + std::string(20 - filled, ' ') + "] " +
               std::to_string(percent) + "%";
    }

    void setBars(int* which, int percent)
    {
        std::lock_guard lock(m_mutex);
        // An unchanged value is skipped only while the bars are on screen. After another line has
        // been printed, the same value is drawn again.
        if (*which == percent && m_onBarLine)
            return;
        *which = percent;
        drawBars();
    }

    void drawBars()
    {
        // "\r" returns to the start of the line and rewrites it whole. m_row counts from 0 and is
        // shown from 1.
        m_err << "\rjob " << m_row + 1 << " " << bar(m_file) << "  list " << bar(m_list)
              << "  left " << m_timeLeft << std::flush;
        m_onBarLine = true;
    }

    void endBarLine()
    {
        if (m_onBarLine)
            m_err << "\n";
        m_onBarLine = false;
    }

    std::ostream& m_out;
    std::ostream& m_err;
    bool m_shutDown;
    // Guards the plain fields below and all writes to both streams. The two atomics are read by
    // the waiting loop without taking it.
    std::mutex m_mutex;
    std::atomic<bool> m_timer{false};
    std::atomic<bool> m_finished{false};
    int m_row = 0;
    int m_file = 0;
    int m_list = 0;
    // The time-left text, compared in setTimeLeft so that an unchanged text causes no redraw.
    std::string m_timeLeft = "--:-- / --:--";
    // True while the cursor sits at the end of the bar line, which then needs a newline before any
    // other text.
    bool m_onBarLine = false;
};

// Set by onInterrupt and cleared by takeInterrupt. It is a volatile sig_atomic_t so that the
// handler may write it.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
    wakeRunLoop();
}

// Ctrl+C does what Stop does while the run lasts; the previous handler comes back after.
// The loop that waits for the run sleeps until its next tick, Ctrl+C or wakeRunLoop().
class InterruptAsStop
{
public:
    InterruptAsStop()
    {
        g_interrupted = 0;
        // O_NONBLOCK keeps the handler's write and the drain's reads from blocking. O_CLOEXEC
        // keeps the pipe out of processes started in the meantime. Without a pipe, waitUntil falls
        // back to plain sleeps, and Ctrl+C is then noticed at the next tick.
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0)
            g_wakeWrite = m_pipe[1];
        else
            m_pipe[0] = m_pipe[1] = -1;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // The previous action is kept in m_previous, and the destructor puts it back.
        sigaction(SIGINT, &action, &m_previous);
    }
    ~InterruptAsStop()
    {
        // The handler is restored and g_wakeWrite cleared before the pipe closes, so a late signal
        // never writes to a closed descriptor.
        sigaction(SIGINT, &m_previous, nullptr);
        g_wakeWrite = -1;
        for (const int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same pipe and restore the handler a second time.
    InterruptAsStop(const InterruptAsStop&) = delete;
    InterruptAsStop& operator=(const InterruptAsStop&) = delete;

    bool takeInterrupt()
    {
        // Reading and clearing make each interrupt taken once. Two presses before a read count as
        // one.
        const bool interrupted = g_interrupted != 0;
        g_interrupted = 0;
        return interrupted;
    }

    // Sleeps until deadline, or less when woken.
    void waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        // Rounded up, so a deadline 0.3 ms away waits 1 ms instead of polling with a zero timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        if (m_pipe[0] < 0) {
            std::this_thread::sleep_for(left);
            return;
        }
        pollfd wake = {m_pipe[0], POLLIN, 0};
        // Any byte in the pipe ends the wait. Every waiting byte is read, so the next wait sleeps
        // again. A poll interrupted by the signal returns early, and the caller then checks the
        // flag.
        if (::poll(&wake, 1, static_cast<int>(left.count())) > 0) {
            char drained[64];
            while (::read(m_pipe[0], drained, sizeof drained) > 0) {
            }
        }
    }

private:
    struct sigaction m_previous = {};
    int m_pipe[2] = {-1, -1};
};

int convertCommand(const std::vector<std::string>& args, Application& app, std::ostream& out,
                   std::ostream& err)
{
    bool shutDown = false;
    std::string project;
    // Accepts --shutdown anywhere and exactly one project file. A second file or any other option
    // is refused.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--shutdown")
            shutDown = true;
        else if (args[i].rfind("--", 0) == 0 || !project.empty())
            throw CommandError("trellum: --convert takes one project file and --shutdown "
                               "(see trellum --help)");
        else
            project = args[i];
    }
    if (project.empty())
        throw CommandError("trellum: --convert needs a project file (see trellum --help)");
    // The project is loaded before the lock, so a bad file is reported even while another instance
    // holds it.
    JobList jobs = loadProject(project, err);
    const platform::InstanceLock lock(app.lockPath());
    requireLock(lock, app);

    TerminalConversionView view(out, err, shutDown);
    BatchDriver driver(jobs, app.engine(), app.settings(), view, platform::shutDownComputer);
    // Lives until the function returns, so Ctrl+C still means Stop while waitForWorker runs.
    InterruptAsStop interrupt;
    bool interrupted = false;
    // No callback is passed; the window passes one that stops its player.
    driver.convert(nullptr);
    // The window's timer: the bars every 50 ms; Stop on Ctrl+C and the run's end are met
    // at once.
    constexpr auto kTick = std::chrono::milliseconds(50);
    auto nextTick = std::chrono::steady_clock::now() + kTick;
    // Ends when the worker has stopped or the view has received conversionFinished, whichever is
    // seen first.
    while (driver.workerRunning() && !view.finished()) {
        interrupt.waitUntil(nextTick);
        // Ctrl+C is passed on as Stop, and the loop keeps running until the run ends.
        if (interrupt.takeInterrupt()) {
            interrupted = true;
            driver.stopConversion();
        }
        // Wakes from the pipe do not move the tick: the progress call comes only once 50 ms have
        // passed since the last one.
        if (const auto now = std::chrono::steady_clock::now(); now >= nextTick) {
            nextTick = now + kTick;
            if (view.timerRunning())
                driver.onProgressTimer();
        }
    }
    // Collects the run's report after the worker ends; it is needed even after finished(), since
    // the worker may still be winding down.
    const RunReport report = driver.waitForWorker();
    // As a shell reports a command that SIGINT ended.
    if (interrupted)
        return 128 + SIGINT;
    return report.allMade() ? 0 : 1;
}

int checkCommand(const std::vector<std::string>& args, const Application& app, std::ostream& out,
                 std::ostream& err)
{
    const JobList jobs = loadProject(projectArgument(args, 2), err);
    // The check runs an engine that exchanges its list through our folder.
    const platform::InstanceLock lock(app.lockPath());
    requireLock(lock, app);
    const std::vector<JobCheck> checks = checkJobs(jobs, app.engine());
    // checkJobs gives one entry per job when the check works. Any other count is treated as a
    // failure of the whole check.
    if (checks.size() != jobs.size()) {
        err << "trellum: the engine could not check the jobs\n";
        return 1;
    }
    int failing = 0;
    for (const JobCheck& check : checks) {
        // check.job counts from 1, so 1 is subtracted to index jobs.
        const std::string output = firstOutputPath(*jobs[check.job - 1]);
        for (const std::string& warning : check.warnings)
            out << "job " << check.job << ": " << output << ": warning: " << warning << "\n";
        if (!check.ok) {
            out << "job " << check.job << ": " << output << ": " << check.reason << "\n";
            ++failing;
        }
    }
    // With 5 jobs of which 2 fail, this prints "3 of 5 jobs would convert" and returns 1. Warnings
    // alone do not count as failures.
    out << jobs.size() - failing << " of " << jobs.size() << " jobs would convert\n";
    return failing == 0 ? 0 : 1;
}

int listCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const JobList jobs = loadProject(projectArgument(args, 2), err);
    // Prints listRow's cells tab-separated, one line per job, in list order.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ListRow row = listRow(*jobs[i], static_cast<int>(i));
        for (std::size_t c = 0; c < row.size(); ++c)
            out << (c ? "\t" : "") << row[c];
        out << "\n";
    }
    return 0;
}

int commandsCommand(const std::vector<std::string>& args, const Application& app, std::ostream& out,
                    std::ostream& err)
{
    const JobList jobs = loadProject(projectArgument(args, 2), err);
    for (const auto& job : jobs) {
        PieceRequest piece;
        // A job converted in pieces is shown with the command line of its first piece only; any
        // other job gets a default PieceRequest.
        if (convertsInPieces(*job))
            piece.kind = PieceRequest::First;
        out << buildEncoderCommandLine(*job, piece, app.engine().enginePath,
                                       app.engine().applicationFolder)
            << "\n";
    }
    return 0;
}

int infoCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string& project = projectArgument(args, 3);
    const JobList jobs = loadProject(project, err);
    // Job numbers run from 1 to the job count. An empty project accepts none, since the range 1..0
    // holds no number.
    const auto number = parseNumber(args[2], 1, static_cast<int>(jobs.size()));
    if (!number)
        throw CommandError(project + ": has no job \"" + args[2] + "\" (it holds " +
                           std::to_string(jobs.size()) + ")");
    for (const ReportLine& line : videoReportLines(VideoReport::fromJob(*jobs[*number - 1])))
        out << line.text << "\n";
    return 0;
}

} // namespace

std::string headlessUsage()
{
    return "Usage:\n"
           "  trellum                      start the window\n"
           "  trellum --add FILE... --project P.vpt [--format N] [--output DIR]\n"
           "                               add files to project P.vpt (made when missing);\n"
           "                               N is the output format, 0 3GP, 1 3G2, 2 MP4,\n"
           "                               3 MP4-AVC, 4 MP3 (default 0); DIR defaults to\n"
           "                               the output folder of the settings\n"
           "  trellum --convert P.vpt [--shutdown]\n"
           "                               convert every job of P.vpt, after checking\n"
           "                               them all; Ctrl+C stops (exit status 130)\n"
           "  trellum --check P.vpt        check every job of P.vpt without converting:\n"
           "                               the jobs that would fail, with the reason\n"
           "  trellum --list P.vpt         the list's six columns, one job per line\n"
           "  trellum --commands P.vpt     the engine command line of each job\n"
           "  trellum --info P.vpt N       the video information of job N (from 1)\n";
}

bool isHeadlessCommand(const std::vector<std::string>& args)
{
    // Any argument at all selects the headless front, even an unknown one, which runHeadless then
    // reports.
    return !args.empty();
}

int runHeadless(const std::vector<std::string>& args, Application& app, std::ostream& out,
                std::ostream& err)
{
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            out << headlessUsage();
            return 0;
        }
        const std::string& command = args[0];
        if (command == "--add")
            return addCommand(args, app, out, err);
        if (command == "--convert")
            return convertCommand(args, app, out, err);
        if (command == "--check")
            return checkCommand(args, app, out, err);
        if (command == "--list")
            return listCommand(args, out, err);
        if (command == "--commands")
            return commandsCommand(args, app, out, err);
        if (command == "--info")
            return infoCommand(args, out, err);
        throw CommandError("trellum: unknown command \"" + command + "\" (see trellum --help)");
    } catch (const CommandError& e) {
        err << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "trellum: " << e.what() << "\n";
    }
    return 1;
}

} // namespace trellum
