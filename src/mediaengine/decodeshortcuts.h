#pragma once

// The decoder's cheaper paths when the output shows less than the source holds: a picture
// much smaller than the source's (no in-loop deblocking where the codec has one, else
// decoding at a reduced resolution), and a lower frame rate (frames that no output frame
// shows and no other frame refers to are not decoded at all). Each path is taken only
// where it leaves the output's picture quality within a bound, measured for each codec:
// an SSIM against the source at most 0.002 below that of a full decode.

#include "decoder.h"
#include "ffmpegptr.h"
#include "filters.h"
#include "options.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mediaengine {

// -lavdopts, MPlayer's decoder options, key=value separated by colons. A knob the line sets
// is taken as given; one it leaves out is chosen by chooseDecoding.
struct DecoderOptions
{
    // skiploopfilter= and skipframe=: none, default, nonref, bidir, nonkey or all.
    std::optional<AVDiscard> skipLoopFilter;
    std::optional<AVDiscard> skipFrame;
    // lowres=N[,W]: decode at 1/2^N of the size (0 to 3), with W only sources at least W
    // pixels wide.
    std::optional<int> lowres;
    int lowresMinWidth = 0;
    // The other keys (MPlayer has more: idct, gray, fast...), which this engine does not use.
    std::vector<std::string> ignoredKeys;

    // Throws EngineError naming the key for a value outside its list or range.
    static DecoderOptions fromOptions(const Options& options);
};

// How a video stream is decoded.
struct DecodeChoice
{
    DecoderSettings settings;
    // Packets of frames no output frame shows (and no other frame refers to) are passed over
    // before decoding (PacketSkipper).
    bool skipUnneededFrames = false;

    bool operator==(const DecodeChoice&) const = default;
};

// The source's stream as the choice needs it: codec, stored size, and the largest lowres its
// decoder takes (AVCodec::max_lowres).
struct DecodedStream
{
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int maxLowres = 0;
};

// The knobs given are kept (lowres bounded by the decoder's largest); the others are chosen
// from how much smaller the plan's picture (before padding, turned back to the stored
// orientation) is than the stored picture in each direction:
// - from 2x, H.264 skips the deblocking of B-frames and HEVC that of sub-layer
//   non-reference pictures (skipping it everywhere lets the error build up through the
//   references past the bound on a low-bitrate source);
// - MPEG-4 Part 2, H.263, H.263+, Sorenson H.263 (FLV) and Motion JPEG decode at half
//   size from 6x and at a quarter from 12x (closer than that, the smaller decode and the
//   error its motion compensation builds up show against a scaled full decode: half size
//   at 4x lost up to 0.0025 of SSIM), not with a subtitle drawn in, whose picture is made
//   at the stored size;
// - H.264, HEVC, MPEG-4 Part 2 and Motion JPEG pass over the frames the output does not
//   need, unless skipframe is given.
DecodeChoice chooseDecoding(const DecoderOptions& given, const DecodedStream& stream,
                            const VideoPlan& plan, bool subtitleDrawn);

// Whether a packet holds a picture that no other picture refers to, so that leaving it out
// changes no other picture: for H.264 an access unit whose slices all have nal_ref_idc 0,
// for HEVC one whose pictures are sub-layer non-reference pictures of the highest sub-layer,
// for MPEG-4 Part 2 a packet holding one B-VOP and nothing else, for Motion JPEG every
// packet. NAL units are read length-prefixed (avcC/hvcC extradata, the length size from it)
// or after Annex B start codes. Anything unexpected (a parameter set in the packet, an
// interlaced H.264 sequence, whose fields may come in separate packets, a size that does
// not add up, packed MPEG-4 B-frames) makes a packet needed.
class ReferenceReader
{
public:
    ReferenceReader(AVCodecID codec, std::span<const std::uint8_t> extradata);

    // Whether the codec has such pictures at all.
    bool supported() const { return m_codec != AV_CODEC_ID_NONE; }

