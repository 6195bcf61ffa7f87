/*
 * Tests videoReportLines over VideoReport::fromJob, which turns a job into labelled lines. Each
 * line carries two numbers that advance by 20 per row and skip a row between groups. A whole job
 * gives eight lines, and a clip job adds three for clip duration, start and end.
 */
#include "media/videoreport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trellum {
namespace {

// The path has a dot in the file name besides the extension, so name and format extraction are
// tested together.
ConversionJob fileJob()
{
    ConversionJob job;
    job.sourcePath = "/home/u/Videos/holiday.clip.avi";
    job.outputPath = "/home/u/Out/holiday.clip.3gp";
    job.outputFormat = "3gp";
    job.duration = 3725.5;
    job.clipEnd = 3725.5;
    job.endTimeText = "01:02:05.50";
    return job;
}

TEST(VideoReport, WholeJobShowsEightLines)
{
    // The number pairs skip 80-100, 160-180 and 200-220 between groups.
    const std::vector<ReportLine> expected = {
        {20, 40, "Source file name: holiday.clip.avi"},
        {40, 60, "Source file format: avi"},
        {60, 80, "Source file path: /home/u/Videos/holiday.clip.avi"},
        {100, 120, "Destination: holiday.clip.3gp"},
        {120, 140, "Destination path: /home/u/Out/holiday.clip.3gp"},
        {140, 160, "Destination format: 3gp"},
        {180, 200, "Duration: 01:02:05.50"},
        {220, 240, "Clip Source file: no"},
    };
    EXPECT_EQ(videoReportLines(VideoReport::fromJob(fileJob())), expected);
}

TEST(VideoReport, ClipJobAddsDurationAndRange)
{
    ConversionJob job = fileJob();
    job.clipEnabled = 1;
    job.clipStart = 30.0;
    job.clipEnd = 90.25;
    job.beginTimeText = "00:00:30.00";
    job.endTimeText = "00:01:30.25";
    const std::vector<ReportLine> lines = videoReportLines(VideoReport::fromJob(job));
    ASSERT_EQ(lines.size(), 11u);
    // Duration still shows the whole source, and the clip lines follow it.
    EXPECT_EQ(lines[6], (ReportLine{180, 200, "Duration: 01:02:05.50"}));
    EXPECT_EQ(lines[7], (ReportLine{220, 240, "Clip Source file: yes"}));
    // Clip duration is end minus start: 90.25 - 30.0 = 60.25 s, shown as 00:01:00.25.
    EXPECT_EQ(lines[8], (ReportLine{240, 260, "Clip duration: 00:01:00.25"}));
    EXPECT_EQ(lines[9], (ReportLine{260, 280, "Start time: 00:00:30.00"}));
    EXPECT_EQ(lines[10], (ReportLine{280, 300, "End time: 00:01:30.25"}));
}

// Name and format come from the file name alone: no '/' gives the whole text, no '.' in
// the name gives the whole name, a dot in a folder does not count.
TEST(VideoReport, SourceNameAndFormat)
{
    struct Case
    {
        std::string sourcePath;
        std::string name;
        std::string format;
    };
    // DVD_DRIVE_E has no '/' or '.', so it is both name and format. The dot in .videos is in a
    // folder, so movie stands for both. a.b.mkv takes the text after its last dot.
    const std::vector<Case> cases = {
        {"DVD_DRIVE_E", "DVD_DRIVE_E", "DVD_DRIVE_E"},
        {"/home/u/.videos/movie", "movie", "movie"},
        {"/v/a.b.mkv", "a.b.mkv", "mkv"},
    };
    for (const auto& c : cases) {
        ConversionJob job = fileJob();
        job.sourcePath = c.sourcePath;
        const std::vector<ReportLine> lines = videoReportLines(VideoReport::fromJob(job));
        // Eight lines, because fileJob() leaves the clip flag unset.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0].text, "Source file name: " + c.name);
        EXPECT_EQ(lines[1].text, "Source file format: " + c.format);
        EXPECT_EQ(lines[2].text, "Source file path: " + c.sourcePath);
    }
}

} // namespace
} // namespace trellum
