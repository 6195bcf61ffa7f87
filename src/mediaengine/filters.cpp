/*
 * Turns MEncoder-style -vf and -ofps options into an even-sized, constant-rate video conversion
 * run by FFmpeg filters. VideoFrameRequest::fromOptions reads the options, streamOrientation reads
 * the source's turn, and planVideo combines them with the source's size, aspect and rate into a
 * VideoPlan. videoFilterDescription writes that plan as a filter text, which a VideoFilterGraph
 * builds between the decoder and the encoder. Frames then go in through sendFrame and come out
 * through receiveFrame, and a nullptr frame closes the input. TimeSpan keeps track of where the
 * input starts and ends, so that the close can make the output last as long as the input.
 */
#include "filters.h"

#include "engineerror.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace mediaengine {

namespace {

// MPEG-4 Part 2 writes the time base's denominator in 16 bits; every rate is kept within.
constexpr int kMaxRateDenominator = 65535;
// Above this, parseFrameRate refuses an -ofps value, and usableRate treats a source rate as
// unknown.
constexpr double kMaxFrameRate = 1000.0;
// Used only when there is no -ofps and the source's rate fails usableRate.
constexpr int kDefaultFrameRate = 25;

// The whole text must be a decimal int: "12x", " 12", "+12", "" and values out of int range all
// give nullopt.
std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// from_chars also reads "inf" and "nan", which the isfinite test refuses; zero and negatives are
// refused as well.
std::optional<double> parsePositive(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

// A missing or empty argument is nullopt, so "scale=:240" leaves the width open and "scale=640"
// leaves the height open. Numbers outside -3..16384 throw.
std::optional<int> sizeArgument(const FilterSpec& filter, std::size_t index)
{
    if (index >= filter.args.size() || filter.args[index].empty())
        return std::nullopt;
    const std::optional<int> value = parseInt(filter.args[index]);
    if (!value || *value < -3 || *value > 16384)
        throw EngineError("bad value " + filter.args[index] + " in -vf " + filter.name);
    return value;
}

// Nearest even size, at least 2.
int evenSize(double size)
{
    // Rounds half away from zero: 853.33 gives lround(426.67) = 427, so 854. Both 1 and 0.4 give
    // 2.
    return std::max(2, static_cast<int>(std::lround(size / 2.0)) * 2);
}

int evenSizeDown(int size)
{
    // Rounds down, so an expand frame never grows past the size asked for: 721 gives 720 and 1
    // gives 2.
    return std::max(2, size / 2 * 2);
}

bool usableRate(AVRational rate)
{
    // Zero or negative parts, and rates such as 90000/1, count as unknown.
    return rate.num > 0 && rate.den > 0 && av_q2d(rate) <= kMaxFrameRate;
}

} // namespace

Orientation streamOrientation(const AVStream* stream)
{
    Orientation orientation;
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // Side data shorter than nine 32-bit entries is ignored, and the picture is taken as upright.
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return orientation;
    // av_display_rotation_get counts anticlockwise; the turn that shows the picture upright
    // is the same angle clockwise.
    const double angle = -av_display_rotation_get(matrix);
    if (!std::isfinite(angle))
        return orientation;
    // Example: a rotation of 90 anticlockwise gives angle -90, so quarters is -1 and ((-1 % 4) +
    // 4) % 4 is 3, which is 270 clockwise.
    const long quarters = std::lround(angle / 90.0);
    // An angle more than one degree off a quarter turn counts as upright. For example, 45 rounds
    // to one quarter (90) but is 45 off, so the picture is left as stored.
    if (std::fabs(angle - 90.0 * static_cast<double>(quarters)) > 1.0)
        return orientation;
    orientation.clockwiseDegrees = static_cast<int>(((quarters % 4) + 4) % 4) * 90;
    // A mirrored picture (a front camera's) shows in the signs of the matrix: its diagonal
    // (entries 0 and 4) unturned or turned by a half, its entry 3 after a quarter turn.
    switch (orientation.clockwiseDegrees) {
    case 90:
        orientation.filters = matrix[3] > 0 ? "transpose=cclock_flip" : "transpose=clock";
        break;
    case 180:
        if (matrix[0] < 0)
            orientation.filters = "hflip";
        if (matrix[4] < 0)
            orientation.filters += orientation.filters.empty() ? "vflip" : ",vflip";
        break;
    case 270:
        orientation.filters = matrix[3] < 0 ? "transpose=clock_flip" : "transpose=cclock";
        break;
    default:
        if (matrix[4] < 0)
            orientation.filters = "vflip";
        break;
    }
    return orientation;
}

// "30000/1001" stays 30000/1001 and "14.985" becomes 2997/200. Both sides of a slash may be
// decimals, so "1.5/0.5" is 3.
std::optional<AVRational> parseFrameRate(const std::string& text)
{
    const auto slash = text.find('/');
    double rate = 0;
    if (slash != std::string::npos) {
        const std::optional<double> num = parsePositive(std::string_view(text).substr(0, slash));
        const std::optional<double> den = parsePositive(std::string_view(text).substr(slash + 1));
        if (!num || !den)
            return std::nullopt;
        rate = *num / *den;
    } else {
        const std::optional<double> value = parsePositive(text);
        if (!value)
            return std::nullopt;
        rate = *value;
    }
    if (rate > kMaxFrameRate)
        return std::nullopt;
    // The best fraction with a denominator of at most 65535. A rate too small for that can round
    // to 0, which is refused below.
    const AVRational q = av_d2q(rate, kMaxRateDenominator);
    if (q.num <= 0 || q.den <= 0)
        return std::nullopt;
    return q;
}

VideoFrameRequest VideoFrameRequest::fromOptions(const Options& options)
{
    VideoFrameRequest request;
    if (options.videoFilters) {
        // A later filter of the same name replaces an earlier one, and a bare "scale" clears both
        // sizes. The order of scale and expand in the chain does not matter, since the plan always
        // scales first and then pads.
        for (const FilterSpec& filter : parseFilterChain(*options.videoFilters)) {
            if (filter.name == "scale") {
                request.scaleWidth = sizeArgument(filter, 0);
                request.scaleHeight = sizeArgument(filter, 1);
            } else if (filter.name == "expand") {
                request.expandWidth = sizeArgument(filter, 0);
                request.expandHeight = sizeArgument(filter, 1);
            } else if (filter.name != "harddup") {
                request.ignoredFilters.push_back(filter.name);
            }
        }
    }
    // Without -ofps, frameRate stays nullopt and planVideo takes the source's rate.
    if (options.outputFps) {
        request.frameRate = parseFrameRate(*options.outputFps);
        if (!request.frameRate)
            throw EngineError("bad frame rate -ofps " + *options.outputFps);
    }
    return request;
}

VideoPlan planVideo(const VideoFrameRequest& request, int sourceWidth, int sourceHeight,
                    AVRational sourceAspect, AVRational sourceRate, const Orientation& orientation)
{
    // An unknown sample aspect (0/1) counts as square pixels.
    const double pixelAspect =
        sourceAspect.num > 0 && sourceAspect.den > 0 ? av_q2d(sourceAspect) : 1.0;
    // At least 1, so that the aspect division below never divides by zero. Example: 1440x1080 at
    // 4/3 gives 1920 by 1080, so the aspect is 16/9.
    double displayWidth = std::max(1, sourceWidth) * pixelAspect;
    double displayHeight = std::max(1, sourceHeight);
    if (orientation.swapsSides())
        std::swap(displayWidth, displayHeight);
    const double aspect = displayWidth / displayHeight;

    // Zero, -1 and a missing value all keep the display size of that side. A -2 or -3 only counts
    // when the other side is given, so "scale=-2:-2" keeps the display size.
    auto given = [](const std::optional<int>& value) { return value && *value > 0; };
    auto fromAspect = [](const std::optional<int>& value) {
        return value && (*value == -2 || *value == -3);
    };
    double width = displayWidth;
    double height = displayHeight;
    if (given(request.scaleWidth))
        width = *request.scaleWidth;
    if (given(request.scaleHeight))
        height = *request.scaleHeight;
    // With the 16/9 example, "scale=640:-2" gives a height of 640 / (16/9) = 360. "scale=640:0"
    // would keep the height at 1080 instead.
    if (given(request.scaleWidth) && fromAspect(request.scaleHeight))
        height = width / aspect;
    else if (given(request.scaleHeight) && fromAspect(request.scaleWidth))
        width = height * aspect;

    VideoPlan plan;
    plan.orientation = orientation;
    plan.pictureWidth = evenSize(width);
    plan.pictureHeight = evenSize(height);
    plan.frameWidth =
        given(request.expandWidth) ? evenSizeDown(*request.expandWidth) : plan.pictureWidth;
    plan.frameHeight =
        given(request.expandHeight) ? evenSizeDown(*request.expandHeight) : plan.pictureHeight;
    // A picture larger than its frame would make the padding fail: shrink it to fit.
    if (plan.pictureWidth > plan.frameWidth || plan.pictureHeight > plan.frameHeight) {
        const double factor = std::min(static_cast<double>(plan.frameWidth) / plan.pictureWidth,
                                       static_cast<double>(plan.frameHeight) / plan.pictureHeight);
        // The min stops evenSize's rounding up from taking a side past its frame.
        plan.pictureWidth = std::min(plan.frameWidth, evenSize(plan.pictureWidth * factor));
        plan.pictureHeight = std::min(plan.frameHeight, evenSize(plan.pictureHeight * factor));
    }

    if (request.frameRate)
        plan.frameRate = *request.frameRate;
    else if (usableRate(sourceRate))
        plan.frameRate = av_d2q(av_q2d(sourceRate), kMaxRateDenominator);
    else
        plan.frameRate = AVRational{kDefaultFrameRate, 1};
    // False when the source rate is unknown. Example: source 30000/1001 with -ofps 15 gives false,
    // so frames are dropped first; with -ofps 30 it gives true.
    plan.keepsEveryFrame = usableRate(sourceRate) && av_cmp_q(plan.frameRate, sourceRate) >= 0;
    return plan;
}

// Example: a plan of 640x360 in a 720x480 frame at 25/1 that keeps every frame, with no turn and
// no overlay, gives
// "scale=640:360,setsar=1,pad=720:480:-1:-1,format=yuv420p,fps=fps=25/1:start_time=0".
std::string videoFilterDescription(const VideoPlan& plan, bool overlay, int decodedWidth,
                                   int decodedHeight)
{
    std::ostringstream rate;
    // start_time=0: the first frame is repeated back to 0 when the first kept frame lies a
    // little after the start, so that the piece starts at 0 in step with the audio.
    rate << "fps=fps=" << plan.frameRate.num << "/" << plan.frameRate.den << ":start_time=0";
    std::ostringstream text;
    // With an overlay, the rate step always comes first, since both inputs must pass through it
    // before they are laid together.
    const bool rateFirst = overlay || !plan.keepsEveryFrame;
    if (overlay) {
        // The labels [in] and [sub] match the names the buffer sources are given in
        // VideoFilterGraph's constructor.
        text << "[in]" << rate.str() << "[picture];[sub]" << rate.str();
        if (decodedWidth > 0 && decodedHeight > 0)
            text << ",scale=" << decodedWidth << ":" << decodedHeight;
        // The trailing comma carries the rest of the chain on from the overlaid picture.
        text << ",format=yuva420p[text];[picture][text]overlay=eof_action=repeat:format=yuv420,";
    } else if (rateFirst) {
        text << rate.str() << ",";
    }
    if (!plan.orientation.filters.empty())
        text << plan.orientation.filters << ",";
    text << "scale=" << plan.pictureWidth << ":" << plan.pictureHeight << ",setsar=1";
    if (plan.frameWidth != plan.pictureWidth || plan.frameHeight != plan.pictureHeight)
        text << ",pad=" << plan.frameWidth << ":" << plan.frameHeight << ":-1:-1";
    text << ",format=yuv420p";
    if (!rateFirst)
        text << "," << rate.str();
    return text.str();
}

VideoFilterGraph::VideoFilterGraph(const std::string& description, const AVCodecContext* decoder,
                                   const std::string& file, std::optional<OverlayFormat> overlay)
    : m_file(file), m_graph(avfilter_graph_alloc())
{
    const std::string step = "cannot set up the video filters for";
    if (!m_graph)
        throw EngineError(step + " " + file + ": out of memory");
    // Frames arrive with timestamps in the decoder's pkt_timebase. It is kept so that sendFrame
    // can turn one output frame's length into input ticks.
    const AVRational timeBase = decoder->pkt_timebase;
    m_inputTimeBase = timeBase;
    // An unknown sample aspect is passed to the buffer source as square.
    const AVRational aspect =
        decoder->sample_aspect_ratio.num > 0 ? decoder->sample_aspect_ratio : AVRational{1, 1};
    std::ostringstream args;
    // The pixel format goes as its enum's integer value, and the size is the decoder's, which the
    // frames fed in must have.
    args << "video_size=" << decoder->width << "x" << decoder->height
         << ":pix_fmt=" << static_cast<int>(decoder->pix_fmt) << ":time_base=" << timeBase.num
         << "/" << timeBase.den << ":pixel_aspect=" << aspect.num << "/" << aspect.den;
    checkAv(avfilter_graph_create_filter(&m_source, avfilter_get_by_name("buffer"), "in",
                                         args.str().c_str(), nullptr, m_graph.get()),
            file, step);
    checkAv(avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, m_graph.get()),
            file, step);

