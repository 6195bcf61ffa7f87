#pragma once

#include "ffmpegptr.h"

#include <string>

namespace mediaengine {

// How many threads a codec gets: one per core, as the machine reports them.
int codecThreadCount();

// The opened decoder of one stream of a source. Packets go in with the stream's time base
// (it is set as the decoder's pkt_timebase, so that frames come out with timestamps in
// that time base); frames come out in presentation order.
class Decoder
{
public:
    // Opens the decoder with frame and slice threads on every core. Throws EngineError
    // naming the file when the codec is unknown or will not open.
    Decoder(const AVStream* stream, const std::string& file);

    AVCodecContext* context() const { return m_context.get(); }
    AVRational timeBase() const { return m_context->pkt_timebase; }

    // Gives one packet; nullptr starts the flush. A packet the decoder fails on, for any
    // reason but lack of memory, is taken as damaged and passed over, as players and the
    // ffmpeg tool do: the frames after the next key frame decode again.
    void sendPacket(const AVPacket* packet);

    // Takes the next decoded frame into frame, its pts set from the best-effort timestamp,
    // passing over frames that fail to decode as sendPacket does. False when none is ready
    // now, or once the flush is over.
    bool receiveFrame(AVFrame* frame);

    // How many packets or frames were passed over as damaged.
    int damagedCount() const { return m_damaged; }

private:
    std::string m_file;
    CodecContextPtr m_context;
    int m_damaged = 0;
};

} // namespace mediaengine
