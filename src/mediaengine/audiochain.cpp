/*
 * Turns the audio options of an encode line into an AudioTarget, then runs decoded frames through
 * a filter graph and an encoder to make packets. fromOptions checks codec, bitrate, sample rate
 * and filter chain before any output exists. The AudioChain constructor picks the output rate and
 * channel count, adjusts the bitrate with nearestAudioBitRate and opens either an FFmpeg encoder
 * or the AMR-NB encoder. The graph is built from the first frame sent, and later frames in another
 * format go through a resampler to match it. sendFrame feeds frames and a null frame ends the
 * input; receivePacket yields packets until it returns false.
 */
#include "audiochain.h"

#include "amrnbencoder.h"
#include "audiofilters.h"
#include "engineerror.h"
#include "ffmpegptr.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace mediaengine {

namespace {

// --- What the codecs take ------------------------------------------------------------------

constexpr std::array<int, 13> kAacSampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};
// The three MPEG-1, three MPEG-2 and three MPEG-2.5 rates; -srate must name one of these for MP3.
constexpr std::array<int, 9> kMp3SampleRates{48000, 44100, 32000, 24000, 22050,
                                             16000, 12000, 11025, 8000};

// LAME's CBR bitrates in kbit/s for MPEG-1 (32 to 48 kHz), MPEG-2 (16 to 24 kHz) and
// MPEG-2.5 (8 to 12 kHz). LAME quietly moves any other rate to the nearest of these.
constexpr std::array<int, 14> kMp3Mpeg1Rates{32,  40,  48,  56,  64,  80,  96,
                                             112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 14> kMp3Mpeg2Rates{8,  16, 24, 32,  40,  48,  56,
                                             64, 80, 96, 112, 128, 144, 160};
// MPEG-2.5 tops out at 64 kbit/s, so a higher MP3 request at 8 to 12 kHz is moved down to 64.
constexpr std::array<int, 8> kMp3Mpeg25Rates{8, 16, 24, 32, 40, 48, 56, 64};

// The AMR-NB modes as the encode line writes them (the kbit/s figure without its dot).
struct AmrModeName
{
    std::string_view text;
    int bitRate;
};
// The abitrate text must equal one of these exactly, so "12.2" or "12200" is refused.
constexpr std::array<AmrModeName, 8> kAmrModeNames{{{"475", 4750},
                                                    {"515", 5150},
                                                    {"59", 5900},
                                                    {"67", 6700},
                                                    {"74", 7400},
                                                    {"795", 7950},
                                                    {"102", 10200},
                                                    {"122", 12200}}};

// Used when the line names a codec but no bitrate.
constexpr int kDefaultAacKbps = 128;
// Both defaults are in kbit/s; fromOptions multiplies them by 1000.
constexpr int kDefaultMp3Kbps = 128;

// Used only in error texts.
const char* codecName(AudioTarget::Codec codec)
{
    switch (codec) {
    case AudioTarget::Codec::Aac:
        return "AAC";
    case AudioTarget::Codec::AmrNb:
        return "AMR-NB";
    case AudioTarget::Codec::Mp3:
        return "MP3";
    }
    return "?";
}

// The one-entry AMR-NB table is static so the returned span still points at live data after the
// call.
std::span<const int> sampleRatesOf(AudioTarget::Codec codec)
{
    static constexpr std::array<int, 1> amr{AmrNbEncoder::kSampleRate};
    switch (codec) {
    case AudioTarget::Codec::Aac:
        return kAacSampleRates;
    case AudioTarget::Codec::Mp3:
        return kMp3SampleRates;
    case AudioTarget::Codec::AmrNb:
        break;
    }
    return amr;
}

// The MPEG version follows from the sample rate: e.g. 22050 Hz is at least 16000 but below 32000,
// so the MPEG-2 table from 8 to 160 kbit/s applies.
std::span<const int> mp3BitRatesAt(int sampleRate)
{
    if (sampleRate >= 32000)
        return kMp3Mpeg1Rates;
    if (sampleRate >= 16000)
        return kMp3Mpeg2Rates;
    return kMp3Mpeg25Rates;
}

// Joins with commas and " or " before the last value: {8000, 11025, 12000} gives "8000, 11025 or
// 12000"; one value gives it alone, none gives "".
std::string joined(std::span<const int> values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

// Accepts only a whole string of decimal digits that fits in int and is above 0; "128k", " 128",
// "+128", "0", "-5" and an out-of-range number all give nullopt.
std::optional<int> parsePositive(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::string lowered(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A bitrate in kbit/s as -lavcopts abitrate or -lameopts br give it.
int kbpsValue(const std::string& option, const std::string& text)
{
    // Values above 10000 kbit/s are refused, which also keeps the later multiplication by 1000
    // inside int (10000 * 1000 = 10000000).
    const std::optional<int> kbps = parsePositive(text);
    if (!kbps || *kbps > 10000)
        throw EngineError(option + "=" + text + ": not a bitrate in kbit/s");
    return *kbps;
}

// The rate a codec takes that lies nearest to the source's.
int nearestSampleRate(AudioTarget::Codec codec, int sourceRate)
{
    // Ties go to the earlier table entry, as min_element keeps the first of equal elements; e.g.
    // for AAC and a 46050 Hz source, 48000 and 44100 are both 1950 away and 48000 wins.
    const std::span<const int> rates = sampleRatesOf(codec);
    return *std::min_element(rates.begin(), rates.end(), [sourceRate](int a, int b) {
        return std::abs(a - sourceRate) < std::abs(b - sourceRate);
    });
}

std::string layoutText(const AVChannelLayout& layout)
{
    // The text goes into the abuffer arguments and the final aformat, so a failing describe throws
    // rather than passing a wrong layout to the filters.
    char text[128] = {};
    if (av_channel_layout_describe(&layout, text, sizeof text) < 0)
        throw EngineError("audio filters: cannot describe the channel layout");
    return text;
}

struct ResamplerDeleter
{
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;

// Whether the graph built for `configured` can take `frame` as it is.
bool sameInput(const AVFrame& frame, const AVFrame& configured)
{
    // Sample format, rate and channel layout are what the abuffer was created with; a change in
    // sample count or timestamps alone does not need the adapter.
    return frame.format == configured.format && frame.sample_rate == configured.sample_rate &&
           av_channel_layout_compare(&frame.ch_layout, &configured.ch_layout) == 0;
}

} // namespace

// --- AudioTarget ---------------------------------------------------------------------------

AudioTarget AudioTarget::fromOptions(const Options& options)
{
    // -oac decides the path: lavc takes codec and bitrate from -lavcopts, mp3lame takes MP3
    // settings from -lameopts, and anything else throws. Bitrates end up in bit/s; without -srate
    // the target keeps its default rate and the chain later picks one near the source's.
    AudioTarget target;
    const std::string oac = lowered(options.audioCodec.value_or(""));
    std::optional<int> kbps;
    bool lameMono = false;
    if (oac == "lavc") {
        const SubOptions lavc = SubOptions::parse(options.lavcOptions.value_or(""));
        const std::optional<std::string> acodec = lavc.value("acodec");
        const std::string name = lowered(acodec.value_or(""));
        // The codec value is compared lowercased, so "AAC" or "Libmp3lame" are taken too.
        if (name == "aac")
            target.codec = Codec::Aac;
        else if (name == "amr_nb" || name == "libopencore_amrnb")
            target.codec = Codec::AmrNb;
        else if (name == "mp3" || name == "libmp3lame")
            target.codec = Codec::Mp3;
        else if (!acodec)
            throw EngineError("-lavcopts: acodec is missing (aac, amr_nb or mp3)");
        else
            throw EngineError("-lavcopts acodec=" + *acodec +
                              ": unknown audio codec (aac, amr_nb or mp3)");

        const std::optional<std::string> abitrate = lavc.value("abitrate");
        if (target.codec == Codec::AmrNb) {
            // AMR-NB takes its bit/s straight from the mode table; without abitrate it uses 12200,
            // the highest mode.
            target.bitRate = 12200;
            if (abitrate) {
                const auto mode =
                    std::find_if(kAmrModeNames.begin(), kAmrModeNames.end(),
                                 [&](const AmrModeName& m) { return m.text == *abitrate; });
                if (mode == kAmrModeNames.end())
                    throw EngineError("-lavcopts abitrate=" + *abitrate +
                                      ": AMR-NB takes 475, 515, 59, 67, 74, 795, 102 or 122 "
                                      "(4.75 to 12.2 kbit/s)");
                target.bitRate = mode->bitRate;
            }
        } else if (abitrate) {
            // A kbit/s figure, turned into bit/s after the codec branches.
            kbps = kbpsValue("-lavcopts abitrate", *abitrate);
        }
    } else if (oac == "mp3lame") {
        target.codec = Codec::Mp3;
        const SubOptions lame = SubOptions::parse(options.lameOptions.value_or(""));
        if (const auto br = lame.value("br"))
            kbps = kbpsValue("-lameopts br", *br);
        // Only a missing vbr or vbr=0 passes; any other vbr value, or an abr key with any value,
        // throws.
        if (const auto vbr = lame.value("vbr"); (vbr && *vbr != "0") || lame.has("abr"))
            throw EngineError("-lameopts: only constant bitrate (cbr) is supported");
        if (const auto mode = lame.value("mode")) {
            // 0 stereo, 1 joint stereo, 2 dual channel (two independent channels: plain
            // stereo coding is the nearest FFmpeg offers), 3 mono.
            if (*mode == "0" || *mode == "2")
                target.jointStereo = false;
            else if (*mode == "1")
                target.jointStereo = true;
            else if (*mode == "3")
                lameMono = true;
            else
                throw EngineError("-lameopts mode=" + *mode +
                                  ": not a channel mode (0 stereo, 1 joint, 2 dual, 3 mono)");
        }
    } else if (oac.empty()) {
        // Reached both when -oac is absent and when it is empty, since value_or gives "".
        throw EngineError("-oac: no audio codec given (lavc or mp3lame)");
    } else {
        throw EngineError("-oac " + *options.audioCodec +
                          ": unknown audio codec (lavc or mp3lame)");
    }
    // AMR-NB already holds bit/s from its mode table, so only AAC and MP3 convert here; e.g.
    // -lavcopts abitrate=96 gives 96000.
    if (target.codec == Codec::Aac)
        target.bitRate = kbps.value_or(kDefaultAacKbps) * 1000;
    else if (target.codec == Codec::Mp3)
        target.bitRate = kbps.value_or(kDefaultMp3Kbps) * 1000;

    // The chain is translated here for a two-channel source only to check it and learn whether it
    // sets a channel count; buildGraph translates it again for the real source.
    target.filterChain = options.audioFilters.value_or("");
    // Checks the chain now, before any output exists, and learns its channel count.
    if (const auto chainChannels = translateAudioFilters(target.filterChain, 2).channels)
        target.channels = chainChannels;
    // The encoder has the last word: LAME's mono mode mixes whatever the filters leave.
    if (lameMono)
        target.channels = 1;

    // AMR-NB ignores -srate and any channel count from the filter chain: it is always 8000 Hz
    // mono.
    if (target.codec == Codec::AmrNb) {
        target.sampleRate = AmrNbEncoder::kSampleRate;
        target.channels = 1;
        return target;
    }
    if (options.sampleRate) {
        const std::optional<int> rate = parsePositive(*options.sampleRate);
        const std::span<const int> rates = sampleRatesOf(target.codec);
        if (!rate)
            throw EngineError("-srate " + *options.sampleRate + ": not a sample rate in Hz");
        // e.g. -srate 44000 for AAC throws with the list of the thirteen AAC rates; for MP3 only
        // the nine rates of its table pass.
        if (std::find(rates.begin(), rates.end(), *rate) == rates.end())
            throw EngineError("-srate " + *options.sampleRate + ": " + codecName(target.codec) +
                              " takes " + joined(rates) + " Hz");
        target.sampleRate = *rate;
    }
    return target;
}

// Returns bitRate with an empty note, except for MP3 when the rate is not in the LAME table for
// sampleRate, or for AAC when it exceeds what a frame can hold; AMR-NB passes through unchanged.
BitRateChoice nearestAudioBitRate(AudioTarget::Codec codec, int bitRate, int sampleRate,
                                  int channels)
{
    BitRateChoice choice{bitRate, {}};
    // Truncated to whole kbit/s, for the note only.
    const std::string asked = std::to_string(bitRate / 1000);
    if (codec == AudioTarget::Codec::Mp3) {
        const std::span<const int> rates = mp3BitRatesAt(sampleRate);
        // e.g. 100000 bit/s at 22050 Hz: the MPEG-2 table applies, 96 is 4000 away and 112 is
        // 12000, so 96 kbit/s is used; at 104000 both are equally near and the earlier 96 wins.
        const int kbps = *std::min_element(rates.begin(), rates.end(), [&](int a, int b) {
            return std::abs(a * 1000 - bitRate) < std::abs(b * 1000 - bitRate);
        });
        if (kbps * 1000 != bitRate) {
            choice.bitRate = kbps * 1000;
            choice.note = "MP3 at " + std::to_string(sampleRate) + " Hz takes " +
                          std::to_string(rates.front()) + " to " + std::to_string(rates.back()) +
                          " kbit/s: " + std::to_string(kbps) + " kbit/s used instead of " + asked;
        }
    } else if (codec == AudioTarget::Codec::Aac) {
        // An AAC frame holds at most 6144 bits per channel for 1024 samples.
        const std::int64_t most = std::int64_t{6144} * channels * sampleRate / 1024 / 1000 * 1000;
        // The limit is rounded down to whole kbit/s, so the note's figure is exact and never above
        // the limit; e.g. 44100 Hz stereo: 6144 * 2 * 44100 / 1024 = 529200, giving 529000 bit/s.
        if (bitRate > most) {
            choice.bitRate = static_cast<int>(most);
            choice.note = "AAC at " + std::to_string(sampleRate) + " Hz in " +
                          std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                          " takes at most " + std::to_string(most / 1000) +
                          " kbit/s: " + std::to_string(most / 1000) + " kbit/s used instead of " +
                          asked;
        }
    }
    return choice;
}

// --- AudioChain ----------------------------------------------------------------------------

struct AudioChain::Impl
{
    // A copy whose bitRate the constructor may replace with nearestAudioBitRate's choice.
    AudioTarget target;
    std::string bitRateNote;
    int outputRate = 0;
    int outputChannels = 0;
    AVSampleFormat encoderFormat = AV_SAMPLE_FMT_NONE;
    int frameSize = 0; // samples per encoder frame; 0: any
    // Set when the encoder needs every frame full: the last, shorter frame from the sink is then
    // padded with silence.
    bool padLastFrame = false;

    // Input side.
    AVRational inputTimeBase{0, 1};
    // Where the next frame without a timestamp is placed, in inputTimeBase: the previous frame's
    // pts plus its duration.
    int64_t nextInputPts = AV_NOPTS_VALUE;
    // Set by the null frame; after it sendFrame ignores every call.
    bool inputEnded = false;

    // Built on the first frame, from that frame's format, rate and layout.
    FilterGraphPtr graph;
    AVFilterContext* source = nullptr; // owned by graph
    AVFilterContext* sink = nullptr;   // owned by graph
    FramePtr configuredInput;          // parameters (no data) the graph was built for
    // Brings frames whose format, rate or layout changed part way through (a DVD going from
    // a stereo to a 5.1 cell, a broadcast stream's adverts) back to what the graph takes.
    ResamplerPtr adapter;
    FramePtr adapterInput; // parameters (no data) the adapter was set up for
    // Reused for every converted frame, so the pointer adaptToGraph returns holds its samples only
    // until the next call.
    FramePtr adapted{av_frame_alloc()};

    // Output side. Exactly one of encoder and amr is set.
    CodecContextPtr encoder;
    std::unique_ptr<AmrNbEncoder> amr;
    // Keeps the null frame from being sent to the encoder more than once.
    bool encoderFlushed = false;
    // Set once the encoder or the AMR path reports end of stream; receivePacket then returns false
    // at once.
    bool finished = false;
    int64_t nextOutputPts = AV_NOPTS_VALUE; // in 1/outputRate

    // Holds a new reference to the caller's frame, so its layout and pts can be changed without
    // touching the caller's.
    FramePtr inputFrame{av_frame_alloc()};
    FramePtr filtered{av_frame_alloc()};

    void openEncoder(bool globalHeader);
    void buildGraph(const AVFrame& first);
    // input as the graph takes it: input itself, or `adapted`.
    AVFrame* adaptToGraph(AVFrame* input);
    // 1: a frame in `filtered`, 0: none now, AVERROR_EOF: none ever again.
    int pullFiltered();
    void padFiltered();
    bool encodeAmr(AVPacket* packet);
};

// Sets encoderFormat, frameSize and padLastFrame, which buildGraph reads, so it has to run before
// the first frame is sent.
void AudioChain::Impl::openEncoder(bool globalHeader)
{
    if (target.codec == AudioTarget::Codec::AmrNb) {
        // AMR-NB uses no FFmpeg codec context: the encoder takes 160 S16 samples per call, so the
        // graph is made to hand out exactly that and the last frame is padded.
        amr = std::make_unique<AmrNbEncoder>(target.bitRate);
        encoderFormat = AV_SAMPLE_FMT_S16;
        frameSize = AmrNbEncoder::kFrameSamples;
        padLastFrame = true;
        return;
    }
    const char* name = target.codec == AudioTarget::Codec::Aac ? "aac" : "libmp3lame";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec)
        throw EngineError(std::string("audio encoder ") + name + ": not in this FFmpeg build");
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder)
        throw EngineError(std::string("audio encoder ") + name + ": out of memory");

    // Prefer planar float: the filters work in it, so no further conversion is needed.
    encoderFormat = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Without FLTP among the encoder's formats its first listed one stays; the graph's last
    // aformat converts to whichever is picked.
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP)
            encoderFormat = *f;
    }
    encoder->sample_fmt = encoderFormat;
    encoder->sample_rate = outputRate;
    // The default layout for the count, e.g. stereo for 2; buildGraph's last aformat uses the same
    // default so the sink's frames match what the encoder was opened with.
    av_channel_layout_default(&encoder->ch_layout, outputChannels);
    encoder->bit_rate = target.bitRate;
    encoder->time_base = AVRational{1, outputRate};
    // With this flag the encoder puts its setup data in extradata instead of in packets, for
    // containers that need it in the header.
    if (globalHeader)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // joint_stereo is a libmp3lame private option; it must be set before avcodec_open2, which
    // reads the options.
    if (target.codec == AudioTarget::Codec::Mp3)
        checkAv(av_opt_set_int(encoder->priv_data, "joint_stereo", target.jointStereo ? 1 : 0, 0),
                name, "setting the channel mode of the audio encoder");
    checkAv(avcodec_open2(encoder.get(), codec, nullptr), name, "opening the audio encoder");

    // frame_size is known only after opening; 0 lets the sink pass frames of any size, while e.g.
    // FFmpeg's AAC encoder needs 1024 samples per frame.
    frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : encoder->frame_size;
    // Padding is needed only when frames are fixed and the encoder cannot take a shorter last one.
    padLastFrame = frameSize > 0 && !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
}

