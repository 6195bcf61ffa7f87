// The preview player's engine command line, piece by piece.

#include "preview/playercommandline.h"

#include "formats/outputformats.h"
#include "platform/process.h"

#include <gtest/gtest.h>

namespace trellum {
namespace {

// A plain file job that every test starts from and then changes only the fields it checks. The
// source path holds a blank, so the command line must quote it. The "default" audio channel adds
// no audio filter.
ConversionJob fileJob()
{
    ConversionJob job;
    // Format entry 0 supplies the job's format defaults; the later fields override only the source
    // and audio settings.
    applyFormatDefaults(job, 0);
    job.sourcePath = "/videos/holiday clip.avi";
    job.sourceWidth = 640;
    job.sourceHeight = 480;
    job.audioChannel = "default";
    return job;
}

// The end is passed as a time, but the expected line shows -endpos as the length from start to
// end: with the defaults, 5.5 - 2.0 gives "-endpos 3.500000". The home folder ends in a separator.
std::string line(const ConversionJob& job, double start = 2.0, double end = 5.5)
{
    PlayRequest request;
    request.start = start;
    request.end = end;
    // This id must appear unchanged after -wid in the built line.
    request.window.id = 41943046;
    return buildPlayerCommandLine(job, request, "/opt/trellum/trellum-engine",
                                  "/home/u/.config/trellum/");
}

TEST(PlayerCommandLine, AFileJobGivesEveryPieceInOrder)
{
    // Double blanks mark places where an optional piece is empty for this job. The audio-filter
    // test shows this for the gap before -vf, and the DVD test shows it for the gap after the
    // source.
    EXPECT_EQ(line(fileJob()),
              "/opt/trellum/trellum-engine \"/videos/holiday clip.avi\"  -ss 2.000000 -endpos "
              "3.500000  -vf scale=-2:138,harddup,expand=186:138:-1:-1:1  -framedrop -slave -wid "
              "41943046 -colorkey 0x000102 -keepaspect -priority abovenormal -ao dsound -vo "
              "directx:noaccel  -currentfolder \"/home/u/.config/trellum/\" ");
    // No entry clicked yet: both ends are 0.
    EXPECT_NE(line(fileJob(), 0, 0).find(" -ss 0.000000 -endpos 0.000000 "), std::string::npos);

    // The command line comes apart into the words the engine expects.
    const auto words = platform::splitCommandLine(line(fileJob()));
    // At least three words are required before words[1] and words.back() are read. The path with a
    // blank must stay one word, and the blank after the final quoted folder must not leave an
    // empty last word.
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[1], "/videos/holiday clip.avi");
    EXPECT_EQ(words.back(), "/home/u/.config/trellum/");
}

// Each case pairs a channel and a volume with the exact -af piece the line must hold. If both are
// "default", no -af piece is added at all.
TEST(PlayerCommandLine, AudioFiltersFollowChannelAndVolume)
{
    const struct
    {
        const char* channel;
        const char* volume;
        const char* piece; // between -endpos's value and -vf
    } cases[] = {
        {"default", "default", "  -vf"},
        {"mixed mono", "normalize", "  -af pan=1:0.5:0.5,volnorm -vf"},
        {"default", "5", "  -af volume=5db:sc -vf"},
        {"left stereo", "default", "  -af channels=2:2:0:0:0:1 -vf"},
        {"right mono", "-10", "  -af channels=1:1:1:0,volume=-10db:sc -vf"},
    };
    for (const auto& c : cases) {
        ConversionJob job = fileJob();
        job.audioChannel = c.channel;
        job.audioVolume = c.volume;
        const std::string text = line(job);
        // "3.500000" is 8 characters long, so from lands on the blank just after the -endpos
        // value. The slice then runs to the end of "-vf" (find + 3). For default/default it is "
        // -vf", two blanks and the flag.
        const auto from = text.find("3.500000 ") + 8;
        EXPECT_EQ(text.substr(from, text.find("-vf") + 3 - from), c.piece)
            << c.channel << " / " << c.volume;
    }
}

// The source is fitted into the 186x138 panel. 640x480 (1.33) is narrower than 186/138 (about
// 1.348), so the height is fixed at 138 and expand pads the width. 720x400 (1.8) is wider, so the
// width is fixed at 186. An equal aspect takes the width form, and an unknown 0x0 size takes the
// height form.
TEST(PlayerCommandLine, ThePictureIsFittedToThePanel)
{
    const struct
    {
        int width, height;
        const char* filter;
    } cases[] = {
        {640, 480, " -vf scale=-2:138,harddup,expand=186:138:-1:-1:1 "}, // 1.33 < 186/138
        {720, 400, " -vf scale=186:-2,harddup,expand=186:138:-1:-1:1 "},
        {186, 138, " -vf scale=186:-2,harddup,expand=186:138:-1:-1:1 "}, // the same aspect
        {0, 0, " -vf scale=-2:138,harddup,expand=186:138:-1:-1:1 "},     // size unknown
    };
    for (const auto& c : cases) {
        ConversionJob job = fileJob();
        job.sourceWidth = c.width;
        job.sourceHeight = c.height;
        // The filter is searched with a blank on each side, so it must stand as a whole piece of
        // the line.
        EXPECT_NE(line(job).find(c.filter), std::string::npos) << c.width << "x" << c.height;
    }
}

// A DVD job names its drive through the source path: "DVD_DRIVE_E" must give "-dvd-device  E:/".
// The title, the chapter range and the audio stream follow. A subtitle of -1 adds no -sid piece.
TEST(PlayerCommandLine, DvdTitlesPlayFromTheirDrive)
{
    ConversionJob job = fileJob();
    job.isDvdSource = 1;
    job.sourcePath = "DVD_DRIVE_E";
    job.dvdTitle = 2;
    job.dvdFirstChapter = 1;
    job.dvdLastChapter = 3;
    job.dvdAudioStream = 128;
    job.dvdSubtitle = -1;
    EXPECT_EQ(line(job).substr(0, 84),
              "/opt/trellum/trellum-engine -dvd-device  E:/ dvd://2 -chapter 1-3  -aid 128  -ss "
              "2.0");
    // With the values swapped, an audio stream of -1 drops -aid, and subtitle 0 still gives "-sid
    // 0". Only -1 means none; 0 is a real stream.
    job.dvdAudioStream = -1;
    job.dvdSubtitle = 0;
    EXPECT_NE(line(job).find("-chapter 1-3  -sid 0  -ss"), std::string::npos);

    // Another kind of source gives no source piece at all.
    job.isDvdSource = 7;
    // An isDvdSource value that is neither 0 nor 1 leaves out the path as well as the DVD piece,
    // so -ss follows the engine path directly.
    EXPECT_EQ(line(job).substr(0, 40), "/opt/trellum/trellum-engine -ss 2.000000");
}

// Null outputs take the places of the sound and video drivers in the fixed line. The engine path
// and home here are minimal because only that piece is checked.
TEST(PlayerCommandLine, TestsCanAskForNullOutputs)
{
    PlayRequest request;
    request.videoOutput = "null";
    request.audioOutput = "null";
    EXPECT_NE(buildPlayerCommandLine(fileJob(), request, "e", "/h/").find(" -ao null -vo null "),
              std::string::npos);
}

} // namespace
} // namespace trellum
