/*
 * Builds a conversion job from a DVD dialog selection and appends it to the job list.
 * dvdSourceName turns the drive text into the job's source name, and addDvdTitle uses that name to
 * find and remove any earlier job of the same drive before building the new one. Length and
 * picture size come from media info read through the engine channel, then fillNewJob applies the
 * settings of the chosen format.
 */
#include "dvd/dvdjob.h"

#include "jobs/joboperations.h"
#include "jobs/timetext.h"
#include "media/enginechannel.h"

#include <algorithm>

namespace trellum {

std::string dvdSourceName(const std::string& driveText)
{
    // Trailing slashes are stripped before colons, so "d:\" becomes "d", then "D".
    std::string letter = driveText;
    while (!letter.empty() && (letter.back() == '\\' || letter.back() == '/'))
        letter.pop_back();
    while (!letter.empty() && letter.back() == ':')
        letter.pop_back();
    for (char& c : letter) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return "DVD_DRIVE_" + letter;
}

DvdAddResult addDvdTitle(JobList& jobs, const DvdSelection& selection, const std::string& folder,
                         int formatIndex, const SettingItems& items, EngineChannel& channel,
                         const std::string& applicationFolder)
{
    DvdAddResult result;
    if (selection.driveText.empty())
        return result;
    const std::string source = dvdSourceName(selection.driveText);
    const auto same = std::find_if(jobs.begin(), jobs.end(),
                                   [&](const auto& job) { return job->sourcePath == source; });
    if (same != jobs.end()) {
        // The position is taken before erase, which invalidates the iterator.
        result.replaced = static_cast<std::size_t>(same - jobs.begin());
        jobs.erase(same);
    }

    const std::string extension = extensionForNewJobs(formatIndex, items);
    auto job = std::make_unique<ConversionJob>();
    job->dvdAudioChannel = selection.audioChannel;
    job->dvdAudioStream = selection.audioStream;
    job->dvdSubtitle = selection.subtitle;
    job->dvdLastChapter = selection.lastChapter;
    job->dvdFirstChapter = selection.firstChapter;
    job->dvdTitle = selection.title;
    job->isDvdSource = 1;
    job->sourcePath = source;
    job->outputFormat = extension;
    // No job has this source any more, so a path always comes back.
    job->outputPath = outputPathForNewSource(jobs, source, folder, extension).value_or("");
    job->beginTimeText = "00:00:00";

    channel.prepare(applicationFolder);
    // On this early return the earlier job is already erased, so replaced can be set while added
    // stays false.
    if (!channel.readMediaInfo() || channel.duration() == 0.0)
        return result;
    const MediaInfo& info = channel.mediaInfo();
    job->endTimeText = formatDvdTime(info.duration);
    fillNewJob(*job, SourceFacts{info.duration, info.width, info.height}, formatIndex, items);
    jobs.push_back(std::move(job));
    result.added = true;
    return result;
}

} // namespace trellum