// Chains abuffer, an aformat to planar float (down to stereo above two channels), the translated
// -af text, aresample to the output rate, an aformat to the encoder's format, rate and layout, and
// abuffersink. The first frame's parameters are kept in configuredInput for comparing later
// frames.
void AudioChain::Impl::buildGraph(const AVFrame& first)
{
    graph.reset(avfilter_graph_alloc());
    if (!graph)
        throw EngineError("audio filters: out of memory");
    // One thread: the graph is light, and the video side wants the cores.
    graph->nb_threads = 1;

    const char* formatName = av_get_sample_fmt_name(static_cast<AVSampleFormat>(first.format));
    // The abuffer arguments need all three values; a frame without them cannot describe the
    // source.
    if (!formatName || first.sample_rate <= 0 || first.ch_layout.nb_channels <= 0)
        throw EngineError("audio filters: the decoded audio has no usable format");
    const std::string sourceArgs =
        "time_base=" + std::to_string(inputTimeBase.num) + "/" + std::to_string(inputTimeBase.den) +
        ":sample_rate=" + std::to_string(first.sample_rate) + ":sample_fmt=" + formatName +
        ":channel_layout=" + layoutText(first.ch_layout);
    checkAv(avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in",
                                         sourceArgs.c_str(), nullptr, graph.get()),
            "abuffer", "creating the audio filter");
    checkAv(avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                         nullptr, graph.get()),
            "abuffersink", "creating the audio filter");

    // Float first, so that gains above unity do not clip before the clipping filters. More
    // than two channels are mixed down to stereo before -af, as MPlayer's decoders do.
    const int sourceChannels = first.ch_layout.nb_channels;
    std::string description = "aformat=sample_fmts=fltp";
    if (sourceChannels > 2)
        description += ":channel_layouts=stereo";
    // Translated for at most two channels, because the first aformat has already mixed anything
    // larger down to stereo.
    const AudioFilterGraphText af =
        translateAudioFilters(target.filterChain, std::min(sourceChannels, 2));
    if (!af.description.empty())
        description += "," + af.description;
    // async=1 fills gaps of more than 0.1 s in the source's timestamps with silence and
    // trims overlaps, so that the counted output timestamps stay in step with the video.
    description += ",aresample=" + std::to_string(outputRate) + ":async=1";
    AVChannelLayout outputLayout;
    av_channel_layout_default(&outputLayout, outputChannels);
    description += std::string(",aformat=sample_fmts=") + av_get_sample_fmt_name(encoderFormat) +
                   ":sample_rates=" + std::to_string(outputRate) +
                   ":channel_layouts=" + layoutText(outputLayout);

    // The lists name the description's open ends: "in" is the source's output feeding the first
    // filter, "out" is the sink's input after the last.
    FilterInOutPtr outputs(avfilter_inout_alloc());
    FilterInOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        throw EngineError("audio filters: out of memory");
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    if (!outputs->name || !inputs->name)
        throw EngineError("audio filters: out of memory");
    // avfilter_graph_parse_ptr takes the lists and may replace them, so they go out as raw
    // pointers and are taken back right after, which frees what is left; checkAv throws only once
    // ownership is back.
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    const int parsed = avfilter_graph_parse_ptr(graph.get(), description.c_str(), &openInputs,
                                                &openOutputs, nullptr);
    inputs.reset(openInputs);
    outputs.reset(openOutputs);
    checkAv(parsed, description, "setting up the audio filters");
    checkAv(avfilter_graph_config(graph.get(), nullptr), description,
            "setting up the audio filters");
    // The sink then hands out frames of exactly frameSize samples except the last, which may be
    // shorter; pullFiltered pads that one when padLastFrame is set.
    if (frameSize > 0)
        av_buffersink_set_frame_size(sink, static_cast<unsigned>(frameSize));

    // Only the parameters are copied, with no sample data; sameInput compares later frames against
    // them.
    configuredInput.reset(av_frame_alloc());
    if (!configuredInput)
        throw EngineError("audio filters: out of memory");
    configuredInput->format = first.format;
    configuredInput->sample_rate = first.sample_rate;
    checkAv(av_channel_layout_copy(&configuredInput->ch_layout, &first.ch_layout), "audio",
            "copying the channel layout");
}

