/*
 * Checks the project-file format from both ends. Byte strings built by hand with hex() and
 * shortText() pin the exact layout that decodeProject reads and encodeProject writes, while
 * saveProjectFile and loadProjectFile are run through a temporary folder. A file is a 32-bit job
 * count followed by one record per job, with the fields in a fixed order. Loading also applies a
 * source check to each job, so tests of the format alone pass an always-true check. Bad input must
 * throw FileFormatError or FileAccessError with a message that names where the damage is, and must
 * leave the caller's list as it was.
 */
#include "jobs/projectfile.h"

#include "jobs/binaryfile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

namespace trellum {
namespace {

// Bytes from hex digits; blanks are ignored.
std::string hex(std::string_view digits)
{
    // Two hex digits make one byte: the first waits in high until its partner arrives, so "2c"
    // gives 2*16+12 = 44. A lone trailing digit is dropped.
    std::string out;
    int high = -1;
    for (char c : digits) {
        if (c == ' ')
            continue;
        // The | 0x20 lower-cases the letter, so 'A' to 'F' and 'a' to 'f' both map to 10 to 15. No
        // other character is checked, so callers may pass only hex digits and blanks.
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// A short counted text, written out by hand.
std::string shortText(std::string_view s)
{
    // One length byte, then the text. The char cast only holds short lengths, which is all the
    // fixture texts need.
    return std::string(1, static_cast<char>(s.size())) + std::string(s);
}

// Builds a list of one or two jobs. A null second job is left out rather than stored.
JobList listOf(std::unique_ptr<ConversionJob> a, std::unique_ptr<ConversionJob> b = nullptr)
{
    JobList jobs;
    jobs.push_back(std::move(a));
    if (b)
        jobs.push_back(std::move(b));
    return jobs;
}

// Every field gets a distinct, non-default value, so a field that is read from the wrong place or
// skipped makes the equality checks fail.
std::unique_ptr<ConversionJob> fixtureJob()
{
    auto job = std::make_unique<ConversionJob>();
    job->videoDisabled = "no";
    job->videoBitrate = "120";
    job->videoFrameRate = "15";
    job->videoSize = "176x144";
    job->videoCodec = "h263";
    job->audioDisabled = "yes";
    job->audioVolume = "-5";
    job->audioChannel = "mixed mono";
    job->audioBitrate = "12.2";
    job->audioSampleRate = "8000";
    job->audioCodec = "amr_nb";
    job->clipEnabled = 1;
    job->clipEnd = 12.5;
    job->clipStart = 2.25;
    job->beginTimeText = "00:00:02.25";
    job->endTimeText = "00:00:12.50";
    job->outputFormat = "3gp";
    job->split = "Not split";
    job->sourcePath = "/v/a.avi";
    job->outputPath = "/o/a.3gp";
    job->duration = 30.0;
    job->reservedInt = 7;
    job->sourceWidth = 320;
    job->sourceHeight = 240;
    job->isDvdSource = 1;
    job->dvdAudioChannel = 2;
    job->dvdAudioStream = 129;
    job->dvdSubtitle = -1;
    job->dvdLastChapter = 5;
    job->dvdFirstChapter = 2;
    job->dvdTitle = 3;
    job->formatIndex = 4;
    job->quantizerMin = "2";
    job->quantizerMax = "30";
    return job;
}

// fixtureJob() laid out by hand, field by field, as the file format orders them.
const std::string kTexts = shortText("no") + shortText("120") + shortText("15") +
                           shortText("176x144") + shortText("h263") + shortText("yes") +
                           shortText("-5") + shortText("mixed mono") + shortText("12.2") +
                           shortText("8000") + shortText("amr_nb");
// The 32-bit clip flag, least significant byte first, as the hex doubles beside it are too.
const std::string kClipEnabled = hex("01000000");
// After the duration come eleven 4-byte values, which are the fixture's integer fields from
// reservedInt to formatIndex in the file's order. The two short texts at the end are the quantizer
// limits.
const std::string kFixtureRecord =
    kTexts + kClipEnabled + hex("00000000 00002940") /* clipEnd 12.5 */ +
    hex("00000000 00000240") /* clipStart 2.25 */ + shortText("00:00:02.25") +
    shortText("00:00:12.50") + shortText("3gp") + shortText("Not split") + shortText("/v/a.avi") +
    shortText("/o/a.3gp") + hex("00000000 00003e40") /* duration 30 */ +
    hex("07000000 40010000 f0000000 01000000 02000000 81000000 ffffffff 05000000 02000000 "
        "03000000 04000000") +
    shortText("2") + shortText("30");
// The first 4 bytes are the job count. The fixture's texts take 3+4+3+8+5+4+3+11+5+5+7 = 58 bytes
// and the flag takes 4, so the clip end starts at byte 66.
const std::size_t kClipEndOffset = 4 + kTexts.size() + kClipEnabled.size();

// The count is written through BinaryWriter, so the tests use the writer's own byte order for it.
std::string countOf(std::uint32_t n)
{
    BinaryWriter w;
    w.writeUint32(n);
    return w.bytes();
}

TEST(ProjectFileTest, EmptyListIsFourZeroBytes)
{
    // An empty list is only the zero count. Decoding those four bytes gives no jobs, not an error.
    EXPECT_EQ(encodeProject({}), std::string(4, '\0'));
    EXPECT_TRUE(decodeProject(std::string(4, '\0')).empty());
}

TEST(ProjectFileTest, HandBuiltRecordMatchesTheLayout)
{
    // One record after a count of 1 must decode to exactly the fixture and re-encode to the same
    // bytes, which fixes the layout in both directions.
    const std::string file = countOf(1) + kFixtureRecord;
    const JobList jobs = decodeProject(file);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(*jobs[0], *fixtureJob());
    // The clip times are checked apart from operator== so that a wrong value is reported by
    // number.
    EXPECT_EQ(jobs[0]->clipEnd, 12.5);
    EXPECT_EQ(jobs[0]->clipStart, 2.25);

    EXPECT_EQ(encodeProject(listOf(fixtureJob())), file);
}

TEST(ProjectFileTest, RoundTripKeepsEveryFieldOfEveryJob)
{
    auto first = fixtureJob();
    // The lengths sit on either side of the points where a text's length prefix grows beyond one
    // byte and beyond its 16-bit form. 70000 needs the longest form.
    first->videoDisabled = std::string(254, 'a');
    first->videoBitrate = std::string(255, 'b');
    first->sourcePath = std::string(65533, 'c');
    first->outputPath = std::string(65534, 'd');
    first->split = std::string(70000, 'e');
    first->quantizerMax = std::string(255, 'f');
    // Negative zero compares equal to zero, so its sign is checked after loading to show the
    // double's bits are kept.
    first->clipEnd = -0.0;
    first->duration = kLongestSource;

    auto second = std::make_unique<ConversionJob>();
    // One counter runs through both loops, so every text and every integer of the second job
    // differs from all the others. The integers are also all negative.
    int i = 0;
    for (std::string* text :
         {&second->videoDisabled, &second->videoBitrate, &second->videoFrameRate,
          &second->videoSize, &second->videoCodec, &second->audioDisabled, &second->audioVolume,
          &second->audioChannel, &second->audioBitrate, &second->audioSampleRate,
          &second->audioCodec, &second->quantizerMin, &second->quantizerMax, &second->beginTimeText,
          &second->endTimeText, &second->outputFormat, &second->split, &second->sourcePath,
          &second->outputPath})
        *text = "text" + std::to_string(++i);
    for (std::int32_t* number :
         {&second->clipEnabled, &second->reservedInt, &second->sourceWidth, &second->sourceHeight,
          &second->isDvdSource, &second->dvdAudioChannel, &second->dvdAudioStream,
          &second->dvdSubtitle, &second->dvdLastChapter, &second->dvdFirstChapter,
          &second->dvdTitle, &second->formatIndex})
        *number = -(++i);
    second->clipEnd = 101.5;
    second->clipStart = 33.25;
    second->duration = 4000.125;

    const JobList original = listOf(std::move(first), std::move(second));
    test::TempDir dir;
    const std::string path = dir.file("list.vpt");
    saveProjectFile(path, original);
    // The check accepts every path, so no job is dropped for a missing source.
    const JobList loaded = loadProjectFile(path, [](const std::string&) { return true; });

    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(*loaded[0] == *original[0]);
    EXPECT_TRUE(*loaded[1] == *original[1]);
    EXPECT_TRUE(std::signbit(loaded[0]->clipEnd));
}

// Times a project can hold but no source has are refused at once, with the job named.
TEST(ProjectFileTest, ImpossibleTimesRefuseTheFile)
{
    // Only job 2 is altered in each case, so the message must name job 2. decodeProject refuses
    // these on its own, with no source check involved.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double ConversionJob::*field;
        double value;
        const char* says;
    } cases[] = {
        {&ConversionJob::duration, nan, "its duration is not a number of seconds"},
        {&ConversionJob::clipStart, std::numeric_limits<double>::infinity(),
         "its clip start is not a number of seconds"},
        {&ConversionJob::clipStart, -1.0, "its clip start is negative"},
        {&ConversionJob::clipStart, 9223372036854.0, "its clip start (9223372036854 s) is longer"},
        {&ConversionJob::clipEnd, 31.0, "its clip end (31 s) is past the end of its source (30 s)"},
    };
    for (const auto& c : cases) {
        JobList jobs;
        jobs.push_back(fixtureJob());
        jobs.push_back(fixtureJob());
        (*jobs[1]).*c.field = c.value;
        try {
            decodeProject(encodeProject(jobs));
            ADD_FAILURE() << c.says;
        } catch (const FileFormatError& e) {
            // rfind at position 0 is a starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind("has a job 2 that cannot be converted: ", 0), 0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(ProjectFileTest, FileJobsWhoseSourceIsGoneAreDroppedAndNamedDvdJobsStay)
{
    JobList jobs;
    for (const char* source : {"/a.avi", "/b.avi", "DVD_DRIVE_D", "/c.avi", "/d.avi"}) {
        jobs.push_back(fixtureJob());
        jobs.back()->sourcePath = source;
        // Only the entry flagged as a DVD source is kept without its path being checked.
        jobs.back()->isDvdSource = std::string(source) == "DVD_DRIVE_D" ? 1 : 0;
    }
    const std::set<std::string> present = {"/a.avi", "/c.avi"};
    const auto leftOut =
        dropMissingSources(jobs, [&](const std::string& p) { return present.count(p) > 0; });
    // Entries keep their 1-based positions in the original list, so the missing /b.avi and /d.avi
    // are reported as 2 and 5, and the kept jobs stay in their order.
    EXPECT_EQ(leftOut, (std::vector<LeftOutEntry>{{2, "/b.avi"}, {5, "/d.avi"}}));
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]->sourcePath, "/a.avi");
    EXPECT_EQ(jobs[1]->sourcePath, "DVD_DRIVE_D");
    EXPECT_EQ(jobs[2]->sourcePath, "/c.avi");
    EXPECT_EQ(leftOutMessage(leftOut),
              "These entries of the project were left out: their source files are missing.\n"
              "  entry 2: /b.avi\n"
              "  entry 5: /d.avi");
    // An empty list gives an empty message, so a caller can show it only when it has text.
    EXPECT_EQ(leftOutMessage({}), "");
}

TEST(ProjectFileTest, LoadKeepsJobsWhoseSourceIsAnExistingFileAndDvdJobs)
{
    test::TempDir dir;
    test::writeFile(dir.file("here.avi"), "x");
    // A directory named like a video must count as missing, because sourceFileExists takes only
    // files.
    std::filesystem::create_directory(dir.file("folder.avi"));

    JobList jobs;
    for (const std::string& source : {dir.file("here.avi"), dir.file("gone.avi"),
                                      dir.file("folder.avi"), std::string("DVD_DRIVE_D")}) {
        jobs.push_back(fixtureJob());
        jobs.back()->sourcePath = source;
        // All four start as file jobs. Only the last is then marked as a DVD source, so
        // DVD_DRIVE_D is kept even though no such path exists.
        jobs.back()->isDvdSource = 0;
    }
    jobs.back()->isDvdSource = 1;
    saveProjectFile(dir.file("list.vpt"), jobs);

    std::vector<LeftOutEntry> leftOut;
    // The optional third argument collects what was dropped. The loaded list holds only here.avi
    // and the DVD job, in that order.
    const JobList loaded = loadProjectFile(dir.file("list.vpt"), sourceFileExists, &leftOut);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->sourcePath, dir.file("here.avi"));
    EXPECT_TRUE(*loaded[1] == *jobs[3]) << "every DVD field survives the reopen";
    EXPECT_EQ(leftOut,
              (std::vector<LeftOutEntry>{{2, dir.file("gone.avi")}, {3, dir.file("folder.avi")}}));
}

TEST(ProjectFileTest, SavingReplacesAnEarlierProject)
{
    test::TempDir dir;
    const std::string path = dir.file("list.vpt");
    saveProjectFile(path, listOf(fixtureJob(), fixtureJob()));
    // Saving an empty list must shrink the file to the bare zero count and leave none of the
    // earlier records behind it.
    saveProjectFile(path, {});
    EXPECT_EQ(test::readFile(path), std::string(4, '\0'));
    EXPECT_TRUE(loadProjectFile(path).empty());
}

TEST(ProjectFileTest, BadFilesAreRefusedWholeWithAClearMessage)
{
    auto longFirst = fixtureJob();
    // A 300-byte text needs the longer prefix, so this record's byte offsets differ from
    // kFixtureRecord.
    longFirst->videoDisabled = std::string(300, 'n'); // prefix ff 2c 01 at byte 4
    const std::string longRecord = encodeProject(listOf(std::move(longFirst)));
    // These are whole valid files that the cut and padded cases start from.
    const std::string one = countOf(1) + kFixtureRecord;
    const std::string two = countOf(2) + kFixtureRecord + kFixtureRecord;

    struct Case
    {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Worked offsets: the 3-byte prefix of the long text starts at byte 4, so 6 bytes cut it
    // short, and 100 bytes leave 100 - 7 = 93 of its 300. The last 3 bytes of two are the whole
    // quantizer maximum field, one length byte plus "30". A count of 0xFFFFFFFF must be reported
    // against the records actually present. The huge-length case uses 0xff, then 0xffff, then a
    // 4-byte length.
    const Case cases[] = {
        {"empty file", "", "is empty"},
        {"cut in the count", hex("0100"),
         "ends inside the job count at byte 0 (4 more bytes needed, 2 left)"},
        {"cut in a text prefix", longRecord.substr(0, 6),
         "ends inside the video-disabled setting of job 1 at byte 4"},
        {"cut in a text body", longRecord.substr(0, 100),
         "ends inside the video-disabled setting of job 1: its length at byte 4 says 300 bytes, "
         "but only 93 follow"},
        {"cut in a double", one.substr(0, kClipEndOffset + 3),
         "ends inside the clip end of job 1 at byte " + std::to_string(kClipEndOffset)},
        {"cut in the second job", two.substr(0, two.size() - 3),
         "ends inside the quantizer maximum of job 2"},
        {"count past the end", countOf(3) + kFixtureRecord + kFixtureRecord,
         "says it holds 3 jobs but ends after 2"},
        {"count of 0xFFFFFFFF", countOf(0xFFFFFFFF) + kFixtureRecord + kFixtureRecord,
         "says it holds 4294967295 jobs but ends after 2"},
        {"count of 0xFFFFFFFF alone", countOf(0xFFFFFFFF),
         "says it holds 4294967295 jobs but ends after 0"},
        {"huge 32-bit text length", countOf(1) + hex("ff ffff ffffffff") + "abc",
         "its length at byte 4 says 4294967295 bytes, but only 3 follow"},
        {"trailing bytes", one + "xyz",
         "has 3 unexpected bytes after its last job, from byte " + std::to_string(one.size())},
    };

    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.vpt");
        test::writeFile(path, c.bytes);
        // The list is filled before the load, so the test can see that a refused file leaves it
        // alone.
        JobList list = listOf(fixtureJob());
        try {
            // The assignment runs only if loadProjectFile returns, so a throw keeps the earlier
            // list.
            list = loadProjectFile(path, [](const std::string&) { return true; });
            ADD_FAILURE() << "no error";
        } catch (const FileFormatError& error) {
            // Every message starts with "Project file", the path and a space, so the file is named
            // before the reason.
            EXPECT_EQ(std::string(error.what()).rfind("Project file " + path + " ", 0), 0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        ASSERT_EQ(list.size(), 1u); // the caller's list is untouched
        EXPECT_EQ(*list[0], *fixtureJob());
    }

    std::filesystem::create_directory(dir.file("folder.vpt"));
    // A folder and a missing path are access failures, which use a separate error type from
    // damaged content.
    EXPECT_THROW(loadProjectFile(dir.file("folder.vpt")), FileAccessError);
    EXPECT_THROW(loadProjectFile(dir.file("missing.vpt")), FileAccessError);
}

} // namespace
} // namespace trellum
