// The engine program end to end in encode mode: the application's own command lines (made
// by the core's builder) run on clips made by the tests, the outputs checked with ffprobe.

#include "engine/commandline.h"
#include "filters.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace trellum::test;
namespace fs = std::filesystem;

namespace {

enum Entry
{
    Gp3,
    Gp2,
    Mp4,
    Mp4Avc,
    Mp3
};

// A job as Add files leaves it for the entry, with video only until a test asks for audio.
trellum::ConversionJob newJob(Entry entry, const std::string& source, int sourceWidth,
                              int sourceHeight, const std::string& output)
{
    static const char* const formats[] = {"3gp", "3g2", "mp4", "mp4", "mp3"};
    static const char* const videoCodecs[] = {"h263", "h263", "mpeg4", "h264", "mpeg4"};
    const bool amr = entry == Gp3 || entry == Gp2;
    trellum::ConversionJob job;
    job.outputFormat = formats[entry];
    job.videoCodec = videoCodecs[entry];
    job.videoSize = "176x144";
    job.videoFrameRate = "10";
    job.videoBitrate = "100";
    job.videoDisabled = "no";
    job.audioCodec = amr ? "amr_nb" : entry == Mp3 ? "mp3" : "aac";
    job.audioSampleRate = amr ? "8000" : "44100";
    job.audioBitrate = amr ? "12.2" : entry == Mp3 ? "128" : "64";
    job.audioChannel = amr ? "mixed mono" : "default";
    job.audioVolume = "default";
    job.audioDisabled = entry == Mp3 ? "no" : "yes";
    job.sourcePath = source;
    job.outputPath = output;
    job.sourceWidth = sourceWidth;
    job.sourceHeight = sourceHeight;
    job.duration = 2.0;
    return job;
}

struct EngineRun
{
    int status = -1;
    std::string err;
};

std::vector<std::string> jobWords(const trellum::ConversionJob& job, const TempDir& dir,
                                  const trellum::PieceRequest& piece = {})
{
    const std::string line =
        trellum::buildEncoderCommandLine(job, piece, engineBinary(), dir.path() + "/");
    return trellum::platform::splitCommandLine(line);
}

EngineRun runWords(const std::vector<std::string>& words, const TempDir& dir)
{
    std::string command;
    for (const std::string& word : words)
        command += shellQuote(word) + " ";
    const std::string errFile = dir.file("stderr.txt");
    command += "2>" + shellQuote(errFile);
    EngineRun run;
    runCapture(command, &run.status);
    run.err = readFile(errFile);
    return run;
}

EngineRun runJob(const trellum::ConversionJob& job, const TempDir& dir,
                 const trellum::PieceRequest& piece = {})
{
    return runWords(jobWords(job, dir, piece), dir);
}

std::string ffprobeEntry(const std::string& file, const std::string& entries)
{
    return runCapture("ffprobe -v error -show_entries " + entries +
                      " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(file));
}

double number(const std::map<std::string, std::string>& probe, const std::string& key)
{
    const auto it = probe.find(key);
    return it == probe.end() ? -1.0 : std::atof(it->second.c_str());
}

// Decodes the whole file; true when ffmpeg meets no error.
bool decodesCleanly(const std::string& file)
{
    int status = -1;
    const std::string errors =
        runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) + " -f null - 2>&1", &status);
    return status == 0 && errors.empty();
}

// Files in dir other than the engine's exchange files and the test's own.
std::vector<std::string> leftovers(const TempDir& dir, const std::string& keep = "")
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "stderr.txt" && name != "vprog.dat" && name != "vctrl.dat" &&
            name != "engine.lock" && name != keep)
            names.push_back(name);
    }
    return names;
}

ClipSpec videoClip(const std::string& name, double seconds, int width, int height)
{
    ClipSpec clipSpec;
    clipSpec.name = name;
    clipSpec.seconds = seconds;
    clipSpec.width = width;
    clipSpec.height = height;
    clipSpec.sampleRate = 0;
    clipSpec.extraArgs = "-c:v libx264 -pix_fmt yuv420p -g 25";
    return clipSpec;
}

// A clip whose frame n is grey of brightness 4n, so that a frame tells its own time, with a
// mono tone.
std::string rampClip()
{
    ClipSpec clipSpec = videoClip("ramp-av-64x48.mp4", 2.4, 0, 0);
    clipSpec.sampleRate = 44100;
    clipSpec.channels = 1;
    clipSpec.extraArgs = "-f lavfi -i nullsrc=s=64x48:r=25:d=2.4,geq=lum=N*4:cb=128:cr=128 "
                         "-c:v libx264 -pix_fmt yuv420p -g 25";
    return makeClip(clipSpec);
}

// Mean luma of the first frame of a file of the given size, as stored (no range change).
double firstFrameBrightness(const std::string& file, std::size_t width, std::size_t height)
{
    const std::string raw = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) +
                                       " -frames:v 1 -pix_fmt yuv420p -f rawvideo -");
    if (raw.size() < width * height)
        return -1.0;
    double sum = 0;
    for (std::size_t i = 0; i < width * height; ++i)
        sum += static_cast<unsigned char>(raw[i]);
    return sum / static_cast<double>(width * height);
}

// Writes vctrl.dat as the application does: the 32-byte record with the command first.
void writeCommand(const TempDir& dir, int command)
{
    std::string record(32, '\0');
    const float one = 1.0f;
    const std::int32_t on = 1;
    std::memcpy(record.data(), &command, 4);
    std::memcpy(record.data() + 16, &one, 4);
    std::memcpy(record.data() + 24, &on, 4);
    writeFile(dir.file("vctrl.dat"), record);
}

// The position in vprog.dat, or -1 while it is missing.
double readProgress(const TempDir& dir)
{
    const std::string bytes = readFile(dir.file("vprog.dat"));
    if (bytes.size() != 8)
        return -1.0;
    double position = 0;
    std::memcpy(&position, bytes.data(), 8);
    return position;
}