AVFrame* AudioChain::Impl::adaptToGraph(AVFrame* input)
{
    // A frame back in the graph's own format goes straight through and the adapter is dropped; a
    // later change sets up a new one.
    if (sameInput(*input, *configuredInput)) {
        adapter.reset();
        return input;
    }
    // One adapter is kept across frames of the same new format, so the samples it holds back carry
    // over from frame to frame.
    if (!adapter || !sameInput(*input, *adapterInput)) {
        adapter.reset(swr_alloc());
        adapterInput.reset(av_frame_alloc());
        if (!adapter || !adapterInput)
            throw EngineError("audio: out of memory");
        // The graph's input parameters are the output side of the conversion, the frame's are its
        // input side.
        checkAv(swr_config_frame(adapter.get(), configuredInput.get(), input), "audio",
                "following a change of the source's audio format");
        checkAv(swr_init(adapter.get()), "audio",
                "following a change of the source's audio format");
        adapterInput->format = input->format;
        adapterInput->sample_rate = input->sample_rate;
        checkAv(av_channel_layout_copy(&adapterInput->ch_layout, &input->ch_layout), "audio",
                "copying the channel layout");
    }
    // adapted gets only the target parameters and no buffer, so swr_convert_frame allocates one
    // for the samples it can give.
    av_frame_unref(adapted.get());
    adapted->format = configuredInput->format;
    adapted->sample_rate = configuredInput->sample_rate;
    checkAv(av_channel_layout_copy(&adapted->ch_layout, &configuredInput->ch_layout), "audio",
            "copying the channel layout");
    // May give fewer samples than it takes, even none, while it holds samples back; sendFrame
    // skips an empty result.
    checkAv(swr_convert_frame(adapter.get(), adapted.get(), input), "audio",
            "following a change of the source's audio format");
    adapted->pts = input->pts;
    return adapted.get();
}

