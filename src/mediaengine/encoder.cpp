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
    if (target.keyInterval)
        c->gop_size = *target.keyInterval;
    if (target.qMin)
        c->qmin = *target.qMin;
    if (target.qMax)
        c->qmax = *target.qMax;
    if (target.maxRate) {
        c->rc_max_rate = *target.maxRate;
        // Encoders ignore a maximum rate without a buffer to measure it over: give them
        // one second's worth.
        c->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(*target.maxRate, INT32_MAX));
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
        if (target.macroblockDecision)
            c->mb_decision = *target.macroblockDecision;
        if (target.compare)
            c->me_cmp = *target.compare;
        if (target.subCompare)
            c->me_sub_cmp = *target.subCompare;
        c->trellis = target.trellis ? 1 : 0;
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
