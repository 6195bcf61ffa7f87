#pragma once

#include "ffmpegptr.h"
#include "options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mediaengine {

// What an encode line asks of the video: -ovc lavc with its -lavcopts (MEncoder's names),
// mapped onto FFmpeg's encoders: h263 and mpeg4 are FFmpeg's own, h264 is libx264.
struct VideoTarget
{
    enum class Codec
    {
        H263,
        Mpeg4,
        H264
    };
    Codec codec = Codec::Mpeg4;
    std::int64_t bitRate = 800'000; // bit/s; vbitrate counts kbit/s up to 16000, bit/s above
    std::optional<int> keyInterval; // keyint: frames between key frames at most
    std::optional<int> level;       // level: H.264 level times ten (13 is 1.3)
    std::optional<int> qMin;        // vqmin, vqmax
    std::optional<int> qMax;
    std::optional<std::int64_t> maxRate;       // vrc_maxrate, bit/s
    std::optional<std::int64_t> rateTolerance; // vratetol, bits
    bool bitExact = false;                     // bit_exact: no encoder version in the stream
    bool cavlc = false;                        // coder=0 (H.264)
    bool fourMotionVectors = false;            // v4mv (MPEG-4)
    bool quarterPel = false;                   // qpel (MPEG-4)
    bool globalHeader = false;                 // vglobal=1: headers out of band always
    std::optional<int> macroblockDecision;     // mbd (H.263, MPEG-4)
    std::optional<int> compare;                // cmp
    std::optional<int> subCompare;             // subcmp
    std::optional<bool> trellis;               // trell (H.263, MPEG-4)

    // Nullopt when no video is asked for (-ovc frameno, or no -ovc at all). Throws
    // EngineError naming the option for an encoder or codec this engine does not have and
    // for a value that is not a number.
    static std::optional<VideoTarget> fromOptions(const Options& options);
};

const char* codecName(VideoTarget::Codec codec);

// H.263 has five frame sizes; throws EngineError saying so for any other.
void checkFrameSize(VideoTarget::Codec codec, int width, int height);

// One opened video encoder. Frames go in with timestamps in timeBase(), which is one tick
// per frame of the constant rate; packets come out in that time base too.
class VideoEncoder
{
public:
    // globalHeader: the container wants the codec headers out of band. Throws EngineError
    // naming the output file when the encoder is missing or refuses a setting.
    VideoEncoder(const VideoTarget& target, int width, int height, AVRational frameRate,
                 bool globalHeader, const std::string& file);

    AVRational timeBase() const { return m_context->time_base; }
    void fillStreamParameters(AVCodecParameters* parameters) const;

    // Gives one frame (the encoder takes a reference); nullptr starts the flush.
    void sendFrame(AVFrame* frame);
    // Takes the next packet; false when none is ready now, or once the flush is over.
    bool receivePacket(AVPacket* packet);

private:
    std::string m_file;
    CodecContextPtr m_context;
};

} // namespace mediaengine