int AudioChain::Impl::pullFiltered()
{
    // With no graph yet: nothing for now, or, when the input ended before any frame, end of stream
    // so the encoder can still flush.
    if (!graph)
        return inputEnded ? AVERROR_EOF : 0;
    av_frame_unref(filtered.get());
    const int ret = av_buffersink_get_frame(sink, filtered.get());
    if (ret == AVERROR(EAGAIN))
        return 0;
    if (ret == AVERROR_EOF)
        return ret;
    checkAv(ret, "audio filters", "filtering the audio");

    // The first frame fixes where the output starts; from there on each frame follows the
    // last by its sample count, so timestamps never step back or leave holes in the track.
    if (nextOutputPts == AV_NOPTS_VALUE) {
        // e.g. a sink time base of 1/44100, an output rate of 48000 and a first pts of 44100 give
        // 48000; a 1024-sample frame then makes the next pts 49024.
        nextOutputPts = filtered->pts == AV_NOPTS_VALUE
                            ? 0
                            : av_rescale_q(filtered->pts, av_buffersink_get_time_base(sink),
                                           AVRational{1, outputRate});
    }
    filtered->pts = nextOutputPts;
    nextOutputPts += filtered->nb_samples;
    // Only the last frame can be shorter than frameSize, since the sink was set to hand out full
    // frames until the end.
    if (padLastFrame && filtered->nb_samples < frameSize)
        padFiltered();
    return 1;
}

