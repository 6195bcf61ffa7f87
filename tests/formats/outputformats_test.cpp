/*
 * These tests pin down how a format entry drives a conversion job and the settings grid. There are
 * five built-in entries and a customized-profile entry that takes its format from a loaded
 * profile. The tests cover each entry's defaults, its extension and family, and the rows each
 * family shows. They also cover switchFormat and showJob, which change a SettingItems grid and a
 * ConversionJob together, and writeItemsToJob and copyItemsToNewJob, which copy grid edits back
 * into jobs. The helpers build the grid as the window starts it, a profile as loaded from a file,
 * and a job as Add files leaves it, so each test only changes what it checks.
 */
#include "formats/outputformats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trellum {
namespace {

// These are the wide lists expected after a switch to MP3. They are compared character for
// character with the item's options, so each choice, the last one included, ends with '|'.
const char* const kWideSampleList = "8000|11025|12000|16000|22050|24000|32000|44100|48000|";
const char* const kWideBitrateList = "8|16|24|32|40|48|56|64|80|96|112|128|160|192|224|256|320|";
const char* const kWideChannelList =
    "default|left stereo|right stereo|left mono|right mono|mixed mono|";

// The grid as the window creates it (labels and start values; the lists do not matter here).
SettingItems startItems()
{
    // The rows are written in SettingRow order, because the loop below uses the array index as the
    // row. Reordering this table would put labels and values on the wrong rows.
    const char* rows[SettingRowCount][2] = {
        {"Clip video", "no"},      {"Start time", "00:00:00.00"},   {"End time", "00:00:00.00"},
        {"Output format", "3gp"},  {"Split", "Not split"},          {"Video codec", "h263"},
        {"Video size", "176x144"}, {"Video frame rate", "10"},      {"Video bitrate", "100"},
        {"Video disabled", "no"},  {"Audio codec", "amr_nb"},       {"Audio sample", "8000"},
        {"Audio bitrate", "12.2"}, {"Audio channel", "mixed mono"}, {"Audio volume", "default"},
        {"Audio disabled", "no"},  {"quantizer min", "1"},          {"quantizer max", "31"},
    };
    SettingItems items;
    for (int i = 0; i < SettingRowCount; ++i) {
        items[i].label = rows[i][0];
        items[i].value = rows[i][1];
        // Only the two time rows are text editors; every other row is a choice list.
        items[i].kind = (i == RowStartTime || i == RowEndTime) ? TextEditor : ChoiceEditor;
    }
    return items;
}

// A profile as loaded from a file; only its output format and video codec matter.
SettingItems profile(const std::string& outputFormat, const std::string& videoCodec)
{
    // The profile starts from the start grid, so it differs from it only in the two values that
    // decide its extension and family.
    SettingItems items = startItems();
    items[RowOutputFormat].value = outputFormat;
    items[RowVideoCodec].value = videoCodec;
    return items;
}

// These value-initialized items stand for "no profile loaded". Their output format is empty, so
// the customized entry resolves to an empty extension and no family.
const SettingItems kNoProfile{};

// A file job as Add files leaves it under `entry`.
ConversionJob addedJob(int entry, const std::string& outputPath = "/out/clip.3gp")
{
    ConversionJob job;
    job.sourcePath = "/videos/clip.avi";
    job.outputPath = outputPath;
    // A duration of 3725.5 s is 1 h 2 min 5.5 s, which is why the end-time text is "01:02:05.50".
    // The switch tests expect both values back after a clip is cleared.
    job.duration = job.clipEnd = 3725.5;
    job.endTimeText = "01:02:05.50";
    job.formatIndex = entry;
    // applyFormatDefaults runs last, so it fills the format settings. It leaves outputPath as
    // given, as the first test checks.
    applyFormatDefaults(job, entry);
    return job;
}

std::vector<SettingRow> shownRows(SettingItems& items, ConversionJob& job,
                                  const SettingItems& custom = kNoProfile)
{
    // The EXPECT records a failure when showJob returns no rows, but returning an empty vector
    // lets the calling test go on and report its other checks.
    auto rows = showJob(items, job, custom);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<SettingRow>{});
}

