// The batch run end to end: the driver converts jobs made by Add files with the real engine,
// splitting them into pieces the way a user asks; the pieces are checked with ffprobe.

#include "engine/batchdriver.h"

#include "app/settings.h"
#include "jobs/joboperations.h"
#include "media/enginechannel.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trellum {
namespace {

namespace fs = std::filesystem;

class QuietView : public ConversionView
{
public:
    void message(const std::string& text, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        messages.push_back(text);
    }
    bool confirm(const std::string&, const std::string&) override { return true; }
    bool convertOthers(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        checks.push_back(text);
        if (onCheck)
            onCheck();
        return goOn;
    }
    void markRow(int row) override
    {
        {
            std::lock_guard lock(m_mutex);
            marked.push_back(row);
            bars.push_back({'m', row});
        }
        if (onMark)
            onMark(row);
    }
    void setFileProgress(int percent) override
    {
        std::lock_guard lock(m_mutex);
        bars.push_back({'f', percent});
    }
    void setListProgress(int percent) override
    {
        std::lock_guard lock(m_mutex);
        bars.push_back({'l', percent});
    }
    void setJobStatus(int row, JobStatus status, const std::string& detail) override
    {
        std::lock_guard lock(m_mutex);
        statuses[row] = {status, detail};
    }
    void setTimeLeft(std::optional<double> file, std::optional<double> list) override
    {
        std::lock_guard lock(m_mutex);
        timeLeft.emplace_back(file, list);
    }
    void startProgressTimer() override {}
    void stopProgressTimer() override {}
    bool shutDownWhenFinished() override { return false; }

    std::vector<std::string> messages;
    std::vector<int> marked;
    // The last status of each row, and every time-left report.
    std::map<int, std::pair<JobStatus, std::string>> statuses;
    std::vector<std::pair<std::optional<double>, std::optional<double>>> timeLeft;
    std::vector<std::string> checks; // the lists of failing jobs shown before a run
    std::function<void()> onCheck;
    std::function<void(int row)> onMark; // called as a row is marked, before its job runs
    bool goOn = true;
    // The row marks ('m') and the bars ('f' the file's, 'l' the list's), in order.
    std::vector<std::pair<char, int>> bars;

private:
    std::mutex m_mutex;
};

class BatchRun : public ::testing::Test
{
protected:
    // 7 s of small video with mono sound: room for three 3-second pieces.
    static std::string sevenSecondClip()
    {
        return test::makeClip({.name = "split-7s.avi",
                               .seconds = 7.0,
                               .width = 160,
                               .height = 120,
                               .sampleRate = 8000,
                               .channels = 1});
    }

    void SetUp() override
    {
        test::isolateEngine(m_dir);
        m_engine = EngineLocation::current();
        m_settings.load();
        fs::create_directories(m_dir.file("out"));
    }

    // Adds the clip as Add files does, with the defaults of format entry formatIndex.
    ConversionJob& add(const std::string& clip, int formatIndex = 0)
    {
        QuietView dialogs;
        const auto outcomes = addFiles(m_jobs, {clip}, m_dir.file("out"), formatIndex,
                                       SettingItems{}, m_channel, m_engine, dialogs);
        EXPECT_EQ(outcomes, std::vector<AddOutcome>{AddOutcome::Added});
        return *m_jobs.back();
    }

    static double seconds(const std::string& file)
    {
        const auto probed = test::probeWithFfprobe(file);
        const auto found = probed.find("format.duration");
        return found == probed.end() ? -1.0 : std::stod(found->second);
    }

    // ffprobe's length of a file's video and audio streams (-1 when it has none).
    static std::pair<double, double> streamSeconds(const std::string& file)
    {
        const std::string text = test::runCapture(
            "ffprobe -v error -show_entries stream=codec_type,duration -of csv=p=0 " +
            test::shellQuote(file));
        std::pair<double, double> lengths{-1.0, -1.0};
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto comma = line.find(',');
            if (comma == std::string::npos)
                continue;
            const double value = std::atof(line.c_str() + comma + 1);
            if (line.compare(0, comma, "video") == 0)
                lengths.first = value;
            else if (line.compare(0, comma, "audio") == 0)
                lengths.second = value;
        }
        return lengths;
    }

    std::string piece(const ConversionJob& job, int k)
    {
        PieceRequest request;
        request.kind = k == 1 ? PieceRequest::First : PieceRequest::Middle;
        request.number = k;
        return pieceOutputPath(job, request);
    }

    RunReport run()
    {
        BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
        return driver.runConversion();
    }