// Replaces filtered with a frame of frameSize samples: the real samples first, silence after, same
// pts; e.g. 700 samples for a 1024-sample encoder get 324 of silence. nextOutputPts has already
// moved by the real count only.
void AudioChain::Impl::padFiltered()
{
    FramePtr padded(av_frame_alloc());
    if (!padded)
        throw EngineError("audio encoder: out of memory");
    padded->format = filtered->format;
    padded->sample_rate = filtered->sample_rate;
    padded->nb_samples = frameSize;
    checkAv(av_channel_layout_copy(&padded->ch_layout, &filtered->ch_layout), "audio",
            "copying the channel layout");
    // av_frame_get_buffer needs format, nb_samples and layout set beforehand, hence the order
    // above.
    checkAv(av_frame_get_buffer(padded.get(), 0), "audio", "allocating the last frame");
    const auto format = static_cast<AVSampleFormat>(filtered->format);
    const int channels = filtered->ch_layout.nb_channels;
    checkAv(av_samples_copy(padded->extended_data, filtered->extended_data, 0, 0,
                            filtered->nb_samples, channels, format),
            "audio", "copying the last frame");
    checkAv(av_samples_set_silence(padded->extended_data, filtered->nb_samples,
                                   frameSize - filtered->nb_samples, channels, format),
            "audio", "padding the last frame with silence");
    padded->pts = filtered->pts;
    av_frame_unref(filtered.get());
    av_frame_move_ref(filtered.get(), padded.get());
}

