/*
 * Converts the batch list to and from a project image and file. encodeProject writes a job count
 * and then each job through writeJob. decodeProject reads them back through readJob, which must
 * keep exactly the same field order, and refuses the whole image if any job has an unusable
 * setting text or impossible times. loadProjectFile reads the file, decodes it, puts the path
 * before any format error, and then removes with dropMissingSources the file jobs whose source is
 * gone; leftOutMessage turns those removals into the text shown to the user. saveProjectFile
 * writes through writeWholeFileAtomically.
 */
#include "jobs/projectfile.h"

#include "formats/settingtexts.h"
#include "jobs/binaryfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

namespace trellum {

namespace {

// The shortest record: 19 empty texts (one prefix byte each), 12 int32 and 3 doubles.
constexpr std::size_t kMinRecordBytes = 19 * 1 + 12 * 4 + 3 * 8;

// The order of these calls is the record layout: readJob reads in the same order, so a write moved
// or added without its matching read shifts every later field of this record and of all records
// after it.
void writeJob(BinaryWriter& out, const ConversionJob& job)
{
    out.writeText(job.videoDisabled);
    out.writeText(job.videoBitrate);
    out.writeText(job.videoFrameRate);
    out.writeText(job.videoSize);
    out.writeText(job.videoCodec);
    out.writeText(job.audioDisabled);
    out.writeText(job.audioVolume);
    out.writeText(job.audioChannel);
    out.writeText(job.audioBitrate);
    out.writeText(job.audioSampleRate);
    out.writeText(job.audioCodec);
    out.writeInt32(job.clipEnabled);
    // clipEnd precedes clipStart here and in readJob; swapping them in one place only would
    // silently exchange the two values.
    out.writeDouble(job.clipEnd);
    out.writeDouble(job.clipStart);
    out.writeText(job.beginTimeText);
    out.writeText(job.endTimeText);
    out.writeText(job.outputFormat);
    out.writeText(job.split);
    out.writeText(job.sourcePath);
    out.writeText(job.outputPath);
    out.writeDouble(job.duration);
    out.writeInt32(job.reservedInt);
    out.writeInt32(job.sourceWidth);
    out.writeInt32(job.sourceHeight);
    out.writeInt32(job.isDvdSource);
    out.writeInt32(job.dvdAudioChannel);
    out.writeInt32(job.dvdAudioStream);
    out.writeInt32(job.dvdSubtitle);
    out.writeInt32(job.dvdLastChapter);
    out.writeInt32(job.dvdFirstChapter);
    out.writeInt32(job.dvdTitle);
    out.writeInt32(job.formatIndex);
    out.writeText(job.quantizerMin);
    out.writeText(job.quantizerMax);
}

// Fills a job purely from the bytes and checks no value; decodeProject checks the setting texts
// and times after each call.
std::unique_ptr<ConversionJob> readJob(BinaryReader& in)
{
    auto job = std::make_unique<ConversionJob>();
    job->videoDisabled = in.readText("the video-disabled setting");
    job->videoBitrate = in.readText("the video bitrate");
    job->videoFrameRate = in.readText("the video frame rate");
    job->videoSize = in.readText("the video size");
    job->videoCodec = in.readText("the video codec");
    job->audioDisabled = in.readText("the audio-disabled setting");
    job->audioVolume = in.readText("the audio volume");
    job->audioChannel = in.readText("the audio channel");
    job->audioBitrate = in.readText("the audio bitrate");
    job->audioSampleRate = in.readText("the audio sample rate");
    job->audioCodec = in.readText("the audio codec");
    job->clipEnabled = in.readInt32("the clip flag");
    job->clipEnd = in.readDouble("the clip end");
    job->clipStart = in.readDouble("the clip start");
    job->beginTimeText = in.readText("the begin time");
    job->endTimeText = in.readText("the end time");
    job->outputFormat = in.readText("the output format");
    job->split = in.readText("the split setting");
    job->sourcePath = in.readText("the source path");
    job->outputPath = in.readText("the output path");
    job->duration = in.readDouble("the duration");
    job->reservedInt = in.readInt32("the reserved number");
    job->sourceWidth = in.readInt32("the source width");
    job->sourceHeight = in.readInt32("the source height");
    job->isDvdSource = in.readInt32("the source kind");
    job->dvdAudioChannel = in.readInt32("the DVD audio channel");
    job->dvdAudioStream = in.readInt32("the DVD audio stream");
    job->dvdSubtitle = in.readInt32("the DVD subtitle");
    job->dvdLastChapter = in.readInt32("the DVD last chapter");
    job->dvdFirstChapter = in.readInt32("the DVD first chapter");
    job->dvdTitle = in.readInt32("the DVD title");
    job->formatIndex = in.readInt32("the format index");
    job->quantizerMin = in.readText("the quantizer minimum");
    job->quantizerMax = in.readText("the quantizer maximum");
    return job;
}

// Why the times of job cannot be converted, or nothing. A time is a finite number of seconds,
// not negative and not beyond any real source; a clip in use ends within the source.
std::optional<std::string> timeProblem(const ConversionJob& job)
{
    // "%.15g" keeps enough digits to show the exact value that failed, e.g. 120.02 prints as
    // "120.02 s" and 120 as "120 s".
    const auto seconds = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g s", value);
        return std::string(text);
    };
    const struct
    {
        const char* name;
        double value;
    } times[] = {
        {"duration", job.duration}, {"clip start", job.clipStart}, {"clip end", job.clipEnd}};
    // All three times are checked here first, so the clip comparisons below never see NaN,
    // infinity or a negative value.
    for (const auto& t : times) {
        if (!std::isfinite(t.value))
            return std::string("its ") + t.name + " is not a number of seconds";
        if (t.value < 0.0)
            return std::string("its ") + t.name + " is negative";
        if (t.value > kLongestSource)
            return std::string("its ") + t.name + " (" + seconds(t.value) +
                   ") is longer than any video";
    }
    // Clip bounds count only while clipEnabled is non-zero. With duration 120, a clip end of
    // 120.005 passes within kTimeSlack, while 120.02 is refused.
    if (job.clipEnabled != 0 && job.clipEnd > job.duration + kTimeSlack)
        return "its clip end (" + seconds(job.clipEnd) + ") is past the end of its source (" +
               seconds(job.duration) + ")";
    if (job.clipEnabled != 0 && job.clipStart > job.duration + kTimeSlack)
        return "its clip start (" + seconds(job.clipStart) + ") is past the end of its source (" +
               seconds(job.duration) + ")";
    return std::nullopt;
}

} // namespace

