// Every output format with every choice of its fixed lists, converted by the engine from the
// application's own command lines and read back with ffprobe and ffmpeg; then sources that
// are awkward to convert. Each table converts its rows two at a time and checks them after.

#include "engine/commandline.h"
#include "formats/outputformats.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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
constexpr Entry kVideoEntries[] = {Gp3, Gp2, Mp4, Mp4Avc};
constexpr Entry kAacMp3Entries[] = {Mp4, Mp4Avc, Mp3};

const char* entryName(Entry entry)
{
    static const char* const names[] = {"3gp", "3g2", "mp4", "mp4-avc", "mp3"};
    return names[entry];
}

struct Source
{
    std::string path;
    int width = 0; // as the probe reports them to the job
    int height = 0;
    double seconds = 1.0;
};

using Change = std::function<void(trellum::ConversionJob&)>;

// One conversion of a table: a job as Add files leaves it for the format, then changed.
struct Row
{
    std::string name;
    trellum::ConversionJob job;
};

Row makeRow(Entry entry, const Source& source, const std::string& choice, const Change& change)
{
    Row row;
    row.name = std::string(entryName(entry)) + ", " + choice;
    trellum::applyFormatDefaults(row.job, entry);
    row.job.formatIndex = entry;
    row.job.sourcePath = source.path;
    row.job.sourceWidth = source.width;
    row.job.sourceHeight = source.height;
    row.job.duration = source.seconds;
    if (change)
        change(row.job);
    return row;
}

// What one engine run left behind, and what the table measured on its output.
struct Outcome
{
    int status = -1;
    std::string err;
    std::string line; // the engine's command line, for failure messages
    std::string output;
    bool outputExists = false;
    std::vector<std::string> leftovers; // files in the run's folder besides the output
    std::map<std::string, std::string> probe;
    std::string brand;           // the file type of an MP4 or 3GP file
    double seconds = -1.0;       // the container's length; for a bare stream, its sound's
    bool decodesCleanly = false; // ffmpeg decodes all of it without an error
    std::vector<double> measured;
};

using Measure = std::function<void(Outcome&)>;

std::vector<std::string> folderFiles(const std::string& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "stderr.txt" && name != "vprog.dat" && name != "vctrl.dat" && name != keep)
            names.push_back(name);
    }
    return names;
}

double number(const Outcome& outcome, const std::string& key)
{
    const auto it = outcome.probe.find(key);
    return it == outcome.probe.end() ? -1.0 : std::atof(it->second.c_str());
}

std::string field(const Outcome& outcome, const std::string& key)
{
    const auto it = outcome.probe.find(key);
    return it == outcome.probe.end() ? "(none)" : it->second;
}

std::string ffprobeEntry(const std::string& file, const std::string& options)
{
    return runCapture("ffprobe -v error " + options + " -of default=noprint_wrappers=1:nokey=1 " +
                      shellQuote(file));
}

double rational(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::atof(text.c_str());
    const double den = std::atof(text.c_str() + slash + 1);
    return den == 0 ? -1.0 : std::atof(text.c_str()) / den;
}

// The decoded sound of a file, one vector per channel. AMR-NB is decoded by the codec's
// reference decoder: FFmpeg's own decoder gives steady tones back several dB too quiet.
std::vector<std::vector<float>> decodedSound(const Outcome& outcome)
{
    std::vector<std::vector<float>> sound;
    const int channels = static_cast<int>(number(outcome, "a.channels"));
    if (channels <= 0)
        return sound;
    sound.resize(static_cast<std::size_t>(channels));
    const std::string input = " -i " + shellQuote(outcome.output) + " -vn";
    if (field(outcome, "a.codec_name") == "amr_nb") {
        // The storage format: "#!AMR\n", then frames led by their ToC byte.
        static const int frameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
        const std::string bytes =
            runCapture("ffmpeg -nostdin -v error" + input + " -c:a copy -f amr -");
        std::unique_ptr<void, void (*)(void*)> decoder(Decoder_Interface_init(),
                                                       Decoder_Interface_exit);
        std::size_t at = 6;
        while (at < bytes.size()) {
            const auto* frame = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            at += frameBytes[(frame[0] >> 3) & 15];
            if (at > bytes.size())
                break;
            short samples[160];
            Decoder_Interface_Decode(decoder.get(), frame, samples, 0);
            for (short s : samples)
                sound[0].push_back(static_cast<float>(s) / 32768.0f);
        }
        return sound;
    }
    const std::string bytes = runCapture("ffmpeg -nostdin -v error" + input + " -f f32le -");
    const std::size_t count = bytes.size() / sizeof(float);
    for (std::size_t i = 0; i < count; ++i) {
        float value = 0;
        std::memcpy(&value, bytes.data() + i * sizeof(float), sizeof(float));
        sound[i % sound.size()].push_back(value);
    }
    return sound;
}

