/*
 * These tests fix the profile file's byte layout and its round trip through a file. They check
 * that a damaged file is refused with an error naming the path and the problem, and before the
 * grid changes. They also check which settings applyProfileToJob takes and how adjustLoadedProfile
 * retunes loaded items for their output format. Each record holds a four-byte field, the options
 * text, the value text, another four-byte field and the label. Short texts carry a one-byte
 * length.
 */
#include "formats/profilefile.h"

#include "formats/settingsdefaults.h"
#include "jobs/binaryfile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace trellum {
namespace {

std::string shortText(std::string_view s)
{
    // The one-byte length form the encoder uses for short texts. The cast only holds for texts
    // shorter than 255 bytes; longer ones use other forms, tested below.
    return std::string(1, static_cast<char>(s.size())) + std::string(s);
}

// Eighteen items whose every field differs from the defaults and from each other.
SettingItems distinctItems()
{
    SettingItems items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string n = std::to_string(i);
        // Each field is built from the index: label, value and options carry the number, the kind
        // is i % 5 and the fixed-list flag is 100 + i. A field swapped or dropped by the codec
        // therefore shows up as a mismatch.
        items[i] = SettingItem{"label" + n, "value" + n, static_cast<std::int32_t>(i % 5),
                               "opt" + n + "|x|", static_cast<std::int32_t>(100 + i)};
    }
    return items;
}

