#pragma once

#include "options.h"

#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mediaengine {

// What an encode line asks of the audio: the codec and its bitrate (-oac, -lavcopts
// acodec/abitrate, -lameopts), the sample rate (-srate) and the -af chain. The codec's own
// rules are applied here: AMR-NB is always 8000 Hz mono.
struct AudioTarget
{
    enum class Codec
    {
        Aac,
        AmrNb,
        Mp3
    };
    Codec codec = Codec::Aac;
    int bitRate = 0;    // bit/s
    int sampleRate = 0; // Hz
    // Output channel count when the -af chain or the codec decides it (channels=1..,
    // pan=1:..., AMR-NB); nothing keeps the source's layout (at most two channels).
    std::optional<int> channels;
    std::string filterChain; // the -af text as given, empty when none
    // MP3 in two channels: joint stereo (-lameopts mode=1, LAME's default) or plain left and
    // right (mode=0, and mode=2 as the nearest to dual channel).
    bool jointStereo = true;

    // Throws EngineError (one line, naming the option) for a value the encoder cannot take:
    // an unknown codec, an AMR-NB bitrate that is not one of its eight modes, a sample rate
    // the codec refuses.
    static AudioTarget fromOptions(const Options& options);
};

// The audio side of an encode: MPlayer's -af filters (channels, pan, volume=XdB[:sc],
// volnorm), resampling to the target rate and layout, and the encoder (AAC, AMR-NB through
// libopencore-amrnb, MP3 through LAME), between the decoder and the muxer.
class AudioChain
{
public:
    // decoder: the opened decoder of the source's audio stream (sample format, rate,
    // layout and pkt_timebase are read from it). globalHeader: the container wants the
    // codec's header out of band (AV_CODEC_FLAG_GLOBAL_HEADER). Throws EngineError.
    AudioChain(const AudioTarget& target, const AVCodecContext* decoder, bool globalHeader);
    ~AudioChain();
    AudioChain(const AudioChain&) = delete;
    AudioChain& operator=(const AudioChain&) = delete;

    // The output stream's parameters for the muxer, and the time base of its packets.
    void fillStreamParameters(AVCodecParameters* parameters) const;
    AVRational packetTimeBase() const;

    // Gives one decoded frame, its pts in the decoder's pkt_timebase; nullptr ends the input
    // and flushes the filters and the encoder.
    void sendFrame(const AVFrame* frame);

    // Takes the next encoded packet (pts and dts in packetTimeBase()). False when none is
    // ready now; after the flush, false once every packet is out.
    bool receivePacket(AVPacket* packet);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mediaengine
