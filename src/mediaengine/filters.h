#pragma once

#include "ffmpegptr.h"
#include "options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace mediaengine {

// What the -vf chain and -ofps ask of the picture. Of MEncoder's filters scale, expand and
// harddup are understood; harddup needs nothing more, since every output frame is a real
// frame at a constant rate anyway.
struct VideoFrameRequest
{
    // scale=W:H. A positive value is that size; -2 and -3 take it from the other side and
    // the picture's display aspect; 0 and -1 keep the source's.
    std::optional<int> scaleWidth;
    std::optional<int> scaleHeight;
    // expand=W:H[:x:y:osd]: the frame the picture is centred in. x, y and osd are not used:
    // the picture is always centred, and there is no on-screen display to make room for.
    std::optional<int> expandWidth;
    std::optional<int> expandHeight;
    std::optional<AVRational> frameRate; // -ofps

    // Filters of the -vf chain this engine does not have; they are left out.
    std::vector<std::string> ignoredFilters;

    // Throws EngineError naming the option for a value that is not a number (scale=abc,
    // -ofps 0).
    static VideoFrameRequest fromOptions(const Options& options);
};

// -ofps: "10", "14.985" or "30000/1001". Nullopt unless it is a positive rate.
std::optional<AVRational> parseFrameRate(const std::string& text);

// How a source's display matrix (AV_PKT_DATA_DISPLAYMATRIX) says its pictures are to be
// shown: phones store a picture filmed upright as it left the sensor and record the turn
// beside it. Players apply it; outputs carry no matrix, so a conversion turns the pictures
// themselves, as the FFmpeg filters in `filters` do (empty when the picture is shown as
// stored). Only quarter turns are followed; any other angle counts as upright.
struct Orientation
{
    int clockwiseDegrees = 0; // 0, 90, 180 or 270
    std::string filters;

    // A quarter turn: the displayed width is the stored height.
    bool swapsSides() const { return clockwiseDegrees == 90 || clockwiseDegrees == 270; }
    bool operator==(const Orientation&) const = default;
};

// The orientation of a stream, from its display matrix; upright without one.
Orientation streamOrientation(const AVStream* stream);

// Sizes and rate of the encoded picture for one source.
struct VideoPlan
{
    int pictureWidth = 0; // the scaled source picture
    int pictureHeight = 0;
    int frameWidth = 0; // the encoded frame, the picture centred in it
    int frameHeight = 0;
    AVRational frameRate{0, 1}; // constant
    Orientation orientation;    // of the source, undone first
    // The output rate is at least the source's known rate: the frame-rate step keeps every
    // frame, so it may as well take them at the output's size.
    bool keepsEveryFrame = false;

    bool operator==(const VideoPlan&) const = default;
};

// The source's stored size, its sample aspect (0/1 when unknown: square), its frame rate
// (0/1 when unknown) and its orientation decide what the request leaves open: sizes are
// those of the picture as shown, upright. Every size comes out even, since the encoders take
// 4:2:0 pictures; a picture that would not fit the expand frame is made smaller, keeping its
// proportions. Without -ofps the source's rate is kept (25 when the source has none that
// makes sense), as a constant rate.
VideoPlan planVideo(const VideoFrameRequest& request, int sourceWidth, int sourceHeight,
                    AVRational sourceAspect, AVRational sourceRate,
                    const Orientation& orientation = {});

// The FFmpeg filter chain for a plan: the frame-rate step first (it only picks frames, and
// dropping them before they cost any turning or scaling is most of the speed), then the
// source's orientation undone, scale, square pixels, centred padding, 4:2:0. A plan that
// keeps every frame takes the frame-rate step last instead: the step holds a frame or two
// back, and at the output's size they weigh far less than at the source's. With overlay,
// the graph has a second input "sub" of pictures with alpha, one for each frame of "in" at
// the same time, laid over the frames at the source's stored size (after the frame-rate
// step, which both inputs pass through alike, and before the turn). A decoder that gives
// frames smaller than the stored size (lowres) names their size in decodedWidth and
// decodedHeight: the overlay's pictures, made at the stored size, are scaled to it.
std::string videoFilterDescription(const VideoPlan& plan, bool overlay = false,
                                   int decodedWidth = 0, int decodedHeight = 0);

// The size and pixel format of the pictures a graph with an overlay input takes.
struct OverlayFormat
{
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
};

// The stretch of the time line a set of frames covers: the earliest pts and the latest end
// (pts plus duration), in the frames' time base; AV_NOPTS_VALUE while nothing is in it.
struct TimeSpan
{
    std::int64_t first = AV_NOPTS_VALUE;
    std::int64_t end = AV_NOPTS_VALUE;

    // Widens the span by a frame; a frame without a pts is left out.
    void add(std::int64_t pts, std::int64_t duration);
    void add(const TimeSpan& other);
    bool empty() const { return first == AV_NOPTS_VALUE; }
};

// A video filter graph between the decoder and the encoder.
class VideoFilterGraph
{
public:
    // decoder: the opened video decoder, whose frames (timestamps in its pkt_timebase)
    // are fed in. overlay: the pictures of the description's "sub" input, when it has one.
    // Throws EngineError naming the file.
    VideoFilterGraph(const std::string& description, const AVCodecContext* decoder,
                     const std::string& file, std::optional<OverlayFormat> overlay = {});

    // Gives one frame, and with an overlay input the picture laid over it (its pts is set
    // to the frame's); the graph takes the references of both. nullptr ends the input.
    void sendFrame(AVFrame* frame, AVFrame* overlay = nullptr);
    // Frames of the input that were not decoded since no output frame shows them: where the
    // input starts and ends counts them all the same, so that the output lasts as long.
    void notePassedOver(const TimeSpan& span);
    // Takes the next filtered frame (timestamps in timeBase()). False when none is ready
    // now, or once everything is out after the end of the input.
    bool receiveFrame(AVFrame* frame);
    AVRational timeBase() const;

private:
    std::string m_file;
    FilterGraphPtr m_graph;
    AVFilterContext* m_source = nullptr; // owned by the graph
    AVFilterContext* m_overlaySource = nullptr;
    AVFilterContext* m_sink = nullptr;
    // Where the input starts and ends: the end is the last frame's pts plus its duration,
    // so that the last frame keeps its time when the frame rate is changed, and the input
    // lasts at least one output frame from its start.
    TimeSpan m_input;
    AVRational m_inputTimeBase{0, 1};
    bool m_closed = false;
};

} // namespace mediaengine
