/*
 * Checks the exact text that buildEncoderCommandLine gives for a ConversionJob, plus the output
 * names from pieceOutputPath and the split text from splitText. Every test starts from newJob,
 * which gives the job for one format entry. It changes a few fields and compares the whole line.
 * Each line is built in this order: the engine, the source, the audio filter chain, the video
 * filter, the codec and container options, the range, then -o with the output path and
 * -currentfolder with the folder. The last test passes a line through platform::splitCommandLine
 * to check that the quoting splits back into the original words.
 */
#include "engine/commandline.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trellum {
namespace {

// kEngine has no blanks, and the tests below expect it unquoted at the start of the line; a path
// with blanks is quoted, as PathsSurviveSplitting shows.
const std::string kEngine = "/usr/bin/trellum-engine";
const std::string kFolder = "/home/u/.config/trellum/";
// kHead is the prefix of every line whose source is the default file, ending in the blank after
// the quoted source.
const std::string kHead = kEngine + " \"/videos/clip.avi\" ";
// kTail closes every line, trailing blank included, so each expected line ends with it.
const std::string kTail = " -currentfolder \"/home/u/.config/trellum/\" ";
// Every lavf container section expects this token right after format=<container>:, including
// audio-only 3GP and MP4 lines.
const std::string kCertify = "i_certify_that_my_video_stream_does_not_use_b_frames";

// A job as Add files leaves it for the format entry (0 3GP, 1 3G2, 2 MP4, 3 MP4-AVC, 4 MP3),
// from a 640x480 source of 100 s.
ConversionJob newJob(int entry)
{
    // The table is indexed by entry, so entry must be 0 to 4. Entries 2 and 3 both write mp4 and
    // differ only in video codec, so the builder has to tell them apart by codec.
    static const char* const formats[] = {"3gp", "3g2", "mp4", "mp4", "mp3"};
    static const char* const videoCodecs[] = {"h263", "h263", "mpeg4", "h264", "mpeg4"};
    // Entries 0 and 1 get AMR-NB audio at "12.2", which the lines expect as abitrate=122 with the
    // dot dropped.
    const bool amr = entry <= 1;
    ConversionJob job;
    job.outputFormat = formats[entry];
    job.videoCodec = videoCodecs[entry];
    // The MP3 entry still gets a size and frame rate, but its expected line has no -vf or -ofps,
    // so these values go unused there.
    job.videoSize = entry == 4 ? "320x240" : "176x144";
    job.videoFrameRate = entry == 4 ? "default" : "10";
    job.videoBitrate = "100";
    job.videoDisabled = "no";
    job.audioCodec = amr ? "amr_nb" : entry == 4 ? "mp3" : "aac";
    job.audioSampleRate = entry == 4 ? "44100" : "8000";
    job.audioBitrate = amr ? "12.2" : entry == 4 ? "128" : "32";
    job.audioChannel = amr ? "mixed mono" : "default";
    job.audioVolume = "default";
    job.audioDisabled = "no";
    job.sourcePath = "/videos/clip.avi";
    // The output path follows the format, so entry 0 gives "/out/clip.3gp". RangeAndOutputPerPiece
    // overrides it to test the extension rules.
    job.outputPath = "/out/clip." + job.outputFormat;
    // The clip range covers the whole 100 s and clipEnabled is left unset, so new jobs expect no
    // -ss/-endpos section.
    job.duration = job.clipEnd = 100.0;
    job.sourceWidth = 640;
    job.sourceHeight = 480;
    return job;
}

// An empty PieceRequest means the whole file. Fixing the engine and folder lets every expectation
// reuse kHead and kTail.
std::string build(const ConversionJob& job, const PieceRequest& piece = {})
{
    return buildEncoderCommandLine(job, piece, kEngine, kFolder);
}

using Tweak = std::function<void(ConversionJob&)>;

// One full line per family, written out whole.
TEST(EncoderCommandLine, FullLinePerFamily)
{
    // 3GP defaults: "mixed mono" becomes pan in -af, the 8000 Hz rate becomes -srate, and the
    // 176x144 size becomes the scale/expand filter. 640/480 = 1.33 is wider than 176/144 = 1.22,
    // so the width is fixed and the height is -2.
    EXPECT_EQ(build(newJob(0)),
              "/usr/bin/trellum-engine \"/videos/clip.avi\"  -af pan=1:0.5:0.5 -srate 8000  -vf "
              "scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc lavc -lavcopts "
              "acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts "
              "format=3gp:i_certify_that_my_video_stream_does_not_use_b_frames -o "
              "\"/out/clip.3gp\" -currentfolder \"/home/u/.config/trellum/\" ");
    // With default channel and volume no -af is written at all. That leaves the run of blanks
    // before -srate, so the blanks must match exactly.
    EXPECT_EQ(build(newJob(2)),
              "/usr/bin/trellum-engine \"/videos/clip.avi\"   -srate 8000  -vf "
              "scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc lavc -lavcopts "
              "acodec=aac:abitrate=32:vcodec=mpeg4:vbitrate=100:mbd=2:cmp=2:subcmp=2:trell=yes:"
              "v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf -lavfopts "
              "format=mp4:i_certify_that_my_video_stream_does_not_use_b_frames -o "
              "\"/out/clip.mp4\" -currentfolder \"/home/u/.config/trellum/\" ");
    // The h264 options come in their own order. With quantizer fields unset the line expects
    // vqmin=1 and vqmax=31, vrc_maxrate equals vbitrate (100), and there are two blanks before -o.
    EXPECT_EQ(build(newJob(3)),
              "/usr/bin/trellum-engine \"/videos/clip.avi\"   -srate 8000  -vf "
              "scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc lavc -lavcopts "
              "keyint=500:level=13:vqmin=1:vqmax=31:vrc_maxrate=100:vratetol=10:bit_exact:coder=0:"
              "aglobal=1:vglobal=1:vcodec=h264:acodec=aac:vbitrate=100:abitrate=32:v4mv:qpel:"
              "trell=lambda:mbd=1:vme=1  -of lavf -lavfopts "
              "format=mp4:i_certify_that_my_video_stream_does_not_use_b_frames  -o "
              "\"/out/clip.mp4\" -currentfolder \"/home/u/.config/trellum/\" ");
    // MP3 uses -ovc frameno with mp3lame at cbr:br=<audioBitrate> and writes -of rawaudio, with no
    // video filter or frame rate.
    EXPECT_EQ(build(newJob(4)),
              "/usr/bin/trellum-engine \"/videos/clip.avi\"   -srate 44100   -ovc frameno -oac "
              "mp3lame -lameopts  cbr:br=128:mode=0 -of rawaudio  -o \"/out/clip.mp3\" "
              "-currentfolder \"/home/u/.config/trellum/\" ");
}

// Lines that differ from a new job only in their stream section.
TEST(EncoderCommandLine, StreamSectionPerTemplate)
{
    // 640x480 into 176x144 fixes the width (1.33 > 1.22), so every case from a new job with video
    // shares this filter.
    const std::string vf176 = " -vf scale=176:-2,harddup,expand=176:144:-1:-1:1 ";
    // This is the whole tail of an mpeg4 line from vcodec on, including the -ffourcc and container
    // part, so the cases below only spell out the audio part before it.
    const std::string mpeg4Options = "vcodec=mpeg4:vbitrate=100:mbd=2:cmp=2:subcmp=2:trell=yes:"
                                     "v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf "
                                     "-lavfopts format=mp4:" +
                                     kCertify;
    // stream is everything between the quoted source and " -o"; the loop below adds the head and
    // tail.
    struct Case
    {
        const char* name;
        int entry;
        Tweak tweak;
        std::string stream;
    };
    // Each tweak changes only the named fields on a fresh job, so a case shows what one setting
    // does to the line.
    const std::vector<Case> cases = {
        {"3gp without audio: -nosound twice", 0, [](auto& j) { j.audioDisabled = "yes"; },
         " -nosound " + vf176 +
             " -ofps 10  -nosound  -ovc lavc -lavcopts vcodec=h263:vbitrate=100"
             " -of lavf -lavfopts format=3gp:" +
             kCertify},
        {"3g2 names its format, AMR rate loses its dots", 1,
         [](auto& j) { j.audioBitrate = "4.75"; },
         " -af pan=1:0.5:0.5 -srate 8000 " + vf176 +
             " -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=475:vcodec=h263:"
             "vbitrate=100 -of lavf -lavfopts format=3g2:" +
             kCertify},
        {"mp4 without audio", 2, [](auto& j) { j.audioDisabled = "yes"; },
         " -nosound " + vf176 + " -ofps 10 -ovc lavc -lavcopts " + mpeg4Options},
        {"mp4 with any codec but h264 takes mpeg4", 2, [](auto& j) { j.videoCodec = "H264"; },
         "  -srate 8000 " + vf176 +
             " -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=aac:"
             "abitrate=32:" +
             mpeg4Options},
        {"h264 without audio, quantizer bounds and rate", 3,
         [](auto& j) {
             // Without audio the h264 line still keeps -oac lavc but has no acodec/abitrate
             // options; compare the mpeg4 case above, which drops -oac.
             j.audioDisabled = "yes";
             // The quantizer fields pass through as vqmin=5 and vqmax=20 in place of the 1 and 31
             // used when unset.
             j.quantizerMin = "5";
             j.quantizerMax = "20";
             // The bitrate 250 shows up twice, as vrc_maxrate and as vbitrate.
             j.videoBitrate = "250";
         },
         " -nosound " + vf176 +
             " -ofps 10 -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=5:vqmax=20:"
             "vrc_maxrate=250:vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:"
             "vbitrate=250:v4mv:qpel:trell=lambda:mbd=1:vme=1 -of lavf -lavfopts format=mp4:" +
             kCertify + " "},
        {"frame rate taken verbatim", 2, [](auto& j) { j.videoFrameRate = "14.985"; },
         "  -srate 8000 " + vf176 +
             " -ofps 14.985 -oac lavc -ovc lavc -lavcopts acodec=aac:"
             "abitrate=32:" +
             mpeg4Options},
        {"default frame rate adds no -ofps", 2, [](auto& j) { j.videoFrameRate = "default"; },
         "  -srate 8000 " + vf176 +
             " -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=32:" + mpeg4Options},
        {"3gp with neither stream keeps XXX", 0,
         [](auto& j) { j.videoDisabled = j.audioDisabled = "yes"; },
         " -nosound  XXX  -ovc frameno -of rawaudio "},
        {"mp4 with neither stream keeps XXX", 3,
         [](auto& j) { j.videoDisabled = j.audioDisabled = "yes"; },
         " -nosound  XXX  -ovc frameno -of rawaudio "},
        {"mp3 without audio is -nosound alone", 4,
         [](auto& j) {
             // Disabling audio in an MP3 job leaves only " -nosound" before -o; the video settings
             // have no effect.
             j.audioDisabled = "yes";
             j.videoDisabled = "no";
         },
         " -nosound "},
        {"mp3 ignores video settings", 4,
         [](auto& j) {
             // Video fields are ignored for MP3: the stream section is the default MP3 one with
             // only br=192 changed.
             j.videoDisabled = "yes";
             j.videoCodec = "h264";
             j.audioBitrate = "192";
         },
         "  -srate 44100   -ovc frameno -oac mp3lame -lameopts  cbr:br=192:mode=0 -of rawaudio "},
    };
    // Each case rebuilds its job from newJob, so tweaks never carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionJob job = newJob(c.entry);
        c.tweak(job);
        // The output path comes from the job itself, so a case that changes the format or path
        // still compares against its own -o value.
        EXPECT_EQ(build(job), kEngine + " \"/videos/clip.avi\" " + c.stream + " -o \"" +
                                  job.outputPath + "\"" + kTail);
    }
}

