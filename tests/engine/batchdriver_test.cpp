/*
 * Tests BatchDriver against an engine folder isolated per test, with a RecordingView that turns
 * each view call the driver makes into a text entry, so a test can compare the run's visible steps
 * in order. Settings load from an ini file under the temporary directory, and the overwrite policy
 * is switched between runs with setOverWriteType. progressPercents and convertsInPieces are
 * checked on their own, without a driver.
 */
#include "engine/batchdriver.h"

#include "app/settings.h"
#include "jobs/joboperations.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace trellum {
namespace {

// Records what the run shows; questions are answered from a script.
class RecordingView : public ConversionView
{
public:
    void message(const std::string& text, const std::string&) override { log("message:" + text); }
    bool confirm(const std::string& text, const std::string& caption) override
    {
        log("confirm:" + caption + ":" + text);
        return answer;
    }
    void markRow(int row) override { log("mark:" + std::to_string(row)); }
    void setFileProgress(int percent) override { log("file:" + std::to_string(percent)); }
    void setListProgress(int percent) override { log("list:" + std::to_string(percent)); }
    void startProgressTimer() override { log("timer on"); }
    void stopProgressTimer() override { log("timer off"); }
    bool shutDownWhenFinished() override { return shutDown; }

    // Guarded by the mutex so entries pushed from a thread other than the test's cannot
    // interleave.
    void log(const std::string& entry)
    {
        std::lock_guard lock(m_mutex);
        events.push_back(entry);
    }

    // The reply every confirm returns; false stands for Cancel.
    bool answer = false;
    bool shutDown = false;
    std::vector<std::string> events;

private:
    std::mutex m_mutex;
};

class BatchDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::isolateEngine(m_dir);
        m_engine = EngineLocation::current();
        m_settings.load();
    }

    std::unique_ptr<ConversionJob> job(const std::string& format, const std::string& output)
    {
        auto j = std::make_unique<ConversionJob>();
        j->outputFormat = format;
        j->outputPath = output;
        // Duration and clip end both 10 s, so a job built here covers its whole source.
        j->duration = j->clipEnd = 10.0;
        return j;
    }

    test::TempDir m_dir;
    EngineLocation m_engine;
    // Built from the temporary directory, so SetUp's load reads an ini file private to this test.
    SettingsStore m_settings{m_dir.file("home/Trellum.ini"), "/videos"};
    RecordingView m_view;
    JobList m_jobs;
};

TEST_F(BatchDriverTest, EmptyListFillsTheBarsAndSaysComplete)
{
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    const RunReport report = driver.runConversion();
    EXPECT_TRUE(report.allMade());
    // Even with no job the timer is started and stopped and both bars are set to 100 before the
    // closing message.
    EXPECT_EQ(m_view.events, (std::vector<std::string>{"timer on", "timer off", "list:100",
                                                       "file:100", "message:Complete!"}));
    EXPECT_EQ(driver.currentJobNumber(), 0);
}

TEST_F(BatchDriverTest, PassesOverUnknownFormatsAndExistingOutputsByPolicy)
{
    const std::string existing = m_dir.file("exists.3gp");
    test::writeFile(existing, "old");
    // Job 1 in the report's numbering; its format is unknown, so no engine runs for it.
    m_jobs.push_back(job("avi", m_dir.file("x.avi")));
    // A job that the check before the run finds sound, so that only the policy stops it.
    auto real = std::make_unique<ConversionJob>();
    fillNewJob(*real, SourceFacts{1.0, 160, 120}, 0, SettingItems{});
    real->sourcePath = test::makeClip(
        {.name = "policy-1s.avi", .seconds = 1.0, .width = 160, .height = 120, .sampleRate = 0});
    real->outputPath = existing;
    m_jobs.push_back(std::move(real));

    // Policy 3 keeps the existing output without asking, so no row is marked.
    m_settings.setOverWriteType(3);
    {
        RecordingView view;
        BatchDriver driver(m_jobs, m_engine, m_settings, view, nullptr);
        const RunReport report = driver.runConversion();
        // The report numbers jobs from 1, while markRow takes the 0-based row, so "mark:1" below
        // is the second job.
        EXPECT_EQ(report.unknownFormats, std::vector<int>{1});
        EXPECT_TRUE(report.failures.empty());
        EXPECT_EQ(view.events.back(),
                  "message:Complete!\n\nThese jobs produced no output:\n  job 1: unknown "
                  "output format \"avi\"");
        EXPECT_EQ(std::count_if(view.events.begin(), view.events.end(),
                                [](const std::string& e) { return e.rfind("mark:", 0) == 0; }),
                  0);
    }
    // Policy 2 asks first; this view's confirm returns false, so the job must not be marked and
    // the file stays.
    m_settings.setOverWriteType(2);
    {
        RecordingView view; // answers Cancel
        BatchDriver driver(m_jobs, m_engine, m_settings, view, nullptr);
        driver.runConversion();
        EXPECT_NE(std::find(view.events.begin(), view.events.end(),
                            "confirm:Warning:File \"" + existing + "\" already exists.Overwrite?"),
                  view.events.end());
        EXPECT_EQ(std::find(view.events.begin(), view.events.end(), "mark:1"), view.events.end());
    }
    EXPECT_EQ(test::readFile(existing), "old");
}

