/*
 * Copies a conversion job's fields into a VideoReport and lays the report out as text lines in
 * fixed vertical bands for the information dialog. fromJob splits the paths with afterLast;
 * videoReportLines formats the durations with formatTime and adds the three clip lines only when
 * the clip flag is set.
 */
#include "media/videoreport.h"

#include "jobs/timetext.h"

namespace trellum {

namespace {

// Returns the part after the last separator, or the whole text when there is none; e.g. "/a/b.mkv"
// with '/' gives "b.mkv", "b.mkv" with '.' gives "mkv", and a text ending in the separator gives
// "".
std::string afterLast(const std::string& text, char separator)
{
    const auto position = text.rfind(separator);
    return position == std::string::npos ? text : text.substr(position + 1);
}

} // namespace

VideoReport VideoReport::fromJob(const ConversionJob& job)
{
    VideoReport report;
    report.sourcePath = job.sourcePath;
    report.sourceFileName = afterLast(job.sourcePath, '/');
    // Split from the file name rather than the path, so a dot in a folder does not count:
    // "/my.dir/movie" gives the name "movie", which has no dot, so the format is "movie".
    report.sourceFormat = afterLast(report.sourceFileName, '.');
    report.destination = afterLast(job.outputPath, '/');
    report.destinationPath = job.outputPath;
    report.destinationFormat = job.outputFormat;
    report.duration = job.duration;
    report.clipEnabled = job.clipEnabled;
    // Computed even when the clip flag is 0; it is shown only when the flag is set.
    report.clipDuration = job.clipEnd - job.clipStart;
    report.startTime = job.beginTimeText;
    report.endTime = job.endTimeText;
    return report;
}

std::vector<ReportLine> videoReportLines(const VideoReport& report)
{
    // Any non-zero flag counts as set.
    const bool clip = report.clipEnabled != 0;
    // Each band is 20 units high; the empty bands at 80-100, 160-180 and 200-220 separate the
    // source, destination, duration and clip groups.
    std::vector<ReportLine> lines = {
        {20, 40, "Source file name: " + report.sourceFileName},
        {40, 60, "Source file format: " + report.sourceFormat},
        {60, 80, "Source file path: " + report.sourcePath},
        {100, 120, "Destination: " + report.destination},
        {120, 140, "Destination path: " + report.destinationPath},
        {140, 160, "Destination format: " + report.destinationFormat},
        {180, 200, "Duration: " + formatTime(report.duration)},
        {220, 240, std::string("Clip Source file: ") + (clip ? "yes" : "no")},
    };
    if (clip) {
        // The clip lines continue the bands straight after the clip flag line, ending at 300.
        lines.push_back({240, 260, "Clip duration: " + formatTime(report.clipDuration)});
        lines.push_back({260, 280, "Start time: " + report.startTime});
        lines.push_back({280, 300, "End time: " + report.endTime});
    }
    return lines;
}

} // namespace trellum