bool AudioChain::Impl::encodeAmr(AVPacket* packet)
{
    // The graph's last aformat gives mono S16 and the sink gives 160-sample frames, with the last
    // one padded, so data[0] holds the 160 samples the span reads.
    const auto* samples = reinterpret_cast<const std::int16_t*>(filtered->data[0]);
    const std::vector<std::uint8_t> bytes =
        amr->encodeFrame(std::span<const std::int16_t, AmrNbEncoder::kFrameSamples>(
            samples, AmrNbEncoder::kFrameSamples));
    av_packet_unref(packet);
    checkAv(av_new_packet(packet, static_cast<int>(bytes.size())), "AMR-NB", "allocating a packet");
    std::memcpy(packet->data, bytes.data(), bytes.size());
    // Timestamps count samples at 8000 Hz, so each packet lasts 160 ticks, 20 ms.
    packet->pts = packet->dts = filtered->pts;
    packet->duration = AmrNbEncoder::kFrameSamples;
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->time_base = AVRational{1, outputRate};
    return true;
}

AudioChain::AudioChain(const AudioTarget& target, const AVCodecContext* decoder, bool globalHeader)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.target = target;
    if (!d.inputFrame || !d.filtered || !d.adapted)
        throw EngineError("audio: out of memory");
    if (!decoder || decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        throw EngineError("audio decoder: the source's audio has no sample rate or channels");

    // More than two source channels count as stereo, matching the downmix in buildGraph; with no
    // channel count in the target a 5.1 source gives 2 output channels.
    const int sourceChannels = std::min(decoder->ch_layout.nb_channels, 2);
    if (target.codec == AudioTarget::Codec::AmrNb) {
        d.outputRate = AmrNbEncoder::kSampleRate;
        d.outputChannels = 1;
    } else {
        // Without a target rate, the codec's rate nearest the source's; e.g. MP3 from a 96000 Hz
        // source gives 48000.
        d.outputRate = target.sampleRate > 0
                           ? target.sampleRate
                           : nearestSampleRate(target.codec, decoder->sample_rate);
        d.outputChannels = target.channels.value_or(sourceChannels);
    }
    // A filter chain that sets e.g. 6 channels throws here, before any encoder is opened.
    if (d.outputChannels < 1 || d.outputChannels > 2)
        throw EngineError("audio: " + std::to_string(d.outputChannels) +
                          " output channels asked for; 1 or 2 are possible");
    // The bitrate is checked only now, as the MP3 table and the AAC limit depend on the output
    // rate and channels; e.g. AAC at 320 kbit/s for 8000 Hz mono becomes 48000 bit/s.
    if (target.codec != AudioTarget::Codec::AmrNb) {
        const BitRateChoice choice =
            nearestAudioBitRate(target.codec, target.bitRate, d.outputRate, d.outputChannels);
        d.target.bitRate = choice.bitRate;
        d.bitRateNote = choice.note;
    }

    // The decoder's packet time base when it is valid, otherwise one tick per sample.
    d.inputTimeBase = decoder->pkt_timebase.num > 0 && decoder->pkt_timebase.den > 0
                          ? decoder->pkt_timebase
                          : AVRational{1, decoder->sample_rate};
    // Called last, since it reads outputRate, outputChannels and the adjusted bitrate set above.
    d.openEncoder(globalHeader);
}