TEST(OutputFormats, DefaultsOfANewJobFollowTheEntry)
{
    struct Expected
    {
        const char* outputFormat;
        const char* videoCodec;
        const char* videoSize;
        const char* videoFrameRate;
        const char* audioCodec;
        const char* audioSampleRate;
        const char* audioBitrate;
        const char* audioChannel;
    };
    const Expected table[] = {
        {"3gp", "h263", "176x144", "10", "amr_nb", "8000", "12.2", "mixed mono"},
        {"3g2", "h263", "176x144", "10", "amr_nb", "8000", "12.2", "mixed mono"},
        {"mp4", "mpeg4", "176x144", "10", "aac", "8000", "32", "default"},
        {"mp4", "h264", "176x144", "10", "aac", "8000", "32", "default"},
        {"mp3", "mpeg4", "320x240", "default", "mp3", "44100", "128", "default"},
    };
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entry);
        ConversionJob job;
        // The quantizers and split are preset to non-default values, to show that
        // applyFormatDefaults overwrites them. The output path is preset to show that it is kept.
        job.quantizerMin = "7";
        job.split = "700 MB";
        job.outputPath = "/out/clip.3gp";
        applyFormatDefaults(job, entry);
        const Expected& e = table[entry];
        EXPECT_EQ(job.outputFormat, e.outputFormat);
        EXPECT_EQ(job.videoCodec, e.videoCodec);
        EXPECT_EQ(job.videoSize, e.videoSize);
        EXPECT_EQ(job.videoFrameRate, e.videoFrameRate);
        EXPECT_EQ(job.videoBitrate, "100");
        EXPECT_EQ(job.videoDisabled, "no");
        EXPECT_EQ(job.audioCodec, e.audioCodec);
        EXPECT_EQ(job.audioSampleRate, e.audioSampleRate);
        EXPECT_EQ(job.audioBitrate, e.audioBitrate);
        EXPECT_EQ(job.audioChannel, e.audioChannel);
        EXPECT_EQ(job.audioVolume, "default");
        EXPECT_EQ(job.audioDisabled, "no");
        EXPECT_EQ(job.quantizerMin, "1");
        EXPECT_EQ(job.quantizerMax, "31");
        EXPECT_EQ(job.split, "Not split");
        EXPECT_EQ(job.outputPath, "/out/clip.3gp") << "the output name is Add files' business";
    }

    // Entry 5 jobs copy the grid instead; nonsense indexes change nothing.
    for (int entry : {kCustomProfileEntry, -1, 6}) {
        ConversionJob job;
        applyFormatDefaults(job, entry);
        // The job is compared whole with a default-constructed one, so any field that these
        // entries touched would fail the check.
        EXPECT_EQ(job, ConversionJob{}) << entry;
    }
}

