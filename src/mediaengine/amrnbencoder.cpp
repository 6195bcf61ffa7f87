#include "amrnbencoder.h"

#include "engineerror.h"

#include <array>

#include <opencore-amrnb/interf_enc.h>

namespace mediaengine {

namespace {

// Bit/s of the modes MR475 … MR122, in the library's order.
constexpr std::array<int, 8> kModeBitRates{4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

// The largest storage frame: ToC byte and 244 bits of 12.2 kbit/s speech, with room to spare.
constexpr int kMaxFrameBytes = 64;

} // namespace

std::optional<int> AmrNbEncoder::modeForBitRate(int bitRate)
{
    for (std::size_t mode = 0; mode < kModeBitRates.size(); ++mode) {
        if (kModeBitRates[mode] == bitRate)
            return static_cast<int>(mode);
    }
    return std::nullopt;
}

void AmrNbEncoder::StateDeleter::operator()(void* state) const
{
    Encoder_Interface_exit(state);
}

AmrNbEncoder::AmrNbEncoder(int bitRate)
{
    const std::optional<int> mode = modeForBitRate(bitRate);
    if (!mode)
        throw EngineError("AMR-NB encoder: no mode for " + std::to_string(bitRate) + " bit/s");
    m_mode = *mode;
    // Without DTX: every 20 ms becomes a speech frame, so packets and time stay in step.
    m_state.reset(Encoder_Interface_init(0));
    if (!m_state)
        throw EngineError("AMR-NB encoder: cannot set up the encoder");
}

AmrNbEncoder::~AmrNbEncoder() = default;

std::vector<std::uint8_t>
AmrNbEncoder::encodeFrame(std::span<const std::int16_t, kFrameSamples> samples)
{
    std::array<unsigned char, kMaxFrameBytes> out{};
    const int size = Encoder_Interface_Encode(m_state.get(), static_cast<enum Mode>(m_mode),
                                              samples.data(), out.data(), 0);
    if (size <= 0 || size > kMaxFrameBytes)
        throw EngineError("AMR-NB encoder: encoding a frame failed");
    return {out.begin(), out.begin() + size};
}

} // namespace mediaengine
