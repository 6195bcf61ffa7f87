// The engine program end to end in identify mode, on clips made by the tests, checked
// against ffprobe.

#include "engineruns.h"
#include "media/mediainfo.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace trellum::test;
namespace fs = std::filesystem;

namespace {

// Builds the argument list for identify mode with no video output and no sound. The folder gets a
// trailing slash appended, so "/tmp/x" becomes "/tmp/x/", which is where the tests then look for
// videoinfo.dat.
std::vector<std::string> probeLine(const std::string& source, const std::string& folder)
{
    return {source, "-vo", "null", "-nosound", "-identify", "-currentfolder", folder + "/"};
}

// Returns bare file names one level deep, not full paths, in whatever order directory_iterator
// yields them. It throws filesystem_error if the folder does not exist.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(EngineIdentify, ContainersMatchFfprobe)
{
    // Each entry appears to give, in order: file name, seconds, width, height, frame rate, sample
    // rate, channel count and extra ffmpeg arguments. The MJPEG clip has sample rate and channels
    // of 0, so it is made without audio.
    const ClipSpec clips[] = {
        {"id-h264.mp4", 2.0, 320, 240, 25, 44100, 2, "-c:v libx264 -c:a aac"},
        {"id-mpeg4.avi", 2.0, 320, 240, 25, 44100, 2, "-c:v mpeg4 -c:a libmp3lame"},
        {"id-h264.mkv", 2.0, 352, 288, 25, 48000, 2, "-c:v libx264 -c:a aac"},
        {"id-mjpeg.mov", 1.0, 160, 120, 25, 0, 0, "-c:v mjpeg"},
        {"id-h263.3gp", 2.0, 176, 144, 15, 8000, 1, "-c:v h263 -c:a aac"},
        {"id-mpeg2.ts", 2.0, 320, 240, 25, 48000, 2, "-c:v mpeg2video -c:a mp2"},
        // A long one: five minutes, small and quick to make.
        {"id-long.mp4", 300.0, 64, 48, 5, 8000, 1, "-c:v libx264 -preset ultrafast -c:a aac"},
    };
    // One folder serves every clip, so each round must leave it holding only stderr.txt before the
    // next engine run.
    TempDir dir;
    for (const ClipSpec& clipSpec : clips) {
        SCOPED_TRACE(clipSpec.name);
        const std::string clip = makeClip(clipSpec);
        // ffprobe's view of the same file is the reference. An empty result means the probe
        // failed, and comparing against it would be meaningless.
        const auto expected = probeWithFfprobe(clip);
        ASSERT_FALSE(expected.empty());

        const EngineRun run = runEngine(probeLine(clip, dir.path()), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The record is read back as something testable for truth, and ASSERT_TRUE stops the round
        // before a null result is dereferenced.
        const auto info = readMediaInfo(dir.file("videoinfo.dat"));
        ASSERT_TRUE(info);
        // The tolerance is two frame periods: 0.08 s at 25 fps, 0.133 s for the 15 fps 3GP clip,
        // and 0.4 s for the 5 fps long clip.
        EXPECT_NEAR(info->duration, std::stod(expected.at("format.duration")),
                    2.0 / clipSpec.frameRate);
        EXPECT_EQ(info->width, clipSpec.width);
        EXPECT_EQ(info->height, clipSpec.height);
        // Only the first entry of each id array is checked, and it must be negative even for clips
        // that do carry audio.
        EXPECT_LT(info->audio_ids[0], 0);
        EXPECT_LT(info->subtitle_ids[0], 0);
        EXPECT_NE(run.out.find("ID_VIDEO_WIDTH=" + std::to_string(clipSpec.width) + "\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("ID_LENGTH="), std::string::npos);
        // A sample rate of 0 marks a clip made without audio, so there is no ID_AUDIO_RATE line to
        // look for.
        if (clipSpec.sampleRate > 0) {
            EXPECT_NE(run.out.find("ID_AUDIO_RATE=" + std::to_string(clipSpec.sampleRate) + "\n"),
                      std::string::npos)
                << run.out;
        }
        // Nothing but the record is left behind.
        EXPECT_EQ(folderEntries(dir.path()),
                  (std::vector<std::string>{"stderr.txt", "videoinfo.dat"}));
        // Removing the record here keeps the next round's folder listing down to stderr.txt plus
        // its own fresh record.
        fs::remove(dir.file("videoinfo.dat"));
    }
}

// Streams whose length no header gives, and audio-only files, including one whose cover
// picture is a video stream.
TEST(EngineIdentify, LengthAndSizeWithoutHelpFromTheHeader)
{
    // Each case pairs a clip with the length and displayed size the engine must report. Audio-only
    // files expect 0 by 0, and so does the MP3 whose MJPEG stream is marked attached_pic.
    const struct
    {
        ClipSpec clipSpec;
        double seconds;
        int width, height;
    } cases[] = {
        // Raw H.264 has neither a container duration nor timestamps: ffprobe says N/A.
        {{"id-raw.h264", 3.0, 320, 240, 25, 0, 0, "-c:v libx264"}, 3.0, 320, 240},
        {{"id-raw.m2v", 2.0, 320, 240, 25, 0, 0, "-c:v mpeg2video"}, 2.0, 320, 240},
        {{"id-audio.mp3", 3.0, 0, 0, 25, 44100, 2, "-c:a libmp3lame"}, 3.0, 0, 0},
        // Variable rate without the Xing header: FFmpeg's estimate from the bit rate is
        // seconds short.
        {{"id-vbr-noxing.mp3", 60.0, 0, 0, 25, 44100, 2, "-c:a libmp3lame -q:a 5 -write_xing 0"},
         60.0,
         0,
         0},
        {{"id-audio.m4a", 3.0, 0, 0, 25, 44100, 2, "-c:a aac"}, 3.0, 0, 0},
        {{"id-cover.mp3", 3.0, 0, 0, 25, 44100, 1,
          "-f lavfi -i color=red:size=64x64:duration=1 -map 0:a -map 1:v -frames:v 1 "
          "-c:v mjpeg -disposition:v attached_pic"},
         3.0,
         0,
         0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipSpec.name);
        const std::string clip = makeClip(c.clipSpec);
        const EngineRun run = runEngine(probeLine(clip, dir.path()), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto info = readMediaInfo(dir.file("videoinfo.dat"));
        ASSERT_TRUE(info);
        // MP3 and AAC add an encoder delay of a frame or two to the stream.
        EXPECT_NEAR(info->duration, c.seconds, 0.1);
        EXPECT_EQ(info->width, c.width);
        EXPECT_EQ(info->height, c.height);
        fs::remove(dir.file("videoinfo.dat"));
    }
}

// A phone's portrait clip is stored lying on its side: the size reported is the one shown,
// which conversions turn the picture to.
TEST(EngineIdentify, TurnedClipsReportTheSizeShown)
{
    TempDir dir;
    // Each clip is made with a turn of this many degrees and is expected to show at 320 by 180
    // upright.
    for (const int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const EngineRun run = runEngine(probeLine(makeTurnedClip(degrees), dir.path()), dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto info = readMediaInfo(dir.file("videoinfo.dat"));
        ASSERT_TRUE(info);
        // Only a quarter turn swaps the sides: 90 % 180 = 90 and 270 % 180 = 90 give 180 by 320,
        // while 0 and 180 keep 320 by 180.
        const bool quarter = degrees % 180 != 0;
        EXPECT_EQ(info->width, quarter ? 180 : 320);
        EXPECT_EQ(info->height, quarter ? 320 : 180);
        // The printed ID_VIDEO_WIDTH must agree with the record, so both outputs carry the turned
        // size.
        EXPECT_NE(run.out.find("ID_VIDEO_WIDTH=" + std::to_string(info->width) + "\n"),
                  std::string::npos)
            << run.out;
    }
}

// Spaces in both the source path and the folder arrive as parts of single argument words.
// ID_FILENAME must echo the source path exactly, and 0.08 s is two frames at 25 fps.
TEST(EngineIdentify, BlanksInSourceAndFolder)
{
    TempDir dir;
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    fs::create_directories(dir.file("my videos"));
    fs::create_directories(dir.file("app home"));
    const std::string source = dir.file("my videos/holiday clip 1.mp4");
    fs::copy_file(clip, source);

    const EngineRun run = runEngine(probeLine(source, dir.file("app home")), dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto info = readMediaInfo(dir.file("app home/videoinfo.dat"));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 1.0, 0.08);
    EXPECT_EQ(info->width, 160);
    EXPECT_NE(run.out.find("ID_FILENAME=" + source + "\n"), std::string::npos) << run.out;
}

TEST(EngineIdentify, WithoutCurrentFolderWritesIntoTheWorkingFolder)
{
    TempDir dir;
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    // No -currentfolder is given. The third argument to runEngine appears to set the working
    // folder, and that folder is where the record must appear.
    const EngineRun run =
        runEngine({clip, "-vo", "null", "-nosound", "-identify"}, dir, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto info = readMediaInfo(dir.file("videoinfo.dat"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->height, 120);
}

// Each failure: exit status 1, one line on stderr naming the source, no videoinfo.dat and
// no temporary file left in the folder.
TEST(EngineIdentify, UnreadableSourcesFailCleanly)
{
    TempDir dir;
    fs::create_directories(dir.file("out"));
    // Fifty thousand identical bytes followed by text, so no container signature matches at the
    // start.
    writeFile(dir.file("garbage.mp4"), std::string(50000, '\x5a') + "not a video at all");
    writeFile(dir.file("empty.avi"), "");
    // A directory with a video extension, so the name looks right but the path cannot be opened as
    // a file.
    fs::create_directories(dir.file("a folder.avi"));
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    // The first half of a real file: the header promises data that is not there.
    const std::string whole = readFile(clip);
    // Only the first 200 bytes are kept.
    writeFile(dir.file("cut.mp4"), whole.substr(0, 200));

    writeFile(dir.file("subtitles.srt"), "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n");

    // The cases are a junk file, an empty file, a missing path, a directory, a cut-off clip and a
    // subtitle file. The out folder is shared, so a file left by one case would also fail every
    // later case.
    for (const char* name :
         {"garbage.mp4", "empty.avi", "missing.mp4", "a folder.avi", "cut.mp4", "subtitles.srt"}) {
        SCOPED_TRACE(name);
        const std::string source = dir.file(name);
        const EngineRun run = runEngine(probeLine(source, dir.file("out")), dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        // The message must contain the full source path, not just the file name.
        EXPECT_NE(run.err.find(source), std::string::npos) << run.err;
        EXPECT_TRUE(folderEntries(dir.file("out")).empty());
    }
}

TEST(EngineIdentify, UnwritableFolderFailsWithoutPartialFiles)
{
    TempDir dir;
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    // The engine must not create the missing folder, and its single error line names videoinfo.dat
    // rather than the source.
    const EngineRun run = runEngine(probeLine(clip, dir.file("no such folder")), dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("videoinfo.dat"), std::string::npos) << run.err;
}

// Command lines the engine refuses: one line on stderr, exit status 1, nothing written.
TEST(EngineIdentify, RefusedCommandLines)
{
    TempDir dir;
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    const std::string folder = dir.file("home");
    fs::create_directories(folder);
    const std::string output = dir.file("out.3gp");
    // Each case pairs a refused command line with a word its error must contain. That is "play"
    // for -wid without -identify, the stray word XXX, -currentfolder given no value, and "source"
    // for an empty command line.
    const struct
    {
        std::vector<std::string> words;
        const char* mentions;
    } cases[] = {
        {{clip, "-wid", "1234", "-currentfolder", folder + "/"}, "play"},
        {{clip, "XXX", "-o", output, "-currentfolder", folder + "/"}, "XXX"},
        {{clip, "-identify", "-currentfolder"}, "-currentfolder"},
        {{}, "source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mentions);
        const EngineRun run = runEngine(c.words, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        // out.3gp is named only in the XXX case, yet the check holds for every case.
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(folderEntries(folder).empty());
    }
}

TEST(EngineIdentify, UnknownOptionIsOnlyAWarning)
{
    TempDir dir;
    const std::string clip =
        makeClip({"id-small.mp4", 1.0, 160, 120, 25, 44100, 1, "-c:v libx264 -c:a aac"});
    std::vector<std::string> words = probeLine(clip, dir.path());
    // Inserting -nocache straight after the source keeps the source as the first word. The engine
    // must warn in exactly one stderr line naming the option, exit 0 and still write the record.
    words.insert(words.begin() + 1, "-nocache");
    const EngineRun run = runEngine(words, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("-nocache"), std::string::npos) << run.err;
    EXPECT_TRUE(readMediaInfo(dir.file("videoinfo.dat")));
}