// Measures each channel from 0.1 s on, past the codecs' start-up: its mean level in dBFS,
// then its peak in dBFS; `measured` gets the levels of all channels, then the peaks.
void measureLevels(Outcome& outcome)
{
    const std::vector<std::vector<float>> sound = decodedSound(outcome);
    const std::size_t skip = static_cast<std::size_t>(number(outcome, "a.sample_rate") / 10);
    std::vector<double> peaks;
    for (const std::vector<float>& channel : sound) {
        double sum = 0;
        double peak = 0;
        for (std::size_t i = skip; i < channel.size(); ++i) {
            sum += double(channel[i]) * channel[i];
            peak = std::max(peak, std::fabs(double(channel[i])));
        }
        const double count = channel.size() > skip ? double(channel.size() - skip) : 1.0;
        outcome.measured.push_back(10 * std::log10(sum / count + 1e-20));
        peaks.push_back(20 * std::log10(peak + 1e-10));
    }
    outcome.measured.insert(outcome.measured.end(), peaks.begin(), peaks.end());
}

// Seconds of sound the file decodes to.
double decodedSeconds(const Outcome& outcome)
{
    const std::vector<std::vector<float>> sound = decodedSound(outcome);
    const double rate = number(outcome, "a.sample_rate");
    return sound.empty() || rate <= 0 ? -1.0 : double(sound[0].size()) / rate;
}

// Decodes the whole file; true when ffmpeg meets no error.
bool decodesCleanly(const std::string& file)
{
    int status = -1;
    const std::string errors =
        runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) + " -f null - 2>&1", &status);
    return status == 0 && errors.empty();
}

// Reads the output back: ffprobe's view, the file type, a full decode, and the table's own
// measurements.
void readBack(Outcome& outcome, const Measure& measure)
{
    outcome.probe = probeWithFfprobe(outcome.output);
    if (field(outcome, "format.format_name") == "mp3") {
        // A bare MP3 stream's length is read from its frame count, encoder delay and
        // padding included: what it decodes to is its length.
        outcome.seconds = decodedSeconds(outcome);
    } else {
        outcome.seconds = number(outcome, "format.duration");
        outcome.brand = ffprobeEntry(outcome.output, "-show_entries format_tags=major_brand");
    }
    outcome.decodesCleanly = decodesCleanly(outcome.output);
    if (measure)
        measure(outcome);
}

Outcome convert(const Row& row, const std::string& folder, const Measure& measure)
{
    fs::create_directories(folder);
    trellum::ConversionJob job = row.job;
    job.outputPath = folder + "/out." + job.outputFormat;
    Outcome outcome;
    outcome.output = trellum::pieceOutputPath(job, {});
    outcome.line = trellum::buildEncoderCommandLine(job, {}, engineBinary(), folder + "/");
    // A hung engine shows as status 124 instead of holding up the suite.
    std::string command = "timeout 60";
    for (const std::string& word : trellum::platform::splitCommandLine(outcome.line))
        command += " " + shellQuote(word);
    const std::string errFile = folder + "/stderr.txt";
    runCapture(command + " 2>" + shellQuote(errFile), &outcome.status);
    outcome.err = readFile(errFile);
    outcome.outputExists = fs::exists(outcome.output);
    outcome.leftovers = folderFiles(folder, fs::path(outcome.output).filename().string());
    if (outcome.status == 0 && outcome.outputExists)
        readBack(outcome, measure);
    return outcome;
}

// Converts every row, two engines at a time, each in a folder of its own (the exchange files
// are per folder); measure runs on each output that was written.
std::vector<Outcome> convertAll(const std::vector<Row>& rows, const TempDir& dir,
                                const Measure& measure = {})
{
    std::vector<Outcome> outcomes(rows.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < rows.size(); i = next++)
            outcomes[i] = convert(rows[i], dir.file(std::to_string(i)), measure);
    };
    std::thread other(work);
    work();
    other.join();
    return outcomes;
}

const char* videoCodecOf(Entry entry)
{
    static const char* const codecs[] = {"h263", "h263", "mpeg4", "h264", ""};
    return codecs[entry];
}

const char* audioCodecOf(Entry entry)
{
    static const char* const codecs[] = {"amr_nb", "amr_nb", "aac", "aac", "mp3"};
    return codecs[entry];
}

