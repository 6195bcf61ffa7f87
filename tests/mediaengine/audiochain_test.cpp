/*
 * Tests the audio side of the media engine in two layers. AudioTarget::fromOptions reads the audio
 * words of an encode line into a codec, bit rate, sample rate, channel count and filter chain, or
 * throws EngineError naming the bad word. Real encodes run through runAudioChain on clips made by
 * makeClip, and are checked with ffprobe, decoded length and measured levels. The last tests drive
 * AudioChain directly with sendFrame and receivePacket on hand-made frames, checking timestamps
 * across format changes, holes, overlaps and an input with no frames.
 */
#include "audiochain.h"

#include "audiochainrun.h"
#include "ffmpegptr.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace mediaengine;
using namespace trellum::test;

namespace {

Options optionsFrom(const std::string& line)
{
    // Splits on whitespace only, so quotes are not honoured and each word goes to parseOptions as
    // it stands.
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return parseOptions(words);
}

// --- What an encode line asks for ----------------------------------------------------------

struct TargetCase
{
    const char* name;
    const char* line; // the audio part of an encode line, as the command-line builder writes it
    AudioTarget::Codec codec;
    // In bits per second, as fromOptions gives it.
    int bitRate;
    // 0 when the line has no -srate and the codec does not force a rate.
    int sampleRate;
    // Empty when neither the filters nor the codec fix the count.
    std::optional<int> channels;
    // Compared only for MP3. It defaults to true, so the other cases need not spell it out.
    bool jointStereo = true;
};

TEST(AudioTargetTest, ReadsTheEncodeLinesAudioOptions)
{
    using C = AudioTarget::Codec;
    // Worked conversions: amr_nb's abitrate is in tenths of kbit/s, so 122 gives 12200 and 475
    // gives 4750, while aac's abitrate and lame's br are whole kbit/s, so 32 gives 32000. AMR-NB
    // comes out at 8000 Hz mono even when the line asks for 44100 Hz with a stereo route. Lame's
    // mode=3 gives one channel, mode=1 joint stereo and mode=0 plain stereo.
    const TargetCase cases[] = {
        {"3gp mixed mono",
         "a.avi -af pan=1:0.5:0.5 -srate 8000 -oac lavc -ovc lavc -lavcopts "
         "acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf",
         C::AmrNb, 12200, 8000, 1},
        {"3gp asks 44100 stereo, AMR-NB stays 8000 mono",
         "a.avi -af channels=2:2:0:0:0:1 -srate 44100 -oac lavc -lavcopts "
         "acodec=amr_nb:abitrate=475",
         C::AmrNb, 4750, 8000, 1},
        {"3gp audio only, 7.95", "a.avi -srate 8000 -oac lavc -lavcopts acodec=amr_nb:abitrate=795",
         C::AmrNb, 7950, 8000, 1},
        {"mp4 mpeg4",
         "a.avi -srate 8000 -oac lavc -ovc lavc -lavcopts "
         "acodec=aac:abitrate=32:vcodec=mpeg4:vbitrate=100:mbd=2",
         C::Aac, 32000, 8000, std::nullopt},
        {"mp4 h264, left stereo",
         "a.avi -af channels=2:2:0:0:0:1 -srate 44100 -oac lavc -ovc lavc -lavcopts "
         "keyint=500:level=13:vcodec=h264:acodec=aac:vbitrate=100:abitrate=64:v4mv",
         C::Aac, 64000, 44100, 2},
        {"mp3", "a.avi -srate 44100 -ovc frameno -oac mp3lame -lameopts cbr:br=128:mode=0", C::Mp3,
         128000, 44100, std::nullopt, false},
        {"mp3 right mono, quieter",
         "a.avi -af channels=1:1:1:0,volume=-10db:sc -srate 22050 -oac mp3lame -lameopts "
         "cbr:br=64:mode=0",
         C::Mp3, 64000, 22050, 1, false},
        {"mp3 joint", "a.avi -srate 48000 -oac mp3lame -lameopts cbr:br=192:mode=1", C::Mp3, 192000,
         48000, std::nullopt, true},
        {"mp3 mono mode", "a.avi -srate 12000 -oac mp3lame -lameopts cbr:br=32:mode=3", C::Mp3,
         32000, 12000, 1},
        {"mp3 mono mode after a stereo route",
         "a.avi -af channels=2:2:0:0:0:1 -oac mp3lame -lameopts cbr:br=32:mode=3", C::Mp3, 32000, 0,
         1},
        {"no -srate keeps the source's rate", "a.avi -oac lavc -lavcopts acodec=aac:abitrate=96",
         C::Aac, 96000, 0, std::nullopt},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Options options = optionsFrom(c.line);
        const AudioTarget target = AudioTarget::fromOptions(options);
        EXPECT_EQ(target.codec, c.codec);
        EXPECT_EQ(target.bitRate, c.bitRate);
        EXPECT_EQ(target.sampleRate, c.sampleRate);
        EXPECT_EQ(target.channels, c.channels);
        // The filter chain is the -af text as given, empty when there is none.
        EXPECT_EQ(target.filterChain, options.audioFilters.value_or(""));
        if (c.codec == C::Mp3) {
            EXPECT_EQ(target.jointStereo, c.jointStereo);
        }
    }
}

TEST(AudioTargetTest, RefusesWhatTheEncoderCannotTakeNamingTheValue)
{
    // The cases cover each kind of word: codec, bit rate, sample rate, lame settings, filter names
    // and filter arguments.
    const struct
    {
        const char* line;
        const char* named; // the message names this
    } cases[] = {
        {"a.avi -oac lavc -lavcopts acodec=amr_nb:abitrate=12.2", "abitrate=12.2"},
        {"a.avi -oac lavc -lavcopts acodec=amr_nb:abitrate=128", "abitrate=128"},
        {"a.avi -oac lavc -lavcopts acodec=vorbis:abitrate=128", "acodec=vorbis"},
        {"a.avi -oac lavc -lavcopts vcodec=h263", "acodec"},
        {"a.avi -oac pcm", "-oac pcm"},
        {"a.avi -ovc lavc", "-oac"},
        {"a.avi -oac lavc -lavcopts acodec=aac:abitrate=fast", "abitrate=fast"},
        {"a.avi -oac lavc -lavcopts acodec=aac:abitrate=0", "abitrate=0"},
        {"a.avi -srate 7000 -oac lavc -lavcopts acodec=aac:abitrate=32", "-srate 7000"},
        {"a.avi -srate 96000 -oac mp3lame -lameopts cbr:br=128", "-srate 96000"},
        {"a.avi -srate 8k -oac lavc -lavcopts acodec=aac", "-srate 8k"},
        {"a.avi -oac mp3lame -lameopts cbr:br=128:mode=7", "mode=7"},
        {"a.avi -oac mp3lame -lameopts vbr=2", "cbr"},
        {"a.avi -af echo=1 -oac lavc -lavcopts acodec=aac", "echo"},
        {"a.avi -af channels=6 -oac lavc -lavcopts acodec=aac", "channels=6"},
        {"a.avi -af channels=2:2:0:0 -oac lavc -lavcopts acodec=aac", "channels=2:2:0:0"},
        {"a.avi -af channels=1:1:0:1 -oac lavc -lavcopts acodec=aac", "channels=1:1:0:1"},
        {"a.avi -af pan=1:half -oac lavc -lavcopts acodec=aac", "pan=1:half"},
        {"a.avi -af volume=+80db:sc -oac lavc -lavcopts acodec=aac", "volume=+80db:sc"},
        {"a.avi -af volume=loud -oac lavc -lavcopts acodec=aac", "volume=loud"},
        {"a.avi -af volnorm=1:2 -oac lavc -lavcopts acodec=aac", "volnorm=1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            AudioTarget::fromOptions(optionsFrom(c.line));
            ADD_FAILURE() << "accepted";
        } catch (const EngineError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            // Every refusal must fit on one line.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// --- Real encodes, decoded back by ffprobe and ffmpeg -------------------------------------

AudioTarget targetFrom(const std::string& audioOptions)
{
    // A source name goes first, so the options parse as a full encode line.
    return AudioTarget::fromOptions(optionsFrom("a.avi " + audioOptions));
}

std::string stereoClip()
{
    return makeClip({.name = "audio-stereo-44100.wav",
                     .seconds = 1.5,
                     .width = 0,
                     .sampleRate = 44100,
                     .channels = 2});
}

// A 440 Hz tone on the left, silence on the right.
std::string leftOnlyClip()
{
    return makeClip({.name = "audio-left-only.wav",
                     .seconds = 1.5,
                     .width = 0,
                     .sampleRate = 44100,
                     .channels = 1,
                     .extraArgs = "-af 'pan=stereo|c0=c0|c1=0*c0'"});
}

double probedNumber(const std::map<std::string, std::string>& probe, const std::string& key)
{
    const auto it = probe.find(key);
    // A missing or empty value gives NaN, which fails any EXPECT_NEAR instead of letting stod
    // throw.
    if (it == probe.end() || it->second.empty())
        return NAN;
    return std::stod(it->second);
}

TEST(AudioChainTest, EncodesEachCodecIntoAFileOtherDecodersRead)
{
    // frameSamples is the codec's samples per packet: 160 for AMR-NB, 1024 for AAC, and for MP3
    // 1152 at 44.1 kHz or 576 at 12 kHz.
    const struct
    {
        const char* name;
        ClipSpec clip;
        const char* options;
        const char* output;
        const char* codecName;
        int sampleRate;
        int channels;
        int frameSamples;
    } cases[] = {
        {"AMR-NB in 3gp from 44.1 kHz stereo",
         {.name = "audio-stereo-44100.wav", .seconds = 1.5, .width = 0},
         "-srate 8000 -oac lavc -lavcopts acodec=amr_nb:abitrate=122",
         "out.3gp",
         "amr_nb",
         8000,
         1,
         160},
        {"AMR-NB 4.75 in 3g2 from 48 kHz 5.1",
         {.name = "audio-51-48000.wav",
          .seconds = 1.5,
          .width = 0,
          .sampleRate = 48000,
          .channels = 6},
         "-oac lavc -lavcopts acodec=amr_nb:abitrate=475",
         "out.3g2",
         "amr_nb",
         8000,
         1,
         160},
        {"AAC in mp4, resampled",
         {.name = "audio-stereo-44100.wav", .seconds = 1.5, .width = 0},
         "-srate 22050 -oac lavc -lavcopts acodec=aac:abitrate=64",
         "out.mp4",
         "aac",
         22050,
         2,
         1024},
        {"AAC in m4a from 5.1: stereo for phones",
         {.name = "audio-51-48000.wav",
          .seconds = 1.5,
          .width = 0,
          .sampleRate = 48000,
          .channels = 6},
         "-oac lavc -lavcopts acodec=aac:abitrate=128",
         "out.m4a",
         "aac",
         48000,
         2,
         1024},
        {"AAC mono at the MP4 default of 8000 Hz",
         {.name = "audio-stereo-44100.wav", .seconds = 1.5, .width = 0},
         "-af pan=1:0.5:0.5 -srate 8000 -oac lavc -lavcopts acodec=aac:abitrate=32",
         "out.mp4",
         "aac",
         8000,
         1,
         1024},
        {"MP3 stereo",
         {.name = "audio-mono-48000.wav",
          .seconds = 1.5,
          .width = 0,
          .sampleRate = 48000,
          .channels = 1},
         "-af channels=2 -srate 44100 -oac mp3lame -lameopts cbr:br=128:mode=0",
         "out.mp3",
         "mp3",
         44100,
         2,
         1152},
        {"MP3 mono at 12 kHz (MPEG-2.5)",
         {.name = "audio-stereo-44100.wav", .seconds = 1.5, .width = 0},
         "-srate 12000 -oac mp3lame -lameopts cbr:br=32:mode=3",
         "out.mp3",
         "mp3",
         12000,
         1,
         576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string output = dir.file(c.output);
        const AudioChainRun run = runAudioChain(makeClip(c.clip), targetFrom(c.options), output);
        // Packet times count samples at the output rate, so the time base is 1/sampleRate.
        EXPECT_EQ(run.timeBase.num, 1);
        EXPECT_EQ(run.timeBase.den, c.sampleRate);

        const auto probe = probeWithFfprobe(output);
        EXPECT_EQ(probe.at("streams"), "1");
        EXPECT_EQ(probe.at("a.codec_name"), c.codecName);
        EXPECT_EQ(probe.at("a.sample_rate"), std::to_string(c.sampleRate));
        EXPECT_EQ(probe.at("a.channels"), std::to_string(c.channels));
        // One packet of slack: for AMR-NB at 8000 Hz that is 160 / 8000 = 0.02 s, plus 1 ms.
        const double frame = static_cast<double>(c.frameSamples) / c.sampleRate;
        EXPECT_NEAR(decodedSeconds(output), c.clip.seconds, frame + 0.001);
        // MP3 has no place for the encoder's delay that ffprobe reads; the others do.
        if (std::string(c.codecName) != "mp3") {
            EXPECT_NEAR(probedNumber(probe, "format.duration"), c.clip.seconds, frame + 0.001);
        }
        // The tone survives: no silent or broken track.
        EXPECT_GT(measureLevel(output).max, -25);
    }
}

TEST(AudioChainTest, AmrNbPacketsAreTwentyMillisecondsEachFromTheStartGiven)
{
    // 1.5 s is 75 frames exactly; a shifted start, as after a seek, is kept.
    const AudioChainRun run = runAudioChain(
        stereoClip(), targetFrom("-oac lavc -lavcopts acodec=amr_nb:abitrate=102"), {}, 3.0);
    // 1.5 s at 8000 Hz is 12000 samples, or 75 packets of 160. The 3.0 s start makes the first pts
    // 3 × 8000 = 24000.
    ASSERT_EQ(run.pts.size(), 75u);
    EXPECT_EQ(run.pts.front(), 3 * 8000);
    for (std::size_t i = 0; i < run.pts.size(); ++i) {
        // Each packet sits exactly 160 samples after the one before, with no gap or drift.
        EXPECT_EQ(run.pts[i], run.pts.front() + 160 * static_cast<std::int64_t>(i));
        EXPECT_EQ(run.durations[i], 160);
    }
}

TEST(AudioChainTest, LastPartialAmrNbFrameIsPaddedNotDropped)
{
    // 1.01 s at 8000 Hz is 8080 samples: 50 frames and half of one more.
    const std::string clip = makeClip({.name = "audio-1010ms-8000.wav",
                                       .seconds = 1.01,
                                       .width = 0,
                                       .sampleRate = 8000,
                                       .channels = 1});
    TempDir dir;
    const AudioChainRun run = runAudioChain(
        clip, targetFrom("-oac lavc -lavcopts acodec=amr_nb:abitrate=122"), dir.file("out.3gp"));
    // 8080 samples make 50 full packets plus 80 samples, padded into a 51st, so the file lasts 51
    // × 160 / 8000 = 1.02 s.
    EXPECT_EQ(run.pts.size(), 51u);
    EXPECT_NEAR(probedNumber(probeWithFfprobe(dir.file("out.3gp")), "format.duration"), 1.02,
                0.001);
}

TEST(AudioChainTest, AacAndMp3PacketTimesFollowTheShiftedStart)
{
    for (const char* options : {"-srate 44100 -oac lavc -lavcopts acodec=aac:abitrate=96",
                                "-srate 44100 -oac mp3lame -lameopts cbr:br=128:mode=1"}) {
        SCOPED_TRACE(options);
        const AudioChainRun run = runAudioChain(stereoClip(), targetFrom(options), {}, 10.0);
        ASSERT_FALSE(run.pts.empty());
        // The encoder's priming delay moves the first packet a little before the start.
        EXPECT_LE(run.pts.front(), 10 * 44100);
        // The first pts may lie up to two 1152-sample frames before 441000, the 10 s start at
        // 44100 Hz.
        EXPECT_GT(run.pts.front(), 10 * 44100 - 2 * 1152);
        for (std::size_t i = 1; i < run.pts.size(); ++i)
            EXPECT_GT(run.pts[i], run.pts[i - 1]);
        // Every sample given comes out, and not much more.
        const std::int64_t end = run.pts.back() + run.durations.back();
        // 66150 is 1.5 s at 44100 Hz. The end may fall one frame short of it or up to two frames
        // past.
        EXPECT_GE(end - 10 * 44100, 66150 - 1152);
        EXPECT_LE(end - 10 * 44100, 66150 + 2 * 1152);
    }
}

TEST(AudioChainTest, ChannelRoutesFollowMPlayer)
{
    // Tone left, silence right; "loud" is the tone's level, "silent" far below it.
    const struct
    {
        const char* name;
        const char* filters;
        std::vector<bool> loud; // per output channel
    } cases[] = {
        {"left stereo", "channels=2:2:0:0:0:1", {true, true}},
        {"right stereo", "channels=2:2:1:0:1:1", {false, false}},
        {"left mono", "channels=1:1:0:0", {true}},
        {"right mono", "channels=1:1:1:0", {false}},
        {"mixed mono", "pan=1:0.5:0.5", {true}},
        {"swapped", "channels=2:2:0:1:1:0", {false, true}},
        {"truncated to mono keeps the left", "channels=1", {true}},
    };
    // Only the left input has the tone, so routes that take the right input give silence, and
    // "swapped" moves the tone to output channel 1.
    const std::string clip = leftOnlyClip();
    // The source's left channel is the reference level for "loud".
    const double tone = measureLevel(clip, 0).mean;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string output = dir.file("out.m4a");
        runAudioChain(clip,
                      targetFrom(std::string("-af ") + c.filters +
                                 " -srate 44100 -oac lavc -lavcopts acodec=aac:abitrate=128"),
                      output);
        EXPECT_EQ(probeWithFfprobe(output).at("a.channels"), std::to_string(c.loud.size()));
        for (std::size_t channel = 0; channel < c.loud.size(); ++channel) {
            const double level = measureLevel(output, static_cast<int>(channel)).mean;
            // Loud channels must be within 7 dB of the tone, and silent ones more than 40 dB below
            // it.
            if (c.loud[channel])
                EXPECT_GT(level, tone - 7) << "channel " << channel;
            else
                EXPECT_LT(level, tone - 40) << "channel " << channel;
        }
    }
}

TEST(AudioChainTest, MixedMonoHalvesEachSideAndMonoSourceServesBothSides)
{
    const std::string aac = " -srate 44100 -oac lavc -lavcopts acodec=aac:abitrate=128";
    TempDir dir;
    const double tone = measureLevel(leftOnlyClip(), 0).mean;
    runAudioChain(leftOnlyClip(), targetFrom("-af pan=1:0.5:0.5" + aac), dir.file("mixed.m4a"));
    // Halving the amplitude is 20·log10(0.5) ≈ -6 dB, so mixing tone and silence at 0.5 each lands
    // about 6 dB under the tone.
    EXPECT_NEAR(measureLevel(dir.file("mixed.m4a")).mean, tone - 6.0, 1.0);

    // A mono file played on two speakers sounds on both: its "right" is its only channel.
    const std::string mono = makeClip({.name = "audio-mono-48000.wav",
                                       .seconds = 1.5,
                                       .width = 0,
                                       .sampleRate = 48000,
                                       .channels = 1});
    const double monoTone = measureLevel(mono).mean;
    // Each filter reads the right input or mixes both sides, so with a single input channel all
    // three must keep the level within 1 dB.
    for (const char* filters : {"channels=1:1:1:0", "channels=2:2:1:0:1:1", "pan=1:0.5:0.5"}) {
        SCOPED_TRACE(filters);
        runAudioChain(mono, targetFrom(std::string("-af ") + filters + aac), dir.file("m.m4a"));
        EXPECT_NEAR(measureLevel(dir.file("m.m4a")).mean, monoTone, 1.0);
    }
}

TEST(AudioChainTest, VolumeChangesTheLevelByTheGainGiven)
{
    const std::string clip = stereoClip();
    const std::string mp3 = " -srate 44100 -oac mp3lame -lameopts cbr:br=128:mode=0";
    TempDir dir;
    // The plain encode is the reference, so the codec's own effect on level cancels out of each
    // comparison.
    runAudioChain(clip, targetFrom(mp3), dir.file("plain.mp3"));
    const double plain = measureLevel(dir.file("plain.mp3")).mean;
    const struct
    {
        const char* filters;
        double change;
    } cases[] = {
        {"volume=+10db:sc", 10},
        {"volume=-10db:sc", -10},
        {"volume=5dB", 5},
        {"channels=1:1:0:0,volume=-10db:sc", -10}, // mono after the route
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        runAudioChain(clip, targetFrom(std::string("-af ") + c.filters + mp3), dir.file("v.mp3"));
        // The change must match the gain within 1 dB, whether written db or dB, with or without
        // :sc, and after a channel route.
        EXPECT_NEAR(measureLevel(dir.file("v.mp3")).mean - plain, c.change, 1.0);
    }
}

TEST(AudioChainTest, GainsAboveFullScaleAreClippedNotWrapped)
{
    // +30 dB takes the -18 dB tone far past full scale: clipped, the level sits near full
    // scale (a wrapped or overflowing signal would measure far lower or be noise).
    TempDir dir;
    for (const char* filters : {"volume=+30db:sc", "volume=+30db"}) {
        SCOPED_TRACE(filters);
        runAudioChain(stereoClip(),
                      targetFrom(std::string("-af ") + filters +
                                 " -oac lavc -lavcopts acodec=amr_nb:abitrate=122"),
                      dir.file("loud.3gp"));
        const AudioLevel level = measureLevel(dir.file("loud.3gp"));
        // A mean above -6 dB shows the signal is held near full scale, and a max at or below 0 dB
        // shows nothing goes past it.
        EXPECT_GT(level.mean, -6);
        EXPECT_LE(level.max, 0.0);
    }
}

TEST(AudioChainTest, VolnormRaisesAQuietClip)
{
    const std::string quiet = makeClip({.name = "audio-quiet-44100.wav",
                                        .seconds = 1.5,
                                        .width = 0,
                                        .sampleRate = 44100,
                                        .channels = 2,
                                        .extraArgs = "-af volume=-30dB"});
    const double before = measureLevel(quiet).mean;
    TempDir dir;
    runAudioChain(quiet, targetFrom("-af volnorm -srate 44100 -oac lavc -lavcopts acodec=aac"),
                  dir.file("norm.m4a"));
    const AudioLevel after = measureLevel(dir.file("norm.m4a"));
    // The source was made 30 dB quieter. volnorm must lift the mean by more than 15 dB while the
    // peak stays below full scale.
    EXPECT_GT(after.mean, before + 15);
    EXPECT_LT(after.max, 0.0);
}

// A bitrate the codec cannot give at the rate and channel count is taken to the nearest one
// it can, with one line that says so; one it can give is kept without a word.
TEST(AudioChainTest, BitrateOutOfReachTakesTheNearestWithANote)
{
    using Codec = AudioTarget::Codec;
    // Worked case: MP3 at 44100 Hz has no 100 kbit/s step, so 96 is chosen. A request the codec
    // can give, such as 96 kbit/s AAC at 8000 Hz stereo, yields an empty note.
    const struct
    {
        Codec codec;
        int kbps;
        int rate;
        int channels;
        int expectedKbps;
        const char* note;
    } cases[] = {
        {Codec::Aac, 64, 8000, 1, 48,
         "AAC at 8000 Hz in 1 channel takes at most 48 kbit/s: 48 kbit/s used instead of 64"},
        {Codec::Aac, 112, 8000, 2, 96,
         "AAC at 8000 Hz in 2 channels takes at most 96 kbit/s: 96 kbit/s used instead of 112"},
        {Codec::Aac, 96, 8000, 2, 96, ""},
        {Codec::Aac, 128, 11025, 1, 66,
         "AAC at 11025 Hz in 1 channel takes at most 66 kbit/s: 66 kbit/s used instead of 128"},
        {Codec::Mp3, 16, 44100, 2, 32,
         "MP3 at 44100 Hz takes 32 to 320 kbit/s: 32 kbit/s used instead of 16"},
        {Codec::Mp3, 100, 44100, 2, 96,
         "MP3 at 44100 Hz takes 32 to 320 kbit/s: 96 kbit/s used instead of 100"},
        {Codec::Mp3, 128, 8000, 1, 64,
         "MP3 at 8000 Hz takes 8 to 64 kbit/s: 64 kbit/s used instead of 128"},
        {Codec::Mp3, 136, 22050, 2, 128,
         "MP3 at 22050 Hz takes 8 to 160 kbit/s: 128 kbit/s used instead of 136"},
        {Codec::Mp3, 144, 24000, 2, 144, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kbps) + " at " + std::to_string(c.rate));
        // The rate goes in as bits per second, and the note is compared word for word.
        const BitRateChoice choice =
            nearestAudioBitRate(c.codec, c.kbps * 1000, c.rate, c.channels);
        EXPECT_EQ(choice.bitRate, c.expectedKbps * 1000);
        EXPECT_EQ(choice.note, c.note);
    }
}

// One second of a 440 Hz tone as a decoder might give it, in frames of 1000 samples, pts
// counted in samples from firstPts.
std::vector<FramePtr> toneFrames(int sampleRate, int channels, std::int64_t firstPts)
{
    // Frames start every 1000 samples, so at 44100 Hz the last of the 45 holds only 100.
    std::vector<FramePtr> frames;
    for (int start = 0; start < sampleRate; start += 1000) {
        FramePtr frame(av_frame_alloc());
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = sampleRate;
        av_channel_layout_default(&frame->ch_layout, channels);
        frame->nb_samples = std::min(1000, sampleRate - start);
        frame->pts = firstPts + start;
        EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        // Packed S16 keeps all channels in data[0], so sample i of channel c is at i * channels +
        // c.
        auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
        // Every channel gets the same tone, at amplitude 8000 out of 32767.
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double t = static_cast<double>(start + i) / sampleRate;
            for (int c = 0; c < channels; ++c)
                samples[i * channels + c] =
                    static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Runs frames through a chain whose decoder gives 44.1 kHz stereo in 1/44100; returns the
// end of the last packet in seconds.
double endOfChain(const AudioTarget& target, const std::vector<FramePtr>& frames)
{
    // The PCM decoder context only describes the input format to the chain, and no packets are
    // decoded with it.
    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE)));
    decoder->sample_rate = 44100;
    decoder->sample_fmt = AV_SAMPLE_FMT_S16;
    decoder->pkt_timebase = AVRational{1, 44100};
    av_channel_layout_default(&decoder->ch_layout, 2);
    AudioChain chain(target, decoder.get(), false);
    PacketPtr packet(av_packet_alloc());
    std::int64_t end = 0;
    // Takes every packet that is ready after a send and keeps only the end of the last one.
    auto drain = [&] {
        while (chain.receivePacket(packet.get())) {
            end = packet->pts + packet->duration;
            av_packet_unref(packet.get());
        }
    };
    for (const FramePtr& frame : frames) {
        chain.sendFrame(frame.get());
        drain();
    }
    // A null frame flushes the chain so that held samples come out.
    chain.sendFrame(nullptr);
    drain();
    // end is counted in the chain's packet time base and is turned into seconds here.
    const AVRational timeBase = chain.packetTimeBase();
    return static_cast<double>(end) * timeBase.num / timeBase.den;
}

TEST(AudioChainTest, KeepsTheTrackInStepWithTheSourcesTimestamps)
{
    // Each case: a stereo 44.1 kHz second, then a second second, pts in 1/44100.
    const struct
    {
        const char* name;
        int secondRate;
        int secondChannels;
        std::int64_t secondStart;
        double end;
    } cases[] = {
        {"format changes part way", 48000, 1, 44100, 2.0},
        {"a hole of half a second is filled", 44100, 2, 44100 + 22050, 2.5},
        {"an overlap of a quarter second is cut", 44100, 2, 44100 - 11025, 1.75},
    };
    for (const char* options : {"-oac lavc -lavcopts acodec=amr_nb:abitrate=122",
                                "-srate 44100 -oac lavc -lavcopts acodec=aac:abitrate=96"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(options) + ": " + c.name);
            std::vector<FramePtr> frames = toneFrames(44100, 2, 0);
            for (FramePtr& frame : toneFrames(c.secondRate, c.secondChannels, 0)) {
                // The second second's pts are counted in its own rate, then rescaled to 1/44100
                // and shifted. 44100 + 22050 starts it at 1.5 s for an end at 2.5 s, and 44100 -
                // 11025 starts it at 0.75 s for an end at 1.75 s.
                frame->pts = c.secondStart + av_rescale(frame->pts, 44100, c.secondRate);
                frames.push_back(std::move(frame));
            }
            // 30 ms covers about one packet of either codec: 20 ms for AMR-NB, and 1024 / 44100 ≈
            // 23 ms for AAC.
            EXPECT_NEAR(endOfChain(targetFrom(options), frames), c.end, 0.03);
        }
    }
}

TEST(AudioChainTest, EndingWithoutAnyFrameGivesNoPacketsAndNoError)
{
    CodecContextPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE)));
    decoder->sample_rate = 44100;
    decoder->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&decoder->ch_layout, 2);
    PacketPtr packet(av_packet_alloc());
    for (const char* options :
         {"-oac lavc -lavcopts acodec=aac", "-oac lavc -lavcopts acodec=amr_nb",
          "-oac mp3lame -lameopts cbr:br=128"}) {
        SCOPED_TRACE(options);
        AudioChain chain(targetFrom(options), decoder.get(), true);
        // Asking before any frame, and twice after the flush, must each give no packet and no
        // error.
        EXPECT_FALSE(chain.receivePacket(packet.get()));
        chain.sendFrame(nullptr);
        EXPECT_FALSE(chain.receivePacket(packet.get()));
        EXPECT_FALSE(chain.receivePacket(packet.get()));
    }
}

} // namespace
