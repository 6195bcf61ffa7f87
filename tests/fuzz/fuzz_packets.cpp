// The decoder's reading of packet headers (NAL units, VOP start codes, JPEG tables) and the
// skipper built on it, on arbitrary codec configuration and packets: nothing is read out of
// bounds, and every packet given comes back once, in the order given.
//
// Input: a codec byte (H.264, HEVC, MPEG-4 Part 2, Motion JPEG), then chunks, each a 2-byte
// big-endian length and that many bytes: the extradata first, then the packets. A packet's
// first byte, when there is one, also sets its pts (0xFF: none).

#include "decodeshortcuts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static constexpr AVCodecID kCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4,
                                            AV_CODEC_ID_MJPEG};
    const AVCodecID codec = kCodecs[data[0] % 4];
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t length =
            std::min<std::size_t>(data[at] << 8 | data[at + 1], size - at - 2);
        chunks.emplace_back(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    if (chunks.empty())
        return 0;

    mediaengine::OutputTicks ticks;
    ticks.timeBase = {1, 30};
    ticks.frameRate = {10, 1};
    ticks.sourceRate = {30, 1};
    ticks.start = 3;
    ticks.length = 2.0;
    mediaengine::PacketSkipper skipper(mediaengine::ReferenceReader(codec, chunks.front()), ticks);
    std::vector<std::int64_t> given, back;
    auto collect = [&] {
        while (auto verdict = skipper.next())
            back.push_back(verdict->packet->pts);
    };
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const std::vector<std::uint8_t>& chunk = chunks[i];
        mediaengine::PacketPtr packet(av_packet_alloc());
        if (!packet || av_new_packet(packet.get(), static_cast<int>(chunk.size())) < 0)
            return 0;
        if (!chunk.empty())
            std::memcpy(packet->data, chunk.data(), chunk.size());
        packet->pts = chunk.empty() || chunk[0] == 0xFF ? AV_NOPTS_VALUE : chunk[0];
        packet->duration = 1;
        given.push_back(packet->pts);
        skipper.push(packet.get());
        collect();
    }
    skipper.finish();
    collect();
    if (back != given)
        fail("the packets did not all come back in order");
    return 0;
}