// A finished conversion of a format: exit status 0, the container and codecs of the format,
// the streams asked for, the length of the source, and a file that decodes without error.
void expectConverted(const Outcome& o, Entry entry, bool video, bool audio, double seconds = 1.0)
{
    ASSERT_EQ(o.status, 0) << o.err << "\n" << o.line;
    ASSERT_TRUE(o.outputExists);
    EXPECT_EQ(o.leftovers, std::vector<std::string>{});
    EXPECT_EQ(field(o, "streams"), std::to_string(int(video) + int(audio)));
    if (entry == Mp3) {
        EXPECT_EQ(field(o, "format.format_name"), "mp3");
    } else {
        EXPECT_EQ(field(o, "format.format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
        static const char* const brands[] = {"3gp4\n", "3g2a\n", "isom\n", "isom\n"};
        EXPECT_EQ(o.brand, brands[entry]);
    }
    if (video) {
        EXPECT_EQ(field(o, "v.codec_name"), videoCodecOf(entry));
    }
    if (audio) {
        EXPECT_EQ(field(o, "a.codec_name"), audioCodecOf(entry));
    }
    EXPECT_NEAR(o.seconds, seconds, 0.1);
    EXPECT_TRUE(o.decodesCleanly);
}

// A refused conversion: a non-zero status, one line on standard error holding `message`,
// and nothing written.
void expectRefused(const Outcome& o, const std::string& message)
{
    EXPECT_NE(o.status, 0) << o.line;
    EXPECT_NE(o.status, 124) << "the engine hung";
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(o.outputExists);
    EXPECT_EQ(o.leftovers, std::vector<std::string>{});
}

// --- Clips ---------------------------------------------------------------------------------

// Left and right channels told apart by their level: a 440 Hz tone at about -33 dBFS on the
// left, a 1000 Hz tone 20 dB lower on the right. Quiet enough that +20 dB stays unclipped.
constexpr double kLeftLevel = -33.1;
constexpr double kRightLevel = -53.1;

// The tones as ffmpeg inputs, joined into a stereo stream and mapped after the video of input
// 0 when there is one; `then` adds filters after the join (",pan=…").
std::string toneArgs(double seconds, bool withVideo = true, const std::string& then = "")
{
    const std::string d = std::to_string(seconds);
    const std::string first = withVideo ? "1" : "0";
    const std::string second = withVideo ? "2" : "1";
    return "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
           " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=" + d +
           " -filter_complex '[" + first + ":a]volume=-12dB[l];[" + second +
           ":a]volume=-32dB[r];[l][r]join=inputs=2:channel_layout=stereo" + then + "[a]'" +
           (withVideo ? " -map 0:v" : "") + " -map '[a]'";
}

// 160x120 at 25 fps, one second, with the two-level stereo sound.
Source stereoClip()
{
    ClipSpec clipSpec;
    clipSpec.name = "choices-160x120-lr.mov";
    clipSpec.seconds = 1.0;
    clipSpec.width = 160;
    clipSpec.height = 120;
    clipSpec.sampleRate = 0;
    clipSpec.extraArgs =
        toneArgs(1.0) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le";
    return {makeClip(clipSpec), 160, 120, 1.0};
}

// --- The fixed lists, format by format -----------------------------------------------------

TEST(FormatChoices, VideoSize)
{
    TempDir dir;
    const Source source = stereoClip();
    struct Choice
    {
        std::string size;
        int width, height;
        // H.264: the level the stream declares. The line asks for 1.3; a frame or a bitrate
        // beyond it takes the lowest level that holds them, or phones may refuse the file.
        int level = 13;
        std::string bitrate = "100";
    };
    const std::vector<Choice> listed = {{"128x96", 128, 96},
                                        {"176x144", 176, 144},
                                        {"352x288", 352, 288},
                                        {"704x576", 704, 576, 22}};
    // MP4 takes typed sizes too.
    const std::vector<Choice> typed = {{"320x240", 320, 240},
                                       {"640x360", 640, 360, 22},
                                       {"1280x720", 1280, 720, 31},
                                       {"352x288", 352, 288, 20, "1000"}};
    std::vector<Row> rows;
    std::vector<Choice> expected;
    for (Entry entry : kVideoEntries) {
        std::vector<Choice> choices = listed;
        if (entry == Mp4 || entry == Mp4Avc)
            choices.insert(choices.end(), typed.begin(), typed.end());
        for (const Choice& c : choices) {
            rows.push_back(makeRow(entry, source, c.size + " at " + c.bitrate, [&](auto& j) {
                j.videoSize = c.size;
                j.videoBitrate = c.bitrate;
                j.audioDisabled = "yes";
            }));
            expected.push_back(c);
        }
    }
    const auto outcomes = convertAll(rows, dir, [](Outcome& o) {
        o.measured.push_back(
            std::atof(ffprobeEntry(o.output, "-show_entries stream=level").c_str()));
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const auto entry = static_cast<Entry>(rows[i].job.formatIndex);
        expectConverted(o, entry, true, false);
        EXPECT_EQ(field(o, "v.width"), std::to_string(expected[i].width));
        EXPECT_EQ(field(o, "v.height"), std::to_string(expected[i].height));
        EXPECT_EQ(field(o, "v.r_frame_rate"), "10/1");
        if (entry == Mp4Avc) {
            ASSERT_EQ(o.measured.size(), 1u);
            EXPECT_EQ(o.measured[0], expected[i].level);
        }
    }
}

TEST(FormatChoices, VideoFrameRate)
{
    TempDir dir;
    const Source source = stereoClip();
    // The source runs at 25 fps: slower rates drop frames, faster ones repeat them.
    const std::vector<std::pair<std::string, double>> choices = {
        {"default", 25}, {"10", 10},       {"13", 13}, {"14.985", 14.985}, {"15", 15},
        {"18", 18},      {"20", 20},       {"23", 23}, {"23.976", 23.976}, {"24", 24},
        {"25", 25},      {"29.97", 29.97}, {"30", 30}};
    std::vector<Row> rows;
    std::vector<double> expected;
    for (Entry entry : kVideoEntries) {
        for (const auto& [rate, fps] : choices) {
            rows.push_back(makeRow(entry, source, rate, [&](auto& j) {
                j.videoFrameRate = rate;
                j.videoSize = "128x96";
                j.audioDisabled = "yes";
            }));
            expected.push_back(fps);
        }
    }
    const auto outcomes = convertAll(rows, dir, [](Outcome& o) {
        o.measured.push_back(
            std::atof(ffprobeEntry(o.output, "-select_streams v -count_packets -show_entries "
                                             "stream=nb_read_packets")
                          .c_str()));
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        expectConverted(o, static_cast<Entry>(rows[i].job.formatIndex), true, false);
        EXPECT_NEAR(rational(field(o, "v.r_frame_rate")), expected[i], 0.001)
            << field(o, "v.r_frame_rate");
        ASSERT_EQ(o.measured.size(), 1u);
        EXPECT_NEAR(o.measured[0], expected[i], 1.01) << "frames in one second";
    }
}

TEST(FormatChoices, AmrBitrateSetsTheMode)
{
    TempDir dir;
    const Source source = stereoClip();
    // Each AMR-NB mode has a fixed frame size (with its one-byte header).
    const std::vector<std::pair<std::string, int>> modes = {
        {"4.75", 13}, {"5.15", 14}, {"5.9", 16},  {"6.7", 18},
        {"7.4", 20},  {"7.95", 21}, {"10.2", 27}, {"12.2", 32}};
    std::vector<Row> rows;
    std::vector<int> expected;
    for (Entry entry : {Gp3, Gp2}) {
        for (const auto& [bitrate, bytes] : modes) {
            rows.push_back(makeRow(entry, source, bitrate, [&](auto& j) {
                j.audioBitrate = bitrate;
                j.videoSize = "128x96";
            }));
            expected.push_back(bytes);
        }
    }
    const auto outcomes = convertAll(rows, dir, [](Outcome& o) {
        std::istringstream sizes(
            ffprobeEntry(o.output, "-select_streams a -show_entries packet=size"));
        for (std::string line; std::getline(sizes, line);)
            o.measured.push_back(std::atof(line.c_str()));
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        expectConverted(o, static_cast<Entry>(rows[i].job.formatIndex), true, true);
        EXPECT_EQ(field(o, "a.sample_rate"), "8000");
        EXPECT_EQ(field(o, "a.channels"), "1");
        // One 20 ms frame per packet, every one in the mode asked for.
        EXPECT_NEAR(static_cast<double>(o.measured.size()), 50.0, 1.0);
        for (double size : o.measured)
            ASSERT_EQ(size, expected[i]);
    }
}

TEST(FormatChoices, AudioSampleRate)
{
    TempDir dir;
    const Source source = stereoClip();
    const std::vector<int> rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    std::vector<Row> rows;
    for (Entry entry : kAacMp3Entries) {
        for (int rate : rates) {
            rows.push_back(makeRow(entry, source, std::to_string(rate), [&](auto& j) {
                j.audioSampleRate = std::to_string(rate);
                j.videoSize = "128x96";
            }));
        }
    }
    const auto outcomes = convertAll(rows, dir, measureLevels);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const trellum::ConversionJob& job = rows[i].job;
        const auto entry = static_cast<Entry>(job.formatIndex);
        expectConverted(o, entry, entry != Mp3, true);
        EXPECT_EQ(field(o, "a.sample_rate"), job.audioSampleRate);
        EXPECT_EQ(field(o, "a.channels"), "2");
        // Resampling keeps both channels and their levels.
        ASSERT_EQ(o.measured.size(), 4u);
        EXPECT_NEAR(o.measured[0], kLeftLevel, 1.5);
        EXPECT_NEAR(o.measured[1], kRightLevel, 2.5);
    }
}

// Every bitrate the grid offers converts at every sample rate and channel count: one the
// codec cannot give there is taken to the nearest it can, with one warning line saying so.
TEST(FormatChoices, AudioBitrateOutOfTheCodecsReachTakesTheNearest)
{
    TempDir dir;
    const Source source = stereoClip();
    struct Choice
    {
        Entry entry;
        std::string rate;
        std::string channel;
        std::string bitrate;
        std::string warning; // empty: taken as asked
        int kbps;            // what the stream carries (MP3: exactly)
    };
    const std::vector<Choice> choices = {
        {Mp4, "8000", "default", "112",
         "AAC at 8000 Hz in 2 channels takes at most 96 kbit/s: 96 kbit/s used instead of 112", 96},
        {Mp4Avc, "8000", "default", "128",
         "AAC at 8000 Hz in 2 channels takes at most 96 kbit/s: 96 kbit/s used instead of 128", 96},
        {Mp4, "8000", "mixed mono", "56",
         "AAC at 8000 Hz in 1 channel takes at most 48 kbit/s: 48 kbit/s used instead of 56", 48},
        {Mp4, "8000", "mixed mono", "48", "", 48},
        {Mp3, "44100", "default", "8",
         "MP3 at 44100 Hz takes 32 to 320 kbit/s: 32 kbit/s used instead of 8", 32},
        {Mp3, "44100", "default", "24",
         "MP3 at 44100 Hz takes 32 to 320 kbit/s: 32 kbit/s used instead of 24", 32},
        {Mp3, "8000", "default", "128",
         "MP3 at 8000 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128", 64},
        {Mp3, "11025", "default", "128",
         "MP3 at 11025 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128", 64},
        {Mp3, "12000", "default", "128",
         "MP3 at 12000 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128", 64},
        {Mp3, "12000", "default", "64", "", 64},
    };
    std::vector<Row> rows;
    for (const Choice& c : choices) {
        rows.push_back(
            makeRow(c.entry, source, c.rate + " Hz " + c.channel + " " + c.bitrate, [&](auto& j) {
                j.audioSampleRate = c.rate;
                j.audioChannel = c.channel;
                j.audioBitrate = c.bitrate;
                j.videoSize = "128x96";
            }));
    }
    const auto outcomes = convertAll(rows, dir, [](Outcome& o) {
        o.measured.push_back(std::atof(
            ffprobeEntry(o.output, "-select_streams a -show_entries stream=bit_rate").c_str()));
    });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Choice& c = choices[i];
        const Outcome& o = outcomes[i];
        expectConverted(o, c.entry, c.entry != Mp3, true);
        EXPECT_EQ(field(o, "a.sample_rate"), c.rate);
        const std::string expectedErr =
            c.warning.empty() ? std::string() : "trellum-engine: warning: " + c.warning + "\n";
        EXPECT_EQ(o.err, expectedErr);
        ASSERT_EQ(o.measured.size(), 1u);
        if (c.entry == Mp3)
            EXPECT_EQ(o.measured[0], c.kbps * 1000.0);
        else
            EXPECT_LE(o.measured[0], c.kbps * 1000.0 * 1.05);
    }
}

TEST(FormatChoices, AudioChannel)
{
    TempDir dir;
    const Source source = stereoClip();
    const double mixed = kLeftLevel - 6.0; // half of each, the right one 20 dB below
    struct Choice
    {
        std::string channel;
        std::vector<double> levels; // per output channel
    };
    const std::vector<Choice> all = {{"default", {kLeftLevel, kRightLevel}},
                                     {"left stereo", {kLeftLevel, kLeftLevel}},
                                     {"right stereo", {kRightLevel, kRightLevel}},
                                     {"left mono", {kLeftLevel}},
                                     {"right mono", {kRightLevel}},
                                     {"mixed mono", {mixed}}};
    std::vector<Row> rows;
    std::vector<std::vector<double>> expected;
    for (Entry entry : {Gp3, Gp2, Mp4, Mp4Avc, Mp3}) {
        for (const Choice& c : all) {
            // The 3GP family offers the three mono routes only.
            if ((entry == Gp3 || entry == Gp2) && c.levels.size() != 1)
                continue;
            rows.push_back(makeRow(entry, source, c.channel, [&](auto& j) {
                j.audioChannel = c.channel;
                j.videoSize = "128x96";
            }));
            expected.push_back(c.levels);
        }
    }
    const auto outcomes = convertAll(rows, dir, measureLevels);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const auto entry = static_cast<Entry>(rows[i].job.formatIndex);
        expectConverted(o, entry, entry != Mp3, true);
        EXPECT_EQ(field(o, "a.channels"), std::to_string(expected[i].size()));
        ASSERT_EQ(o.measured.size(), 2 * expected[i].size());
        for (std::size_t channel = 0; channel < expected[i].size(); ++channel)
            EXPECT_NEAR(o.measured[channel], expected[i][channel], 2.0) << "channel " << channel;
    }
}

TEST(FormatChoices, AudioVolume)
{
    TempDir dir;
    const Source source = stereoClip();
    const std::vector<std::string> volumes = {"default",   "-20", "-15", "-10", "-5",
                                              "normalize", "+5",  "+10", "+15", "+20"};
    std::vector<Row> rows;
    for (Entry entry : {Gp3, Gp2, Mp4, Mp4Avc, Mp3}) {
        for (const std::string& volume : volumes) {
            rows.push_back(makeRow(entry, source, volume, [&](auto& j) {
                j.audioVolume = volume;
                j.videoSize = "128x96";
            }));
        }
    }
    const auto outcomes = convertAll(rows, dir, measureLevels);
    // Levels are measured against the same format's "default" row, the first of its group.
    std::size_t reference = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const trellum::ConversionJob& job = rows[i].job;
        const auto entry = static_cast<Entry>(job.formatIndex);
        expectConverted(o, entry, entry != Mp3, true);
        ASSERT_FALSE(o.measured.empty());
        if (job.audioVolume == "default") {
            reference = i;
            continue;
        }
        ASSERT_FALSE(outcomes[reference].measured.empty());
        const double change = o.measured[0] - outcomes[reference].measured[0];
        if (job.audioVolume == "normalize") {
            // The quiet source is brought up towards the normaliser's target, never past full
            // scale.
            EXPECT_GT(change, 10.0);
            const auto peaks = o.measured.begin() + long(o.measured.size() / 2);
            EXPECT_LT(*std::max_element(peaks, o.measured.end()), 0.0);
        } else {
            EXPECT_NEAR(change, std::atof(job.audioVolume.c_str()), 1.5);
        }
    }
}

// "Video disabled" and "Audio disabled": the other stream alone, in the format's own
// container; both off leaves nothing to convert.
TEST(FormatChoices, StreamsDisabled)
{
    TempDir dir;
    const Source source = stereoClip();
    struct Choice
    {
        const char* name;
        bool video, audio;
    };
    const Choice choices[] = {
        {"video disabled", false, true}, {"audio disabled", true, false}, {"both", false, false}};
    std::vector<Row> rows;
    std::vector<Choice> expected;
    for (Entry entry : {Gp3, Gp2, Mp4, Mp4Avc, Mp3}) {
        for (const Choice& c : choices) {
            // MP3 has no video to disable.
            if (entry == Mp3 && c.audio)
                continue;
            rows.push_back(makeRow(entry, source, c.name, [&](auto& j) {
                j.videoDisabled = c.video ? "no" : "yes";
                j.audioDisabled = c.audio ? "no" : "yes";
            }));
            expected.push_back(c);
        }
    }
    const auto outcomes = convertAll(rows, dir);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const auto entry = static_cast<Entry>(rows[i].job.formatIndex);
        const bool video = expected[i].video && entry != Mp3;
        if (!video && !expected[i].audio) {
            expectRefused(o, "nothing to convert");
            continue;
        }
        expectConverted(o, entry, video, expected[i].audio);
        if (expected[i].audio) {
            EXPECT_EQ(field(o, "a.sample_rate"), rows[i].job.audioSampleRate);
        }
        if (video) {
            EXPECT_EQ(field(o, "v.width"), "176");
        }
    }
}