std::string encodeProject(const JobList& jobs)
{
    // The count is written as a signed 32-bit number, so a longer list is refused rather than
    // truncated.
    if (jobs.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("too many jobs for a project file");
    BinaryWriter out;
    out.writeInt32(static_cast<std::int32_t>(jobs.size()));
    for (const auto& job : jobs)
        writeJob(out, *job);
    return out.takeBytes();
}

JobList decodeProject(std::string_view bytes)
{
    if (bytes.empty())
        throw FileFormatError("is empty; a project file holds at least its job count");
    BinaryReader in(bytes);
    // Read as unsigned, so a damaged count comes out as a large number, and the loop below then
    // runs out of bytes and reports it.
    const std::uint32_t count = in.readUint32("the job count");

    JobList jobs;
    // Reserve only what the bytes could really hold; a damaged count must not allocate.
    jobs.reserve(std::min<std::size_t>(count, in.remaining() / kMinRecordBytes));
    // A record is at least 91 bytes, so a count of 4294967295 with 910 bytes left reserves at most
    // 10 slots.
    for (std::uint32_t i = 0; i < count; ++i) {
        // An image that stops exactly between records is caught here with a count message; a
        // record cut short fails inside readJob instead.
        if (in.atEnd())
            throw FileFormatError("says it holds " + std::to_string(count) +
                                  " jobs but ends after " + std::to_string(i));
        // Records are numbered from 1 in the context, matching the job numbers in the messages
        // below.
        in.setContext("job " + std::to_string(i + 1));
        jobs.push_back(readJob(in));
        // Each job is checked as soon as it is read, so the first bad job stops decoding and no
        // partial list is returned.
        if (const auto problem = checkJobSettingTexts(*jobs.back()))
            throw FileFormatError("has a setting in job " + std::to_string(i + 1) +
                                  " that cannot be used. " + *problem);
        if (const auto problem = timeProblem(*jobs.back()))
            throw FileFormatError("has a job " + std::to_string(i + 1) +
                                  " that cannot be converted: " + *problem + ".");
    }
    // offset() points at the first byte after the last record, so the message shows where the
    // unexpected bytes start.
    if (!in.atEnd())
        throw FileFormatError("has " + std::to_string(in.remaining()) +
                              " unexpected bytes after its last job, from byte " +
                              std::to_string(in.offset()));
    return jobs;
}

bool sourceFileExists(const std::string& path)
{
    std::error_code ec;
    // An empty path is refused before any filesystem call; the error_code overload turns lookup or
    // permission failures into false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::vector<LeftOutEntry> dropMissingSources(JobList& jobs, const SourceExists& exists)
{
    std::vector<LeftOutEntry> leftOut;
    JobList kept;
    kept.reserve(jobs.size());
    // number is the position in the file, taken before any removal: with jobs A, B, C and B
    // missing, the entry reported is 2.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i]->isDvdSource != 0 || exists(jobs[i]->sourcePath))
            kept.push_back(std::move(jobs[i]));
        else
            leftOut.push_back({static_cast<int>(i) + 1, jobs[i]->sourcePath});
    }
    // The list is rebuilt rather than erased in place, and each kept job is moved exactly once.
    jobs = std::move(kept);
    return leftOut;
}

std::string leftOutMessage(const std::vector<LeftOutEntry>& leftOut)
{
    if (leftOut.empty())
        return {};
    // The heading depends only on whether one or several entries were left out.
    std::string text = leftOut.size() == 1
                           ? "This entry of the project was left out: its source file is missing."
                           : "These entries of the project were left out: their source files "
                             "are missing.";
    for (const LeftOutEntry& entry : leftOut)
        text += "\n  entry " + std::to_string(entry.number) + ": " + entry.sourcePath;
    return text;
}

void saveProjectFile(const std::string& path, const JobList& jobs)
{
    writeWholeFileAtomically(path, encodeProject(jobs));
}

JobList loadProjectFile(const std::string& path, const SourceExists& exists,
                        std::vector<LeftOutEntry>* leftOut)
{
    // Errors from reading the file pass through unchanged; only format errors are rewrapped below.
    const std::string bytes = readWholeFile(path);
    JobList jobs;
    try {
        jobs = decodeProject(bytes);
    } catch (const FileFormatError& error) {
        // The decoder's texts begin with a verb ("is empty", "has ..."), so each one reads on from
        // "Project file <path>".
        throw FileFormatError("Project file " + path + " " + error.what());
    }
    // Sources are checked only after the whole image has decoded; with no leftOut the dropped
    // entries are discarded.
    std::vector<LeftOutEntry> dropped = dropMissingSources(jobs, exists);
    if (leftOut)
        *leftOut = std::move(dropped);
    return jobs;
}

} // namespace trellum
