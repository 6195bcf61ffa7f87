#pragma once

#include "audiochain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trellum::test {

// What an AudioChain gave back: every packet's pts and duration, in timeBase.
struct AudioChainRun
{
    AVRational timeBase{0, 1};
    std::vector<std::int64_t> pts;
    std::vector<std::int64_t> durations;
};

// Decodes the first audio stream of source with FFmpeg, runs it through an AudioChain for
// target and, when output is not empty, muxes the packets into it with libavformat (the
// muxer chosen by output's extension). ptsShiftSeconds is added to every decoded frame's
// pts, as a seek would. Throws what the chain throws, or std::runtime_error.
AudioChainRun runAudioChain(const std::string& source, const mediaengine::AudioTarget& target,
                            const std::string& output = {}, double ptsShiftSeconds = 0);

// Mean and peak level in dB of one channel of a file's audio (all channels mixed when
// channel is negative), measured with the ffmpeg tool's volumedetect.
struct AudioLevel
{
    double mean = 0;
    double max = 0;
};
AudioLevel measureLevel(const std::string& file, int channel = -1);

// Seconds of audio the ffmpeg tool decodes from a file: what a player plays, encoder delay
// and padding removed as the container tells.
double decodedSeconds(const std::string& file);

} // namespace trellum::test
