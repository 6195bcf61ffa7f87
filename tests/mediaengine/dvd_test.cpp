// The engine program end to end on DVD titles (dvd://N -dvd-device D), on the small
// DVD-Video the tests make (tests/support/make-test-dvd.sh): the identify record, and
// conversions from the application's own command lines checked with ffprobe and by what
// the pictures and the sound hold.

#include "engine/commandline.h"
#include "engineruns.h"
#include "media/mediainfo.h"
#include "platform/process.h"
#include "platform/scopedenv.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace trellum::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> probeWords(const std::string& source, const std::string& device,
                                    const std::string& folder)
{
    return {source,     "-dvd-device", device,           "-vo",       "null",
            "-nosound", "-identify",   "-currentfolder", folder + "/"};
}

// A DVD job as the DVD dialog leaves it for drive D, converting to 3GP (H.263 and AMR-NB)
// or MP4 (MPEG-4 and AAC).
trellum::ConversionJob dvdJob(bool mp4, int title, int firstChapter, int lastChapter,
                              int audioStream, int subtitle, const std::string& output)
{
    trellum::ConversionJob job;
    job.sourcePath = "DVD_DRIVE_D";
    job.isDvdSource = 1;
    job.dvdTitle = title;
    job.dvdFirstChapter = firstChapter;
    job.dvdLastChapter = lastChapter;
    job.dvdAudioStream = audioStream;
    job.dvdSubtitle = subtitle;
    job.outputFormat = mp4 ? "mp4" : "3gp";
    job.outputPath = output;
    job.videoCodec = mp4 ? "mpeg4" : "h263";
    job.videoSize = mp4 ? "320x240" : "176x144";
    job.videoFrameRate = "10";
    job.videoBitrate = mp4 ? "600" : "100";
    job.videoDisabled = "no";
    job.audioCodec = mp4 ? "aac" : "amr_nb";
    job.audioSampleRate = mp4 ? "44100" : "8000";
    job.audioBitrate = mp4 ? "64" : "12.2";
    job.audioChannel = "default";
    job.audioVolume = "default";
    job.audioDisabled = "no";
    job.sourceWidth = 720;
    job.sourceHeight = 576;
    return job;
}

EngineRun runJob(const trellum::ConversionJob& job, const TempDir& dir)
{
    const std::string line = trellum::buildEncoderCommandLine(job, trellum::PieceRequest{},
                                                              engineBinary(), dir.path() + "/");
    std::vector<std::string> words = trellum::platform::splitCommandLine(line);
    words.erase(words.begin());
    return runEngine(words, dir);
}

// The sound of a file as 8000 Hz mono samples.
std::vector<double> samples(const std::string& file)
{
    const std::string raw = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) +
                                       " -vn -ac 1 -ar 8000 -f s16le -");
    std::vector<double> out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, raw.data() + 2 * i, 2);
        out[i] = value;
    }
    return out;
}

// The power of the samples at one frequency (Goertzel).
double powerAt(const std::vector<double>& sound, double frequency)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / 8000.0);
    double previous = 0, beforePrevious = 0;
    for (double sample : sound) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

// Luma of the frame at seconds, width x height as stored.
std::string lumaAt(const std::string& file, double seconds, int width, int height)
{
    const std::string raw =
        runCapture("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                   shellQuote(file) + " -frames:v 1 -pix_fmt gray -f rawvideo -");
    EXPECT_EQ(raw.size(), static_cast<std::size_t>(width * height)) << file;
    return raw;
}

// Mean absolute difference of two luma pictures inside (or outside) a rectangle.
double difference(const std::string& a, const std::string& b, int width, int x0, int y0, int x1,
                  int y1, bool inside)
{
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = static_cast<int>(i) % width;
        const int y = static_cast<int>(i) / width;
        if ((x >= x0 && x < x1 && y >= y0 && y < y1) != inside)
            continue;
        sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
        ++count;
    }
    return count ? sum / count : -1.0;
}

