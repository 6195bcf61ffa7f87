/*
 * Tests the job-list operations: naming outputs for new sources, applying typed names and a new
 * folder, choosing the extension for new jobs, and adding files. The OutputName tests call these
 * functions on lists built by jobsWithOutputs. The AddFiles tests isolate and run the real engine,
 * probe clips from test::makeClip, and pass a RecordingDialogs so that every message addFiles
 * shows is captured. A running engine is tracked per application folder through EngineLocation,
 * and each case kills what it started.
 */
#include "jobs/joboperations.h"

#include "app/dialogs.h"
#include "engine/engineinterface.h"
#include "jobs/timetext.h"
#include "media/enginechannel.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace trellum {
namespace {

// Builds one 3gp job per source and output pair, in the given order; only source, output and
// format are set.
JobList
jobsWithOutputs(std::initializer_list<std::pair<const char*, const char*>> sourcesAndOutputs)
{
    JobList jobs;
    for (const auto& [source, output] : sourcesAndOutputs) {
        auto job = std::make_unique<ConversionJob>();
        job->sourcePath = source;
        job->outputPath = output;
        job->outputFormat = "3gp";
        jobs.push_back(std::move(job));
    }
    return jobs;
}

TEST(OutputName, ClashesTakeOneSuffixPerClashingJobInListOrder)
{
    // expected is nullopt when the new source is already in the list.
    const struct
    {
        const char* caseName;
        JobList jobs;
        const char* source;
        const char* folder;
        std::optional<std::string> expected;
    } cases[] = {
        {"empty list", {}, "/v/a.avi", "/out", "/out/a.3gp"},
        {"folder with separator", {}, "/v/a.avi", "/out/", "/out/a.3gp"},
        {"same name from another folder", jobsWithOutputs({{"/v/a.avi", "/out/a.3gp"}}), "/w/a.avi",
         "/out", "/out/a_1.3gp"},
        {"third source of the same name",
         jobsWithOutputs({{"/v/a.avi", "/out/a.3gp"}, {"/w/a.avi", "/out/a_1.3gp"}}), "/x/a.mov",
         "/out", "/out/a_1_1.3gp"},
        {"one pass: a_1 above a is not looked at again",
         jobsWithOutputs({{"/v/b.avi", "/out/a_1.3gp"}, {"/w/a.avi", "/out/a.3gp"}}), "/x/a.mov",
         "/out", "/out/a_1.3gp"},
        {"same source is skipped", jobsWithOutputs({{"/v/a.avi", "/out/a.3gp"}}), "/v/a.avi",
         "/out", std::nullopt},
        {"source comparison is case-sensitive", jobsWithOutputs({{"/v/a.avi", "/out/a.3gp"}}),
         "/v/A.avi", "/out", "/out/A.3gp"},
        {"name without extension is kept whole", {}, "/v/README", "/out", "/out/README.3gp"},
        {"only the last dot goes", {}, "/v/my.holiday.mp4", "/out", "/out/my.holiday.3gp"},
    };
    // Suffixes stack instead of counting up. With a third source, a.3gp meets job 0 and becomes
    // a_1.3gp, then meets job 1 and becomes a_1_1.3gp. In the one-pass case, job 0 (a_1.3gp) is
    // passed first, job 1 turns a into a_1, and job 0 is not checked again, so the result repeats
    // its output.
    for (const auto& c : cases)
        EXPECT_EQ(outputPathForNewSource(c.jobs, c.source, c.folder, "3gp"), c.expected)
            << c.caseName;
}

TEST(OutputName, TypedNameKeepsFolderAndGetsTheFormatExtension)
{
    const struct
    {
        const char* format;
        const char* typed;
        const char* expected;
    } cases[] = {
        {"3gp", "clip.3gp", "/out/clip.3gp"},     {"3gp", "clip", "/out/clip.3gp"},
        {"3gp", "clip.mp4", "/out/clip.mp4.3gp"}, {"3gp", "abc", "/out/abc.3gp"},
        {"3gp", ".3gp", "/out/.3gp.3gp"},         {"mp4", "a.3gp", "/out/a.3gp.mp4"},
    };
    // The format's extension is kept only when it follows a stem; otherwise it is appended. So
    // clip.mp4 becomes clip.mp4.3gp, and ".3gp", a name that is only the extension, becomes
    // .3gp.3gp. The folder comes from the job's current output path.
    for (const auto& c : cases) {
        ConversionJob job;
        job.outputFormat = c.format;
        job.outputPath = "/out/old.3gp";
        EXPECT_EQ(outputPathForTypedName(job, c.typed), c.expected) << c.typed;
    }
}

TEST(OutputName, RebaseKeepsFileNamesAndAddsOneSeparator)
{
    JobList jobs = jobsWithOutputs({{"/v/a.avi", "/out/a.3gp"}, {"/v/b.avi", "/old/x/b.mp4"}});
    // "/new" and "/other/" both give one slash; the second rebase starts from /new/a.3gp and keeps
    // only a.3gp.
    rebaseOutputs(jobs, "/new");
    EXPECT_EQ(jobs[0]->outputPath, "/new/a.3gp");
    EXPECT_EQ(jobs[1]->outputPath, "/new/b.mp4");
    rebaseOutputs(jobs, "/other/");
    EXPECT_EQ(jobs[0]->outputPath, "/other/a.3gp");
}

TEST(OutputName, ExtensionOfNewJobsFollowsTheFormatEntry)
{
    SettingItems items;
    items[RowOutputFormat].value = "mp4";
    // With the output-format row set to mp4, the six format indexes give these extensions.
    const char* expected[] = {"3gp", "3g2", "mp4", "mp4", "mp3", "mp4"};
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(extensionForNewJobs(index, items), expected[index]) << index;
}

class RecordingDialogs : public Dialogs
{
public:
    // Keeps each message text for comparison; confirm always returns true.
    void message(const std::string& text, const std::string&) override { messages.push_back(text); }
    bool confirm(const std::string&, const std::string&) override { return true; }
    std::vector<std::string> messages;
};

// Adding files runs the real engine on clips made for the test.
TEST(AddFiles, ProbesEachFileAndAppliesTheFormatDefaults)
{
    test::TempDir dir;
    test::isolateEngine(dir);
    const EngineLocation engine = EngineLocation::current();
    const std::string clip = test::makeClip({.name = "add-files.avi", .seconds = 3.0});
    const std::string copy = dir.file("add-files.mp4");
    // The copy has the same bytes but a different name and extension, so it counts as another
    // source.
    test::writeFile(copy, test::readFile(clip));
    const std::string garbage = dir.file("notes.avi");
    test::writeFile(garbage, "this is not a video");

    JobList jobs;
    EngineChannel channel;
    RecordingDialogs dialogs;
    SettingItems items;
    // In order: the text file is not playable, the repeated clip is already in the list, and the
    // copy, named add-files.mp4, clashes by output name with the first job and so gets _1. Format
    // index 3 gives mp4 outputs and the h264 codec.
    const auto outcomes =
        addFiles(jobs, {clip, garbage, clip, copy}, "/out", 3, items, channel, engine, dialogs);

    EXPECT_EQ(outcomes, (std::vector<AddOutcome>{AddOutcome::Added, AddOutcome::NotPlayable,
                                                 AddOutcome::AlreadyInList, AddOutcome::Added}));
    // Refusals come back only as outcomes; no message is shown.
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(jobs.size(), 2u);
    const ConversionJob& first = *jobs[0];
    EXPECT_NEAR(first.duration, 3.0, 0.05);
    // The clip range covers the whole file: its end is the probed duration and its begin text is
    // zero.
    EXPECT_EQ(first.clipEnd, first.duration);
    EXPECT_EQ(first.sourceWidth, 320);
    EXPECT_EQ(first.sourceHeight, 240);
    EXPECT_EQ(first.formatIndex, 3);
    EXPECT_EQ(first.outputPath, "/out/add-files.mp4");
    EXPECT_EQ(first.videoCodec, "h264");
    EXPECT_EQ(first.beginTimeText, "00:00:00.00");
    EXPECT_EQ(first.endTimeText, formatTime(first.duration));
    EXPECT_EQ(jobs[1]->outputPath, "/out/add-files_1.mp4");
}

TEST(AddFiles, OnlyAnEngineOfOurOwnFolderStopsTheProbe)
{
    test::TempDir dir;
    test::isolateEngine(dir);
    const EngineLocation ours = EngineLocation::current();
    // A copy of sleep stands in as "an engine that is running": what counts is the folder
    // it was started for.
    const std::string sleeper = dir.file("sleeper");
    std::filesystem::copy_file("/bin/sleep", sleeper);
    const std::string clip = test::makeClip({.name = "add-files.avi", .seconds = 3.0});
    // Both locations run the same program; only applicationFolder differs.
    const EngineLocation elsewhere{sleeper, dir.file("other home") + "/"};
    const EngineLocation inOurs{sleeper, ours.applicationFolder};
    std::filesystem::create_directories(elsewhere.applicationFolder);

    struct Case
    {
        const EngineLocation* runningFor;
        AddOutcome outcome;
        std::vector<std::string> messages;
    } cases[] = {
        {&elsewhere, AddOutcome::Added, {}},
        {&inOurs, AddOutcome::EngineBusy, {"Please stop converting or playing the movie!"}},
    };
    for (const Case& c : cases) {
        // A 30-second sleep keeps a process alive for that location while addFiles probes; ASSERT
        // stops the test if it cannot start.
        ASSERT_TRUE(runEngine(*c.runningFor, platform::commandLineProgram(sleeper) + " 30", false));
        JobList jobs;
        EngineChannel channel;
        RecordingDialogs dialogs;
        const auto outcomes =
            addFiles(jobs, {clip}, "/out", 0, SettingItems{}, channel, ours, dialogs);
        EXPECT_EQ(outcomes, std::vector<AddOutcome>{c.outcome}) << c.runningFor->applicationFolder;
        EXPECT_EQ(dialogs.messages, c.messages);
        // Each case kills what it started and checks that it is gone, so the next case begins with
        // no engine running.
        killEngines(*c.runningFor, 100);
        EXPECT_FALSE(isEngineRunning(*c.runningFor));
    }
}

// An engine that someone started by hand in our folder counts as running there as well.
TEST(AddFiles, AnEngineStartedByHandWithOurFolderCounts)
{
    test::TempDir dir;
    const std::string engine = test::isolateEngine(dir);
    const EngineLocation ours = EngineLocation::current();
    const std::string clip = test::makeClip({.name = "by-hand-60s.avi", .seconds = 60.0});
    EXPECT_FALSE(isEngineRunning(ours));
    // Started outside runEngine, with -currentfolder naming our folder; a 60-second clip keeps the
    // conversion going long enough to be seen.
    ASSERT_TRUE(platform::startProcessArgs({engine, clip, "-o", dir.file("out.3gp"), "-of", "lavf",
                                            "-lavfopts", "format=3gp", "-ovc", "lavc", "-lavcopts",
                                            "vcodec=h263", "-vf", "scale=176:144", "-nosound",
                                            "-currentfolder", ours.applicationFolder},
                                           false));
    // The process needs time to appear, so this polls every 5 ms for up to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!isEngineRunning(ours) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(isEngineRunning(ours));
    killEngines(ours, 100);
    EXPECT_FALSE(isEngineRunning(ours));
}

} // namespace
} // namespace trellum
