/*
 * Builds and edits the jobs of the batch list. addFiles drives adding: it takes one extension from
 * the format entry and derives each file's output path with outputPathForNewSource. It then checks
 * for a busy engine, probes the file through probeFile (which reads the engine channel's record),
 * fills the job with fillNewJob and appends it. listRow turns a job into its row texts, while
 * outputPathForTypedName and rebaseOutputs rewrite the output paths of jobs already listed. The
 * functions keep no state of their own; everything lives in the caller's JobList and SettingItems.
 */
#include "jobs/joboperations.h"

#include "app/dialogs.h"
#include "formats/outputformats.h"
#include "jobs/timetext.h"
#include "media/enginechannel.h"
#include "platform/paths.h"

#include <cmath>
#include <memory>

namespace trellum {

// index is zero-based and the ID column shows it plus one, so index 0 gives "1".
ListRow listRow(const ConversionJob& job, int index)
{
    return ListRow{std::to_string(index + 1), job.sourcePath, job.beginTimeText,
                   job.endTimeText,           job.outputPath, job.outputFormat};
}

std::string sourceBaseName(const std::string& sourcePath)
{
    const std::string name = platform::afterLastSeparator(sourcePath);
    // The cut is at the last dot of the name alone: "dir/a.b.avi" gives "a.b", and "clip" has no
    // dot and stays whole.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::optional<std::string> outputPathForNewSource(const JobList& jobs,
                                                  const std::string& sourcePath,
                                                  const std::string& folder,
                                                  const std::string& extension)
{
    const std::string prefix = platform::withTrailingSeparator(folder);
    std::string base = sourceBaseName(sourcePath);
    // One pass in list order: with outputs "x.mp4" then "x_1.mp4", base "x" first becomes "x_1"
    // and then "x_1_1", giving "x_1_1.mp4".
    for (const auto& job : jobs) {
        // A duplicate source ends the search at once, whatever the base has become so far.
        if (job->sourcePath == sourcePath)
            return std::nullopt;
        if (job->outputPath == prefix + base + "." + extension)
            base += "_1";
    }
    return prefix + base + "." + extension;
}

std::string extensionForNewJobs(int formatIndex, const SettingItems& items)
{
    // Entry 5 stands for the settings the grid shows now.
    return extensionOfEntry(formatIndex, items);
}

std::optional<SourceFacts> probeFile(EngineChannel& channel, const EngineLocation& engine,
                                     const std::string& path, Dialogs& dialogs)
{
    // Any failure of the probe, whether it was reported through dialogs or not, yields nothing.
    if (!probeSource(channel, engine, path, false, dialogs))
        return std::nullopt;
    // A negative length comes only from a damaged record; it is no more playable than 0.
    if (!(channel.duration() > 0.0))
        return std::nullopt;
    const MediaInfo& info = channel.mediaInfo();
    // The facts are copied out of the channel's record now, because the next probe on the same
    // channel replaces it.
    return SourceFacts{info.duration, info.width, info.height};
}

void fillNewJob(ConversionJob& job, const SourceFacts& facts, int formatIndex,
                const SettingItems& items)
{
    // With no clip the range is the whole source: a 90.5 s source gets clipStart 0 and clipEnd
    // 90.5.
    job.duration = job.clipEnd = facts.duration;
    job.clipStart = 0.0;
    job.clipEnabled = 0;
    job.sourceWidth = facts.width;
    job.sourceHeight = facts.height;
    job.formatIndex = formatIndex;
    // Entries 0 to 4 take fixed defaults; any other index copies the grid's current values.
    if (formatIndex >= 0 && formatIndex <= 4)
        applyFormatDefaults(job, formatIndex);
    else
        copyItemsToNewJob(items, job);
}

std::vector<AddOutcome> addFiles(JobList& jobs, const std::vector<std::string>& files,
                                 const std::string& folder, int formatIndex,
                                 const SettingItems& items, EngineChannel& channel,
                                 const EngineLocation& engine, Dialogs& dialogs)
{
    // Computed once, so every file of one call gets the same extension.
    const std::string extension = extensionForNewJobs(formatIndex, items);
    std::vector<AddOutcome> outcomes;
    for (const std::string& path : files) {
        // The path is checked against the list as it grows, so two chosen files with the same base
        // name get distinct outputs once the first is added.
        const auto outputPath = outputPathForNewSource(jobs, path, folder, extension);
        if (!outputPath) {
            outcomes.push_back(AddOutcome::AlreadyInList);
            continue;
        }
        auto job = std::make_unique<ConversionJob>();
        job->sourcePath = path;
        job->outputFormat = extension;
        job->outputPath = *outputPath;
        job->beginTimeText = "00:00:00.00";

        // Checked before each probe, so while another engine runs the file is skipped unprobed;
        // the next file is checked again.
        if (isEngineRunning(engine)) {
            dialogs.message(kStopConvertingOrPlaying);
            outcomes.push_back(AddOutcome::EngineBusy);
            continue;
        }
        const auto facts = probeFile(channel, engine, path, dialogs);
        if (!facts) {
            outcomes.push_back(AddOutcome::NotPlayable);
            continue;
        }
        // The end text is the probed duration, e.g. 90.5 s gives "00:01:30.50".
        job->endTimeText = formatTime(facts->duration);
        fillNewJob(*job, *facts, formatIndex, items);
        jobs.push_back(std::move(job));
        outcomes.push_back(AddOutcome::Added);
    }
    return outcomes;
}

std::string outputPathForTypedName(const ConversionJob& job, const std::string& typed)
{
    // The folder part keeps its trailing separator; an output with no separator gives an empty
    // folder.
    const auto slash = job.outputPath.rfind(platform::kSeparator);
    const std::string folder =
        slash == std::string::npos ? std::string() : job.outputPath.substr(0, slash + 1);
    const std::string suffix = "." + job.outputFormat;
    // With format "mp4" the suffix is ".mp4": typed "clip.mp4" is kept as is, while typed "clip"
    // becomes "clip.mp4".
    if (typed.size() > 4 && typed.compare(typed.size() - 4, 4, suffix) == 0)
        return folder + typed;
    return folder + typed + suffix;
}

void rebaseOutputs(JobList& jobs, const std::string& folder)
{
    const std::string prefix = platform::withTrailingSeparator(folder);
    // Only the file name survives: an output ending in "x.mp4" moves to the folder with its one
    // separator followed by "x.mp4".
    for (auto& job : jobs)
        job->outputPath = prefix + platform::afterLastSeparator(job->outputPath);
}

} // namespace trellum