    // The parser links "in" (and "sub") to the chain's inputs and its output to "out".
    FilterInOutPtr outputs(avfilter_inout_alloc());
    FilterInOutPtr inputs(avfilter_inout_alloc());
    if (!outputs || !inputs)
        throw EngineError(step + " " + file + ": out of memory");
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    if (!outputs->name || !inputs->name)
        throw EngineError(step + " " + file + ": out of memory");
    if (overlay) {
        std::ostringstream overlayArgs;
        overlayArgs << "video_size=" << overlay->width << "x" << overlay->height
                    << ":pix_fmt=" << static_cast<int>(overlay->pixelFormat)
                    << ":time_base=" << timeBase.num << "/" << timeBase.den
                    << ":pixel_aspect=" << aspect.num << "/" << aspect.den;
        checkAv(avfilter_graph_create_filter(&m_overlaySource, avfilter_get_by_name("buffer"),
                                             "sub", overlayArgs.str().c_str(), nullptr,
                                             m_graph.get()),
                file, step);
        // Chained after "in" so that the parser finds both the [in] and [sub] labels of an overlay
        // description.
        outputs->next = avfilter_inout_alloc();
        if (!outputs->next)
            throw EngineError(step + " " + file + ": out of memory");
        outputs->next->name = av_strdup("sub");
        outputs->next->filter_ctx = m_overlaySource;
        if (!outputs->next->name)
            throw EngineError(step + " " + file + ": out of memory");
    }
    // The lists are released because the parse call takes them by address and may change them.
    // They are taken back before the result is checked, so that entries it leaves are freed even
    // when it fails.
    AVFilterInOut* inputsRaw = inputs.release();
    AVFilterInOut* outputsRaw = outputs.release();
    // avfilter_graph_parse_ptr takes the lists by address and leaves what it did not use.
    const int ret = avfilter_graph_parse_ptr(m_graph.get(), description.c_str(), &inputsRaw,
                                             &outputsRaw, nullptr);
    inputs.reset(inputsRaw);
    outputs.reset(outputsRaw);
    checkAv(ret, file, step);
    // Configuring links the filters and settles their formats; it must succeed before any frame is
    // sent.
    checkAv(avfilter_graph_config(m_graph.get(), nullptr), file, step);
}