    // Reads one packet, in decoding order: the parameter sets it carries count for the
    // packets after it.
    bool disposable(std::span<const std::uint8_t> packet);

private:
    bool disposableH264(std::span<const std::uint8_t> packet);
    bool disposableHevc(std::span<const std::uint8_t> packet);
    bool disposableMpeg4(std::span<const std::uint8_t> packet);
    void readH264Sps(std::span<const std::uint8_t> nal);
    void readHevcSps(std::span<const std::uint8_t> nal);

    AVCodecID m_codec = AV_CODEC_ID_NONE;
    int m_lengthSize = 0; // 0: Annex B start codes
    // H.264: whether every sequence parameter set seen codes frames only (no fields).
    std::optional<bool> m_framesOnly;
    // HEVC: the highest TemporalId of the stream, when known.
    std::optional<int> m_highestSubLayer;
    // MPEG-4 Part 2: B-frames packed with the frame before them (DivX), one packet for two.
    bool m_packed = false;
    // Motion JPEG: the table segments of the latest picture that had any.
    std::vector<std::uint8_t> m_jpegTables;
};

// A frame this close before -ss still counts as at -ss (timestamps are rounded).
inline constexpr double kStartTolerance = 0.001;

// The frame-rate step's ticks, as the filter graph makes them (fps with start_time=0 and
// rounding to the nearest): a decoded frame is shown at every output tick from its own
// rounded time to the next frame's; the first frame also at the ticks before it.
struct OutputTicks
{
    AVRational timeBase{0, 1}; // of the packets and frames
    // Subtracted from the frames' timestamps before the frame-rate step: the source's start
    // plus -ss.
    std::int64_t start = 0;
    AVRational frameRate{0, 1};   // of the output
    AVRational sourceRate{0, 1};  // a frame's length when its packet has none; 0/1 unknown
    std::optional<double> length; // -endpos as a duration: frames from then on are cut
};

// A frame a packet decodes to, as the output would use it.
enum class FrameUse
{
    Shown,       // an output tick shows it, or it cannot be told
    BeforeStart, // before -ss: it would be dropped after decoding
    PastEnd,     // at or after the -endpos duration: likewise
    NotShown,    // every tick shows another frame
};

// pts and duration are the packet's (duration <= 0: unknown, the source's rate then gives
// it); next the lowest pts above pts of the frames known so far, when there is one (a frame
// shows until the next one in presentation order: next, or one already known closer).
// shownBefore: a frame from the start up to pts is decoded, so that this one is not the
// first frame, which also fills the ticks before it. When the timestamps or the rates
// leave it open, the frame counts as shown.
FrameUse frameUse(const OutputTicks& ticks, std::int64_t pts, std::int64_t duration,
                  std::optional<std::int64_t> next, bool shownBefore);

// Takes a video stream's packets in decoding order and hands them back in the same order,
// each with whether to decode it: a packet is passed over when the ReferenceReader finds its
// picture disposable and frameUse says no output frame needs it. A disposable packet waits
// until a few packets after it are read, for the next frame's time (B-frames are stored
// after the frames they come before).
class PacketSkipper
{
public:
    PacketSkipper(ReferenceReader reader, const OutputTicks& ticks);

    // Takes the packet's reference. A packet without a pts stops the skipping for good.
    void push(AVPacket* packet);
    // No packet follows: every packet held is handed back.
    void finish();
    // From now on every packet is decoded (the decoder's timestamps do not follow the
    // packets').
    void stop() { m_stopped = true; }

    struct Verdict
    {
        PacketPtr packet;
        bool decode = true;
        // Passed over inside the range converted: its frame would have gone to the filters,
        // whose end of input it still marks.
        bool withinRange = false;
    };
    // The next packet in decoding order whose verdict is known.
    std::optional<Verdict> next();

    int skippedCount() const { return m_skipped; }

private:
    struct Held
    {
        PacketPtr packet;
        bool disposable = false;
    };

    ReferenceReader m_reader;
    OutputTicks m_ticks;
    std::deque<Held> m_held;
    std::deque<std::int64_t> m_recentPts;       // of packets handed back, newest last
    std::optional<std::int64_t> m_firstDecoded; // lowest pts decoded from the start on
    bool m_finished = false;
    bool m_stopped = false;
    int m_skipped = 0;
};

} // namespace mediaengine
