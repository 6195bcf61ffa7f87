#pragma once

#include "jobs/conversionjob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trellum {

// What the "Video information" dialog shows about one job, copied from it when the dialog
// opens; the dialog reads nothing else and runs no probe.
struct VideoReport
{
    std::string sourcePath;
    std::string sourceFileName; // after the last '/', the whole path when there is none
    std::string sourceFormat;   // the file name after its last '.', the whole name when none
    std::string destination;    // outputPath after its last '/', the whole path when none
    std::string destinationPath;
    std::string destinationFormat;
    double duration = 0.0;
    std::int32_t clipEnabled = 0;
    double clipDuration = 0.0; // clipEnd - clipStart
    std::string startTime;     // the job's beginTimeText, as stored
    std::string endTime;       // the job's endTimeText, as stored

    static VideoReport fromJob(const ConversionJob& job);
};

// One line of the report in the dialog's client coordinates: drawn from x = 20 to the
// client width - 20, between top and bottom.
struct ReportLine
{
    int top = 0;
    int bottom = 0;
    std::string text;

    bool operator==(const ReportLine&) const = default;
};

// The report's lines, top to bottom: eight when the clip flag is 0, eleven (with the clip
// duration, start and end time) when it is set. Durations are time texts.
std::vector<ReportLine> videoReportLines(const VideoReport& report);

} // namespace trellum