// An engine run in the background, its standard error in the folder.
class BackgroundEngine
{
public:
    BackgroundEngine(const std::vector<std::string>& words, const TempDir& dir)
    {
        const std::string errFile = dir.file("stderr.txt");
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (const std::string& word : words)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            if (!std::freopen(errFile.c_str(), "w", stderr))
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~BackgroundEngine()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running()
    {
        int status = 0;
        if (m_exited || waitpid(m_pid, &status, WNOHANG) == 0)
            return !m_exited;
        m_exited = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    void signal(int number) { kill(m_pid, number); }
    // Exit status, or nullopt when the engine is still running after timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = -1;
};

// Waits until vprog.dat shows a position above after; the position, or -1 on timeout.
double waitForProgress(const TempDir& dir, double after, BackgroundEngine& engine)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end && engine.running()) {
        const double position = readProgress(dir);
        if (position > after)
            return position;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1.0;
}

// The picture inside a frame: its bounds (what is not black padding) and the colour in the
// middle of each of its quarters, as letters (R red, G green, B blue, W white, ? other), top
// left, top right, bottom left, bottom right.
struct PictureView
{
    int width = 0;
    int height = 0;
    std::string quarters;
};

PictureView firstPicture(const std::string& file)
{
    const auto probe = probeWithFfprobe(file);
    const int width = std::atoi(probe.at("v.width").c_str());
    const int height = std::atoi(probe.at("v.height").c_str());
    const std::string raw = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) +
                                       " -frames:v 1 -pix_fmt rgb24 -f rawvideo -");
    PictureView view;
    if (width <= 0 || raw.size() < static_cast<std::size_t>(width * height * 3))
        return view;
    auto pixel = [&](int x, int y, int channel) {
        return static_cast<unsigned char>(
            raw[(static_cast<std::size_t>(y) * width + x) * 3 + static_cast<std::size_t>(channel)]);
    };
    auto lit = [&](int x, int y) { return pixel(x, y, 0) + pixel(x, y, 1) + pixel(x, y, 2) > 150; };
    int left = width, right = -1, top = height, bottom = -1;
    for (int x = 0; x < width; ++x) {
        if (lit(x, height / 2)) {
            left = std::min(left, x);
            right = x;
        }
    }
    for (int y = 0; y < height; ++y) {
        if (lit(width / 2, y)) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    view.width = right - left + 1;
    view.height = bottom - top + 1;
    for (const auto& [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
        const int x = left + view.width * fx / 4;
        const int y = top + view.height * fy / 4;
        const bool r = pixel(x, y, 0) > 128, g = pixel(x, y, 1) > 128, b = pixel(x, y, 2) > 128;
        view.quarters += r && g && b     ? 'W'
                         : r && !g && !b ? 'R'
                         : g && !r && !b ? 'G'
                         : b && !r && !g ? 'B'
                                         : '?';
    }
    return view;
}

// The top-level boxes of a 3GP or MP4 file, in order.
std::vector<std::string> topLevelBoxes(const std::string& file)
{
    const std::string bytes = readFile(file);
    std::vector<std::string> types;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
        types.push_back(bytes.substr(at + 4, 4));
        if (size < 8)
            break;
        at += size;
    }
    return types;
}

// A clip filmed upright on a phone is stored on its side with a display matrix; every video
// format turns the picture upright and writes no matrix of its own.
TEST(EncodeFormats, TurnedSourcesComeOutUpright)
{
    TempDir dir;
    struct Turn
    {
        int degrees;
        std::string quarters; // as the ffmpeg tool and players show the clip
    };
    const std::vector<Turn> turns = {{90, "GWRB"}, {180, "WBGR"}, {270, "BRWG"}};
    for (const Entry entry : {Gp3, Gp2, Mp4, Mp4Avc}) {
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::to_string(entry) + ", turned " + std::to_string(turn.degrees));
            const bool quarter = turn.degrees != 180;
            // The size the probe reports, as the application hands it on.
            trellum::ConversionJob job = newJob(entry, makeTurnedClip(turn.degrees),
                                                quarter ? 180 : 320, quarter ? 320 : 180, "");
            job.outputPath = dir.file("out." + job.outputFormat);
            job.videoBitrate = "300";
            const EngineRun run = runJob(job, dir);
            ASSERT_EQ(run.status, 0) << run.err;
            const PictureView picture = firstPicture(job.outputPath);
            EXPECT_EQ(picture.quarters, turn.quarters);
            // 176x144: a portrait picture fills the height, a landscape one the width.
            if (quarter) {
                EXPECT_NEAR(picture.width, 82, 4);
                EXPECT_EQ(picture.height, 144);
            } else {
                EXPECT_EQ(picture.width, 176);
                EXPECT_NEAR(picture.height, 100, 4);
            }
            EXPECT_EQ(ffprobeEntry(job.outputPath, "stream_side_data=rotation"), "");
        }
    }
}

// Every 3GP, 3G2 and MP4 file has its index before the media data, so that it plays while it
// is still arriving, and a key frame at least every 10 s, whatever keyint the line asks
// (MP4-AVC asks 500 frames: 50 s at 10 fps), so that a player can seek in it.
TEST(EncodeFormats, IndexFirstAndKeyFramesEveryTenSeconds)
{
    TempDir dir;
    const std::string source = makeClip(videoClip("busy-160x120-25s.mp4", 25.0, 160, 120));
    for (const Entry entry : {Gp3, Gp2, Mp4, Mp4Avc}) {
        SCOPED_TRACE(entry);
        trellum::ConversionJob job = newJob(entry, source, 160, 120, "");
        job.outputPath = dir.file("out." + job.outputFormat);
        job.videoSize = "128x96";
        job.duration = 25.0;
        job.audioDisabled = "no";
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> boxes = topLevelBoxes(job.outputPath);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat"))
            << ::testing::PrintToString(boxes);
        std::istringstream packets(runCapture(
            "ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 " +
            shellQuote(job.outputPath)));
        double previous = 0.0;
        std::string line;
        while (std::getline(packets, line)) {
            if (line.find(",K") == std::string::npos)
                continue;
            const double time = std::atof(line.c_str());
            EXPECT_LE(time - previous, 10.0);
            previous = time;
        }
        EXPECT_LE(25.0 - previous, 10.0);
        EXPECT_TRUE(decodesCleanly(job.outputPath));
    }
}

// The level each stream declares is the lowest that holds its frame size, frame rate and
// bitrate: H.263's in the file's d263 box, MPEG-4's profile-and-level in the stream.
TEST(EncodeFormats, DeclaredLevelsHoldTheStream)
{
    TempDir dir;
    const std::string source = makeClip(videoClip("busy-320x240-1s.mp4", 1.0, 320, 240));
    struct Case
    {
        Entry entry;
        std::string size, rate, bitrate;
        int level;
    };
    const std::vector<Case> cases = {
        {Gp3, "128x96", "10", "50", 10},   {Gp3, "176x144", "10", "50", 10},
        {Gp3, "176x144", "10", "100", 20}, {Gp2, "176x144", "30", "100", 20},
        {Gp3, "352x288", "10", "100", 20}, {Gp3, "352x288", "25", "300", 30},
        {Gp2, "704x576", "10", "300", 70}, {Mp4, "176x144", "10", "50", 1},
        {Mp4, "176x144", "10", "100", 2},  {Mp4, "352x288", "10", "100", 2},
        {Mp4, "352x288", "25", "300", 3},  {Mp4, "704x576", "10", "1000", 5},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.entry == Mp4 ? "mpeg4 " : "h263 ") + c.size +
                                 " at " + c.rate + " fps, " + c.bitrate + " kbit/s";
        SCOPED_TRACE(name);
        trellum::ConversionJob job = newJob(c.entry, source, 320, 240, "");
        job.outputPath = dir.file("out." + job.outputFormat);
        job.videoSize = c.size;
        job.videoFrameRate = c.rate;
        job.videoBitrate = c.bitrate;
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.entry == Mp4) {
            EXPECT_EQ(ffprobeEntry(job.outputPath, "stream=profile,level"),
                      "Simple Profile\n" + std::to_string(c.level) + "\n");
        } else {
            // d263: size, type, vendor, decoder version, then the level and the profile.
            const std::string bytes = readFile(job.outputPath);
            const std::size_t box = bytes.find("d263");
            ASSERT_NE(box, std::string::npos);
            ASSERT_LT(box + 10, bytes.size());
            EXPECT_EQ(static_cast<unsigned char>(bytes[box + 9]), c.level);
            EXPECT_EQ(bytes[box + 10], 0) << "profile 0";
        }
    }
}