void VideoFilterGraph::sendFrame(AVFrame* frame, AVFrame* overlay)
{
    // After the close, any further frame or nullptr is ignored.
    if (m_closed)
        return;
    if (!frame) {
        m_closed = true;
        std::int64_t end = m_input.empty() ? 0 : m_input.end;
        // The frame-rate step ends on the output frame nearest to the end: input shorter
        // than half an output frame (a one-frame source, a frame without a duration) would
        // come out as no picture at all. It lasts one output frame instead.
        const AVRational rate = av_buffersink_get_frame_rate(m_sink);
        // Example: one frame at pts 0 with no duration, in 1/90000, at 25 fps. Its end is max(0, 0
        // + 3600) = 3600, so one output frame comes out.
        if (!m_input.empty() && rate.num > 0 && rate.den > 0)
            end = std::max(end, m_input.first + av_rescale_q(1, av_inv_q(rate), m_inputTimeBase));
        // The overlay input closes at the same point, so the overlay does not wait for pictures
        // that will never come.
        if (m_overlaySource)
            checkAv(av_buffersrc_close(m_overlaySource, end, 0), m_file,
                    "cannot filter the video of");
        checkAv(av_buffersrc_close(m_source, end, 0), m_file, "cannot filter the video of");
        return;
    }
    if (m_overlaySource) {
        if (!overlay)
            throw EngineError("cannot filter the video of " + m_file +
                              ": a frame came without its overlay picture");
        // The overlay picture takes the frame's timestamps, so that the overlay filter pairs the
        // two.
        overlay->pts = frame->pts;
        overlay->pkt_duration = frame->pkt_duration;
        checkAv(av_buffersrc_add_frame(m_overlaySource, overlay), m_file,
                "cannot filter the video of");
    }
    // Noted before the frame goes in, because av_buffersrc_add_frame takes the frame's reference
    // and resets the frame.
    m_input.add(frame->pts, frame->pkt_duration);
    checkAv(av_buffersrc_add_frame(m_source, frame), m_file, "cannot filter the video of");
}