    test::TempDir m_dir;
    EngineLocation m_engine;
    SettingsStore m_settings{m_dir.file("home/Trellum.ini"), "/videos"};
    EngineChannel m_channel;
    QuietView m_view;
    JobList m_jobs;
};

TEST_F(BatchRun, SplitByTimeGivesNumberedPiecesThatAddUpToTheSource)
{
    ConversionJob& job = add(sevenSecondClip());
    job.split = "00:00:03";
    const RunReport report = run();
    EXPECT_TRUE(report.allMade());
    EXPECT_EQ(m_view.messages.back(), "Complete!");

    double total = 0.0;
    int pieces = 0;
    for (int k = 1; fs::exists(piece(job, k)); ++k) {
        const double length = seconds(piece(job, k));
        EXPECT_GT(length, 0.5) << piece(job, k);
        total += length;
        ++pieces;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_FALSE(fs::exists(job.outputPath)) << "a split job writes pieces only";
    EXPECT_NEAR(total, job.duration, 0.3);
    EXPECT_NEAR(seconds(piece(job, 1)), 3.0, 0.15);
}

TEST_F(BatchRun, SourceOfExactlyTwoPiecesMakesNoEmptyThird)
{
    ConversionJob& job = add(test::makeClip(
        {.name = "split-4s.avi", .seconds = 4.0, .width = 160, .height = 120, .sampleRate = 0}));
    job.audioDisabled = "yes";
    job.split = "00:00:02";
    run();
    EXPECT_TRUE(fs::exists(piece(job, 1)));
    EXPECT_TRUE(fs::exists(piece(job, 2)));
    EXPECT_FALSE(fs::exists(piece(job, 3)));
    EXPECT_NEAR(seconds(piece(job, 1)) + seconds(piece(job, 2)), 4.0, 0.25);
}

TEST_F(BatchRun, SplitOfAClipRangeEndsWithTheRangesEnd)
{
    ConversionJob& job = add(sevenSecondClip());
    job.clipEnabled = 1;
    job.clipStart = 1.0;
    job.clipEnd = 6.0;
    job.split = "00:00:02";
    run();
    // First piece 1..3 s, middle piece 3..5 s, final piece 5..6 s.
    PieceRequest final{PieceRequest::Final, 3, 5.0};
    ASSERT_TRUE(fs::exists(pieceOutputPath(job, final)));
    EXPECT_FALSE(fs::exists(piece(job, 4)));
    EXPECT_NEAR(seconds(piece(job, 1)), 2.0, 0.15);
    EXPECT_NEAR(seconds(piece(job, 2)), 2.0, 0.15);
    EXPECT_NEAR(seconds(pieceOutputPath(job, final)), 1.0, 0.15);
}

// The pieces of a size split, each within the size, hold the whole source between them:
// every piece's picture and sound end together, and the next piece starts where the
// picture ended, so no picture is lost at a cut and nothing is shown twice.
TEST_F(BatchRun, SplitBySizeLosesNoPictureAtTheCuts)
{
    ConversionJob& job = add(test::makeClip({.name = "split-12s.avi",
                                             .seconds = 12.0,
                                             .width = 320,
                                             .height = 240,
                                             .sampleRate = 44100,
                                             .channels = 2}),
                             3);
    job.videoSize = "320x240";
    job.videoBitrate = "256";
    job.split = "100 KB";
    const RunReport report = run();
    EXPECT_TRUE(report.allMade()) << m_view.messages.back();

    // The sound can only end on one of its frames: 1024 samples at the format's 8000 Hz,
    // longer than a picture at its 10 frames per second.
    const double frame = 1.0 / 10.0;
    const double soundFrame = 1024.0 / 8000.0;
    double pictures = 0.0;
    int pieces = 0;
    for (int k = 1; fs::exists(piece(job, k)); ++k) {
        SCOPED_TRACE(piece(job, k));
        EXPECT_LE(fs::file_size(piece(job, k)), 100u * 1024u);
        const auto [video, audio] = streamSeconds(piece(job, k));
        ASSERT_GT(video, 0.0);
        // A piece the size cut never has sound past its picture (the last one ends with the
        // source instead).
        if (fs::exists(piece(job, k + 1))) {
            EXPECT_LE(audio, video + 0.001) << "the sound ends with the picture";
        }
        EXPECT_NEAR(audio, video, std::max(frame, soundFrame));
        pictures += video;
        ++pieces;
    }
    ASSERT_GE(pieces, 3);
    EXPECT_NEAR(pictures, job.duration, frame * pieces);
}

TEST_F(BatchRun, ClipRangeConvertsExactlyThatRange)
{
    ConversionJob& job = add(sevenSecondClip(), 3);
    job.clipEnabled = 1;
    job.clipStart = 2.5;
    job.clipEnd = 4.5;
    // An output folder that is not there yet (the Videos folder of a new account) is made.
    job.outputPath = m_dir.file("new/folder/clip.mp4");
    run();
    ASSERT_TRUE(fs::exists(job.outputPath));
    EXPECT_NEAR(seconds(job.outputPath), 2.0, 0.12);
}

// An engine killed from outside leaves its temporary file; the next run of that output
// clears it (the partial of a process that still lives is someone else's and stays).
TEST_F(BatchRun, PartialFilesOfDeadEnginesAreRemoved)
{
    ConversionJob& job = add(sevenSecondClip(), 2);
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = job.outputPath + ".part" + std::to_string(dead);
    const std::string living = job.outputPath + ".part" + std::to_string(getpid());
    test::writeFile(stale, "half a file");
    test::writeFile(living, "another run's file");
    EXPECT_TRUE(run().allMade());
    EXPECT_TRUE(fs::exists(job.outputPath));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(living));
}