class EngineDvd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_disc = makeTestDvd();
        m_drives = std::make_unique<ScopedEnv>("TRELLUM_DVD_DRIVES", m_disc);
    }

    std::string m_disc;
    std::unique_ptr<ScopedEnv> m_drives;
};

} // namespace

// The record the DVD dialog reads, for each title, and the same disc reached by each form
// of drive text and by its path.
TEST_F(EngineDvd, IdentifyWritesTheTitleRecord)
{
    const struct
    {
        const char* source;
        const char* device;
        double duration;
        std::vector<int> audioIds;
        std::vector<std::string> audioNames, audioDetails;
        std::vector<int> subtitleIds;
        std::vector<std::string> subtitleNames;
        const char* line; // one of the ID_ lines on standard output
    } cases[] = {
        {"dvd://1",
         "D:/",
         6.0,
         {128, 129},
         {"en", "de"},
         {"ac3", "ac3"},
         {0},
         {"en"},
         "ID_AID_129_LANG=de"},
        {"dvd://2", "d:", 4.0, {0}, {"fr"}, {"mpeg1"}, {}, {}, "ID_DVD_TITLE_2_CHAPTERS=2"},
        {"dvd://1",
         "D:\\",
         6.0,
         {128, 129},
         {"en", "de"},
         {"ac3", "ac3"},
         {0},
         {"en"},
         "ID_SID_0_LANG=en"},
        {"dvd://",
         "",
         6.0,
         {128, 129},
         {"en", "de"},
         {"ac3", "ac3"},
         {0},
         {"en"},
         "ID_DVD_TITLES=2"},
        {"DVD://2", nullptr, 4.0, {0}, {"fr"}, {"mpeg1"}, {}, {}, "ID_LENGTH=4.00"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + (c.device ? c.device : "(path)"));
        std::vector<std::string> words =
            probeWords(c.source, c.device ? c.device : m_disc, dir.path());
        if (c.device && std::string(c.device).empty())
            words.erase(words.begin() + 1, words.begin() + 3); // no -dvd-device: drive D
        const EngineRun run = runEngine(words, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(std::string(c.line) + "\n"), std::string::npos) << run.out;
        const auto info = readMediaInfo(dir.file("videoinfo.dat"));
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->duration, c.duration, 0.05);
        EXPECT_EQ(info->width, 720);
        EXPECT_EQ(info->height, 576);
        EXPECT_EQ(info->title_count, 2);
        EXPECT_EQ(info->chapter_counts[0], 3);
        EXPECT_EQ(info->chapter_counts[1], 2);
        ASSERT_EQ(info->audioCount(), static_cast<int>(c.audioIds.size()));
        for (std::size_t k = 0; k < c.audioIds.size(); ++k) {
            EXPECT_EQ(info->audio_ids[k], c.audioIds[k]);
            EXPECT_EQ(trellum::MediaInfo::slotText(info->audio_names[k]), c.audioNames[k]);
            EXPECT_EQ(trellum::MediaInfo::slotText(info->audio_details[k]), c.audioDetails[k]);
        }
        ASSERT_EQ(info->subtitleCount(), static_cast<int>(c.subtitleIds.size()));
        for (std::size_t k = 0; k < c.subtitleIds.size(); ++k) {
            EXPECT_EQ(info->subtitle_ids[k], c.subtitleIds[k]);
            EXPECT_EQ(trellum::MediaInfo::slotText(info->subtitle_names[k]), c.subtitleNames[k]);
        }
        fs::remove(dir.file("videoinfo.dat"));
    }

    // With -chapter, the length is that of the chosen chapters, as a conversion makes them.
    std::vector<std::string> words = probeWords("dvd://1", m_disc, dir.path());
    words.insert(words.end(), {"-chapter", "2-3"});
    const EngineRun run = runEngine(words, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("ID_LENGTH=4.00\n"), std::string::npos) << run.out;
    const auto info = readMediaInfo(dir.file("videoinfo.dat"));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->duration, 4.0, 0.05);
    EXPECT_EQ(info->chapter_counts[0], 3);
}