TEST(OutputFormats, EntriesNameTheirExtensionAndFamily)
{
    // There are five built-in entry texts; the customized-profile entry has its own text and is
    // not part of this list.
    ASSERT_EQ(formatEntryTexts().size(), 5u);
    EXPECT_EQ(formatEntryTexts()[2], "MP4  - MPEG4 Video Format(*.mp4)");
    EXPECT_STREQ(kCustomProfileText, "Customized profile");

    struct Case
    {
        int entry;
        SettingItems custom;
        std::string extension;
        std::optional<Family> family;
    };
    // For entry 5 the profile decides, and its texts are matched case-sensitively. So "H264" gives
    // plain Mp4 instead of Mp4Avc, and "MP4" is returned as the extension but gives no family.
    // Entry numbers outside 0 to 5 give an empty extension.
    const Case cases[] = {
        {0, kNoProfile, "3gp", Family::ThreeGp},
        {1, kNoProfile, "3g2", Family::ThreeGp},
        {2, kNoProfile, "mp4", Family::Mp4},
        {3, kNoProfile, "mp4", Family::Mp4Avc},
        {4, kNoProfile, "mp3", Family::Mp3},
        {5, profile("mp3", "h264"), "mp3", Family::Mp3},
        {5, profile("3gp", "h263"), "3gp", Family::ThreeGp},
        {5, profile("3g2", "mpeg4"), "3g2", Family::ThreeGp},
        {5, profile("mp4", "h264"), "mp4", Family::Mp4Avc},
        {5, profile("mp4", "mpeg4"), "mp4", Family::Mp4},
        {5, profile("mp4", "H264"), "mp4", Family::Mp4},
        {5, profile("MP4", "h264"), "MP4", std::nullopt},
        {5, profile("avi", "mpeg4"), "avi", std::nullopt},
        {5, kNoProfile, "", std::nullopt},
        {6, profile("mp4", "h264"), "", std::nullopt},
        {-1, kNoProfile, "", std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace names both the entry and the profile's format, because entry 5 appears with
        // several profiles.
        SCOPED_TRACE(::testing::Message() << c.entry << " " << c.custom[RowOutputFormat].value);
        EXPECT_EQ(extensionOfEntry(c.entry, c.custom), c.extension);
        EXPECT_EQ(familyOfEntry(c.entry, c.custom), c.family);
    }
}

TEST(OutputFormats, EntryFiveJobIsShownByItsOwnVideoCodec)
{
    struct Case
    {
        SettingItems custom;
        int formatIndex;
        std::string jobFormat;
        std::string jobCodec;
        std::optional<Family> family;
    };
    // For entry 5 with a profile, the profile's format combines with the job's own codec: 3g2 with
    // h264 still gives ThreeGp. With no profile, a profile naming an unknown format, or an
    // out-of-range index, the job's own format and codec decide instead.
    const Case cases[] = {
        // The profile's stored codec does not matter once a job is shown.
        {profile("mp4", "mpeg4"), 5, "mp4", "h264", Family::Mp4Avc},
        {profile("mp4", "h264"), 5, "mp4", "mpeg4", Family::Mp4},
        {profile("3g2", "h264"), 5, "mp4", "h264", Family::ThreeGp},
        // The entry decides, not the job's own outputFormat.
        {kNoProfile, 3, "3gp", "h263", Family::Mp4Avc},
        // No profile loaded in this session (project reopened), or a damaged index: the
        // job's own format decides.
        {kNoProfile, 5, "mp4", "h264", Family::Mp4Avc},
        {profile("wav", "h264"), 5, "mp3", "mpeg4", Family::Mp3},
        {kNoProfile, 42, "3g2", "h263", Family::ThreeGp},
        {kNoProfile, 42, "avi", "h263", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.formatIndex << " " << c.jobFormat << " " << c.jobCodec);
        ConversionJob job;
        job.formatIndex = c.formatIndex;
        job.outputFormat = c.jobFormat;
        job.videoCodec = c.jobCodec;
        // familyOfJob reads only formatIndex, outputFormat and videoCodec here; every other job
        // field keeps its default.
        EXPECT_EQ(familyOfJob(job, c.custom), c.family);
    }
}

TEST(OutputFormats, RowsOfEachFamily)
{
    // These sixteen rows are shared by both video families. The quantizer rows are not among them.
    const std::vector<SettingRow> videoRows{
        RowClipVideo,    RowStartTime,     RowEndTime,     RowOutputFormat,
        RowSplit,        RowVideoCodec,    RowVideoSize,   RowVideoFrameRate,
        RowVideoBitrate, RowVideoDisabled, RowAudioCodec,  RowAudioSample,
        RowAudioBitrate, RowAudioChannel,  RowAudioVolume, RowAudioDisabled};
    EXPECT_EQ(rowsOfFamily(Family::ThreeGp), videoRows);
    EXPECT_EQ(rowsOfFamily(Family::Mp4), videoRows);

    std::vector<SettingRow> avcRows = videoRows;
    // Position 6 follows RowVideoCodec (rows 0 to 5 are clip, start, end, format, split and
    // codec). So MP4-AVC shows the quantizers right after the codec and before the video size.
    avcRows.insert(avcRows.begin() + 6, {RowQuantizerMin, RowQuantizerMax});
    EXPECT_EQ(rowsOfFamily(Family::Mp4Avc), avcRows);

    // MP3 drops the five video rows and keeps the clip, format, split and audio rows in the same
    // order.
    EXPECT_EQ(rowsOfFamily(Family::Mp3),
              (std::vector<SettingRow>{RowClipVideo, RowStartTime, RowEndTime, RowOutputFormat,
                                       RowSplit, RowAudioCodec, RowAudioSample, RowAudioBitrate,
                                       RowAudioChannel, RowAudioVolume, RowAudioDisabled}));
}

TEST(OutputFormatSwitch, ThreeGpToMp3AndBackRestoresTheDefaultsAndClearsTheClip)
{
    SettingItems items = startItems();
    ConversionJob job = addedJob(0, "/home/u/my.videos/clip.3gp");
    // This snapshot is taken before any edits. The round trip back to entry 0 must reproduce it
    // apart from the quantizers.
    const ConversionJob fresh = job;
    job.clipEnabled = 1;
    job.clipStart = 10.0;
    job.clipEnd = 20.0;
    job.beginTimeText = "00:00:10.00";
    job.endTimeText = "00:00:20.00";
    job.split = "00:10:00";
    job.videoSize = "128x96";
    job.videoBitrate = "250";
    job.audioBitrate = "7.4";
    job.audioVolume = "+5";
    job.quantizerMin = "4";
    job.quantizerMax = "28";

    // switchFormat returns the new family's rows. Other tests only test its result for truth, so
    // it is empty or false when nothing is switched.
    ASSERT_EQ(switchFormat(items, &job, 4, kNoProfile), rowsOfFamily(Family::Mp3));
    EXPECT_EQ(job.formatIndex, 4);
    EXPECT_EQ(job.outputFormat, "mp3");
    // Only the file name's extension is replaced; the dot in the folder name "my.videos" is left
    // alone.
    EXPECT_EQ(job.outputPath, "/home/u/my.videos/clip.mp3");
    EXPECT_EQ(job.clipEnabled, 0);
    EXPECT_EQ(job.clipStart, 0.0);
    // Clearing the clip resets its end to the job's full duration of 3725.5 and its end text to
    // match.
    EXPECT_EQ(job.clipEnd, 3725.5);
    EXPECT_EQ(job.beginTimeText, "00:00:00.00");
    EXPECT_EQ(job.endTimeText, "01:02:05.50");
    EXPECT_EQ(job.split, "Not split");
    // An MP3 job keeps its video settings; the audio ones are MP3's.
    EXPECT_EQ(job.videoCodec, "h263");
    EXPECT_EQ(job.videoSize, "128x96");
    EXPECT_EQ(job.videoBitrate, "250");
    EXPECT_EQ(job.audioCodec, "mp3");
    EXPECT_EQ(job.audioSampleRate, "44100");
    EXPECT_EQ(job.audioBitrate, "128");
    EXPECT_EQ(job.audioChannel, "default");
    EXPECT_EQ(job.audioVolume, "default");

    // Back on entry 0, the 3GP defaults overwrite the video settings that MP3 had kept, for
    // example "128x96" becomes "176x144". That is why the whole job can be compared with the fresh
    // snapshot.
    ASSERT_EQ(switchFormat(items, &job, 0, kNoProfile), rowsOfFamily(Family::ThreeGp));
    ConversionJob expected = fresh;
    expected.quantizerMin = "4"; // a switch never touches the quantizers
    expected.quantizerMax = "28";
    EXPECT_EQ(job, expected);
}

TEST(OutputFormatSwitch, ThreeGpToMp3ShowsTheMp3Lists)
{
    SettingItems items = startItems();
    ConversionJob job = addedJob(0);
    // This copy lets the check below prove that rows MP3 hides keep every field, not just their
    // values.
    const SettingItems before = items;

    ASSERT_TRUE(switchFormat(items, &job, 4, kNoProfile));

    EXPECT_EQ(items[RowOutputFormat].value, "mp3");
    EXPECT_EQ(items[RowOutputFormat].options, "mp3|");
    EXPECT_EQ(items[RowAudioCodec].value, "mp3");
    EXPECT_EQ(items[RowAudioSample].value, "44100");
    EXPECT_EQ(items[RowAudioSample].options, kWideSampleList);
    EXPECT_EQ(items[RowAudioBitrate].value, "128");
    EXPECT_EQ(items[RowAudioBitrate].options, kWideBitrateList);
    // The MP3 bitrate list is not fixed, unlike the AMR list it gets on the way back to 3GP.
    EXPECT_EQ(items[RowAudioBitrate].fixedList, 0);
    EXPECT_EQ(items[RowAudioChannel].value, "default");
    EXPECT_EQ(items[RowAudioChannel].options, kWideChannelList);
    EXPECT_EQ(items[RowEndTime].value, "01:02:05.50");
    // Rows MP3 does not show are left exactly as they were.
    for (SettingRow row : {RowVideoCodec, RowVideoSize, RowVideoFrameRate, RowVideoBitrate,
                           RowVideoDisabled, RowQuantizerMin, RowQuantizerMax})
        EXPECT_EQ(items[row], before[row]) << items[row].label;

    // Back to 3GP the lists become fixed AMR lists again.
    ASSERT_TRUE(switchFormat(items, &job, 1, kNoProfile));
    // Each built-in 3GP entry offers only its own format, so the list holds a single choice.
    EXPECT_EQ(items[RowOutputFormat].options, "3g2|");
    EXPECT_EQ(items[RowAudioBitrate].options, "4.75|5.15|5.9|6.7|7.4|7.95|10.2|12.2|");
    EXPECT_EQ(items[RowAudioBitrate].fixedList, 1);
    EXPECT_EQ(items[RowVideoSize].fixedList, 1);
    // The extension follows the entry, so entry 1 gives .3g2 although the job started as .3gp.
    EXPECT_EQ(job.outputPath, "/out/clip.3g2");
}

TEST(OutputFormatSwitch, Mp4StoresUpperCaseAacUntilTheJobIsShownAgain)
{
    for (int entry : {2, 3}) {
        SCOPED_TRACE(entry);
        SettingItems items = startItems();
        ConversionJob job = addedJob(0);

        ASSERT_TRUE(switchFormat(items, &job, entry, kNoProfile));
        // A switch to MP4 stores the upper-case codec in both the grid and the job. Only showJob
        // below turns it into the lower-case "aac".
        EXPECT_EQ(items[RowAudioCodec].value, "AAC");
        EXPECT_EQ(items[RowAudioCodec].options, "AAC|");
        // MP4's video size and audio bitrate lists are not fixed, unlike 3GP's.
        EXPECT_EQ(items[RowVideoSize].fixedList, 0);
        EXPECT_EQ(items[RowAudioBitrate].fixedList, 0);
        EXPECT_EQ(job.audioCodec, "AAC");
        EXPECT_EQ(job.videoCodec, entry == 2 ? "mpeg4" : "h264");
        EXPECT_EQ(job.outputPath, "/out/clip.mp4");

        // The returned rows are ignored here; only the corrected codec in the items and the job
        // matters.
        shownRows(items, job);
        EXPECT_EQ(items[RowAudioCodec].value, "aac");
        EXPECT_EQ(items[RowAudioCodec].options, "aac|");
        EXPECT_EQ(job.audioCodec, "aac");
    }
}

TEST(OutputFormatSwitch, Mp4AvcShowsTheJobsQuantizers)
{
    SettingItems items = startItems();
    // The grid keeps a value from an earlier job, so the check below proves that the switch loads
    // the job's quantizers instead of keeping the grid's.
    items[RowQuantizerMin].value = "9"; // left over from another job
    ConversionJob job = addedJob(2);
    job.quantizerMin = "4";
    job.quantizerMax = "28";

    // Switching from entry 2 to entry 3 moves the job from Mp4 to Mp4Avc, so the quantizer rows
    // become visible.
    ASSERT_EQ(switchFormat(items, &job, 3, kNoProfile), rowsOfFamily(Family::Mp4Avc));
    EXPECT_EQ(items[RowQuantizerMin].value, "4");
    EXPECT_EQ(items[RowQuantizerMax].value, "28");
    EXPECT_EQ(items[RowQuantizerMax].fixedList, 1);
    EXPECT_EQ(job.quantizerMin, "4");
    EXPECT_EQ(job.quantizerMax, "28");

    // A new MP4-AVC job shows "1" and "31" when selected.
    ConversionJob added = addedJob(3);
    // Showing a freshly added AVC job replaces the switched job's "4" and "28" with that job's "1"
    // and "31".
    EXPECT_EQ(shownRows(items, added), rowsOfFamily(Family::Mp4Avc));
    EXPECT_EQ(items[RowQuantizerMin].value, "1");
    EXPECT_EQ(items[RowQuantizerMax].value, "31");
}

TEST(OutputFormatSwitch, WithoutAJobOnlyTheItemsChange)
{
    SettingItems items = startItems();
    items[RowEndTime].value = "00:05:00.00";

    // With no job there is no duration, so the end-time row falls back to "00:00:00.00" instead of
    // keeping "00:05:00.00".
    ASSERT_EQ(switchFormat(items, nullptr, 2, kNoProfile), rowsOfFamily(Family::Mp4));
    EXPECT_EQ(items[RowOutputFormat].value, "mp4");
    EXPECT_EQ(items[RowVideoCodec].value, "mpeg4");
    EXPECT_EQ(items[RowAudioBitrate].value, "32");
    EXPECT_EQ(items[RowEndTime].value, "00:00:00.00");

    // With no job to compare against, picking the same entry again still rebuilds.
    items[RowVideoBitrate].value = "300";
    // Without a job, picking the same entry again rebuilds the defaults and overwrites the edited
    // bitrate.
    ASSERT_TRUE(switchFormat(items, nullptr, 2, kNoProfile));
    EXPECT_EQ(items[RowVideoBitrate].value, "100");
}

TEST(OutputFormatSwitch, SwitchesThatChangeNothing)
{
    // The job already is under the entry.
    SettingItems items = startItems();
    ConversionJob job = addedJob(2);
    job.videoBitrate = "250";
    const SettingItems itemsBefore = items;
    ConversionJob jobBefore = job;
    // The job is already under entry 2, so the switch returns false and leaves both the grid and
    // the job untouched, including the edited bitrate.
    EXPECT_FALSE(switchFormat(items, &job, 2, kNoProfile));
    EXPECT_EQ(items, itemsBefore);
    EXPECT_EQ(job, jobBefore);

    // Out of range.
    EXPECT_FALSE(switchFormat(items, &job, 6, kNoProfile));
    // Entry 6 is out of range, so the switch returns false and leaves the job as it was.
    EXPECT_EQ(job, jobBefore);

    // A profile naming no known format: the job only records the entry the box shows.
    EXPECT_FALSE(switchFormat(items, &job, 5, profile("avi", "h264")));
    EXPECT_EQ(items, itemsBefore);
    // Even though this switch returns false, the job takes index 5. Only that field differs from
    // the earlier state.
    jobBefore.formatIndex = 5;
    EXPECT_EQ(job, jobBefore);
}

TEST(OutputFormatSwitch, CustomProfileEntryUsesTheProfilesFormatAndCodec)
{
    struct Case
    {
        SettingItems custom;
        Family family;
        const char* videoCodec;
        const char* outputPath;
    };
    // The job starts on entry 0 with codec h263. MP4 profiles give it the profile's codec, while
    // the 3g2 and mp3 profiles leave it with h263.
    const Case cases[] = {
        {profile("mp4", "h264"), Family::Mp4Avc, "h264", "/out/clip.mp4"},
        {profile("mp4", "mpeg4"), Family::Mp4, "mpeg4", "/out/clip.mp4"},
        {profile("3g2", "h264"), Family::ThreeGp, "h263", "/out/clip.3g2"},
        {profile("mp3", "h264"), Family::Mp3, "h263", "/out/clip.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputPath);
        SettingItems items = startItems();
        ConversionJob job = addedJob(0);
        // The rows follow the profile's family, and both the job and the grid take the profile's
        // output format text.
        ASSERT_EQ(switchFormat(items, &job, kCustomProfileEntry, c.custom), rowsOfFamily(c.family));
        EXPECT_EQ(job.formatIndex, kCustomProfileEntry);
        EXPECT_EQ(job.outputFormat, c.custom[RowOutputFormat].value);
        EXPECT_EQ(items[RowOutputFormat].value, c.custom[RowOutputFormat].value);
        EXPECT_EQ(job.videoCodec, c.videoCodec);
        EXPECT_EQ(job.outputPath, c.outputPath);
    }
}

TEST(OutputFormatSwitch, OutputPathGetsTheNewExtension)
{
    // The extension after the last dot of the file name is replaced; a name without one gets
    // ".mp4" appended, and an empty path becomes just ".mp4".
    const std::pair<const char*, const char*> cases[] = {
        {"/out/clip.3gp", "/out/clip.mp4"},
        {"/out/clip.part1.3gp", "/out/clip.part1.mp4"},
        {"/out/clip", "/out/clip.mp4"},
        {"/out/my.videos/clip", "/out/my.videos/clip.mp4"},
        {"clip", "clip.mp4"},
        {"", ".mp4"},
    };
    for (const auto& [before, after] : cases) {
        SettingItems items = startItems();
        ConversionJob job = addedJob(0, before);
        // Entry 2 differs from the job's entry 0, so every case really switches and rewrites the
        // path.
        ASSERT_TRUE(switchFormat(items, &job, 2, kNoProfile));
        EXPECT_EQ(job.outputPath, after) << before;
    }
}

TEST(OutputFormatShow, CorrectsValuesThatDoNotFitTheFamily)
{
    struct Case
    {
        int entry;
        // A pointer to member lets one table set and read a different job field in each case.
        std::string ConversionJob::*field;
        SettingRow row;
        std::string stored; // the job's value before it is shown
        std::string shown;
        std::string keptInJob;
    };
    // Values outside the family's lists are shown as its default. Bitrate and codec corrections
    // also go into the job, but the 3GP size, sample and channel corrections only change the grid.
    // For example, on entry 0 "320x240" is shown as "176x144" and stays in the job. "352x288" is
    // accepted on entry 1 (3g2), while "320x240" is corrected on entry 0 (3gp).
    const Case cases[] = {
        {0, &ConversionJob::audioBitrate, RowAudioBitrate, "32", "12.2", "12.2"},
        {0, &ConversionJob::audioBitrate, RowAudioBitrate, "7.95", "7.95", "7.95"},
        {0, &ConversionJob::videoSize, RowVideoSize, "320x240", "176x144", "320x240"},
        {1, &ConversionJob::videoSize, RowVideoSize, "352x288", "352x288", "352x288"},
        {0, &ConversionJob::audioSampleRate, RowAudioSample, "44100", "8000", "44100"},
        {0, &ConversionJob::audioChannel, RowAudioChannel, "default", "mixed mono", "default"},
        {1, &ConversionJob::audioChannel, RowAudioChannel, "left mono", "left mono", "left mono"},
        {2, &ConversionJob::audioCodec, RowAudioCodec, "mp3", "aac", "aac"},
        {3, &ConversionJob::audioCodec, RowAudioCodec, "AAC", "aac", "aac"},
        {4, &ConversionJob::audioCodec, RowAudioCodec, "aac", "mp3", "aac"},
        // No corrections outside the table.
        {2, &ConversionJob::videoSize, RowVideoSize, "12:34", "12:34", "12:34"},
        {4, &ConversionJob::audioBitrate, RowAudioBitrate, "100", "100", "100"},
        {0, &ConversionJob::videoCodec, RowVideoCodec, "mpeg4", "mpeg4", "mpeg4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entry << " " << c.stored);
        SettingItems items = startItems();
        ConversionJob job = addedJob(c.entry);
        // The odd value is put in after addedJob has applied the defaults, so showJob sees it as
        // the stored value.
        job.*c.field = c.stored;
        shownRows(items, job);
        EXPECT_EQ(items[c.row].value, c.shown);
        EXPECT_EQ(job.*c.field, c.keptInJob);
    }
}

TEST(OutputFormatShow, FillsTheFamilysRowsWithTheJobsValues)
{
    SettingItems items = startItems();
    ConversionJob job = addedJob(1);
    // The job is under entry 1 but says 3gp; the grid below shows "3g2" because the entry decides.
    job.outputFormat = "3gp"; // the entry decides what "Output format" shows
    job.clipEnabled = 1;
    job.beginTimeText = "00:00:10.00";
    job.endTimeText = "00:00:20.00";
    job.split = "650 MB";
    job.videoFrameRate = "15";
    job.audioVolume = "normalize";

    EXPECT_EQ(shownRows(items, job), rowsOfFamily(Family::ThreeGp));
    EXPECT_EQ(items[RowClipVideo].value, "yes");
    EXPECT_EQ(items[RowStartTime].value, "00:00:10.00");
    EXPECT_EQ(items[RowEndTime].value, "00:00:20.00");
    EXPECT_EQ(items[RowOutputFormat].value, "3g2");
    EXPECT_EQ(items[RowOutputFormat].options, "3g2|");
    EXPECT_EQ(items[RowSplit].value, "650 MB");
    EXPECT_EQ(items[RowVideoFrameRate].value, "15");
    EXPECT_EQ(items[RowAudioVolume].value, "normalize");
    // The 3g2 lists narrow the choices: one sample rate and only the three mono channels.
    EXPECT_EQ(items[RowAudioSample].options, "8000|");
    EXPECT_EQ(items[RowAudioChannel].options, "left mono|right mono|mixed mono|");

    // An MP3 job leaves the hidden video and quantizer items as the last job had them.
    ConversionJob mp3 = addedJob(4);
    // "left stereo" is accepted under MP3's wide channel list, although 3GP would correct it.
    mp3.audioChannel = "left stereo";
    EXPECT_EQ(shownRows(items, mp3), rowsOfFamily(Family::Mp3));
    EXPECT_EQ(items[RowClipVideo].value, "no");
    EXPECT_EQ(items[RowOutputFormat].value, "mp3");
    EXPECT_EQ(items[RowAudioChannel].value, "left stereo");
    EXPECT_EQ(items[RowAudioChannel].options, kWideChannelList);
    // MP3 hides the frame-rate row, so it still holds "15" from the job shown before.
    EXPECT_EQ(items[RowVideoFrameRate].value, "15");

    // A job with no family at all leaves everything alone.
    ConversionJob lost = addedJob(0);
    // An unknown index together with an unknown format leaves the job with no family, so showJob
    // returns nothing and changes no item.
    lost.formatIndex = 9;
    lost.outputFormat = "avi";
    const SettingItems before = items;
    EXPECT_FALSE(showJob(items, lost, kNoProfile));
    EXPECT_EQ(items, before);
}

TEST(OutputFormatItems, GridEditsAndEntryFiveJobsTakeTheItems)
{
    SettingItems items = startItems();
    ConversionJob mp3 = addedJob(4);
    // The switch is made without a job, so the grid holds entry 3's values, with the upper-case
    // "AAC", and the MP3 job is untouched.
    ASSERT_TRUE(switchFormat(items, nullptr, 3, kNoProfile));
    items[RowVideoBitrate].value = "250";
    items[RowQuantizerMin].value = "3";
    items[RowAudioBitrate].value = "96";

    // An edit writes every item back, hidden video and quantizer items included.
    const struct
    {
        const char* clip;
        int enabled;
    } clips[] = {{"no", 0}, {"NO", 0}, {"yes", 1}, {"", 1}};
    for (const auto& c : clips) {
        items[RowClipVideo].value = c.clip;
        ConversionJob job = mp3;
        // writeItemsToJob copies the grid's settings but not the job's output path or time texts.
        // The grid's end time is "00:00:00.00" here, yet the job keeps its own.
        writeItemsToJob(items, job);
        EXPECT_EQ(job.clipEnabled, c.enabled) << c.clip;
        EXPECT_EQ(job.outputFormat, "mp4");
        EXPECT_EQ(job.videoCodec, "h264");
        EXPECT_EQ(job.videoBitrate, "250");
        EXPECT_EQ(job.audioCodec, "AAC");
        EXPECT_EQ(job.audioBitrate, "96");
        EXPECT_EQ(job.quantizerMin, "3");
        // "31" is the start grid's value, because only the quantizer minimum was edited.
        EXPECT_EQ(job.quantizerMax, "31");
        EXPECT_EQ(job.outputPath, mp3.outputPath);
        EXPECT_EQ(job.endTimeText, mp3.endTimeText);
    }

    // A new entry-5 job copies the same fifteen settings but not the clip flag.
    ConversionJob added;
    // This fills an empty job from the same grid; the clip row says "" at this point, yet the new
    // job's flag stays 0.
    copyItemsToNewJob(items, added);
    EXPECT_EQ(added.clipEnabled, 0);
    EXPECT_EQ(added.videoBitrate, "250");
    EXPECT_EQ(added.quantizerMin, "3");
    EXPECT_EQ(added.outputFormat, "mp4");
}

} // namespace
} // namespace trellum
