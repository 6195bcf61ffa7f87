/*
 * Maps the format box entries 0 to 5 to a family and an extension, and drives the settings grid
 * from them. valuesOf holds each family's codecs and reset values, applyChoices fills the option
 * list and typed-value flag of each shown row, and rowsOfFamily orders the rows. switchFormat
 * resets grid and job when an entry is picked, and showJob loads a selected job into the grid,
 * correcting values that do not fit. The copy and write functions move the fifteen settings
 * between grid items and a job in either direction.
 */
#include "formats/outputformats.h"

#include "formats/settingsdefaults.h"

#include "jobs/timetext.h"
#include "platform/paths.h"

#include <algorithm>
#include <string_view>

namespace trellum {

const char* const kCustomProfileText = "Customized profile";

namespace {

constexpr std::string_view kNoYesList = optionlists::kNoYes;
constexpr std::string_view kSplitList = optionlists::kSplit;
constexpr std::string_view kQuantizerList = optionlists::kQuantizer;
constexpr std::string_view kVideoSizeList = optionlists::kVideoSize;
constexpr std::string_view kFrameRateList = optionlists::kVideoFrameRate;
constexpr std::string_view kVideoBitrateList = optionlists::kVideoBitrate;
constexpr std::string_view kAmrSampleList = optionlists::kAudioSample3gp;
// Every option list ends with "|": isChoiceOf only counts text that comes before a bar.
constexpr std::string_view kSampleList = "8000|11025|12000|16000|22050|24000|32000|44100|48000|";
constexpr std::string_view kAmrBitrateList = optionlists::kAudioBitrate3gp;
constexpr std::string_view kBitrateList =
    "8|16|24|32|40|48|56|64|80|96|112|128|160|192|224|256|320|";
constexpr std::string_view kMonoChannelList = optionlists::kAudioChannel3gp;
constexpr std::string_view kChannelList = optionlists::kAudioChannel;
constexpr std::string_view kVolumeList = optionlists::kAudioVolume;

// What a family fixes: its codecs and the settings a switch to it resets to. MP3 jobs keep
// their video fields; the video values below are only what a new MP3 job starts with.
struct FamilyValues
{
    const char* videoCodec;
    const char* videoSize;
    const char* videoFrameRate;
    const char* audioCodec;         // as a new job stores it
    const char* switchedAudioCodec; // as a switch shows and stores it
    const char* audioSampleRate;
    const char* audioBitrate;
    const char* audioChannel;
};

// The MP3 case breaks out to the shared return, which also serves any value outside the four named
// cases.
const FamilyValues& valuesOf(Family family)
{
    static const FamilyValues threeGp{"h263",   "176x144", "10",   "amr_nb",
                                      "amr_nb", "8000",    "12.2", "mixed mono"};
    static const FamilyValues mp4{"mpeg4", "176x144", "10", "aac", "AAC", "8000", "32", "default"};
    static const FamilyValues mp4Avc{"h264", "176x144", "10", "aac",
                                     "AAC",  "8000",    "32", "default"};
    static const FamilyValues mp3{"mpeg4", "320x240", "default", "mp3",
                                  "mp3",   "44100",   "128",     "default"};
    switch (family) {
    case Family::ThreeGp:
        return threeGp;
    case Family::Mp4:
        return mp4;
    case Family::Mp4Avc:
        return mp4Avc;
    case Family::Mp3:
        break;
    }
    return mp3;
}

bool hasVideo(Family family)
{
    return family != Family::Mp3;
}

// Comparison is exact and case-sensitive, so "MP4" or "3GP" give nullopt. The codec only matters
// for "mp4": "h264" means MP4-AVC, and any other codec means plain MP4.
std::optional<Family> familyOfExtension(const std::string& extension, const std::string& videoCodec)
{
    if (extension == "mp3")
        return Family::Mp3;
    if (extension == "3gp" || extension == "3g2")
        return Family::ThreeGp;
    if (extension == "mp4")
        return videoCodec == "h264" ? Family::Mp4Avc : Family::Mp4;
    return std::nullopt;
}

// An option list's choices, without the text after the last "|".
bool isChoiceOf(std::string_view value, std::string_view options)
{
    // Each choice is the text between one bar and the next. Example: for "8|16|" and value "16",
    // the bar at 1 yields "8", then the bar at 4 yields "16", and the result is true. An empty
    // list gives false.
    std::size_t start = 0;
    for (std::size_t bar = options.find('|'); bar != std::string_view::npos;
         bar = options.find('|', start)) {
        if (options.substr(start, bar - start) == value)
            return true;
        start = bar + 1;
    }
    return false;
}

void setChoices(SettingItem& item, std::string_view options, bool acceptsTyped)
{
    item.options = std::string(options);
    // fixedList 1 limits the row to the listed choices; 0 lets the user type other values.
    item.fixedList = acceptsTyped ? 0 : 1;
}

// Gives every row the family shows its choices. The MP4 audio codec is offered as "AAC"
// right after a switch and as "aac" when a job is shown.
void applyChoices(SettingItems& items, Family family, const std::string& extension,
                  bool afterSwitch)
{
    const bool threeGp = family == Family::ThreeGp;
    setChoices(items[RowClipVideo], kNoYesList, false);
    // Appending "|" turns the single extension into a one-choice list in the bar-ended form.
    setChoices(items[RowOutputFormat], extension + "|", false);
    setChoices(items[RowSplit], kSplitList, true);
    // An MP3 family skips the video rows, so their items keep whatever options they held before.
    if (hasVideo(family)) {
        setChoices(items[RowVideoCodec], std::string(valuesOf(family).videoCodec) + "|", false);
        // Only 3GP restricts the video size to the list; the other families accept typed sizes.
        setChoices(items[RowVideoSize], kVideoSizeList, !threeGp);
        setChoices(items[RowVideoFrameRate], kFrameRateList, true);
        setChoices(items[RowVideoBitrate], kVideoBitrateList, true);
        setChoices(items[RowVideoDisabled], kNoYesList, false);
    }
    // Quantizer rows get choices only under MP4-AVC; other families leave those items as they
    // were.
    if (family == Family::Mp4Avc) {
        setChoices(items[RowQuantizerMin], kQuantizerList, false);
        setChoices(items[RowQuantizerMax], kQuantizerList, false);
    }
    const FamilyValues& values = valuesOf(family);
    const char* codec = afterSwitch ? values.switchedAudioCodec : values.audioCodec;
    setChoices(items[RowAudioCodec], std::string(codec) + "|", false);
    // 3GP takes the AMR sample, bitrate and mono channel lists, and its audio bitrate accepts no
    // typed value.
    setChoices(items[RowAudioSample], threeGp ? kAmrSampleList : kSampleList, false);
    setChoices(items[RowAudioBitrate], threeGp ? kAmrBitrateList : kBitrateList, !threeGp);
    setChoices(items[RowAudioChannel], threeGp ? kMonoChannelList : kChannelList, false);
    setChoices(items[RowAudioVolume], kVolumeList, true);
    setChoices(items[RowAudioDisabled], kNoYesList, false);
}

// The output path with its extension replaced. Only a "." in the file name counts, so a
// dotted folder name survives; a name without one gets the extension appended.
std::string withExtension(const std::string& path, const std::string& extension)
{
    // Example: for a folder "dir.x" holding "clip", the last dot comes before nameStart, so the
    // whole path is kept and ".mp4" is appended. For "clip.avi", the stem is cut at the dot.
    const std::size_t separator = path.rfind(platform::kSeparator);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind('.');
    const std::string stem =
        dot != std::string::npos && dot >= nameStart ? path.substr(0, dot) : path;
    return stem + "." + extension;
}

// The family a job is shown under and the "Output format" value shown with it.
struct ShownFormat
{
    Family family;
    std::string extension;
};

std::optional<ShownFormat> shownFormatOf(const ConversionJob& job,
                                         const SettingItems& customProfile)
{
    const int index = job.formatIndex;
    // familyOfEntry yields a family for every index from 0 to 4, so this dereference never meets
    // an empty optional.
    if (index >= 0 && index < kCustomProfileEntry)
        return ShownFormat{*familyOfEntry(index, customProfile),
                           extensionOfEntry(index, customProfile)};
    if (index == kCustomProfileEntry) {
        const std::string extension = extensionOfEntry(index, customProfile);
        // Entry 5 pairs the profile's extension with the job's own videoCodec, so under an "mp4"
        // profile an "h264" job shows as MP4-AVC.
        if (auto family = familyOfExtension(extension, job.videoCodec))
            return ShownFormat{*family, extension};
    }
    // Fallback for an unusable entry 5 or an out-of-range index: the job's stored outputFormat
    // decides.
    if (auto family = familyOfExtension(job.outputFormat, job.videoCodec))
        return ShownFormat{*family, job.outputFormat};
    return std::nullopt;
}

char lowerAscii(char c)
{
    // Only ASCII A to Z are lowered, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // std::ranges::equal also compares lengths, so "no " does not equal "no".
    return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

} // namespace

const std::vector<std::string>& formatEntryTexts()
{
    static const std::vector<std::string> texts{
        "3GP - 3rd Generation Partnership Project (*.3gp)",
        "3GPP2 - 3rd Generation Partnership Project 2 (*.3g2)",
        "MP4  - MPEG4 Video Format(*.mp4)",
        "MP4-AVC Video Format(*.mp4)",
        "Save as MP3 format (*.mp3)",
    };
    return texts;
}

std::string extensionOfEntry(int index, const SettingItems& customProfile)
{
    switch (index) {
    case 0:
        return "3gp";
    case 1:
        return "3g2";
    case 2:
    case 3:
        return "mp4";
    case 4:
        return "mp3";
    case kCustomProfileEntry:
        // Unlike entries 0 to 4, this value comes from the profile items as stored, so it is only
        // as good as the loaded profile.
        return customProfile[RowOutputFormat].value;
    default:
        return {};
    }
}

std::optional<Family> familyOfEntry(int index, const SettingItems& customProfile)
{
    switch (index) {
    case 0:
    case 1:
        return Family::ThreeGp;
    case 2:
        return Family::Mp4;
    case 3:
        return Family::Mp4Avc;
    case 4:
        return Family::Mp3;
    case kCustomProfileEntry:
        // Here the profile's own video codec decides MP4 against MP4-AVC, whereas shownFormatOf
        // uses the job's codec.
        return familyOfExtension(customProfile[RowOutputFormat].value,
                                 customProfile[RowVideoCodec].value);
    default:
        return std::nullopt;
    }
}

std::optional<Family> familyOfJob(const ConversionJob& job, const SettingItems& customProfile)
{
    if (auto shown = shownFormatOf(job, customProfile))
        return shown->family;
    return std::nullopt;
}

std::vector<SettingRow> rowsOfFamily(Family family)
{
    // Worked counts: MP3 shows 5 + 6 = 11 rows, 3GP and MP4 show 16, and MP4-AVC shows 18 with the
    // two quantizer rows after the codec.
    std::vector<SettingRow> rows{RowClipVideo, RowStartTime, RowEndTime, RowOutputFormat, RowSplit};
    if (hasVideo(family)) {
        rows.push_back(RowVideoCodec);
        if (family == Family::Mp4Avc) {
            rows.push_back(RowQuantizerMin);
            rows.push_back(RowQuantizerMax);
        }
        rows.insert(rows.end(),
                    {RowVideoSize, RowVideoFrameRate, RowVideoBitrate, RowVideoDisabled});
    }
    rows.insert(rows.end(), {RowAudioCodec, RowAudioSample, RowAudioBitrate, RowAudioChannel,
                             RowAudioVolume, RowAudioDisabled});
    return rows;
}

void applyFormatDefaults(ConversionJob& job, int entryIndex)
{
    // Entry 5 and negative indexes return before the dereference below, which needs a family.
    if (entryIndex < 0 || entryIndex >= kCustomProfileEntry)
        return;
    static const SettingItems noProfile{}; // entries 0 to 4 do not read the profile
    const FamilyValues& values = valuesOf(*familyOfEntry(entryIndex, noProfile));
    job.outputFormat = extensionOfEntry(entryIndex, noProfile);
    job.videoCodec = values.videoCodec;
    job.videoSize = values.videoSize;
    job.videoFrameRate = values.videoFrameRate;
    job.videoBitrate = "100";
    job.videoDisabled = "no";
    // A new job stores the lowercase audio codec ("aac"), not the "AAC" a switch stores.
    job.audioCodec = values.audioCodec;
    job.audioSampleRate = values.audioSampleRate;
    job.audioBitrate = values.audioBitrate;
    job.audioChannel = values.audioChannel;
    job.audioVolume = "default";
    job.audioDisabled = "no";
    job.quantizerMin = "1";
    job.quantizerMax = "31";
    job.split = "Not split";
}

std::optional<std::vector<SettingRow>> switchFormat(SettingItems& items, ConversionJob* job,
                                                    int entryIndex,
                                                    const SettingItems& customProfile)
{
    // Unlike applyFormatDefaults, entry 5 is accepted here.
    if (entryIndex < 0 || entryIndex > kCustomProfileEntry)
        return std::nullopt;
    if (job) {
        if (job->formatIndex == entryIndex)
            return std::nullopt;
        // Because this assignment comes before the family check, the job keeps index 5 even when
        // that entry yields no family.
        job->formatIndex = entryIndex;
    }
    const std::optional<Family> family = familyOfEntry(entryIndex, customProfile);
    if (!family)
        return std::nullopt;
    const std::string extension = extensionOfEntry(entryIndex, customProfile);
    const FamilyValues& values = valuesOf(*family);

    // afterSwitch true makes the audio codec row offer "AAC" for MP4 families.
    applyChoices(items, *family, extension, true);
    items[RowClipVideo].value = "no";
    items[RowStartTime].value = kZeroTimeText;
    items[RowEndTime].value = job ? formatTime(job->duration) : kZeroTimeText;
    items[RowOutputFormat].value = extension;
    items[RowSplit].value = "Not split";
    if (hasVideo(*family)) {
        items[RowVideoCodec].value = values.videoCodec;
        items[RowVideoSize].value = values.videoSize;
        items[RowVideoFrameRate].value = values.videoFrameRate;
        items[RowVideoBitrate].value = "100";
        items[RowVideoDisabled].value = "no";
    }
    // Without a job, the quantizer rows keep their earlier values even under MP4-AVC.
    if (*family == Family::Mp4Avc && job) {
        items[RowQuantizerMin].value = job->quantizerMin;
        items[RowQuantizerMax].value = job->quantizerMax;
    }
    items[RowAudioCodec].value = values.switchedAudioCodec;
    items[RowAudioSample].value = values.audioSampleRate;
    items[RowAudioBitrate].value = values.audioBitrate;
    items[RowAudioChannel].value = values.audioChannel;
    items[RowAudioVolume].value = "default";
    items[RowAudioDisabled].value = "no";

    // The job copies the values just set in items, so the grid and the job agree after a switch.
    if (job) {
        job->clipEnabled = 0;
        job->clipStart = 0.0;
        job->clipEnd = job->duration;
        job->beginTimeText = kZeroTimeText;
        job->endTimeText = formatTime(job->duration);
        job->outputFormat = extension;
        // withExtension keeps the folder and name and changes only the extension to match the new
        // format.
        job->outputPath = withExtension(job->outputPath, extension);
        job->split = items[RowSplit].value;
        // An MP3 switch leaves the job's video fields alone, so a later switch back to video keeps
        // those fields unless the new family resets them.
        if (hasVideo(*family)) {
            job->videoCodec = items[RowVideoCodec].value;
            job->videoSize = items[RowVideoSize].value;
            job->videoFrameRate = items[RowVideoFrameRate].value;
            job->videoBitrate = items[RowVideoBitrate].value;
            job->videoDisabled = items[RowVideoDisabled].value;
        }
        job->audioCodec = items[RowAudioCodec].value;
        job->audioSampleRate = items[RowAudioSample].value;
        job->audioBitrate = items[RowAudioBitrate].value;
        job->audioChannel = items[RowAudioChannel].value;
        job->audioVolume = items[RowAudioVolume].value;
        job->audioDisabled = items[RowAudioDisabled].value;
    }
    return rowsOfFamily(*family);
}

std::optional<std::vector<SettingRow>> showJob(SettingItems& items, ConversionJob& job,
                                               const SettingItems& customProfile)
{
    const std::optional<ShownFormat> shown = shownFormatOf(job, customProfile);
    if (!shown)
        return std::nullopt;
    const Family family = shown->family;
    // afterSwitch false offers "aac"; this matches the correction below, which lowers a switched
    // "AAC".
    applyChoices(items, family, shown->extension, false);

    items[RowClipVideo].value = job.clipEnabled != 0 ? "yes" : "no";
    items[RowStartTime].value = job.beginTimeText;
    items[RowEndTime].value = job.endTimeText;
    items[RowOutputFormat].value = shown->extension;
    items[RowSplit].value = job.split;
    if (hasVideo(family)) {
        items[RowVideoCodec].value = job.videoCodec;
        items[RowVideoSize].value = job.videoSize;
        items[RowVideoFrameRate].value = job.videoFrameRate;
        items[RowVideoBitrate].value = job.videoBitrate;
        items[RowVideoDisabled].value = job.videoDisabled;
    }
    if (family == Family::Mp4Avc) {
        items[RowQuantizerMin].value = job.quantizerMin;
        items[RowQuantizerMax].value = job.quantizerMax;
    }
    items[RowAudioCodec].value = job.audioCodec;
    items[RowAudioSample].value = job.audioSampleRate;
    items[RowAudioBitrate].value = job.audioBitrate;
    items[RowAudioChannel].value = job.audioChannel;
    items[RowAudioVolume].value = job.audioVolume;
    items[RowAudioDisabled].value = job.audioDisabled;

    switch (family) {
    case Family::ThreeGp:
        // The size is only checked against the list for display; a non-listed size stays in the
        // job.
        if (!isChoiceOf(job.videoSize, kVideoSizeList))
            items[RowVideoSize].value = "176x144";
        // The 3GP sample rate is always shown as 8000, whatever the job holds.
        items[RowAudioSample].value = "8000";
        // The chained assignment writes "12.2" into both the grid item and the job.
        if (!isChoiceOf(job.audioBitrate, kAmrBitrateList))
            job.audioBitrate = items[RowAudioBitrate].value = "12.2";
        if (!isChoiceOf(job.audioChannel, kMonoChannelList))
            items[RowAudioChannel].value = "mixed mono";
        break;
    case Family::Mp4:
    case Family::Mp4Avc:
        // This undoes the "AAC" a switch stored, in both the job and the grid.
        job.audioCodec = items[RowAudioCodec].value = "aac";
        break;
    case Family::Mp3:
        items[RowAudioCodec].value = "mp3";
        break;
    }
    return rowsOfFamily(family);
}

// All fifteen settings are copied regardless of family, including rows that are hidden.
void copyItemsToNewJob(const SettingItems& items, ConversionJob& job)
{
    job.outputFormat = items[RowOutputFormat].value;
    job.split = items[RowSplit].value;
    job.videoCodec = items[RowVideoCodec].value;
    job.videoSize = items[RowVideoSize].value;
    job.videoFrameRate = items[RowVideoFrameRate].value;
    job.videoBitrate = items[RowVideoBitrate].value;
    job.videoDisabled = items[RowVideoDisabled].value;
    job.audioCodec = items[RowAudioCodec].value;
    job.audioSampleRate = items[RowAudioSample].value;
    job.audioBitrate = items[RowAudioBitrate].value;
    job.audioChannel = items[RowAudioChannel].value;
    job.audioVolume = items[RowAudioVolume].value;
    job.audioDisabled = items[RowAudioDisabled].value;
    job.quantizerMin = items[RowQuantizerMin].value;
    job.quantizerMax = items[RowQuantizerMax].value;
}

void copyJobToItems(const ConversionJob& job, SettingItems& items)
{
    items[RowOutputFormat].value = job.outputFormat;
    items[RowSplit].value = job.split;
    items[RowVideoCodec].value = job.videoCodec;
    items[RowVideoSize].value = job.videoSize;
    items[RowVideoFrameRate].value = job.videoFrameRate;
    items[RowVideoBitrate].value = job.videoBitrate;
    items[RowVideoDisabled].value = job.videoDisabled;
    items[RowAudioCodec].value = job.audioCodec;
    items[RowAudioSample].value = job.audioSampleRate;
    items[RowAudioBitrate].value = job.audioBitrate;
    items[RowAudioChannel].value = job.audioChannel;
    items[RowAudioVolume].value = job.audioVolume;
    items[RowAudioDisabled].value = job.audioDisabled;
    items[RowQuantizerMin].value = job.quantizerMin;
    items[RowQuantizerMax].value = job.quantizerMax;
}

bool clipVideoIsOff(const SettingItems& items)
{
    // "No" and "NO" also count; any other text, empty included, means clipping is on.
    return equalsIgnoringCase(items[RowClipVideo].value, "no");
}

void writeItemsToJob(const SettingItems& items, ConversionJob& job)
{
    // Only the flag is written; the clip start, end and time texts are left as the job has them.
    job.clipEnabled = clipVideoIsOff(items) ? 0 : 1;
    copyItemsToNewJob(items, job);
}

} // namespace trellum