TEST(ProfileFileTest, InitialProfileStartsWithTheClipVideoRecord)
{
    const std::string bytes = encodeProfile(defaultSettingItems());
    // The first record holds a four-byte field, the options "no|yes|", the value "no", a zero
    // four-byte field and the label "Clip video". Comparing only this prefix keeps the test
    // independent of the later records.
    const std::string first = std::string("\x01\x00\x00\x00", 4) + shortText("no|yes|") +
                              shortText("no") + std::string(4, '\0') + shortText("Clip video");
    ASSERT_GT(bytes.size(), first.size());
    EXPECT_EQ(bytes.substr(0, first.size()), first);
    // The second record begins with its flag: "Start time" is an edit box with no options.
    EXPECT_EQ(bytes.substr(first.size(), 4 + 1 + 12 + 4),
              std::string("\x01\x00\x00\x00", 4) + shortText("") + shortText("00:00:00.00") +
                  std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(decodeProfile(bytes), defaultSettingItems());
}

TEST(ProfileFileTest, LongOptionListsUseTheLongerLengthForms)
{
    struct Case
    {
        std::size_t length;
        std::string prefix;
    };
    // These lengths sit where the encoder changes its length form. Each expected prefix starts at
    // offset 4, right after the first record's leading four-byte field.
    const Case cases[] = {
        {255, std::string("\xFF\xFF\x00", 3)},
        {65533, std::string("\xFF\xFD\xFF", 3)},
        {65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SettingItems items = defaultSettingItems();
        items[RowClipVideo].options = std::string(c.length, '|');
        const std::string bytes = encodeProfile(items);
        EXPECT_EQ(bytes.substr(4, c.prefix.size()), c.prefix);
        // The encoder must not only pick the right form; decoding must also give back the same
        // long option text.
        EXPECT_EQ(decodeProfile(bytes), items);
    }
}

TEST(ProfileFileTest, SaveAndLoadKeepEveryFieldOfEveryRow)
{
    test::TempDir dir;
    const std::string path = dir.file("mine.profile");
    saveProfileFile(path, defaultSettingItems());
    // The second save overwrites the first, so the load must return only the distinct items.
    saveProfileFile(path, distinctItems());
    EXPECT_EQ(loadProfileFile(path), distinctItems());
}

TEST(ProfileFileTest, DamagedFilesAreRefusedBeforeAnythingIsApplied)
{
    const std::string good = encodeProfile(distinctItems());
    // Where the 18th record begins: the length of the first seventeen.
    SettingItems seventeen = distinctItems();
    // Subtracting the last record's size gives the offset where record 18 begins. It uses the same
    // layout: four bytes, options, value, four bytes, label.
    const std::size_t lastRecord = good.size() - (4 + shortText(seventeen[17].options).size() +
                                                  shortText(seventeen[17].value).size() + 4 +
                                                  shortText(seventeen[17].label).size());

    struct Case
    {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Each damaged file must give an error that names its problem: an empty file, a missing
    // record, a cut-off field, a length larger than what follows, or extra bytes.
    const Case cases[] = {
        {"empty file", "", "is empty"},
        {"ends after record 17", good.substr(0, lastRecord), "ends after 17 of its 18 settings"},
        {"ends inside record 18", good.substr(0, good.size() - 1),
         "ends inside the label of setting 18"},
        {"ends inside record 3", good.substr(0, 70), "of setting 3"},
        {"text longer than the file", std::string(4, '\0') + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
         "says 4294967295 bytes, but only 0 follow"},
        {"trailing bytes", good + "!", "has 1 unexpected bytes after its last setting"},
    };

    test::TempDir dir;
    const std::string path = dir.file("bad.profile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, c.bytes);
        SettingItems grid = defaultSettingItems();
        try {
            // The grid is assigned only if loading succeeds, so after an error it must still equal
            // the defaults.
            grid = loadProfileFile(path);
            ADD_FAILURE() << "no error";
        } catch (const FileFormatError& error) {
            // rfind with position 0 tests that the message starts with "Profile file", the path
            // and a space.
            EXPECT_EQ(std::string(error.what()).rfind("Profile file " + path + " ", 0), 0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(grid, defaultSettingItems());
    }
    // A missing file and a folder give an access error, not a format error.
    EXPECT_THROW(loadProfileFile(dir.file("missing.profile")), FileAccessError);
    EXPECT_THROW(loadProfileFile(dir.path()), FileAccessError);
}

TEST(ProfileFileTest, ApplyingToAJobTakesFormatVideoAudioAndQuantizers)
{
    SettingItems profile = distinctItems();
    // Setting the output format to "mp3" gives the profile a known extension for the output path.
    profile[RowOutputFormat].value = "mp3";

    ConversionJob job;
    job.outputPath = "/home/u/my.videos/clip.3gp";
    job.outputFormat = "3gp";
    job.split = "00:10:00";
    job.clipEnabled = 1;
    job.clipStart = 1.0;
    job.clipEnd = 2.0;
    job.beginTimeText = "00:00:01.00";
    job.endTimeText = "00:00:02.00";
    job.formatIndex = 0;
    ConversionJob expected = job;

    // The profile supplies the output format (row 3) and rows 5 to 17. Its split, clip and time
    // rows are ignored, so those job fields keep their values.
    applyProfileToJob(job, profile);

    expected.outputFormat = "mp3";
    expected.outputPath = "/home/u/my.videos/clip.mp3";
    expected.videoCodec = "value5";
    expected.videoSize = "value6";
    expected.videoFrameRate = "value7";
    expected.videoBitrate = "value8";
    expected.videoDisabled = "value9";
    expected.audioCodec = "value10";
    expected.audioSampleRate = "value11";
    expected.audioBitrate = "value12";
    expected.audioChannel = "value13";
    expected.audioVolume = "value14";
    expected.audioDisabled = "value15";
    expected.quantizerMin = "value16";
    expected.quantizerMax = "value17";
    EXPECT_EQ(job, expected);

    // Only the file name's extension is replaced; a name without one gets one.
    job.outputPath = "/home/u/my.videos/clip";
    applyProfileToJob(job, profile);
    EXPECT_EQ(job.outputPath, "/home/u/my.videos/clip.mp3");
}

TEST(ProfileFileTest, LoadedItemsAreAdjustedForTheirFormat)
{
    struct Case
    {
        const char* format;
        std::int32_t sizeFixed;
        std::int32_t audioBitrateFixed;
        std::string videoBitrateOptions;
    };
    // "mp4" clears both fixed-list flags and replaces the video bitrate options with its own list.
    // "3gp" and "3g2" set both flags to 1 and keep the options. "mp3" and upper-case "MP4" leave
    // everything as loaded: 106 and 112 are distinctItems' values for rows 6 and 12.
    const Case cases[] = {
        {"mp4", 0, 0, "50|100|120|150|200|250|300|"},
        {"3gp", 1, 1, "opt8|x|"},
        {"3g2", 1, 1, "opt8|x|"},
        {"mp3", 106, 112, "opt8|x|"},
        {"MP4", 106, 112, "opt8|x|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SettingItems items = distinctItems();
        items[RowOutputFormat].value = c.format;
        SettingItems expected = items;
        expected[RowVideoSize].fixedList = c.sizeFixed;
        expected[RowAudioBitrate].fixedList = c.audioBitrateFixed;
        expected[RowVideoBitrate].options = c.videoBitrateOptions;
        adjustLoadedProfile(items);
        EXPECT_EQ(items, expected);
    }
}

} // namespace
} // namespace trellum