AudioChain::~AudioChain() = default;

// With no codec context for AMR-NB, the muxer's parameters are set by hand to match encodeAmr's
// packets: 8000 Hz mono, 160 samples per frame.
void AudioChain::fillStreamParameters(AVCodecParameters* parameters) const
{
    const Impl& d = *m_impl;
    if (d.encoder) {
        checkAv(avcodec_parameters_from_context(parameters, d.encoder.get()), "audio",
                "copying the encoder's parameters");
        return;
    }
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_AMR_NB;
    parameters->codec_tag = 0;
    parameters->format = AV_SAMPLE_FMT_S16;
    parameters->sample_rate = AmrNbEncoder::kSampleRate;
    // Uninit first, so any layout already in the parameters is released before being replaced.
    av_channel_layout_uninit(&parameters->ch_layout);
    av_channel_layout_default(&parameters->ch_layout, 1);
    parameters->frame_size = AmrNbEncoder::kFrameSamples;
    parameters->bit_rate = d.target.bitRate;
}

const std::string& AudioChain::bitRateNote() const
{
    return m_impl->bitRateNote;
}

AVRational AudioChain::packetTimeBase() const
{
    // The same time base set on the FFmpeg encoder and on each AMR packet.
    return AVRational{1, m_impl->outputRate};
}

