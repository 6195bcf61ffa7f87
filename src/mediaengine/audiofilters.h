#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mediaengine {

// MPlayer's -af chain turned into an FFmpeg filter-graph description.
//
// Filters, as MPlayer defines them:
//   channels=N[:NR:FROM:TO:...]  N output channels; NR routes, each copying input FROM to
//                                output TO, unrouted outputs silent. Without routes: extra
//                                outputs silent (mono to stereo repeats the channel), missing
//                                ones truncated.
//   pan=N:L00:L01:...            N outputs; Lij is the gain of input i into output j, listed
//                                input by input, missing gains 0.
//   volume[=GAIN[dB][:sc]]       GAIN in dB from -200 to +60; sc clips softly (a sine curve),
//                                otherwise samples are clipped hard at full scale.
//   volnorm[=METHOD[:TARGET]]    normalises the level towards the RMS TARGET (default 0.25).
//
// A route or gain that reads a channel the input lacks reads silence, except that a mono
// input's one channel serves as both left and right (inputs 0 and 1), as it does when a
// mono file plays on two speakers. Outputs are limited to one or two channels: phones
// play nothing else.
struct AudioFilterGraphText
{
    // Comma-separated FFmpeg filters (pan, volume, asoftclip, dynaudnorm), working on
    // floating-point samples; empty when the chain is empty.
    std::string description;
    // The channel count the chain leaves, or nullopt when no filter sets it (the input's
    // count goes through).
    std::optional<int> channels;
};

// Translates chain for an input of inputChannels (1 or 2). Throws EngineError naming the
// filter for an unknown filter, a malformed or out-of-range value, or a channel count
// other than 1 or 2.
AudioFilterGraphText translateAudioFilters(std::string_view chain, int inputChannels);

} // namespace mediaengine