// Only the chosen chapters, with the chosen audio track: the tracks differ in their tone.
TEST_F(EngineDvd, ConvertsTheChosenChaptersWithTheChosenAudio)
{
    const struct
    {
        bool mp4;
        int title, firstChapter, lastChapter, audioStream;
        double clipStart, clipEnd; // a clip of the chapters when clipEnd > 0
        double seconds;
        double tone; // Hz
    } cases[] = {
        {false, 1, 2, 2, 129, 0, 0, 2.0, 1000},
        {true, 1, 2, 2, 129, 0, 0, 2.0, 1000},
        {true, 1, 2, 3, 128, 0, 0, 4.0, 440},
        {true, 1, 1, 1, 129, 0, 0, 2.0, 1000},
        // No audio stream chosen: the title's first, here MPEG audio (id 0).
        {false, 2, 1, 2, -1, 0, 0, 4.0, 660},
        // A clip from the third chapter's middle on: the start lies in a later cell.
        {true, 1, 1, 3, 129, 4.5, 5.5, 1.0, 1000},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mp4 ? "mp4" : "3gp") + " title " + std::to_string(c.title) +
                     " chapters " + std::to_string(c.firstChapter) + "-" +
                     std::to_string(c.lastChapter) + " aid " + std::to_string(c.audioStream) +
                     " clip to " + std::to_string(c.clipEnd));
        const std::string output = dir.file(c.mp4 ? "out.mp4" : "out.3gp");
        trellum::ConversionJob job =
            dvdJob(c.mp4, c.title, c.firstChapter, c.lastChapter, c.audioStream, -1, output);
        if (c.clipEnd > 0) {
            job.clipEnabled = 1;
            job.clipStart = c.clipStart;
            job.clipEnd = c.clipEnd;
        }
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto probe = probeWithFfprobe(output);
        EXPECT_EQ(probe.at("v.codec_name"), c.mp4 ? "mpeg4" : "h263");
        EXPECT_EQ(probe.at("a.codec_name"), c.mp4 ? "aac" : "amr_nb");
        EXPECT_NEAR(std::stod(probe.at("format.duration")), c.seconds, 0.15);

        const std::vector<double> sound = samples(output);
        // Sound all along, not only the part that lies in the chapters' own cells.
        EXPECT_NEAR(static_cast<double>(sound.size()) / 8000.0, c.seconds, 0.15);
        double strongest = 0, strongestOther = 0;
        for (double tone : {440.0, 660.0, 1000.0}) {
            const double power = powerAt(sound, tone);
            if (tone == c.tone)
                strongest = power;
            else
                strongestOther = std::max(strongestOther, power);
        }
        EXPECT_GT(strongest, 20 * strongestOther);
        fs::remove(output);
    }
}

// -sid 0 draws the subtitle's white box into the picture while it is shown (2.5 to 3.5 s of
// title 1, so 0.5 to 1.5 s of its second chapter), and nothing while it is not.
TEST_F(EngineDvd, DrawsTheChosenSubtitle)
{
    TempDir dir;
    const std::string with = dir.file("with.mp4");
    const std::string without = dir.file("without.mp4");
    ASSERT_EQ(runJob(dvdJob(true, 1, 2, 2, 128, 0, with), dir).status, 0)
        << readFile(dir.file("stderr.txt"));
    ASSERT_EQ(runJob(dvdJob(true, 1, 2, 2, 128, -1, without), dir).status, 0)
        << readFile(dir.file("stderr.txt"));

    // The 720x576 4:3 picture fills 320x240: the box at (260, 480) of 200x60 lies at
    // (115.6, 200) to (204.4, 225); look inside its edges.
    const int x0 = 122, y0 = 204, x1 = 198, y1 = 221;
    const std::string shown = lumaAt(with, 1.0, 320, 240);
    const std::string plain = lumaAt(without, 1.0, 320, 240);
    EXPECT_GT(difference(shown, plain, 320, x0, y0, x1, y1, true), 40);
    EXPECT_LT(difference(shown, plain, 320, x0 - 10, y0 - 10, x1 + 10, y1 + 10, false), 6);
    // The box is white.
    const std::string box = lumaAt(with, 1.0, 320, 240);
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            sum += static_cast<unsigned char>(box[static_cast<std::size_t>(y) * 320 + x]);
    }
    EXPECT_GT(sum / ((x1 - x0) * (y1 - y0)), 200);

    // Before it is shown the pictures agree.
    EXPECT_LT(difference(lumaAt(with, 0.2, 320, 240), lumaAt(without, 0.2, 320, 240), 320, x0, y0,
                         x1, y1, true),
              6);
}

