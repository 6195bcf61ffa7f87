#pragma once

#include "ffmpegptr.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace mediaengine {

// A DVD subtitle stream drawn into the picture: its packets are decoded by FFmpeg's dvdsub
// decoder with the title's palette, and each subtitle becomes a picture of the video's size
// (RGB32 with alpha, transparent around the subtitle) that the video graph lays over the
// frames it is shown on.
class SubtitleOverlay
{
public:
    // palette: the title's 16 colours as 0xRRGGBB. width, height: the video's frame size,
    // which DVD subtitles are placed in. Throws EngineError naming the source when the
    // decoder cannot be opened.
    SubtitleOverlay(const std::array<std::uint32_t, 16>& palette, int width, int height,
                    const std::string& source);

    // Decodes one packet of the stream; seconds is its time on the video's time line. A
    // damaged packet is passed over.
    void sendPacket(const AVPacket* packet, double seconds);

    // A new reference to the picture shown at seconds: the subtitle shown then, or a fully
    // transparent picture. Subtitles that ended before seconds are forgotten, so calls must
    // come in time order.
    FramePtr pictureAt(double seconds);

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    struct Shown
    {
        double start = 0.0;
        double end = 0.0; // infinity: until the next one starts
        FramePtr picture;
    };

    FramePtr newPicture() const;

    std::string m_source;
    int m_width = 0;
    int m_height = 0;
    CodecContextPtr m_decoder;
    FramePtr m_clear;
    std::deque<Shown> m_shown; // by start time
};

} // namespace mediaengine