TEST_F(BatchRun, StopEndsTheRunWithAPlayableShorterFileAndStartsNoFurtherJob)
{
    const std::string longClip = test::makeClip(
        {.name = "stop-60s.avi", .seconds = 60.0, .width = 320, .height = 240, .sampleRate = 0});
    ConversionJob& first = add(longClip, 3);
    first.videoSize = "704x576";
    first.audioDisabled = "yes";
    ConversionJob& second = add(test::makeClip(
        {.name = "split-4s.avi", .seconds = 4.0, .width = 160, .height = 120, .sampleRate = 0}));

    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    driver.convert(nullptr);
    // Wait until the engine reports progress, then press Stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readProgressFile(m_engine.applicationFolder + "vprog.dat") < 1.0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Hold the engine with the pause command so that it cannot finish first, then Stop.
    EngineChannel control;
    control.prepare(m_engine.applicationFolder);
    control.writeCommand(EnginePause);
    ASSERT_EQ(driver.engineState(), 1) << "the conversion finished before it could be stopped";
    driver.stopConversion();
    const RunReport report = driver.waitForWorker();

    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.allMade());
    // The row marked is the job that was running; nothing more starts.
    EXPECT_EQ(m_view.marked, (std::vector<int>{0}));
    ASSERT_TRUE(fs::exists(first.outputPath));
    const double length = seconds(first.outputPath);
    EXPECT_GT(length, 0.0);
    EXPECT_LT(length, 59.0);
    EXPECT_FALSE(fs::exists(second.outputPath));
    EXPECT_EQ(report.incompleteFiles,
              (std::vector<std::pair<std::string, std::string>>{{first.outputPath, ""}}));
    EXPECT_EQ(m_view.messages.back().substr(0, m_view.messages.back().find('\n')), "Stopped!");
    EXPECT_NE(m_view.messages.back().find(first.outputPath), std::string::npos);
}

// Stop pressed while no engine runs, between two jobs, still ends the run: the next job's
// engine is never started.
TEST_F(BatchRun, StopBetweenTwoJobsStartsNoFurtherEngine)
{
    ConversionJob& first = add(test::makeClip(
        {.name = "between-1.avi", .seconds = 1.0, .width = 160, .height = 120, .sampleRate = 0}));
    ConversionJob& second = add(test::makeClip(
        {.name = "between-2.avi", .seconds = 1.0, .width = 160, .height = 120, .sampleRate = 0}));
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    m_view.onMark = [&driver](int row) {
        if (row == 1)
            driver.stopConversion();
    };
    driver.convert(nullptr);
    const RunReport report = driver.waitForWorker();

    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(fs::exists(first.outputPath));
    EXPECT_FALSE(fs::exists(second.outputPath));
    EXPECT_TRUE(report.incompleteFiles.empty());
    EXPECT_EQ(m_view.statuses[0].first, JobStatus::Done);
    EXPECT_EQ(m_view.statuses[1].first, JobStatus::Stopped);
    EXPECT_EQ(m_view.messages.back().substr(0, m_view.messages.back().find('\n')), "Stopped!");
}

// Presses Stop once the engine of this driver's run reports progress, holding the engine
// first so that it cannot finish before the stop.
void stopOnceConverting(BatchDriver& driver, const EngineLocation& engine)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readProgressFile(engine.applicationFolder + "vprog.dat") < 1.0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EngineChannel control;
    control.prepare(engine.applicationFolder);
    control.writeCommand(EnginePause);
    driver.stopConversion();
}