// Audio alone into a 3GP or MP4 job must give that container with the audio track in it
// (AMR-NB for the 3GP family, AAC for MP4), never a bare stream after -of rawaudio.
TEST(EncoderCommandLine, AudioOnlyJobsGetARealContainer)
{
    // stream is everything between kHead and " -o".
    struct Case
    {
        int entry;
        std::string stream;
    };
    const std::vector<Case> cases = {
        {0, " -af pan=1:0.5:0.5 -srate 8000  -oac lavc -lavcopts acodec=amr_nb:abitrate=122 "
            "-ovc frameno -of lavf -lavfopts format=3gp:" +
                kCertify + " "},
        {1, " -af pan=1:0.5:0.5 -srate 8000  -oac lavc -lavcopts acodec=amr_nb:abitrate=122 "
            "-ovc frameno -of lavf -lavfopts format=3g2:" +
                kCertify + " "},
        {2, "  -srate 8000  -oac lavc -lavcopts acodec=aac:abitrate=32 -ffourcc mp4v -ovc "
            "frameno -of lavf -lavfopts format=mp4:" +
                kCertify + " "},
        {3, "  -srate 8000  -oac lavc -lavcopts acodec=aac:abitrate=32 -ffourcc mp4v -ovc "
            "frameno -of lavf -lavfopts format=mp4:" +
                kCertify + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ConversionJob job = newJob(c.entry);
        // Only the video is turned off; audio keeps its defaults, so AMR for 3GP/3G2 and AAC for
        // MP4 must stay.
        job.videoDisabled = "yes";
        const std::string line = build(job);
        EXPECT_EQ(line, kHead + c.stream + " -o \"" + job.outputPath + "\"" + kTail);
        // Checked on its own so that, even when the whole-line compare fails, the report still
        // shows whether rawaudio slipped in.
        EXPECT_EQ(line.find("rawaudio"), std::string::npos);
    }
}

// Channel and volume choices feed the -af chain. Filters join with commas, and a volume that is no
// keyword is pasted as volume=<text>db:sc.
TEST(EncoderCommandLine, AudioChain)
{
    struct Case
    {
        std::string channel;
        std::string volume;
        std::string chain;
    };
    // "Mixed Mono" still gives pan, so channel names are matched regardless of case. "Default"
    // gives "-af" with nothing after it: the flag is written but no filter matches.
    const std::vector<Case> cases = {
        {"default", "default", "  -srate 44100 "},
        {"default", "normalize", " -af volnorm -srate 44100 "},
        {"left mono", "+10", " -af channels=1:1:0:0,volume=+10db:sc -srate 44100 "},
        {"left stereo", "-10", " -af channels=2:2:0:0:0:1,volume=-10db:sc -srate 44100 "},
        {"right stereo", "default", " -af channels=2:2:1:0:1:1 -srate 44100 "},
        {"right mono", "normalize", " -af channels=1:1:1:0,volnorm -srate 44100 "},
        {"Mixed Mono", "+5", " -af pan=1:0.5:0.5,volume=+5db:sc -srate 44100 "},
        // Keywords are compared exactly: these are no "default" and no "normalize".
        {"default", "Normalize", " -af volume=Normalizedb:sc -srate 44100 "},
        {"Default", "default", " -af  -srate 44100 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel + " / " + c.volume);
        // The MP3 entry keeps every other section fixed, so only the -af chain changes.
        ConversionJob job = newJob(4);
        job.audioChannel = c.channel;
        job.audioVolume = c.volume;
        EXPECT_EQ(build(job), kHead + c.chain +
                                  "  -ovc frameno -oac mp3lame -lameopts  cbr:br=128:mode=0 -of "
                                  "rawaudio  -o \"/out/clip.mp3\"" +
                                  kTail);
    }
}

// Size text is trimmed and may use x, X or : as separator. When there is no separator, or the
// height is 0, the size falls back to 320x240 for MP4 and 176x144 for 3GP. The scale fixes the
// width unless the source is narrower than the target.
TEST(EncoderCommandLine, FrameSizeAndAspect)
{
    struct Case
    {
        const char* name;
        int entry;
        std::string size;
        int sourceWidth;
        int sourceHeight;
        std::string filter;
    };
    // Worked cases: 1280x720 (1.78) into 176x144 (1.22) fixes the width. 480x640 (0.75) fixes the
    // height. Equal 1.33 aspects fix the width. A 0x0 source fixes the height, while a 640x0
    // source fixes the width.
    const std::vector<Case> cases = {
        {"blanks around", 2, "  320x240 ", 640, 480, "scale=320:-2,harddup,expand=320:240"},
        {"colon separator", 2, "320:240", 640, 480, "scale=320:-2,harddup,expand=320:240"},
        {"capital X", 2, "352X288", 640, 480, "scale=352:-2,harddup,expand=352:288"},
        {"no separator, mp4 fallback", 2, "qvga", 1280, 720, "scale=320:-2,harddup,expand=320:240"},
        {"no separator, 3gp fallback", 0, "big", 1280, 720, "scale=176:-2,harddup,expand=176:144"},
        {"height 0 takes the fallback", 2, "400x0", 1280, 720,
         "scale=320:-2,harddup,expand=320:240"},
        {"16:9 into 176x144 fits the width", 0, "176x144", 1280, 720,
         "scale=176:-2,harddup,expand=176:144"},
        {"equal aspect fits the width", 2, "320x240", 640, 480,
         "scale=320:-2,harddup,expand=320:240"},
        {"3:4 portrait fits the height", 0, "176x144", 480, 640,
         "scale=-2:144,harddup,expand=176:144"},
        {"0x0 source fits the height", 2, "320x240", 0, 0, "scale=-2:240,harddup,expand=320:240"},
        {"source height 0 fits the width", 2, "320x240", 640, 0,
         "scale=320:-2,harddup,expand=320:240"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionJob job = newJob(c.entry);
        // With audio off the line opens with -nosound, and for 3GP the codec part repeats it.
        job.audioDisabled = "yes";
        job.videoSize = c.size;
        job.sourceWidth = c.sourceWidth;
        job.sourceHeight = c.sourceHeight;
        // The 3GP tail has no -oac lavc but has a second -nosound, while the MP4 tail keeps the
        // mpeg4 options and -ffourcc mp4v.
        const std::string codec =
            c.entry == 0 ? "  -nosound  -ovc lavc -lavcopts vcodec=h263:vbitrate=100 -of lavf "
                           "-lavfopts format=3gp:" +
                               kCertify
                         : " -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=100:mbd=2:cmp=2:subcmp=2:"
                           "trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1 -ffourcc mp4v -of lavf "
                           "-lavfopts format=mp4:" +
                               kCertify;
        // The frame rate stays 10 from newJob, so only the filter text changes from case to case.
        EXPECT_EQ(build(job), kHead + " -nosound  -vf " + c.filter + ":-1:-1:1  -ofps 10" + codec +
                                  " -o \"" + job.outputPath + "\"" + kTail);
    }
}

TEST(EncoderCommandLine, SourceSection)
{
    struct Case
    {
        const char* name;
        Tweak tweak;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"DVD on drive E with an audio stream and no subtitle",
         [](auto& j) {
             j.sourcePath = "DVD_DRIVE_E";
             j.dvdTitle = 2;
             j.dvdFirstChapter = 1;
             j.dvdLastChapter = 5;
             j.dvdAudioStream = 128;
             j.dvdSubtitle = -1;
         },
         " dvd://2 -dvd-device \"e:\" -chapter 1-5  -aid 128 "},
        {"DVD marker in any case, subtitle and no audio stream",
         [](auto& j) {
             // Subtitle 0 still gives -sid 0, so only -1 means no subtitle; chapter 3-3 shows a
             // single-chapter range.
             j.sourcePath = "dvd_Drive_d";
             j.dvdTitle = 1;
             j.dvdFirstChapter = 3;
             j.dvdLastChapter = 3;
             j.dvdAudioStream = -1;
             j.dvdSubtitle = 0;
         },
         " dvd://1 -dvd-device \"d:\" -chapter 3-3  -sid 0 "},
        {"a longer name is a file", [](auto& j) { j.sourcePath = "DVD_DRIVE_EX"; },
         " \"DVD_DRIVE_EX\" "},
        {"mixed case kept", [](auto& j) { j.sourcePath = "/Movies/A.AVI"; }, " \"/Movies/A.AVI\" "},
        {"blanks", [](auto& j) { j.sourcePath = "/home/u/My Videos/a b.avi"; },
         " \"/home/u/My Videos/a b.avi\" "},
        {"double quote escaped", [](auto& j) { j.sourcePath = "/v/say \"hi\".avi"; },
         " \"/v/say \\\"hi\\\".avi\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The MP3 entry gives the shortest line, so only the source section varies.
        ConversionJob job = newJob(4);
        c.tweak(job);
        EXPECT_EQ(build(job), kEngine + c.source +
                                  "  -srate 44100   -ovc frameno -oac mp3lame -lameopts  "
                                  "cbr:br=128:mode=0 -of rawaudio  -o \"/out/clip.mp3\"" +
                                  kTail);
    }
}

// The range section and the output name of each piece, from a job whose stored extension
// differs from its format (the whole-file name takes the format, the clip name the stored
// path).
TEST(EncoderCommandLine, RangeAndOutputPerPiece)
{
    // clipEnabled, split and the piece together pick both the range and the output name.
    struct Case
    {
        const char* name;
        PieceRequest piece;
        int clipEnabled;
        std::string split;
        std::string range;
        std::string output;
    };
    // Clip 12.5 to 1500.25 gives -endpos 1487.75 for the whole clip. The final piece at 1212.5
    // gets 1500.25 - 1212.5 = 287.75. A first piece starts at 0 without a clip and at 12.5 with
    // one. Split text becomes -endpos lowercased with blanks dropped.
    const std::vector<Case> cases = {
        {"whole", {}, 0, "Not split", "", "/out/clip.3gp"},
        {"whole clip", {}, 1, "Not split", " -ss 12.500000 -endpos 1487.750000 ", "/out/clip.mp4"},
        {"first piece",
         {PieceRequest::First},
         0,
         "00:10:00",
         " -ss 0 -endpos 00:10:00 ",
         "/out/clip_clip_1.3gp"},
        {"first piece of a clip",
         {PieceRequest::First},
         1,
         " 650 MB ",
         " -ss 12.500000 -endpos 650mb ",
         "/out/clip_clip_1.3gp"},
        {"middle piece",
         {PieceRequest::Middle, 2, 612.5},
         1,
         "4.7 GB",
         " -ss 612.500000 -endpos 4.7gb ",
         "/out/clip_clip_2.3gp"},
        {"final piece",
         {PieceRequest::Final, 3, 1212.5},
         1,
         "00:10:00",
         " -ss 1212.500000 -endpos 287.750000 ",
         "/out/clip_clip_3.3gp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionJob job = newJob(0);
        job.audioDisabled = "yes";
        // The stored ".mp4" differs from the 3gp format on purpose: the whole-file name must
        // switch to .3gp, while the whole-clip name keeps .mp4.
        job.outputPath = "/out/clip.mp4";
        job.clipEnabled = c.clipEnabled;
        job.clipStart = 12.5;
        // clipStart and clipEnd are set even when clipEnabled is 0, which shows the range is
        // written only when clipping is on or a piece is requested.
        job.clipEnd = 1500.25;
        job.split = c.split;
        EXPECT_EQ(pieceOutputPath(job, c.piece), c.output);
        EXPECT_EQ(build(job, c.piece),
                  kHead +
                      " -nosound  -vf scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10  "
                      "-nosound  -ovc lavc -lavcopts vcodec=h263:vbitrate=100 -of lavf "
                      "-lavfopts format=3gp:" +
                      kCertify + c.range + " -o \"" + c.output + "\"" + kTail);
    }
}

// Only the last dot after the last slash starts an extension; a dot in a folder name does not
// count.
TEST(EncoderCommandLine, OutputNameTakesTheExtensionFromTheFileNameOnly)
{
    struct Case
    {
        std::string outputPath;
        PieceRequest piece;
        std::string output;
    };
    // "my.clip.v2.3gp" keeps "my.clip.v2" as the stem. A name with no extension gets _clip_N and
    // the format extension added, or just the extension for the whole file.
    const std::vector<Case> cases = {
        {"/out/my.clip.v2.3gp", {PieceRequest::First}, "/out/my.clip.v2_clip_1.3gp"},
        {"/home/u/.videos/clip", {}, "/home/u/.videos/clip.3gp"},
        {"/home/u/.videos/clip", {PieceRequest::Middle, 4, 0.0}, "/home/u/.videos/clip_clip_4.3gp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputPath);
        ConversionJob job = newJob(0);
        job.outputPath = c.outputPath;
        EXPECT_EQ(pieceOutputPath(job, c.piece), c.output);
    }
}

// Blanks anywhere are dropped and letters lowercased, so "7 0 0 M B" becomes "700mb". A time is
// kept as written, and blanks alone give an empty string.
TEST(EncoderCommandLine, SplitText)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00:10:00", "00:10:00"}, {"650 MB", "650mb"}, {" 4.7 GB ", "4.7gb"},
        {"7 0 0 M B", "700mb"},   {"  ", ""},
    };
    for (const auto& [split, text] : cases)
        EXPECT_EQ(splitText(split), text) << split;
}

// The format is matched exactly, so uppercase or a leading blank counts as unknown, and an unknown
// format yields an empty string instead of a line.
TEST(EncoderCommandLine, UnknownFormatGivesNoLine)
{
    for (const char* format : {"", "avi", "MP4", "3GP", " mp3"}) {
        ConversionJob job = newJob(2);
        job.outputFormat = format;
        EXPECT_EQ(build(job), "") << format;
    }
}

// Blanks and quotes in the engine path, the paths and the folder survive the way the
// line is split into words when the engine is started.
TEST(EncoderCommandLine, PathsSurviveSplitting)
{
    // Blanks and embedded double quotes in the source, output and folder all have to survive
    // quoting and splitting.
    ConversionJob job = newJob(0);
    job.sourcePath = "/home/u/My Videos/say \"hi\".avi";
    job.outputPath = "/home/u/Out Put/say \"hi\".3gp";
    const std::string folder = "/home/u s/my config/";
    const std::string line =
        buildEncoderCommandLine(job, {}, "/opt/my apps/trellum-engine", folder);
    // The engine path is quoted here because it has a blank; kEngine has none and is left bare
    // elsewhere.
    EXPECT_TRUE(line.starts_with("\"/opt/my apps/trellum-engine\" \"/home/u/My Videos/")) << line;
    EXPECT_TRUE(line.ends_with(" -currentfolder \"/home/u s/my config/\" ")) << line;

    // The words are checked from both ends because the number of options in the middle depends on
    // the job.
    const std::vector<std::string> words = platform::splitCommandLine(line);
    // At least six words keeps the first two and the last four from overlapping, so the indexes
    // below are valid and distinct.
    ASSERT_GE(words.size(), 6u);
    EXPECT_EQ(words[0], "/opt/my apps/trellum-engine");
    EXPECT_EQ(words[1], job.sourcePath);
    EXPECT_EQ(words[words.size() - 4], "-o");
    EXPECT_EQ(words[words.size() - 3], job.outputPath);
    EXPECT_EQ(words[words.size() - 2], "-currentfolder");
    EXPECT_EQ(words[words.size() - 1], folder);
}

} // namespace
} // namespace trellum
