#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mediaengine {

// AMR-NB through libopencore-amrnb (FFmpeg as shipped has only the decoder). One call
// turns one 20 ms frame of 8000 Hz mono 16-bit samples into one storage-format frame whose
// first byte is the ToC byte: the packet the 3gp and 3g2 muxers write into a samr track.
class AmrNbEncoder
{
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kFrameSamples = 160;

    // The encoder mode for a bitrate in bit/s (4750, 5150, 5900, 6700, 7400, 7950, 10200,
    // 12200), or nullopt for any other rate.
    static std::optional<int> modeForBitRate(int bitRate);

    // bitRate: one of the eight above. Throws EngineError for another rate, or when the
    // library cannot set up its state.
    explicit AmrNbEncoder(int bitRate);
    ~AmrNbEncoder();
    AmrNbEncoder(const AmrNbEncoder&) = delete;
    AmrNbEncoder& operator=(const AmrNbEncoder&) = delete;

    // Encodes exactly kFrameSamples samples. Throws EngineError when the library fails.
    std::vector<std::uint8_t> encodeFrame(std::span<const std::int16_t, kFrameSamples> samples);

private:
    struct StateDeleter
    {
        void operator()(void* state) const;
    };
    std::unique_ptr<void, StateDeleter> m_state;
    int m_mode = 0;
};

} // namespace mediaengine