// --- Awkward sources ------------------------------------------------------------------------

// A clip made entirely by the given ffmpeg arguments (inputs, filters, codecs).
Source madeClip(const std::string& name, double seconds, int width, int height,
                const std::string& args)
{
    ClipSpec clipSpec;
    clipSpec.name = name;
    clipSpec.seconds = seconds;
    clipSpec.width = 0;
    clipSpec.sampleRate = 0;
    clipSpec.extraArgs = args;
    return {makeClip(clipSpec), width, height, seconds};
}

std::string testPicture(int width, int height, double seconds, int rate = 25)
{
    return "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}

// The two-level tones of stereoClip moved into the front left and right of a wider layout;
// every other channel silent.
std::string surroundArgs(const std::string& layout, const std::string& silentChannels)
{
    std::string pan = "pan=" + layout + "|FL=c0|FR=c1";
    std::istringstream names(silentChannels);
    for (std::string name; names >> name;)
        pan += "|" + name + "=0*c0";
    return testPicture(160, 120, 1.0) + " " + toneArgs(1.0, true, "," + pan);
}

// What a row of the awkward sources should give.
struct Expected
{
    std::string refusal; // not empty: refused with a message holding this
    bool video = true;
    bool audio = true;
    int width = 0; // 0: not checked
    int height = 0;
    int channels = 0; // 0: not checked
    double seconds = 1.0;
    int frames = -1;            // video frames; -1: the frame rate times the seconds
    std::string warning;        // standard error holds this
    std::vector<double> levels; // per output channel, when checked
};

TEST(AwkwardSources, ConvertOrRefuseClearly)
{
    TempDir dir;
    const std::string h264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    const std::string pcm = " -c:a pcm_s16le";
    const Source stereo = stereoClip();
    const Source silent =
        madeClip("awkward-silent-160x120.mp4", 1.0, 160, 120, testPicture(160, 120, 1.0) + h264);
    const Source soundOnly =
        madeClip("awkward-sound-only.wav", 1.0, 0, 0, toneArgs(1.0, false) + pcm);
    // FFV1 keeps odd frame sizes as they are.
    const Source odd =
        madeClip("awkward-321x239.mkv", 1.0, 321, 239, testPicture(321, 239, 1.0) + " -c:v ffv1");
    const Source tiny =
        madeClip("awkward-17x13.mkv", 1.0, 17, 13, testPicture(17, 13, 1.0) + " -c:v ffv1");
    // Half a second at 10 fps, then half a second at 25 fps, timestamps kept as they are.
    const Source variable =
        madeClip("awkward-vfr.mkv", 1.0, 160, 120,
                 testPicture(160, 120, 0.5, 10) + " " + testPicture(160, 120, 0.5, 25) +
                     " -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0' -fps_mode vfr" + h264);
    const Source surround51 = madeClip("awkward-5.1.mov", 1.0, 160, 120,
                                       surroundArgs("5.1", "FC LFE BL BR") + h264 + pcm);
    const Source surround71 = madeClip("awkward-7.1.mov", 1.0, 160, 120,
                                       surroundArgs("7.1", "FC LFE BL BR SL SR") + h264 + pcm);
    const Source mono =
        madeClip("awkward-mono.mov", 1.0, 160, 120,
                 testPicture(160, 120, 1.0) +
                     " -f lavfi -i sine=frequency=440:duration=1,volume=-12dB" + h264 + pcm);
    const Source brief = madeClip("awkward-0.2s.mov", 0.2, 160, 120,
                                  testPicture(160, 120, 0.2) + " " + toneArgs(0.2) + h264 + pcm);

    // One picture of 0.04 s, with and without a second of sound.
    const Source still =
        madeClip("awkward-one-frame.mp4", 0.04, 160, 120, testPicture(160, 120, 0.04) + h264);
    const Source stillWithSound =
        madeClip("awkward-one-frame-sound.mov", 1.0, 160, 120,
                 testPicture(160, 120, 0.04) + " " + toneArgs(1.0) + h264 + pcm);

    struct Case
    {
        Row row;
        Expected expected;
    };
    auto row = [](Entry entry, const Source& source, const std::string& name, const Change& change,
                  const Expected& expected) {
        return Case{makeRow(entry, source, name, change), expected};
    };
    const Change asIs;
    const Change soundOff = [](auto& j) { j.audioDisabled = "yes"; };
    const std::string noVideo = "has no video stream: the output holds the audio alone";
    const std::string noAudio = "has no audio stream: the output holds the video alone";
    const std::vector<Case> cases = {
        row(Gp3, silent, "no audio", asIs, {.audio = false, .warning = noAudio}),
        row(Mp4Avc, silent, "no audio", asIs, {.audio = false, .warning = noAudio}),
        row(Mp3, silent, "no audio", asIs, {.refusal = "has no audio stream"}),
        row(Gp3, soundOnly, "no video, video on", asIs,
            {.video = false, .channels = 1, .warning = noVideo}),
        row(Mp4, soundOnly, "no video, video on", asIs,
            {.video = false, .channels = 2, .warning = noVideo}),
        row(Mp3, soundOnly, "no video", asIs, {.video = false, .channels = 2}),
        row(Mp4, odd, "321x239 into a typed 320x240",
            [](auto& j) {
                j.videoSize = "320x240";
                j.audioDisabled = "yes";
            },
            {.audio = false, .width = 320, .height = 240}),
        row(Mp4Avc, odd, "321x239 as it is typed",
            [](auto& j) {
                j.videoSize = "321x239";
                j.audioDisabled = "yes";
            },
            {.audio = false, .width = 320, .height = 238}),
        row(Gp3, odd, "321x239", soundOff, {.audio = false, .width = 176, .height = 144}),
        row(Gp3, tiny, "17x13", soundOff, {.audio = false, .width = 176, .height = 144}),
        row(Mp4Avc, tiny, "17x13", soundOff, {.audio = false, .width = 176, .height = 144}),
        row(Mp4, variable, "variable rate to 10 fps", soundOff, {.audio = false}),
        row(Mp4Avc, variable, "variable rate, rate kept",
            [](auto& j) {
                j.videoFrameRate = "default";
                j.audioDisabled = "yes";
            },
            {.audio = false}),
        row(Mp4, surround51, "5.1 as stereo", asIs,
            {.channels = 2, .levels = {kLeftLevel, kRightLevel}}),
        row(Mp3, surround51, "5.1 as left mono", [](auto& j) { j.audioChannel = "left mono"; },
            {.video = false, .channels = 1, .levels = {kLeftLevel}}),
        row(Gp3, surround51, "5.1 mixed", asIs, {.channels = 1, .levels = {kLeftLevel - 6}}),
        row(Mp4Avc, surround71, "7.1 as stereo", asIs,
            {.channels = 2, .levels = {kLeftLevel, kRightLevel}}),
        row(Mp4, surround71, "7.1 as right mono", [](auto& j) { j.audioChannel = "right mono"; },
            {.channels = 1, .levels = {kRightLevel}}),
        row(Mp4, mono, "mono as right stereo", [](auto& j) { j.audioChannel = "right stereo"; },
            {.channels = 2, .levels = {kLeftLevel, kLeftLevel}}),
        row(Mp4, brief, "0.2 s", asIs, {.seconds = 0.2}),
        row(Gp2, brief, "0.2 s", asIs, {.seconds = 0.2}),
        row(Mp3, brief, "0.2 s", asIs, {.video = false, .seconds = 0.2}),
        row(Gp3, still, "one frame", soundOff, {.audio = false, .seconds = 0.1, .frames = 1}),
        row(Mp4, stillWithSound, "one frame with a second of sound", asIs,
            {.channels = 2, .frames = 1}),
        row(Mp4Avc, stereo, "a start past the end",
            [](auto& j) {
                j.clipEnabled = 1;
                j.clipStart = 5;
                j.clipEnd = 6;
            },
            {.refusal = "-ss 5.000000 is past the end of"}),
    };
    std::vector<Row> rows;
    for (const Case& c : cases)
        rows.push_back(c.row);
    const auto outcomes = convertAll(rows, dir, measureLevels);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        const Expected& e = cases[i].expected;
        if (!e.refusal.empty()) {
            expectRefused(o, e.refusal);
            continue;
        }
        const auto entry = static_cast<Entry>(rows[i].job.formatIndex);
        expectConverted(o, entry, e.video, e.audio, e.seconds);
        if (e.warning.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(e.warning), std::string::npos) << o.err;
        }
        if (e.width > 0) {
            EXPECT_EQ(field(o, "v.width"), std::to_string(e.width));
            EXPECT_EQ(field(o, "v.height"), std::to_string(e.height));
        }
        if (e.video && entry != Mp3) {
            const double rate = rows[i].job.videoFrameRate == "default"
                                    ? rational(field(o, "v.r_frame_rate"))
                                    : std::atof(rows[i].job.videoFrameRate.c_str());
            const std::string frames = ffprobeEntry(
                o.output, "-select_streams v -count_packets -show_entries stream=nb_read_packets");
            EXPECT_NEAR(std::atof(frames.c_str()), e.frames >= 0 ? e.frames : rate * e.seconds,
                        1.01)
                << "frames";
        }
        if (e.channels > 0) {
            EXPECT_EQ(field(o, "a.channels"), std::to_string(e.channels));
        }
        if (!e.levels.empty()) {
            ASSERT_EQ(o.measured.size(), 2 * e.levels.size());
            for (std::size_t channel = 0; channel < e.levels.size(); ++channel)
                EXPECT_NEAR(o.measured[channel], e.levels[channel], 2.0) << "channel " << channel;
        }
    }
}