TEST_F(BatchRun, StopOverAFinishedFileKeepsItAndSetsTheShorterOneBeside)
{
    ConversionJob& job = add(test::makeClip({.name = "stop-30s.avi",
                                             .seconds = 30.0,
                                             .width = 320,
                                             .height = 240,
                                             .sampleRate = 0}),
                             3);
    job.audioDisabled = "yes";
    ASSERT_TRUE(run().allMade());
    const std::string finished = test::readFile(job.outputPath);

    job.videoSize = "704x576"; // slow enough to be stopped part way
    fs::remove(m_engine.applicationFolder + "vprog.dat");
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    driver.convert(nullptr);
    stopOnceConverting(driver, m_engine);
    const RunReport report = driver.waitForWorker();

    EXPECT_TRUE(test::readFile(job.outputPath) == finished) << "the finished file is untouched";
    const std::string shorter = m_dir.file("out/stop-30s.stopped.mp4");
    ASSERT_EQ(report.incompleteFiles,
              (std::vector<std::pair<std::string, std::string>>{{shorter, job.outputPath}}));
    EXPECT_GT(seconds(shorter), 0.0);
    EXPECT_LT(seconds(shorter), 29.0);
    EXPECT_NE(m_view.messages.back().find(shorter), std::string::npos) << m_view.messages.back();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_dir.file("out")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"stop-30s.mp4", "stop-30s.stopped.mp4"}));
}

// A job counts as converted only when this run wrote its file: an engine run that fails
// over an older file of the same name names the job with the engine's reason.
TEST_F(BatchRun, FailedReconversionOverAnOlderFileIsNamedWithItsReason)
{
    // A source whose header promises six seconds but whose data ends after the first: the
    // check before the run finds nothing wrong, the conversion finds no frames.
    const std::string whole = test::makeClip(
        {.name = "long-6s.mkv", .seconds = 6.0, .width = 160, .height = 120, .sampleRate = 0});
    const std::string cut = m_dir.file("cut.mkv");
    test::writeFile(cut, test::readFile(whole).substr(0, 20000));
    ConversionJob& job = add(whole);
    job.sourcePath = cut;
    job.clipEnabled = 1;
    job.clipStart = 4.0;
    job.clipEnd = 5.0;
    test::writeFile(job.outputPath, "older");

    const RunReport report = run();
    EXPECT_TRUE(m_view.checks.empty()) << m_view.checks.front();
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].job, 1);
    EXPECT_EQ(report.failures[0].output, job.outputPath);
    EXPECT_EQ(report.failures[0].reason,
              "nothing to convert: " + cut + " has no frames from -ss 4.000000 on");
    EXPECT_FALSE(report.allMade());
    EXPECT_EQ(test::readFile(job.outputPath), "older");
    const std::string& closing = m_view.messages.back();
    EXPECT_EQ(closing.substr(0, closing.find('\n')), "Complete!");
    EXPECT_NE(closing.find("job 1: " + job.outputPath + ": nothing to convert"), std::string::npos)
        << closing;
    // The run's log holds the job, its command line and the engine's own words.
    const std::string log = test::readFile(report.logPath);
    EXPECT_NE(log.find("command: "), std::string::npos) << log;
    EXPECT_NE(log.find("trellum-engine: nothing to convert"), std::string::npos) << log;
    EXPECT_NE(closing.find(report.logPath), std::string::npos);
}