// The bitrate asked is the bitrate got, on a picture busy everywhere (grain over a moving
// pattern), where the quantizer bounds 1-31 once capped libx264 at MPEG's coarsest step and
// libavcodec's rate control ran far over: H.264 within 10 %, H.263 and MPEG-4 at most 15 %
// over, and no second above twice the bitrate.
TEST(EncodeFormats, BitrateAskedIsHeld)
{
    TempDir dir;
    ClipSpec grain = videoClip("grain-320x240-10s.mp4", 10.0, 320, 240);
    grain.extraArgs = "-vf noise=alls=24:allf=t+u -c:v libx264 -crf 16 -pix_fmt yuv420p";
    const std::string source = makeClip(grain);
    struct Case
    {
        Entry entry;
        std::string size, rate;
        double lowest, highest; // average bitrate over asked
    };
    const std::vector<Case> cases = {
        {Gp3, "176x144", "10", 0.0, 1.15},
        {Mp4, "320x240", "25", 0.0, 1.15},
        {Mp4Avc, "320x240", "25", 0.9, 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " " + c.size + " at " + c.rate + " fps");
        trellum::ConversionJob job = newJob(c.entry, source, 320, 240, "");
        job.outputPath = dir.file("out." + job.outputFormat);
        job.videoSize = c.size;
        job.videoFrameRate = c.rate;
        job.duration = 10.0;
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream packets(runCapture(
            "ffprobe -v error -select_streams v -show_entries packet=pts_time,size -of csv=p=0 " +
            shellQuote(job.outputPath)));
        std::vector<std::pair<double, double>> bits; // time, bits
        std::string line;
        while (std::getline(packets, line)) {
            const auto comma = line.find(',');
            if (comma != std::string::npos)
                bits.emplace_back(std::atof(line.c_str()),
                                  8.0 * std::atof(line.c_str() + comma + 1));
        }
        std::sort(bits.begin(), bits.end());
        ASSERT_GT(bits.size(), 10u);
        double total = 0;
        double peak = 0;
        for (std::size_t i = 0; i < bits.size(); ++i) {
            total += bits[i].second;
            double window = 0;
            for (std::size_t j = i; j < bits.size() && bits[j].first < bits[i].first + 1.0; ++j)
                window += bits[j].second;
            peak = std::max(peak, window);
        }
        const double asked = 100'000.0;
        EXPECT_GE(total / 10.0 / asked, c.lowest);
        EXPECT_LE(total / 10.0 / asked, c.highest);
        EXPECT_LE(peak / asked, 2.0);
    }
}