// The bright part of the first frame of a white picture padded with black: its left, top,
// right and bottom edges (inclusive), read from the middle row and column.
struct Box
{
    int left = -1, top = -1, right = -1, bottom = -1;
};

Box brightBox(const std::string& file, int width, int height)
{
    const std::string raw = runCapture("ffmpeg -nostdin -v error -i " + shellQuote(file) +
                                       " -frames:v 1 -pix_fmt gray -f rawvideo -");
    Box box;
    if (raw.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return box;
    auto bright = [&](int x, int y) {
        return static_cast<unsigned char>(raw[static_cast<std::size_t>(y) * width + x]) > 128;
    };
    for (int x = 0; x < width; ++x) {
        if (bright(x, height / 2)) {
            box.left = box.left < 0 ? x : box.left;
            box.right = x;
        }
    }
    for (int y = 0; y < height; ++y) {
        if (bright(width / 2, y)) {
            box.top = box.top < 0 ? y : box.top;
            box.bottom = y;
        }
    }
    return box;
}

// A picture of any shape fills the frame's width or height, keeps its proportions and sits in
// the middle, with black bars on the two other sides.
TEST(AwkwardSources, PicturesAreLetterboxedCentred)
{
    TempDir dir;
    auto white = [](int width, int height) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        return madeClip("white-" + size + ".mp4", 1.0, width, height,
                        "-f lavfi -i color=white:size=" + size +
                            ":rate=25:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    };
    const std::vector<Source> sources = {white(320, 240), white(320, 180), white(180, 320)};
    std::vector<Row> rows;
    std::vector<std::pair<int, int>> frames;
    std::vector<double> aspects;
    for (const Source& source : sources) {
        const std::string shape =
            std::to_string(source.width) + "x" + std::to_string(source.height) + " into ";
        for (const auto& [entry, width, height] :
             std::vector<std::tuple<Entry, int, int>>{{Gp3, 128, 96},
                                                      {Gp3, 176, 144},
                                                      {Gp2, 352, 288},
                                                      {Gp3, 704, 576},
                                                      {Mp4, 320, 240},
                                                      {Mp4Avc, 640, 360}}) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            rows.push_back(makeRow(entry, source, shape + size, [&](auto& j) {
                j.videoSize = size;
                j.videoBitrate = "300";
                j.audioDisabled = "yes";
            }));
            frames.emplace_back(width, height);
            aspects.push_back(double(source.width) / source.height);
        }
    }
    const auto outcomes = convertAll(rows, dir);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Outcome& o = outcomes[i];
        expectConverted(o, static_cast<Entry>(rows[i].job.formatIndex), true, false);
        const auto [width, height] = frames[i];
        ASSERT_EQ(field(o, "v.width"), std::to_string(width));
        ASSERT_EQ(field(o, "v.height"), std::to_string(height));
        const Box box = brightBox(o.output, width, height);
        ASSERT_GE(box.left, 0);
        ASSERT_GE(box.top, 0);
        const int pictureWidth = box.right - box.left + 1;
        const int pictureHeight = box.bottom - box.top + 1;
        // Fills one side (a line of blur allowed at each edge), centred on the other.
        const bool fillsWidth = pictureWidth >= width - 2;
        EXPECT_TRUE(fillsWidth || pictureHeight >= height - 2)
            << pictureWidth << "x" << pictureHeight;
        EXPECT_NEAR(box.left, width - 1 - box.right, 2.0);
        EXPECT_NEAR(box.top, height - 1 - box.bottom, 2.0);
        EXPECT_NEAR(double(pictureWidth) / pictureHeight, aspects[i], aspects[i] * 0.05)
            << pictureWidth << "x" << pictureHeight;
    }
}

} // namespace
