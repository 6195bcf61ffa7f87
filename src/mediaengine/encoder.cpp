#include "encoder.h"

#include "decoder.h"
#include "engineerror.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/opt.h>
}

namespace mediaengine {

namespace {

// MEncoder reads vbitrate values up to this as kbit/s and larger ones as bit/s.
constexpr std::int64_t kLargestKilobitValue = 16000;

std::int64_t parseNumber(const std::string& key, const std::optional<std::string>& text,
                         std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const std::string& t = text.value_or("");
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || value < low || value > high)
        throw EngineError("bad value -lavcopts " + key + "=" + t + " (a number from " +
                          std::to_string(low) + " to " + std::to_string(high) + " is needed)");
    return value;
}

std::optional<int> optionalInt(const SubOptions& list, const std::string& key, int low, int high)
{
    if (!list.has(key))
        return std::nullopt;
    return static_cast<int>(parseNumber(key, list.value(key), low, high));
}

// A bare key or a value other than 0, no or off turns a switch on.
bool flag(const SubOptions& list, const std::string& key)
{
    if (!list.has(key))
        return false;
    const std::optional<std::string> value = list.value(key);
    return !value || (*value != "0" && *value != "no" && *value != "off");
}

std::int64_t kilobits(std::int64_t value)
{
    return value > kLargestKilobitValue ? value : value * 1000;
}

// The H.264 levels: macroblocks per second and per frame, and the baseline profile's
// largest bitrate in kbit/s.
struct H264Level
{
    int idc; // ten times the level
    double macroblocksPerSecond;
    std::int64_t frameMacroblocks;
    std::int64_t kbps;
};
constexpr std::array<H264Level, 16> kH264Levels{{{10, 1485, 99, 64},
                                                 {11, 3000, 396, 192},
                                                 {12, 6000, 396, 384},
                                                 {13, 11880, 396, 768},
                                                 {20, 11880, 396, 2000},
                                                 {21, 19800, 792, 4000},
                                                 {22, 20250, 1620, 4000},
                                                 {30, 40500, 1620, 10000},
                                                 {31, 108000, 3600, 14000},
                                                 {32, 216000, 5120, 20000},
                                                 {40, 245760, 8192, 20000},
                                                 {41, 245760, 8192, 50000},
                                                 {42, 522240, 8704, 50000},
                                                 {50, 589824, 22080, 135000},
                                                 {51, 983040, 36864, 240000},
                                                 {52, 2073600, 36864, 240000}}};

// The asked level when the stream fits it, else the lowest higher level that holds its frame
// size, frame rate and bitrate: a stream that passes the level it declares is refused or
// mis-decoded by decoders that size themselves by that level (phones do). Beyond the
// highest level the asked one stays.
int fittingH264Level(int asked, int width, int height, AVRational frameRate, std::int64_t bitRate)
{
    const std::int64_t columns = (width + 15) / 16;
    const std::int64_t rows = (height + 15) / 16;
    const std::int64_t frame = columns * rows;
    const double perSecond = static_cast<double>(frame) * av_q2d(frameRate);
    for (const H264Level& level : kH264Levels) {
        // Neither side may pass sqrt(8 x the frame limit) macroblocks either.
        const auto side =
            static_cast<std::int64_t>(std::sqrt(8.0 * static_cast<double>(level.frameMacroblocks)));
        if (level.idc >= asked && frame <= level.frameMacroblocks && columns <= side &&
            rows <= side && perSecond <= level.macroblocksPerSecond && bitRate <= level.kbps * 1000)
            return level.idc;
    }
    return asked;
}

// The levels of H.263's baseline profile (ITU-T H.263 Annex X) by the largest frame, the
// fastest frame rate at that frame and the largest bitrate. Level 45 (QCIF at 128 kbit/s) is
// left out: decoders compare levels by number, and a CIF-capable level 20 decoder would
// refuse a stream that declares 45.
struct H263Level
{
    int level;
    int width;
    int height;
    double frameRate;
    std::int64_t bitRate;
};
constexpr double kNtscRate = 30000.0 / 1001.0;
constexpr std::array<H263Level, 7> kH263Levels{{{10, 176, 144, kNtscRate / 2, 64'000},
                                                {20, 352, 288, kNtscRate / 2, 128'000},
                                                {30, 352, 288, kNtscRate, 384'000},
                                                {40, 352, 288, kNtscRate, 2'048'000},
                                                {50, 352, 288, 50.0, 4'096'000},
                                                {60, 720, 288, 50.0, 8'192'000},
                                                {70, 720, 576, 50.0, 16'384'000}}};

// Level 20 takes QCIF and smaller at twice the frame rate it gives CIF.
double h263FrameRateLimit(const H263Level& level, int width, int height)
{
    const bool qcif = width <= 176 && height <= 144;
    return level.level == 20 && qcif ? kNtscRate : level.frameRate;
}

// The lowest level that holds the stream; beyond level 70 (16CIF) none does, and the highest
// is declared.
int fittingH263Level(int width, int height, AVRational frameRate, std::int64_t bitRate)
{
    // A little room for rates given rounded (15 for 14.985).
    const double rate = av_q2d(frameRate) * 0.999;
    for (const H263Level& level : kH263Levels) {
        if (width <= level.width && height <= level.height &&
            rate <= h263FrameRateLimit(level, width, height) && bitRate <= level.bitRate)
            return level.level;
    }
    return kH263Levels.back().level;
}

// The levels of MPEG-4 Visual's Simple and Advanced Simple profiles: the profile_and_level
// indication, macroblocks per frame and per second, bitrate and VBV buffer (bits). Levels 0
// (and Simple 0b) are left out: they restrict the bitstream beyond level 1.
struct Mpeg4Level
{
    int level; // the low four bits of profile_and_level_indication
    std::int64_t frameMacroblocks;
    double macroblocksPerSecond;
    std::int64_t bitRate;
    std::int64_t buffer;
};
constexpr std::int64_t kVbvUnit = 16384;
constexpr std::array<Mpeg4Level, 6> kSimpleLevels{
    {{1, 99, 1485, 64'000, 10 * kVbvUnit},
     {2, 396, 5940, 128'000, 40 * kVbvUnit},
     {3, 396, 11880, 384'000, 40 * kVbvUnit},
     {4, 1200, 36000, 4'000'000, 80 * kVbvUnit}, // level 4a
     {5, 1620, 40500, 8'000'000, 112 * kVbvUnit},
     {6, 3600, 108000, 12'000'000, 248 * kVbvUnit}}};
constexpr std::array<Mpeg4Level, 5> kAdvancedSimpleLevels{
    {{1, 99, 2970, 128'000, 10 * kVbvUnit},
     {2, 396, 5940, 384'000, 40 * kVbvUnit},
     {3, 396, 11880, 768'000, 40 * kVbvUnit},
     {4, 792, 23760, 3'000'000, 80 * kVbvUnit},
     {5, 1620, 48600, 8'000'000, 112 * kVbvUnit}}};

// The lowest level of the profile that holds the stream; the highest when none does.
template <std::size_t N>
int fittingMpeg4Level(const std::array<Mpeg4Level, N>& levels, int width, int height,
                      AVRational frameRate, std::int64_t bitRate, std::int64_t buffer)
{
    const std::int64_t frame = static_cast<std::int64_t>((width + 15) / 16) *
                               static_cast<std::int64_t>((height + 15) / 16);
    const double perSecond = static_cast<double>(frame) * av_q2d(frameRate) * 0.999;
    for (const Mpeg4Level& level : levels) {
        if (frame <= level.frameMacroblocks && perSecond <= level.macroblocksPerSecond &&
            bitRate <= level.bitRate && buffer <= level.buffer)
            return level.level;
    }
    return levels.back().level;
}

// MPEG's quantizer scale (1-31, the step is twice the value) on libx264's QP scale, where
// the step doubles every 6 and QP 4 is a step of 1. A lowest of 1 and a highest of 31 mean
// "no bound": x264's own range is far wider (0-51), and QP 40, the match of 31, would cap
// its quality floor and blow the bitrate of a busy picture.
int x264Quantizer(int mpeg)
{
    return static_cast<int>(std::lround(4.0 + 6.0 * std::log2(2.0 * mpeg)));
}
constexpr int kMpegFinest = 1;
constexpr int kMpegCoarsest = 31;

// Frames between key frames at most: what the line asks (MEncoder's 250 when it asks
// nothing), but never more than 10 seconds, so that a player can seek in the file.
int keyFrameInterval(std::optional<int> asked, AVRational frameRate)
{
    constexpr int kMencoderDefault = 250;
    constexpr double kLongestSeconds = 10.0;
    const int longest =
        std::max(1, static_cast<int>(std::floor(kLongestSeconds * av_q2d(frameRate) + 1e-9)));
    return std::min(asked.value_or(kMencoderDefault), longest);
}

void setPrivate(AVCodecContext* context, const char* key, const char* value,
                const std::string& file)
{
    checkAv(av_opt_set(context->priv_data, key, value, 0), file,
            std::string("cannot set the video encoder's ") + key + " for");
}

} // namespace

const char* codecName(VideoTarget::Codec codec)
{
    switch (codec) {
    case VideoTarget::Codec::H263:
        return "h263";
    case VideoTarget::Codec::Mpeg4:
        return "mpeg4";
    case VideoTarget::Codec::H264:
        return "h264";
    }
    return "?";
}

std::optional<VideoTarget> VideoTarget::fromOptions(const Options& options)
{
    if (!options.videoCodec || *options.videoCodec == "frameno")
        return std::nullopt;
    if (*options.videoCodec != "lavc")
        throw EngineError("video encoder -ovc " + *options.videoCodec +
                          " is not available (lavc and frameno are)");
    const SubOptions list = SubOptions::parse(options.lavcOptions.value_or(""));
    VideoTarget target;
    const std::string codec = list.value("vcodec").value_or("mpeg4");
    if (codec == "h263")
        target.codec = Codec::H263;
    else if (codec == "mpeg4")
        target.codec = Codec::Mpeg4;
    else if (codec == "h264" || codec == "libx264")
        target.codec = Codec::H264;
    else
        throw EngineError("unknown video codec -lavcopts vcodec=" + codec +
                          " (h263, mpeg4 and h264 are available)");

    if (list.has("vbitrate"))
        target.bitRate = kilobits(parseNumber("vbitrate", list.value("vbitrate"), 1, 100'000'000));
    target.keyInterval = optionalInt(list, "keyint", 1, 100'000);
    target.level = optionalInt(list, "level", 1, 62);
    target.qMin = optionalInt(list, "vqmin", 1, 51);
    target.qMax = optionalInt(list, "vqmax", 1, 51);
    if (target.qMin && target.qMax && *target.qMin > *target.qMax)
        throw EngineError("bad quantizer range -lavcopts vqmin=" + std::to_string(*target.qMin) +
                          ":vqmax=" + std::to_string(*target.qMax));
    if (list.has("vrc_maxrate"))
        target.maxRate =
            kilobits(parseNumber("vrc_maxrate", list.value("vrc_maxrate"), 1, 100'000'000));
    if (list.has("vratetol"))
        target.rateTolerance = 1000 * parseNumber("vratetol", list.value("vratetol"), 1, 1'000'000);
    target.bitExact = flag(list, "bit_exact");
    target.cavlc = list.has("coder") && list.value("coder") == "0";
    target.fourMotionVectors = flag(list, "v4mv");
    target.quarterPel = flag(list, "qpel");
    target.globalHeader = list.has("vglobal") && list.value("vglobal") == "1";
    target.macroblockDecision = optionalInt(list, "mbd", 0, 2);
    target.compare = optionalInt(list, "cmp", 0, 2000);
    target.subCompare = optionalInt(list, "subcmp", 0, 2000);
    if (list.has("trell"))
        target.trellis = flag(list, "trell");
    return target;
}

void checkFrameSize(VideoTarget::Codec codec, int width, int height)
{
    if (codec != VideoTarget::Codec::H263)
        return;
    static constexpr std::array<std::pair<int, int>, 5> kSizes = {
        {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}}};
    if (std::find(kSizes.begin(), kSizes.end(), std::pair{width, height}) == kSizes.end())
        throw EngineError("H.263 cannot encode a " + std::to_string(width) + "x" +
                          std::to_string(height) +
                          " frame: it takes only 128x96, 176x144, 352x288, 704x576 and 1408x1152");
}

VideoEncoder::VideoEncoder(const VideoTarget& target, int width, int height, AVRational frameRate,
                           bool globalHeader, const std::string& file)
    : m_file(file)
{
    const char* encoderName =
        target.codec == VideoTarget::Codec::H264 ? "libx264" : codecName(target.codec);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec)
        throw EngineError(std::string("cannot encode ") + file + ": the " + encoderName +
                          " encoder is missing from this FFmpeg");
    checkFrameSize(target.codec, width, height);
    m_context.reset(avcodec_alloc_context3(codec));
    if (!m_context)
        throw EngineError("cannot encode " + file + ": out of memory");
    AVCodecContext* c = m_context.get();
    c->width = width;
    c->height = height;
    c->sample_aspect_ratio = AVRational{1, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame of the constant rate.
    c->framerate = frameRate;
    c->time_base = av_inv_q(frameRate);
    c->bit_rate = target.bitRate;
    c->thread_count = codecThreadCount();
    c->gop_size = keyFrameInterval(target.keyInterval, frameRate);
    const bool h264 = target.codec == VideoTarget::Codec::H264;
    if (!h264) {
        if (target.qMin)
            c->qmin = *target.qMin;
        if (target.qMax)
            c->qmax = *target.qMax;
    } else {
        if (target.qMin && *target.qMin > kMpegFinest)
            c->qmin = x264Quantizer(*target.qMin);
        if (target.qMax && *target.qMax < kMpegCoarsest)
            c->qmax = x264Quantizer(*target.qMax);
    }
    // H.263 and MPEG-4 keep to the bitrate asked only with a maximum rate to hold them:
    // without one, libavcodec's rate control runs 30-60 % over on busy pictures.
    const std::int64_t maxRate = target.maxRate.value_or(h264 ? 0 : target.bitRate);
    if (maxRate > 0) {
        c->rc_max_rate = maxRate;
        // Encoders ignore a maximum rate without a buffer to measure it over: give them
        // one second's worth.
        c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(maxRate, INT32_MAX));
    }
    if (target.rateTolerance)
        c->bit_rate_tolerance =
            static_cast<int>(std::min<std::int64_t>(*target.rateTolerance, INT32_MAX));
    if (target.bitExact)
        c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (globalHeader || target.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (target.codec == VideoTarget::Codec::H264) {
        // Phones decode the baseline profile; libx264 picks High whenever it may, even
        // with CAVLC and no B-frames, so the profile is named.
        c->max_b_frames = 0;
        // libx264 sizes its own frame threads and lookahead to the machine.
        c->thread_count = 0;
        setPrivate(c, "profile", "baseline", file);
        if (target.cavlc)
            setPrivate(c, "coder", "cavlc", file);
        if (target.level)
            c->level = fittingH264Level(*target.level, width, height, frameRate,
                                        target.maxRate.value_or(target.bitRate));
    } else {
        c->max_b_frames = 0;
        // The level goes into the stream (MPEG-4's profile_and_level_indication) or, for
        // H.263, into the container's d263 box through the stream parameters.
        const std::int64_t peakRate = std::max(target.bitRate, maxRate);
        if (target.codec == VideoTarget::Codec::H263) {
            c->level = fittingH263Level(width, height, frameRate, peakRate);
        } else if (target.quarterPel) {
            c->profile = FF_PROFILE_MPEG4_ADVANCED_SIMPLE;
            c->level = fittingMpeg4Level(kAdvancedSimpleLevels, width, height, frameRate, peakRate,
                                         c->rc_buffer_size);
        } else {
            c->profile = FF_PROFILE_MPEG4_SIMPLE;
            c->level = fittingMpeg4Level(kSimpleLevels, width, height, frameRate, peakRate,
                                         c->rc_buffer_size);
        }
        // The quantizer stops at 31, and on a busy picture even 31 gives more bits than a
        // low bitrate holds. A Lagrange factor beyond 31's lets the rate control go on:
        // the rate-distortion choices (trellis quantization, macroblock modes) then drop
        // detail instead. The 3GP line asks for no trellis: H.263 gets it unless the line
        // turns it off.
        constexpr int kLargestLambda = 8 * 31 * FF_QP2LAMBDA;
        setPrivate(c, "lmax", std::to_string(kLargestLambda).c_str(), file);
        c->mb_lmax = kLargestLambda;
        if (target.macroblockDecision)
            c->mb_decision = *target.macroblockDecision;
        if (target.compare)
            c->me_cmp = *target.compare;
        if (target.subCompare)
            c->me_sub_cmp = *target.subCompare;
        c->trellis = target.trellis.value_or(target.codec == VideoTarget::Codec::H263) ? 1 : 0;
        if (target.codec == VideoTarget::Codec::Mpeg4) {
            if (target.fourMotionVectors)
                c->flags |= AV_CODEC_FLAG_4MV;
            if (target.quarterPel)
                c->flags |= AV_CODEC_FLAG_QPEL;
        }
    }
    checkAv(avcodec_open2(c, codec, nullptr), file,
            std::string("cannot open the ") + codecName(target.codec) + " encoder for");
}

void VideoEncoder::fillStreamParameters(AVCodecParameters* parameters) const
{
    checkAv(avcodec_parameters_from_context(parameters, m_context.get()), m_file,
            "cannot describe the video stream of");
}

void VideoEncoder::sendFrame(AVFrame* frame)
{
    if (frame) {
        // The decoder's picture types would force key frames where the source had them.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    const int ret = avcodec_send_frame(m_context.get(), frame);
    if (ret == AVERROR_EOF && !frame)
        return;
    checkAv(ret, m_file, "cannot encode the video of");
}

bool VideoEncoder::receivePacket(AVPacket* packet)
{
    const int ret = avcodec_receive_packet(m_context.get(), packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return false;
    checkAv(ret, m_file, "cannot encode the video of");
    return true;
}

} // namespace mediaengine
