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

// The bitrate an AAC or MP3 encoder gives nearest to the one asked, at this output rate and
// channel count, and the one warning line that says so when it is not the one asked (empty
// otherwise). MP3 takes the CBR bitrates of its MPEG version; AAC at most 6144 bits per
// channel and frame. AMR-NB's modes are checked where they are read.
struct BitRateChoice
{
    int bitRate = 0; // bit/s
    std::string note;
};
BitRateChoice nearestAudioBitRate(AudioTarget::Codec codec, int bitRate, int sampleRate,
                                  int channels);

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

    // The warning line when the encoder takes a bitrate other than the one asked (see
    // nearestAudioBitRate); empty otherwise.
    const std::string& bitRateNote() const;

    // The output stream's parameters for the muxer, and the time base of its packets.
    void fillStreamParameters(AVCodecParameters* parameters) const;
    AVRational packetTimeBase() const;

    // Gives one decoded frame, its pts in the decoder's pkt_timebase; nullptr ends the input
    // and flushes the filters and the encoder. The frame is not taken over. A frame whose
    // format, rate or layout differs from the first one's is converted to it.
    //
    // Timestamps: the first frame's pts, rescaled, is where the packets start (no offset is
    // applied: a run that begins after a seek starts there, and the caller moves its zero).
    // From there the audio is one unbroken stream: a hole of more than 0.1 s in the source's
    // timestamps is filled with silence and an overlap is cut, and every packet follows the
    // last by its sample count. A missing pts continues from the previous frame.
    void sendFrame(const AVFrame* frame);

    // Takes the next encoded packet (pts and dts in packetTimeBase(), duration set). False
    // when none is ready now; after the flush, false once every packet is out. AAC and MP3
    // packets start up to a frame before the first input pts: the encoder's priming delay,
    // which the stream parameters carry as initial_padding (the mp4 muxer's edit list
    // hides it). AMR-NB packets are one 20 ms frame each, the last one padded with silence.
    bool receivePacket(AVPacket* packet);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mediaengine