TEST_F(BatchDriverTest, ShutDownReplacesTheClosingMessage)
{
    m_view.shutDown = true;
    int switchedOff = 0;
    // The callback counts its calls; it must run exactly once, in place of the closing message.
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, [&] { ++switchedOff; });
    driver.runConversion();
    EXPECT_EQ(switchedOff, 1);
    EXPECT_EQ(std::count(m_view.events.begin(), m_view.events.end(), "message:Complete!"), 0);
}

TEST_F(BatchDriverTest, RefusesWhileAnEngineRunsAndTellsItsState)
{
    // Copying sleep over the engine's path gives a process that lives five seconds under the
    // engine's name without converting anything.
    std::filesystem::copy_file("/bin/sleep", m_engine.enginePath,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(
        runEngine(m_engine, platform::commandLineProgram(m_engine.enginePath) + " 5", false));
    BatchDriver driver(m_jobs, m_engine, m_settings, m_view, nullptr);
    EXPECT_EQ(driver.engineState(), 2) << "an engine without our worker is a preview";
    const RunReport report = driver.runConversion();
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(m_view.events,
              std::vector<std::string>{"message:Please stop converting or playing the movie!"});
    // Stops the sleeping engine so it does not outlive the test.
    killEngines(m_engine, 100);
}

TEST(ProgressPercents, BarsFollowTheCurrentJob)
{
    JobList jobs;
    // Four jobs of 200 s each; job numbers below are 1-based, with 0 meaning no job running.
    for (int i = 0; i < 4; ++i) {
        auto j = std::make_unique<ConversionJob>();
        j->duration = j->clipEnd = 200.0;
        jobs.push_back(std::move(j));
    }
    // jobs[3] is job 4: a clip from 50 to 150 s, 100 s long.
    jobs[3]->clipEnabled = 1;
    jobs[3]->clipStart = 50.0;
    jobs[3]->clipEnd = 150.0;
    const struct
    {
        int job;
        double position;
        std::optional<std::pair<int, int>> filePercentAndList;
    } cases[] = {
        {3, 100.0, std::pair{50, 62}}, // 200/4 + 50/4
        {1, 1.0, std::pair{0, 0}},     // below one percent: both bars stay
        {1, 0.0, std::nullopt},
        {1, -1.0, std::nullopt},  // no progress file
        {1, 250.0, std::nullopt}, // past the end
        {0, 10.0, std::nullopt},  // no job running
        {5, 10.0, std::nullopt},
        // A clip counts from its own start, whatever the source's length.
        {4, 50.0, std::pair{0, 75}},
        {4, 100.0, std::pair{50, 87}},
        {4, 150.0, std::pair{100, 100}},
        {4, 40.0, std::nullopt}, // before the clip: a position of the run before
    };
    for (const auto& c : cases) {
        // Position 100 in job 4 is 50 s into its 100 s clip: file 50 and list (300 + 50) / 4 =
        // 87.5, shown as 87.
        const auto percents = progressPercents(jobs, c.job, c.position);
        ASSERT_EQ(percents.has_value(), c.filePercentAndList.has_value()) << c.position;
        if (percents) {
            EXPECT_EQ(percents->file, c.filePercentAndList->first) << c.position;
            EXPECT_EQ(percents->list, c.filePercentAndList->second) << c.position;
        }
    }
}

TEST(ConvertsInPieces, OnlySplitJobsThatAreNotMp3)
{
    ConversionJob job;
    job.outputFormat = "3gp";
    job.split = "Not split";
    EXPECT_FALSE(convertsInPieces(job));
    // The "Not split" marker is matched without regard to case.
    job.split = "NOT SPLIT";
    EXPECT_FALSE(convertsInPieces(job));
    job.split = "00:10:00";
    EXPECT_TRUE(convertsInPieces(job));
    // An mp3 output is never converted in pieces, even with a split time set.
    job.outputFormat = "mp3";
    EXPECT_FALSE(convertsInPieces(job));
}

} // namespace
} // namespace trellum