void VideoFilterGraph::notePassedOver(const TimeSpan& span)
{
    m_input.add(span);
}

// A negative duration counts as zero. Example: pts 100 with duration 40, then pts 50 with duration
// 40, gives first 50 and end 140.
void TimeSpan::add(std::int64_t pts, std::int64_t duration)
{
    if (pts == AV_NOPTS_VALUE)
        return;
    first = empty() ? pts : std::min(first, pts);
    const std::int64_t frameEnd = pts + std::max<std::int64_t>(duration, 0);
    end = end == AV_NOPTS_VALUE ? frameEnd : std::max(end, frameEnd);
}

// Adding the other span's first and end as zero-length points covers its whole stretch.
void TimeSpan::add(const TimeSpan& other)
{
    if (other.empty())
        return;
    add(other.first, 0);
    add(other.end, 0);
}

bool VideoFilterGraph::receiveFrame(AVFrame* frame)
{
    const int ret = av_buffersink_get_frame(m_sink, frame);
    // EAGAIN means the graph needs more input; EOF comes once it has drained after the close. Any
    // other error throws.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
        return false;
    checkAv(ret, m_file, "cannot filter the video of");
    return true;
}

// The sink's time base, as settled when the graph was configured. Output timestamps are in it, not
// in the decoder's pkt_timebase.
AVRational VideoFilterGraph::timeBase() const
{
    return av_buffersink_get_time_base(m_sink);
}

} // namespace mediaengine
