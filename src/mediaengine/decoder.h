#pragma once

#include "ffmpegptr.h"

#include <string>

namespace mediaengine {

// How many threads a codec gets: one per core, as the machine reports them.
int codecThreadCount();

// The decoder's own knobs for doing less work (AVCodecContext's fields of the same names);
// the defaults decode everything at full size.
struct DecoderSettings
{
    AVDiscard skipLoopFilter = AVDISCARD_DEFAULT;
    AVDiscard skipFrame = AVDISCARD_DEFAULT;
    int lowres = 0; // frames come out 2^lowres times smaller in each direction

    bool operator==(const DecoderSettings&) const = default;
};

// The decoder FFmpeg has for a stream's codec. Throws EngineError naming the file when there
// is none.
const AVCodec* findDecoder(const AVStream* stream, const std::string& file);

// The opened decoder of one stream of a source. Packets go in with the stream's time base
// (it is set as the decoder's pkt_timebase, so that frames come out with timestamps in
// that time base); frames come out in presentation order.
class Decoder
{
public:
    // Opens the decoder with frame and slice threads on every core. Throws EngineError
    // naming the file when the codec is unknown or will not open. With lowres, context()
    // gives the reduced size the frames come out at.
    Decoder(const AVStream* stream, const std::string& file, const DecoderSettings& settings = {});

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

    // Whether every frame so far came out with its packet's pts as its timestamp (the
    // decoder falls back on the decoding timestamps when those are missing or out of order).
    bool timestampsFromPackets() const { return m_timestampsFromPackets; }

private:
    std::string m_file;
    CodecContextPtr m_context;
    int m_damaged = 0;
    bool m_timestampsFromPackets = true;
};

} // namespace mediaengine