// Before the first job runs, the whole list is checked: a job that would fail is named with
// its reason while nothing has been written; the user converts the others or nothing.
TEST_F(BatchRun, CheckNamesABadJobBeforeAnyOutputIsWritten)
{
    ConversionJob& good = add(test::makeClip(
        {.name = "check-2s.avi", .seconds = 2.0, .width = 160, .height = 120, .sampleRate = 0}));
    good.audioDisabled = "yes";
    ConversionJob& bad = add(test::makeClip(
        {.name = "check-1s.avi", .seconds = 1.0, .width = 160, .height = 120, .sampleRate = 0}));
    bad.audioDisabled = "yes";
    bad.outputPath = m_dir.file("out/bad.3gp");
    bad.videoFrameRate = "29,97";
    bool written = false;
    m_view.onCheck = [&] { written = fs::exists(good.outputPath) || fs::exists(bad.outputPath); };

    m_view.goOn = false;
    RunReport report = run();
    EXPECT_TRUE(report.cancelled);
    ASSERT_EQ(m_view.checks.size(), 1u);
    EXPECT_EQ(m_view.checks[0], "These jobs would fail:\n  job 2: " + bad.outputPath +
                                    ": bad frame rate -ofps 29,97\n\nConvert the other jobs?");
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(good.outputPath));

    m_view.goOn = true;
    report = run();
    EXPECT_FALSE(written);
    EXPECT_TRUE(fs::exists(good.outputPath));
    EXPECT_FALSE(fs::exists(bad.outputPath));
    EXPECT_EQ(report.failures,
              (std::vector<JobFailure>{{2, bad.outputPath, "bad frame rate -ofps 29,97"}}));
    EXPECT_EQ(m_view.marked, (std::vector<int>{0}));

    // Each row says where it stands; a job the overwrite choice keeps says so too.
    ConversionJob& kept = add(test::makeClip(
        {.name = "check-3s.avi", .seconds = 3.0, .width = 160, .height = 120, .sampleRate = 0}));
    kept.audioDisabled = "yes";
    test::writeFile(kept.outputPath, "older");
    m_settings.setOverWriteType(3);
    report = run();
    using Status = std::pair<JobStatus, std::string>;
    EXPECT_EQ(m_view.statuses,
              (std::map<int, Status>{
                  {0, {JobStatus::Skipped, good.outputPath + " exists and was kept"}},
                  {1, {JobStatus::Failed, "bad frame rate -ofps 29,97"}},
                  {2, {JobStatus::Skipped, kept.outputPath + " exists and was kept"}}}));
    ASSERT_FALSE(m_view.timeLeft.empty());
    EXPECT_FALSE(m_view.timeLeft.back().first || m_view.timeLeft.back().second)
        << "a run that ended leaves no time";
    m_settings.setOverWriteType(1);
    report = run();
    EXPECT_EQ(m_view.statuses[0].first, JobStatus::Done);
    EXPECT_EQ(m_view.statuses[2].first, JobStatus::Done);
}

// The engine's notes reach the job's result: an MP3 bitrate the codec cannot give at 8000 Hz
// converts at the nearest one it can, and the closing message says so.
TEST_F(BatchRun, WarningsOfTheEngineReachTheClosingMessage)
{
    ConversionJob& job = add(test::makeClip({.name = "mp3-2s.avi",
                                             .seconds = 2.0,
                                             .width = 160,
                                             .height = 120,
                                             .sampleRate = 44100}),
                             4);
    job.audioSampleRate = "8000";
    job.audioBitrate = "128";
    const RunReport report = run();
    EXPECT_TRUE(report.allMade());
    EXPECT_TRUE(fs::exists(job.outputPath));
    const std::string note = "MP3 at 8000 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128";
    EXPECT_EQ(report.warnings, (std::vector<std::pair<int, std::string>>{{1, note}}));
    EXPECT_NE(m_view.messages.back().find("job 1: " + note), std::string::npos);
}

// The overwrite choice holds for the pieces of a split too: "ignore" keeps an existing piece
// and ends the job there, with a word in the closing message.
TEST_F(BatchRun, OverwriteChoiceKeepsAnExistingPiece)
{
    ConversionJob& job = add(sevenSecondClip());
    job.split = "00:00:03";
    test::writeFile(piece(job, 2), "keep");
    m_settings.setOverWriteType(3);
    const RunReport report = run();
    EXPECT_TRUE(fs::exists(piece(job, 1)));
    EXPECT_EQ(test::readFile(piece(job, 2)), "keep");
    EXPECT_FALSE(fs::exists(piece(job, 3)));
    EXPECT_EQ(report.warnings,
              (std::vector<std::pair<int, std::string>>{
                  {1, "piece 2 not converted: " + piece(job, 2) + " exists and was kept"}}));
}

// Both bars only ever move forward within a run (the file's within its job), however the
// window's timer falls between the engine's runs.
TEST_F(BatchRun, BarsOnlyMoveForward)
{
    // The shorter job first: where the last position of one job is read as the next one's,
    // it shows as most of the longer job done.
    add(test::makeClip({.name = "bars-4s.avi",
                        .seconds = 4.0,
                        .width = 160,
                        .height = 120,
                        .sampleRate = 8000,
                        .channels = 1}));
    add(sevenSecondClip()).split = "00:00:03";
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    driver.convert(nullptr);
    while (driver.workerRunning()) {
        driver.onProgressTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(driver.waitForWorker().allMade());
    int file = 0;
    int list = 0;
    int fileValues = 0;
    for (const auto& [bar, value] : m_view.bars) {
        if (bar == 'm') {
            file = 0;
        } else if (bar == 'f') {
            EXPECT_GE(value, file) << "the file's bar went back";
            file = value;
            ++fileValues;
        } else if (bar == 'l') {
            EXPECT_GE(value, list) << "the list's bar went back";
            list = value;
        }
    }
    EXPECT_GT(fileValues, 2) << "the timer saw the engines work";
}

} // namespace
} // namespace trellum