TEST(EncodeFormats, VideoPerFormatAndSize)
{
    TempDir dir;
    const std::string wide = makeClip(videoClip("wide-320x180.mp4", 2.0, 320, 180));
    const std::string narrow = makeClip(videoClip("narrow-240x320.mp4", 2.0, 240, 320));
    struct Case
    {
        const char* name;
        Entry entry;
        std::string source;
        int sourceWidth, sourceHeight;
        std::string size;
        std::string frameRate;
        std::string brand; // the file type ffprobe reports as major_brand
        std::string codec;
        int width, height;
        std::string rate;
    };
    const std::vector<Case> cases = {
        {"3gp h263 qcif", Gp3, wide, 320, 180, "176x144", "10", "3gp4", "h263", 176, 144, "10/1"},
        {"3gp h263 sub-qcif, portrait source", Gp3, narrow, 240, 320, "128x96", "15", "3gp4",
         "h263", 128, 96, "15/1"},
        {"3g2 h263 cif", Gp2, wide, 320, 180, "352x288", "10", "3g2a", "h263", 352, 288, "10/1"},
        {"mp4 mpeg4 qvga, source rate kept", Mp4, wide, 320, 180, "320x240", "default", "isom",
         "mpeg4", 320, 240, "25/1"},
        {"mp4 mpeg4 odd size made even", Mp4, narrow, 240, 320, "175x143", "12", "isom", "mpeg4",
         174, 142, "12/1"},
        {"mp4 h264 qcif", Mp4Avc, wide, 320, 180, "176x144", "10", "isom", "h264", 176, 144,
         "10/1"},
        {"mp4 h264 portrait 240x320", Mp4Avc, wide, 320, 180, "240x320", "14.985", "isom", "h264",
         240, 320, "2997/200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trellum::ConversionJob job =
            newJob(c.entry, c.source, c.sourceWidth, c.sourceHeight, dir.file("out.x"));
        job.outputPath = dir.file("out." + job.outputFormat);
        job.videoSize = c.size;
        job.videoFrameRate = c.frameRate;
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto probe = probeWithFfprobe(job.outputPath);
        EXPECT_EQ(probe.at("streams"), "1");
        EXPECT_EQ(ffprobeEntry(job.outputPath, "format_tags=major_brand"), c.brand + "\n");
        EXPECT_EQ(probe.at("v.codec_name"), c.codec);
        EXPECT_EQ(probe.at("v.width"), std::to_string(c.width));
        EXPECT_EQ(probe.at("v.height"), std::to_string(c.height));
        EXPECT_EQ(probe.at("v.r_frame_rate"), c.rate);
        EXPECT_NEAR(number(probe, "format.duration"), 2.0, 0.11);
        if (c.codec == "h264") {
            EXPECT_EQ(ffprobeEntry(job.outputPath, "stream=profile,level,has_b_frames"),
                      "Constrained Baseline\n0\n13\n");
        }
        if (c.codec == "mpeg4") {
            EXPECT_EQ(ffprobeEntry(job.outputPath, "stream=codec_tag_string"), "mp4v\n");
        }
        EXPECT_TRUE(decodesCleanly(job.outputPath));
        fs::remove(job.outputPath);
        EXPECT_EQ(leftovers(dir, "stderr.txt"), std::vector<std::string>{});
    }
}

// Audio beside the video, or alone: the codec, rate and channels each format asks for. A
// missing stream is left out of a 3GP/MP4 file rather than failing the job.
TEST(EncodeFormats, AudioPerFormat)
{
    TempDir dir;
    ClipSpec both = videoClip("av-320x240.mp4", 2.0, 320, 240);
    both.sampleRate = 44100;
    both.extraArgs += " -c:a aac";
    const std::string withSound = makeClip(both);
    ClipSpec soundOnly = both;
    soundOnly.name = "sound-48k.wav";
    soundOnly.width = 0;
    soundOnly.sampleRate = 48000;
    soundOnly.extraArgs = "";
    const std::string soundFile = makeClip(soundOnly);
    const std::string silent = makeClip(videoClip("busy-320x240-2s.mp4", 2.0, 320, 240));
    struct Case
    {
        const char* name;
        Entry entry;
        std::string source;
        std::function<void(trellum::ConversionJob&)> tweak;
        std::string video; // codec, or empty when there is no video stream
        std::string audio;
        std::string sampleRate;
        std::string channels;
    };
    const auto sound = [](trellum::ConversionJob& j) { j.audioDisabled = "no"; };
    const std::vector<Case> cases = {
        {"3gp: AMR-NB mono 8000", Gp3, withSound, sound, "h263", "amr_nb", "8000", "1"},
        {"3g2: AMR-NB at 4.75", Gp2, withSound,
         [](auto& j) {
             j.audioDisabled = "no";
             j.audioBitrate = "4.75";
         },
         "h263", "amr_nb", "8000", "1"},
        {"mp4: AAC stereo", Mp4, withSound, sound, "mpeg4", "aac", "44100", "2"},
        {"mp4 h264: AAC 22050 mono", Mp4Avc, withSound,
         [](auto& j) {
             j.audioDisabled = "no";
             j.audioSampleRate = "22050";
             j.audioChannel = "left mono";
         },
         "h264", "aac", "22050", "1"},
        {"mp3: bare MP3", Mp3, withSound, [](auto&) {}, "", "mp3", "44100", "2"},
        {"3gp with video off: AMR-NB in 3GP", Gp3, withSound,
         [](auto& j) {
             j.audioDisabled = "no";
             j.videoDisabled = "yes";
         },
         "", "amr_nb", "8000", "1"},
        {"3gp of a source without video: the audio alone", Gp3, soundFile, sound, "", "amr_nb",
         "8000", "1"},
        {"mp4 of a source without audio: the video alone", Mp4, silent, sound, "mpeg4", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trellum::ConversionJob job = newJob(c.entry, c.source, 320, 240, dir.file("x"));
        job.outputPath = dir.file("out." + job.outputFormat);
        c.tweak(job);
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto probe = probeWithFfprobe(job.outputPath);
        const int streams = !c.video.empty() + !c.audio.empty();
        EXPECT_EQ(probe.at("streams"), std::to_string(streams));
        if (!c.video.empty()) {
            EXPECT_EQ(probe.at("v.codec_name"), c.video);
        }
        if (!c.audio.empty()) {
            EXPECT_EQ(probe.at("a.codec_name"), c.audio);
            EXPECT_EQ(probe.at("a.sample_rate"), c.sampleRate);
            EXPECT_EQ(probe.at("a.channels"), c.channels);
        }
        const std::string format = probe.at("format.format_name");
        EXPECT_EQ(format, job.outputFormat == "mp3" ? "mp3" : "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_NEAR(number(probe, "format.duration"), 2.0, 0.11);
        EXPECT_TRUE(decodesCleanly(job.outputPath));
        fs::remove(job.outputPath);
    }
}

// The picture keeps its proportions and is centred: a 16:9 source into 176x144 has black
// bars above and below, none at the sides.
TEST(EncodeFormats, WidePictureIsLetterboxed)
{
    TempDir dir;
    ClipSpec white = videoClip("white-320x180.mp4", 1.0, 0, 0);
    white.extraArgs = "-f lavfi -i color=white:s=320x180:r=25:d=1 -c:v libx264 -pix_fmt yuv420p";
    const std::string source = makeClip(white);
    trellum::ConversionJob job = newJob(Mp4, source, 320, 180, dir.file("out.mp4"));
    job.videoBitrate = "400";
    const EngineRun run = runJob(job, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // Rows of the first frame: 176x99 scaled to even 176x100, padded by 22 rows each side.
    const std::string raw = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(job.outputPath) +
                                       " -frames:v 1 -pix_fmt gray -f rawvideo -");
    ASSERT_EQ(raw.size(), 176u * 144u);
    auto row = [&](int y) {
        double sum = 0;
        for (int x = 0; x < 176; ++x)
            sum += static_cast<unsigned char>(raw[y * 176 + x]);
        return sum / 176;
    };
    EXPECT_LT(row(5), 40);
    EXPECT_GT(row(72), 200);
    EXPECT_LT(row(138), 40);
    EXPECT_GT(static_cast<unsigned char>(raw[72 * 176 + 1]), 200); // no side bars
}

TEST(EncodeRanges, StartAndDurationPickThePiece)
{
    TempDir dir;
    const std::string ramp = rampClip();
    struct Case
    {
        const char* name;
        double start;
        double length;
        double expectedDuration;
        double expectedBrightness; // 4 per frame of 25 fps: 100 is the frame at 1.0 s
    };
    const std::vector<Case> cases = {
        {"from 1.0 for 0.8", 1.0, 0.8, 0.8, 100},
        {"from 0 for 0.5", 0.0, 0.5, 0.5, 0},
        {"from 0.52 to the end", 0.52, 10.0, 1.88, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trellum::ConversionJob job = newJob(Mp4, ramp, 64, 48, dir.file("piece.mp4"));
        job.videoSize = "64x48";
        job.videoFrameRate = "25";
        job.videoBitrate = "300";
        job.clipEnabled = 1;
        job.clipStart = c.start;
        job.clipEnd = c.start + c.length;
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto probe = probeWithFfprobe(job.outputPath);
        EXPECT_NEAR(number(probe, "format.duration"), c.expectedDuration, 0.05);
        EXPECT_NEAR(firstFrameBrightness(job.outputPath, 64, 48), c.expectedBrightness, 3.0);
        EXPECT_EQ(ffprobeEntry(job.outputPath, "stream=start_time"), "0.000000\n");
        // With sound the audio covers the same span.
        job.audioDisabled = "no";
        ASSERT_EQ(runJob(job, dir).status, 0);
        EXPECT_NEAR(number(probeWithFfprobe(job.outputPath), "format.duration"), c.expectedDuration,
                    0.05);
        job.audioDisabled = "yes";
        // vprog.dat ends at the source time of the last frame written.
        const std::string progress = readFile(dir.file("vprog.dat"));
        ASSERT_EQ(progress.size(), 8u);
        double position = 0;
        std::memcpy(&position, progress.data(), 8);
        EXPECT_NEAR(position, c.start + c.expectedDuration - 0.04, 0.05);
    }
}

// A size limit is never passed, and what is written up to it plays.
TEST(EncodeRanges, SizeLimitKeepsTheFileWithinIt)
{
    TempDir dir;
    const std::string source = makeClip(videoClip("busy-320x240-4s.mp4", 4.0, 320, 240));
    for (Entry entry : {Gp3, Mp4}) {
        SCOPED_TRACE(entry);
        trellum::ConversionJob job = newJob(entry, source, 320, 240, dir.file("x"));
        job.outputPath = dir.file("sized." + job.outputFormat);
        job.videoSize = entry == Gp3 ? "352x288" : "320x240";
        job.videoFrameRate = "25";
        job.videoBitrate = "1500";
        job.split = "100 KB";
        const EngineRun run = runJob(job, dir, {trellum::PieceRequest::First});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string piece = trellum::pieceOutputPath(job, {trellum::PieceRequest::First});
        ASSERT_TRUE(fs::exists(piece));
        EXPECT_LE(fs::file_size(piece), 100u * 1024u);
        // Not cut far too early either.
        EXPECT_GT(fs::file_size(piece), 80u * 1024u);
        const auto probe = probeWithFfprobe(piece);
        EXPECT_GT(number(probe, "format.duration"), 0.2);
        EXPECT_LT(number(probe, "format.duration"), 3.9);
        EXPECT_TRUE(decodesCleanly(piece));
    }
}

// The application's commands through vctrl.dat: pause holds the run still, run resumes it,
// stop ends it early with a complete file and exit status 0.
TEST(EncodeControl, PauseResumeAndStop)
{
    const std::string source = makeClip(videoClip("busy-320x240-30s.mp4", 30.0, 320, 240));
    auto job = [&](const TempDir& dir) {
        trellum::ConversionJob j = newJob(Mp4, source, 320, 240, dir.file("out.mp4"));
        j.videoSize = "320x240";
        j.videoFrameRate = "default";
        j.videoBitrate = "800";
        return j;
    };
    {
        SCOPED_TRACE("pause, then run on to the end");
        TempDir dir;
        writeCommand(dir, 0);
        BackgroundEngine engine(jobWords(job(dir), dir), dir);
        ASSERT_GT(waitForProgress(dir, 0.0, engine), 0.0) << readFile(dir.file("stderr.txt"));
        writeCommand(dir, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double held = readProgress(dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_TRUE(engine.running());
        EXPECT_EQ(readProgress(dir), held);
        EXPECT_LT(held, 29.0);
        writeCommand(dir, 0);
        EXPECT_EQ(engine.wait(std::chrono::seconds(60)), 0) << readFile(dir.file("stderr.txt"));
        EXPECT_NEAR(number(probeWithFfprobe(dir.file("out.mp4")), "format.duration"), 30.0, 0.1);
        EXPECT_NEAR(readProgress(dir), 29.96, 0.05);
    }
    {
        SCOPED_TRACE("stop");
        TempDir dir;
        writeCommand(dir, 0);
        BackgroundEngine engine(jobWords(job(dir), dir), dir);
        ASSERT_GT(waitForProgress(dir, 0.0, engine), 0.0) << readFile(dir.file("stderr.txt"));
        writeCommand(dir, 2);
        EXPECT_EQ(engine.wait(std::chrono::seconds(10)), 0) << readFile(dir.file("stderr.txt"));
        const double duration = number(probeWithFfprobe(dir.file("out.mp4")), "format.duration");
        EXPECT_GT(duration, 0.0);
        EXPECT_LT(duration, 29.0);
        // The last position reported is where the file ends.
        EXPECT_NEAR(readProgress(dir), duration - 0.04, 0.05);
        EXPECT_TRUE(decodesCleanly(dir.file("out.mp4")));
        EXPECT_EQ(leftovers(dir, "out.mp4"), std::vector<std::string>{});
    }
    // An interrupt ends the run at once, running or paused, with every thread of it
    // stopped: a failure status and nothing left behind.
    for (const int command : {0, 1}) {
        SCOPED_TRACE(command == 0 ? "interrupt while running" : "interrupt while paused");
        TempDir dir;
        writeCommand(dir, 0);
        BackgroundEngine engine(jobWords(job(dir), dir), dir);
        ASSERT_GT(waitForProgress(dir, 0.0, engine), 0.0) << readFile(dir.file("stderr.txt"));
        writeCommand(dir, command);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine.signal(SIGTERM);
        const std::optional<int> status = engine.wait(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
        EXPECT_NE(*status, 0);
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// The progress file is a convenience: a folder where it cannot be written (full, or as
// here, with a folder in its place) costs one warning, not the conversion.
TEST(EncodeControl, ProgressThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn)
{
    const std::string source = makeClip(videoClip("control-3s.mp4", 3.0, 320, 240));
    TempDir dir;
    writeCommand(dir, 0);
    std::filesystem::create_directory(dir.file("vprog.dat"));
    BackgroundEngine engine(jobWords(newJob(Mp4, source, 320, 240, dir.file("out.mp4")), dir), dir);
    EXPECT_EQ(engine.wait(std::chrono::seconds(60)), 0);
    const std::string err = readFile(dir.file("stderr.txt"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("warning: cannot write " + dir.file("vprog.dat")), std::string::npos) << err;
    EXPECT_NE(err.find("converting on without progress reports"), std::string::npos);
    EXPECT_NEAR(number(probeWithFfprobe(dir.file("out.mp4")), "format.duration"), 3.0, 0.1);
}

// What the engine cannot convert as asked ends the run with one line on standard error and
// a non-zero status; a file already at the output name is left as it was.
TEST(EncodeRefusals, OneLineNoOutput)
{
    TempDir dir;
    const std::string video = makeClip(videoClip("busy-320x240-1s.mp4", 1.0, 320, 240));
    struct Case
    {
        const char* name;
        Entry entry;
        std::function<void(trellum::ConversionJob&)> tweak;
        std::string message;
        std::string conversionMessage = {}; // when a conversion words it otherwise
    };
    const std::vector<Case> cases = {
        {"H.263 at 320x240", Gp3, [](auto& j) { j.videoSize = "320x240"; },
         "H.263 cannot encode a 320x240 frame"},
        {"neither video nor audio", Mp4, [](auto& j) { j.videoDisabled = "yes"; },
         "nothing to convert"},
        {"missing source", Mp4Avc, [&](auto& j) { j.sourcePath = dir.file("missing.avi"); },
         "No such file"},
        {"unknown codec", Gp3, [](auto& j) { j.videoCodec = "h265"; }, "unknown video codec"},
        {"mp3 of a source without sound", Mp3, [](auto&) {}, "has no audio stream"},
        {"a frame rate with a decimal comma", Mp4, [](auto& j) { j.videoFrameRate = "29,97"; },
         "bad frame rate -ofps 29,97"},
        {"a start past the end", Mp4,
         [](auto& j) {
             j.clipEnabled = 1;
             j.clipStart = 5.0;
             j.clipEnd = 6.0;
         },
         "past the end"},
        {"an output folder that is a file", Mp4,
         [&](auto& j) { j.outputPath = dir.file("stderr.txt/out.mp4"); }, "is not a folder",
         "Not a directory"},
    };
    // -check refuses each with the same line, before anything is decoded; a conversion
    // refuses it too (at the latest when it finds nothing to convert).
    for (const bool check : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (check ? " (-check)" : ""));
            trellum::ConversionJob job = newJob(c.entry, video, 320, 240, dir.file("x"));
            job.outputPath = dir.file("out." + job.outputFormat);
            c.tweak(job);
            if (!check && job.clipStart > 0)
                continue; // a conversion finds no frames there, as the batch test shows
            if (job.outputPath == dir.file("out." + job.outputFormat))
                writeFile(job.outputPath, "old");
            std::vector<std::string> words = jobWords(job, dir);
            if (check)
                words.push_back("-check");
            const EngineRun run = runWords(words, dir);
            EXPECT_NE(run.status, 0);
            const std::string& message =
                check || c.conversionMessage.empty() ? c.message : c.conversionMessage;
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            if (fs::exists(dir.file("out." + job.outputFormat))) {
                EXPECT_EQ(readFile(dir.file("out." + job.outputFormat)), "old");
                fs::remove(dir.file("out." + job.outputFormat));
            }
            EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
        }
    }
}

// -check converts nothing and tells what a conversion would warn of; -checklist checks many
// lines in one run and answers for each, in order.
TEST(EncodeCheck, ChecksWithoutWritingAndAnswersForEachLine)
{
    TempDir dir;
    const std::string clip = makeClip({.name = "check-stereo-1s.avi", .seconds = 1.0});
    trellum::ConversionJob good = newJob(Mp3, clip, 320, 240, dir.file("out/good.mp3"));
    good.audioSampleRate = "8000";
    std::vector<std::string> words = jobWords(good, dir);
    words.push_back("-check");
    const EngineRun run = runWords(words, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "trellum-engine: warning: MP3 at 8000 Hz takes 8 to 64 kbit/s: 64 kbit/s "
                       "used instead of 128\n");
    EXPECT_FALSE(fs::exists(dir.file("out"))) << "the output's folder is not even made";

    trellum::ConversionJob bad = good;
    bad.sourcePath = dir.file("gone.avi");
    std::string list;
    for (const auto* job : {&good, &bad, &good}) {
        list += trellum::buildEncoderCommandLine(*job, {}, engineBinary(), dir.path() + "/") +
                " -check";
        list.push_back('\0');
    }
    writeFile(dir.file("list"), list);
    const EngineRun all = runWords({engineBinary(), "-checklist", dir.file("list")}, dir);
    EXPECT_EQ(all.status, 0) << all.err;
    const std::string warned =
        "warning: MP3 at 8000 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128\nok";
    EXPECT_EQ(readFile(dir.file("list.result")),
              warned + std::string(1, '\0') + "error: cannot open " + dir.file("gone.avi") +
                  ": No such file or directory" + std::string(1, '\0') + warned +
                  std::string(1, '\0'));
}

// Times no source reaches, or that are no times at all, are refused before anything is
// decoded: one line naming -ss, and no output.
TEST(EncodeRefusals, TimesOutOfRange)
{
    TempDir dir;
    const std::string video = makeClip(videoClip("busy-320x240-1s.mp4", 1.0, 320, 240));
    struct Case
    {
        const char* name;
        double start;
        double end;
        std::string message;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"huge", 9223372036854.0, 9223372036855.0, "-ss 9223372036854.000000"},
        {"past the end", 10000000.0, 10000001.0, "past the end"},
        {"just past the end", 1.5, 2.0, "past the end"},
        {"not a number", nan, nan, "-ss nan"},
        {"infinite", INFINITY, 1.0, "inf"},
        {"negative", -5.0, 1.0, "-ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trellum::ConversionJob job = newJob(Mp4, video, 320, 240, dir.file("out.mp4"));
        job.audioDisabled = "no";
        job.clipEnabled = 1;
        job.clipStart = c.start;
        job.clipEnd = c.end;
        const EngineRun run = runJob(job, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

// A source whose length is only guessed (a bare AAC stream) is read through for a start far
// past its end, with the audio cut at sample counts beyond an int: nothing is kept, and the
// run says so instead of cutting before the decoded samples.
TEST(EncodeRefusals, StartFarPastAGuessedLength)
{
    TempDir dir;
    ClipSpec source = videoClip("tone-2s.aac", 2.0, 0, 0);
    source.sampleRate = 44100;
    source.extraArgs = "-c:a aac";
    const std::string tone = makeClip(source);
    // 60000 s and 100000 s of 44.1 kHz samples are beyond an int, with either sign when cut
    // to one.
    for (const double start : {60000.0, 100000.0}) {
        SCOPED_TRACE(start);
        trellum::ConversionJob job = newJob(Mp4, tone, 0, 0, dir.file("out.mp4"));
        job.videoDisabled = "yes";
        job.audioDisabled = "no";
        job.clipEnabled = 1;
        job.clipStart = start;
        job.clipEnd = start + 1.0;
        const EngineRun run = runJob(job, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("nothing to convert"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

namespace {

// Overwrites the part [from, to) (fractions of its length) of an MP4's media data with
// random bytes. The index stays intact: the demuxer finds every packet, and the decoders
// meet the garbage.
void damageMediaData(const std::string& file, double from, double to)
{
    std::string bytes = readFile(file);
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        const std::size_t size =
            (std::size_t{byte(0)} << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (size < 8)
            break;
        if (bytes.compare(at + 4, 4, "mdat") == 0) {
            const std::size_t length = size - 8;
            std::mt19937 random(14);
            for (std::size_t i = at + 8 + static_cast<std::size_t>(length * from);
                 i < at + 8 + static_cast<std::size_t>(length * to); ++i)
                bytes[i] = static_cast<char>(random());
            writeFile(file, bytes);
            return;
        }
        at += size;
    }
    ADD_FAILURE() << "no media data in " << file;
}

} // namespace

// A source damaged in the middle converts whole in every format, the damaged part skipped
// and counted in one warning; a source with nothing decodable fails.
TEST(EncodeDamaged, ConvertsAroundTheDamage)
{
    TempDir dir;
    ClipSpec source = videoClip("av-320x240-6s.mp4", 6.0, 320, 240);
    source.sampleRate = 44100;
    source.extraArgs += " -c:a aac";
    const std::string damaged = dir.file("damaged.mp4");
    fs::copy_file(makeClip(source), damaged);
    damageMediaData(damaged, 0.4, 0.6);
    for (Entry entry : {Gp3, Gp2, Mp4, Mp4Avc, Mp3}) {
        SCOPED_TRACE(entry);
        trellum::ConversionJob job = newJob(entry, damaged, 320, 240, dir.file("x"));
        job.outputPath = dir.file("out." + job.outputFormat);
        job.audioDisabled = "no";
        job.duration = 6.0;
        const EngineRun run = runJob(job, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("damaged.mp4 is damaged: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" skipped"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        const auto probe = probeWithFfprobe(job.outputPath);
        EXPECT_NEAR(number(probe, "format.duration"), 6.0, 0.15);
        EXPECT_EQ(probe.count("a.codec_name"), 1u);
        EXPECT_EQ(probe.count("v.codec_name"), entry == Mp3 ? 0u : 1u);
        EXPECT_TRUE(decodesCleanly(job.outputPath));
        fs::remove(job.outputPath);
    }

    // Audio alone, all of it damaged: nothing to make an output from.
    ClipSpec toneSpec = videoClip("tone-2s.m4a", 2.0, 0, 0);
    toneSpec.sampleRate = 44100;
    toneSpec.extraArgs = "-c:a aac";
    const std::string garbage = dir.file("garbage.m4a");
    fs::copy_file(makeClip(toneSpec), garbage);
    damageMediaData(garbage, 0.0, 1.0);
    trellum::ConversionJob job = newJob(Mp3, garbage, 0, 0, dir.file("out.mp3"));
    const EngineRun run = runJob(job, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing in it could be decoded"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(job.outputPath));
}

// Planning is pure arithmetic: sizes and rates for sources the clips above do not cover.
TEST(EncodePlan, SizesAndRates)
{
    using mediaengine::VideoFrameRequest;
    struct Case
    {
        const char* name;
        std::optional<int> scaleWidth, scaleHeight, expandWidth, expandHeight;
        int sourceWidth, sourceHeight;
        AVRational aspect;
        AVRational rate;
        std::optional<AVRational> requestedRate;
        mediaengine::VideoPlan plan;
        bool keepsEveryFrame;
    };
    const std::vector<Case> cases = {
        {"16:9 fits the width",
         176,
         -2,
         176,
         144,
         1280,
         720,
         {1, 1},
         {25, 1},
         AVRational{10, 1},
         {176, 100, 176, 144, {10, 1}},
         false},
        {"anamorphic PAL keeps its display aspect",
         320,
         -2,
         320,
         240,
         720,
         576,
         {64, 45},
         {25, 1},
         std::nullopt,
         {320, 180, 320, 240, {25, 1}},
         true},
        {"square picture too tall for the frame is shrunk",
         176,
         -2,
         176,
         144,
         400,
         400,
         {0, 1},
         {30000, 1001},
         std::nullopt,
         {144, 144, 176, 144, {30000, 1001}},
         true},
        {"odd frame made even",
         -2,
         143,
         175,
         143,
         640,
         480,
         {1, 1},
         {0, 0},
         std::nullopt,
         {174, 132, 174, 142, {25, 1}},
         false},
        {"no filters: display size, unusable rate replaced",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         321,
         241,
         {1, 1},
         {90000, 1},
         std::nullopt,
         {322, 242, 322, 242, {25, 1}},
         false},
        {"a faster rate than the source's repeats frames",
         176,
         -2,
         176,
         144,
         352,
         288,
         {1, 1},
         {15, 1},
         AVRational{30, 1},
         {176, 144, 176, 144, {30, 1}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoFrameRequest request;
        request.scaleWidth = c.scaleWidth;
        request.scaleHeight = c.scaleHeight;
        request.expandWidth = c.expandWidth;
        request.expandHeight = c.expandHeight;
        request.frameRate = c.requestedRate;
        const mediaengine::VideoPlan plan =
            mediaengine::planVideo(request, c.sourceWidth, c.sourceHeight, c.aspect, c.rate);
        EXPECT_EQ(plan.pictureWidth, c.plan.pictureWidth);
        EXPECT_EQ(plan.pictureHeight, c.plan.pictureHeight);
        EXPECT_EQ(plan.frameWidth, c.plan.frameWidth);
        EXPECT_EQ(plan.frameHeight, c.plan.frameHeight);
        EXPECT_EQ(av_cmp_q(plan.frameRate, c.plan.frameRate), 0)
            << plan.frameRate.num << "/" << plan.frameRate.den;
        EXPECT_EQ(plan.keepsEveryFrame, c.keepsEveryFrame);
    }
    for (const char* bad : {"0", "-5", "abc", "10/0", "5000"})
        EXPECT_FALSE(mediaengine::parseFrameRate(bad)) << bad;
}

} // namespace

namespace {

// A job's line with -v (the engine says how it decodes) and more words.
EngineRun runJobWith(const trellum::ConversionJob& job, const TempDir& dir,
                     const std::vector<std::string>& more)
{
    std::vector<std::string> words = jobWords(job, dir);
    words.push_back("-v");
    words.insert(words.end(), more.begin(), more.end());
    return runWords(words, dir);
}

// Every frame of a file's video with its time and length (the ffmpeg tool's framemd5).
std::string frameDigests(const std::string& file)
{
    return runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) +
                      " -an -f framemd5 - | grep -v '^#'");
}

// The SSIM (all planes) of the picture of a converted file, width x height centred in its
// frame, against the source at the given output rate and scaled to that size.
double pictureSsim(const std::string& output, const std::string& source, const std::string& rate,
                   int width, int height, int frameWidth, int frameHeight)
{
    const std::string graph =
        "[1:v]fps=" + rate + ":start_time=0,scale=" + std::to_string(width) + ":" +
        std::to_string(height) +
        ",setsar=1,format=yuv420p[ref];[0:v]crop=" + std::to_string(width) + ":" +
        std::to_string(height) + ":" + std::to_string((frameWidth - width) / 2) + ":" +
        std::to_string((frameHeight - height) / 2) + ",setsar=1,format=yuv420p[out];[out][ref]ssim";
    const std::string log =
        runCapture("ffmpeg -nostdin -i " + shellQuote(output) + " -i " + shellQuote(source) +
                   " -lavfi " + shellQuote(graph) + " -f null - 2>&1");
    const auto at = log.rfind("All:");
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + 4);
}

long lines(const std::string& text)
{
    return std::count(text.begin(), text.end(), '\n');
}

// The engine's -v line on how many packets it passed over; -1 without one.
int packetsPassedOver(const std::string& err)
{
    const std::string marker = "video decoding: ";
    const auto at = err.find(" packets passed over");
    if (at == std::string::npos)
        return -1;
    const auto begin = err.rfind(marker, at);
    return begin == std::string::npos ? -1 : std::atoi(err.c_str() + begin + marker.size());
}

const std::vector<std::string> kFullDecode = {"-lavdopts",
                                              "lowres=0:skiploopfilter=default:skipframe=default"};

} // namespace

// Frames no output frame shows are not decoded, and the output is the same, frame for frame,
// as with every frame decoded: from the start and from -ss, for each codec that allows it.
TEST(EncodeDecoding, PassingOverUnshownFramesChangesNoFrame)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        const char* clip;
        const char* codecArgs;
    };
    const std::vector<Case> cases = {
        {"H.264 with B-frames", "bframes-h264-320x240-30fps.mp4",
         "-c:v libx264 -pix_fmt yuv420p -bf 3"},
        {"HEVC", "bframes-hevc-320x240-30fps.mp4",
         "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error"},
        {"MPEG-4 Part 2 with B-frames", "bframes-mpeg4-320x240-30fps.mp4",
         "-c:v mpeg4 -bf 2 -q:v 4"},
        {"Motion JPEG", "mjpeg-320x240-30fps.avi", "-c:v mjpeg -q:v 4 -huffman default"},
    };
    for (const Case& c : cases) {
        ClipSpec clipSpec = videoClip(c.clip, 3.0, 320, 240);
        clipSpec.frameRate = 30;
        clipSpec.extraArgs = c.codecArgs;
        const std::string source = makeClip(clipSpec);
        for (double start : {0.0, 1.3}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(start));
            trellum::ConversionJob job = newJob(Mp4, source, 320, 240, dir.file("skipped.mp4"));
            job.videoSize = "176x144";
            job.videoFrameRate = "12";
            job.videoBitrate = "300";
            job.clipEnabled = start > 0 ? 1 : 0;
            job.clipStart = start;
            job.clipEnd = start + 1.2;
            const EngineRun skipped =
                runJobWith(job, dir, {"-lavdopts", "lowres=0:skiploopfilter=default"});
            ASSERT_EQ(skipped.status, 0) << skipped.err;
            EXPECT_GT(packetsPassedOver(skipped.err), 0) << skipped.err;
            job.outputPath = dir.file("full.mp4");
            const EngineRun full = runJobWith(job, dir, kFullDecode);
            ASSERT_EQ(full.status, 0) << full.err;
            EXPECT_EQ(packetsPassedOver(full.err), -1);
            const std::string digests = frameDigests(dir.file("full.mp4"));
            EXPECT_EQ(lines(digests), start > 0 ? 14 : 36);
            EXPECT_EQ(frameDigests(dir.file("skipped.mp4")), digests);
        }
    }
}

// The automatic paths (no deblocking of B-frames for H.264, a half-size decode for MPEG-4,
// unshown frames passed over) give as many frames at the same times as a full decode, with a
// picture as close to the source within 0.002 of SSIM; -lavdopts with every knob at its
// default decodes in full.
TEST(EncodeDecoding, AutomaticPathsKeepTimingAndQuality)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        const char* clip;
        int width, height;
        const char* codecArgs;
        Entry entry;
        std::string size, rate;
        int pictureWidth, pictureHeight, frameWidth, frameHeight;
        std::string decoding; // the engine's -v line on how it decodes
    };
    const std::vector<Case> cases = {
        {"H.264 to 3GP", "bframes-h264-640x360-30fps.mp4", 640, 360,
         "-c:v libx264 -pix_fmt yuv420p -bf 3", Gp3, "176x144", "10", 176, 100, 176, 144,
         "640x360 decoded at 640x360, deblocking skipped for B-frames, frames no output frame "
         "shows passed over"},
        {"MPEG-4 to sub-QCIF MP4", "bframes-mpeg4-768x576-30fps.mp4", 768, 576,
         "-c:v mpeg4 -bf 2 -b:v 3M", Mp4, "128x96", "15", 128, 96, 128, 96,
         "768x576 decoded at 384x288, deblocking skipped for no frames, frames no output frame "
         "shows passed over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec clipSpec = videoClip(c.clip, 3.0, c.width, c.height);
        clipSpec.frameRate = 30;
        clipSpec.extraArgs = c.codecArgs;
        const std::string source = makeClip(clipSpec);
        trellum::ConversionJob job =
            newJob(c.entry, source, c.width, c.height,
                   dir.file("auto." + std::string(c.entry == Gp3 ? "3gp" : "mp4")));
        job.videoSize = c.size;
        job.videoFrameRate = c.rate;
        job.videoBitrate = "300";
        const EngineRun automatic = runJobWith(job, dir, {});
        ASSERT_EQ(automatic.status, 0) << automatic.err;
        EXPECT_NE(automatic.err.find("video decoding: " + c.decoding), std::string::npos)
            << automatic.err;
        const std::string autoOutput = job.outputPath;
        job.outputPath = dir.file("full." + std::string(c.entry == Gp3 ? "3gp" : "mp4"));
        const EngineRun full = runJobWith(job, dir, kFullDecode);
        ASSERT_EQ(full.status, 0) << full.err;
        EXPECT_NE(full.err.find("video decoding: " + std::to_string(c.width) + "x" +
                                std::to_string(c.height) + " decoded at " +
                                std::to_string(c.width) + "x" + std::to_string(c.height) +
                                ", deblocking skipped for no frames, frames no output frame "
                                "shows decoded"),
                  std::string::npos)
            << full.err;

        const std::string times = "packet=pts,duration -select_streams v";
        EXPECT_EQ(ffprobeEntry(autoOutput, times), ffprobeEntry(job.outputPath, times));
        EXPECT_EQ(lines(ffprobeEntry(job.outputPath, "packet=pts -select_streams v")),
                  3 * std::stoi(c.rate));
        const double fullSsim = pictureSsim(job.outputPath, source, c.rate, c.pictureWidth,
                                            c.pictureHeight, c.frameWidth, c.frameHeight);
        const double autoSsim = pictureSsim(autoOutput, source, c.rate, c.pictureWidth,
                                            c.pictureHeight, c.frameWidth, c.frameHeight);
        EXPECT_GT(fullSsim, 0.9);
        EXPECT_GE(autoSsim, fullSsim - 0.002) << "full decode " << fullSsim;
    }
}