// Each failure: exit status 1, one line on standard error saying what is wrong, and nothing
// written. A disc whose data ends early fails the conversion rather than ending it there as
// if the title were shorter.
TEST_F(EngineDvd, BadTitlesDevicesAndDiscsFailCleanly)
{
    TempDir dir;
    fs::create_directories(dir.file("home"));
    fs::create_directories(dir.file("not a dvd"));
    fs::copy(m_disc, dir.file("damaged"), fs::copy_options::recursive);
    fs::resize_file(dir.file("damaged/VIDEO_TS/VTS_01_1.VOB"), 1000000);
    const std::string output = dir.file("out.mp4");
    const std::vector<std::string> encode = {
        "-ovc", "lavc", "-oac", "lavc", "-lavcopts", "vcodec=mpeg4:acodec=aac",
        "-of",  "lavf", "-o",   output};
    const struct
    {
        std::vector<std::string> words;
        bool identify;
        std::string mentions;
    } cases[] = {
        {{"dvd://3", "-dvd-device", m_disc}, true, "no title 3"},
        {{"dvd://3", "-dvd-device", "D:/"}, false, "no title 3"},
        {{"dvd://0", "-dvd-device", m_disc}, true, "dvd://0"},
        {{"dvd://1", "-dvd-device", dir.file("missing")}, true, dir.file("missing")},
        {{"dvd://1", "-dvd-device", dir.file("missing")}, false, dir.file("missing")},
        {{"dvd://1", "-dvd-device", dir.file("not a dvd")}, true, "VIDEO_TS"},
        {{"dvd://1", "-dvd-device", "E:"}, true, "no optical drive E:"},
        {{"dvd://1", "-dvd-device", m_disc, "-chapter", "4-5"}, false, "no chapter 4"},
        {{"dvd://1", "-dvd-device", m_disc, "-chapter", "3-2"}, false, "-chapter 3-2"},
        {{"dvd://1", "-dvd-device", m_disc, "-chapter", "-2"}, false, "-chapter"},
        // Starts past the chosen chapters' end, or past any source's.
        {{"dvd://1", "-dvd-device", m_disc, "-chapter", "2-2", "-ss", "10000"},
         false,
         "past the end"},
        {{"dvd://1", "-dvd-device", m_disc, "-ss", "9223372036854"}, false, "-ss 9223372036854"},
        {{"dvd://1", "-dvd-device", m_disc, "-aid", "130"}, false, "no audio stream 130"},
        {{"dvd://2", "-dvd-device", m_disc, "-sid", "0"}, false, "no subtitle 0"},
        {{"dvd://1", "-dvd-device", dir.file("damaged")}, false, "unreadable"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        if (c.identify) {
            for (const char* word : {"-identify", "-currentfolder"})
                words.push_back(word);
            words.push_back(dir.file("home") + "/");
        } else {
            words.insert(words.end(), encode.begin(), encode.end());
        }
        SCOPED_TRACE(words[0] + " " + words[2] + (c.identify ? " identify" : " encode"));
        const EngineRun run = runEngine(words, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
        // Nothing but the folder's lock, which any engine run there takes.
        for (const auto& entry : fs::directory_iterator(dir.file("home")))
            EXPECT_EQ(entry.path().filename(), "engine.lock");
    }
}
