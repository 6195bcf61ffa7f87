#pragma once

#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"

#include <optional>
#include <string>
#include <vector>

namespace trellum {

// The four families of output format. A family decides which settings rows the grid
// shows, which choices each row offers, and the values a format switch resets to.
enum class Family
{
    ThreeGp,
    Mp4,
    Mp4Avc,
    Mp3
};

// Index of the output format box entry that stands for the last loaded profile.
inline constexpr int kCustomProfileEntry = 5;

// The texts of the format box entries 0 to 4, in box order.
const std::vector<std::string>& formatEntryTexts();

// The text of entry 5, added to the box once a profile has been loaded.
extern const char* const kCustomProfileText;

// Extension (and outputFormat) of a format box entry: 0 "3gp", 1 "3g2", 2 and 3 "mp4",
// 4 "mp3", 5 the profile's "Output format" value. Empty for an index outside 0 to 5.
std::string extensionOfEntry(int index, const SettingItems& customProfile);

// Family of a format box entry. Entry 5 is decided by the profile's stored "Output format"
// ("mp3", "3gp"/"3g2", "mp4") and, for "mp4", its stored "Video codec" ("h264": MP4-AVC).
// nullopt when entry 5 names none of the four extensions (or no profile was loaded) or the
// index is outside 0 to 5.
std::optional<Family> familyOfEntry(int index, const SettingItems& customProfile);

// Family of a job being shown: by its formatIndex, entry 5 by the profile's output format
// and the job's own videoCodec. When the index decides nothing (entry 5 without a usable
// profile, as after opening a project in a fresh session, or an index outside 0 to 5 from
// a damaged project) the job's own outputFormat and videoCodec decide instead; nullopt
// only when those name no family either.
std::optional<Family> familyOfJob(const ConversionJob& job, const SettingItems& customProfile);

// Rows the grid shows for a family, top to bottom.
std::vector<SettingRow> rowsOfFamily(Family family);

// The settings of a new job made under entry 0 to 4: codecs, size, rates, channels,
// volume, the disabled flags, quantizers, split and outputFormat. Any other index leaves
// the job alone (entry 5 jobs copy the grid instead, see copyItemsToNewJob).
void applyFormatDefaults(ConversionJob& job, int entryIndex);

// The user picked entry `entryIndex` in the format box; `job` is the selected job or null.
//
// Returns nullopt when nothing is to be redrawn: the job already is under that entry, the
// index is outside 0 to 5, or entry 5 names no family (in that last case the job's
// formatIndex still becomes 5, since the box now shows that entry). Otherwise the shown
// rows of `items` are reset to the family's switch values, choices and typed-values flags
// (rows the family does not show keep everything; "End time" is the time text of the job's
// duration, "00:00:00.00" without a job; the MP4-AVC quantizer rows show the job's values)
// and, when there is a job, the job takes: formatIndex, an empty clip range covering the
// whole source, outputFormat and the output path's extension, split, the video settings
// unless the family is MP3, and the audio settings. Its quantizers are left alone.
// Returns the rows to show, top to bottom. Refusing while converting is the caller's.
std::optional<std::vector<SettingRow>> switchFormat(SettingItems& items, ConversionJob* job,
                                                    int entryIndex,
                                                    const SettingItems& customProfile);

// A job was selected: the rows of its family (familyOfJob) get the job's values and the
// family's choices, with values that do not fit the family corrected. The 3GP audio
// bitrate ("12.2") and the MP4 audio codec ("aac") corrections are also written into the
// job; the others (3GP size, sample rate and channel, MP3 audio codec) are only shown.
// "Output format" shows the extension of the job's entry, not the job's outputFormat.
// Items of rows not shown keep their values. Returns the rows to show, or nullopt (items
// and job untouched) when the job has no family.
std::optional<std::vector<SettingRow>> showJob(SettingItems& items, ConversionJob& job,
                                               const SettingItems& customProfile);

// True when the "Clip video" item reads "no" (in any case): the whole source converts.
bool clipVideoIsOff(const SettingItems& items);

// What an edit in the grid writes back: clipEnabled (0 when "Clip video" reads "no" in any
// case, else 1), then the fifteen settings, shown or not. Clip times and outputPath stay.
void writeItemsToJob(const SettingItems& items, ConversionJob& job);

// A new job added under entry 5 takes the fifteen settings from the grid as it stands.
void copyItemsToNewJob(const SettingItems& items, ConversionJob& job);

// The other way: items take the fifteen settings of job. Done before a job is shown, so
// that the rows its family does not show (an MP3 job's video, a 3GP job's quantizers) hold
// the job's own values and not those of the job shown before: the write-back of an edit
// then changes nothing the user did not see.
void copyJobToItems(const ConversionJob& job, SettingItems& items);

} // namespace trellum
