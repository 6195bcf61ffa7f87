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
#include <mutex>
#include <thread>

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
    void markRow(int row) override
    {
        std::lock_guard lock(m_mutex);
        marked.push_back(row);
    }
    void setFileProgress(int) override {}
    void setListProgress(int) override {}
    void startProgressTimer() override {}
    void stopProgressTimer() override {}
    bool shutDownWhenFinished() override { return false; }

    std::vector<std::string> messages;
    std::vector<int> marked;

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

TEST_F(BatchRun, SplitBySizeKeepsEveryPieceWithinTheSize)
{
    ConversionJob& job = add(test::makeClip({.name = "split-8s.avi",
                                             .seconds = 8.0,
                                             .width = 320,
                                             .height = 240,
                                             .sampleRate = 8000,
                                             .channels = 1}));
    job.split = "40 KB";
    const RunReport report = run();
    EXPECT_TRUE(report.allMade());
    int pieces = 0;
    for (int k = 1; fs::exists(piece(job, k)); ++k) {
        EXPECT_LE(fs::file_size(piece(job, k)), 40u * 1024u) << piece(job, k);
        EXPECT_GT(seconds(piece(job, k)), 0.0) << piece(job, k) << " plays";
        ++pieces;
    }
    ASSERT_GE(pieces, 2);
    // Every piece after the first starts one measured first-piece length further on, so the
    // last one reaches the end of the source.
    const double step = seconds(piece(job, 1));
    EXPECT_NEAR((pieces - 1) * step + seconds(piece(job, pieces)), job.duration, 0.3);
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
    // The next job's row is marked before the run sees the stop, then nothing more starts.
    EXPECT_EQ(m_view.marked, (std::vector<int>{0, 1}));
    ASSERT_TRUE(fs::exists(first.outputPath));
    const double length = seconds(first.outputPath);
    EXPECT_GT(length, 0.0);
    EXPECT_LT(length, 59.0);
    EXPECT_FALSE(fs::exists(second.outputPath));
    EXPECT_EQ(m_view.messages.back().substr(0, 9), "Complete!");
}

} // namespace
} // namespace trellum