void AudioChain::sendFrame(const AVFrame* frame)
{
    Impl& d = *m_impl;
    // Every call after the null frame is ignored, including a second null frame.
    if (d.inputEnded)
        return;
    if (!frame) {
        d.inputEnded = true;
        // With no graph there is nothing to flush; pullFiltered then reports end of stream
        // directly.
        if (d.graph)
            checkAv(av_buffersrc_add_frame_flags(d.source, nullptr, 0), "audio filters",
                    "ending the audio input");
        return;
    }
    // Empty frames are dropped before they can build the graph or move nextInputPts.
    if (frame->nb_samples <= 0)
        return;

    AVFrame* input = d.inputFrame.get();
    av_frame_unref(input);
    checkAv(av_frame_ref(input, frame), "audio", "taking a decoded frame");
    // Some decoders leave the order of the channels unsaid; take the usual one for the count.
    if (input->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = input->ch_layout.nb_channels;
        av_channel_layout_uninit(&input->ch_layout);
        av_channel_layout_default(&input->ch_layout, channels);
    }
    if (input->pts == AV_NOPTS_VALUE)
        input->pts = d.nextInputPts == AV_NOPTS_VALUE ? 0 : d.nextInputPts;
    // The frame's duration in inputTimeBase; e.g. 1152 samples at 48000 Hz in 1/90000 add 2160.
    d.nextInputPts = input->pts + av_rescale_q(input->nb_samples, AVRational{1, input->sample_rate},
                                               d.inputTimeBase);

    // Built from the first non-empty frame, after its channel order has been set above.
    if (!d.graph)
        d.buildGraph(*input);
    AVFrame* fitting = d.adaptToGraph(input);
    if (fitting->nb_samples <= 0)
        return; // the adapter keeps them for the next frame
    checkAv(av_buffersrc_add_frame_flags(d.source, fitting, 0), "audio filters",
            "feeding the audio filters");
}

// AMR-NB turns each filtered frame into one packet. FFmpeg encoders loop: ask the encoder first,
// feed it the next filtered frame when it wants more, and send the flush once the graph reports
// end of stream.
bool AudioChain::receivePacket(AVPacket* packet)
{
    Impl& d = *m_impl;
    if (d.finished)
        return false;
    if (d.amr) {
        const int got = d.pullFiltered();
        if (got == 1)
            return d.encodeAmr(packet);
        if (got == AVERROR_EOF)
            d.finished = true;
        return false;
    }
    for (;;) {
        const int ret = avcodec_receive_packet(d.encoder.get(), packet);
        if (ret == 0) {
            // Stamped here so the caller can rescale the packet to its stream's time base.
            packet->time_base = d.encoder->time_base;
            return true;
        }
        if (ret == AVERROR_EOF) {
            d.finished = true;
            return false;
        }
        if (ret != AVERROR(EAGAIN))
            checkAv(ret, d.encoder->codec->name, "encoding the audio");
        // After the flush no more frames are fed, so the loop ends here.
        if (d.encoderFlushed)
            return false;
        const int got = d.pullFiltered();
        // The graph needs more input: another frame has to be sent first.
        if (got == 0)
            return false;
        if (got == AVERROR_EOF) {
            checkAv(avcodec_send_frame(d.encoder.get(), nullptr), d.encoder->codec->name,
                    "flushing the audio encoder");
            d.encoderFlushed = true;
            // Goes back to collect what the flushed encoder still holds, until it reports end of
            // stream.
            continue;
        }
        checkAv(avcodec_send_frame(d.encoder.get(), d.filtered.get()), d.encoder->codec->name,
                "encoding the audio");
    }
}

} // namespace mediaengine
