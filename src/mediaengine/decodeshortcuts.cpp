#include "decodeshortcuts.h"

#include "engineerror.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace mediaengine {

namespace {

constexpr std::array<std::pair<std::string_view, AVDiscard>, 6> kDiscardNames = {{
    {"none", AVDISCARD_NONE},
    {"default", AVDISCARD_DEFAULT},
    {"nonref", AVDISCARD_NONREF},
    {"bidir", AVDISCARD_BIDIR},
    {"nonkey", AVDISCARD_NONKEY},
    {"all", AVDISCARD_ALL},
}};

// How much smaller the picture must be than the source for each path (see chooseDecoding).
constexpr double kDeblockingShrink = 2.0;
constexpr double kHalfSizeShrink = 6.0;
constexpr double kQuarterSizeShrink = 12.0;

// Packets read after a disposable one before its verdict: enough for the frames stored after
// it that come before it in time (B-frames), so that the next frame's time is known.
constexpr std::size_t kPacketsAhead = 8;
// Timestamps of packets already handed back that are kept for the same purpose.
constexpr std::size_t kRecentTimestamps = 16;

AVDiscard discardValue(const SubOption& entry)
{
    for (const auto& [name, value] : kDiscardNames) {
        if (entry.value && *entry.value == name)
            return value;
    }
    throw EngineError("bad value -lavdopts " + entry.key + "=" + entry.value.value_or("") +
                      " (none, default, nonref, bidir, nonkey or all)");
}

std::optional<int> wholeNumber(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

bool isLowresCodec(AVCodecID codec)
{
    return codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_H263 || codec == AV_CODEC_ID_H263P ||
           codec == AV_CODEC_ID_FLV1 || codec == AV_CODEC_ID_MJPEG;
}

bool hasDisposablePictures(AVCodecID codec)
{
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC || codec == AV_CODEC_ID_MPEG4 ||
           codec == AV_CODEC_ID_MJPEG;
}

using Bytes = std::span<const std::uint8_t>;

// The NAL units of a packet or of Annex B extradata: each lengthSize bytes of size first, or
// (lengthSize 0) each after a 00 00 01 start code. Nullopt when the sizes do not add up or
// data comes before the first start code.
std::optional<std::vector<Bytes>> nalUnits(Bytes data, int lengthSize)
{
    std::vector<Bytes> units;
    if (lengthSize > 0) {
        std::size_t at = 0;
        while (at < data.size()) {
            if (data.size() - at < static_cast<std::size_t>(lengthSize))
                return std::nullopt;
            std::size_t size = 0;
            for (int i = 0; i < lengthSize; ++i)
                size = size << 8 | data[at + static_cast<std::size_t>(i)];
            at += static_cast<std::size_t>(lengthSize);
            if (size == 0 || size > data.size() - at)
                return std::nullopt;
            units.push_back(data.subspan(at, size));
            at += size;
        }
        return units;
    }
    // Start codes: 00 00 01, possibly after more zeros (a four-byte start code, padding).
    std::size_t at = 0;
    while (at < data.size() && data[at] == 0)
        ++at;
    if (at < 2 || at >= data.size() || data[at] != 1)
        return std::nullopt;
    std::size_t begin = at + 1;
    for (std::size_t i = begin; i + 2 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            std::size_t end = i;
            while (end > begin && data[end - 1] == 0)
                --end;
            if (end > begin)
                units.push_back(data.subspan(begin, end - begin));
            begin = i + 3;
            i += 2;
        }
    }
    if (begin < data.size())
        units.push_back(data.subspan(begin));
    return units;
}

// Reads the bits of a NAL unit's payload, the emulation prevention bytes (the 03 of
// 00 00 03) taken out. Reading past the end sets failed().
class BitReader
{
public:
    explicit BitReader(Bytes nal)
    {
        int zeros = 0;
        for (std::uint8_t byte : nal) {
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            m_bytes.push_back(byte);
        }
    }

    bool failed() const { return m_failed; }

    unsigned bits(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_bytes.size() * 8) {
                m_failed = true;
                return 0;
            }
            value = value << 1 | ((m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1u);
            ++m_at;
        }
        return value;
    }

    // ue(v), Exp-Golomb; a signed se(v) reads the same bits.
    unsigned golomb()
    {
        int zeros = 0;
        while (!m_failed && bits(1) == 0) {
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        return m_failed ? 0 : (1u << zeros) - 1 + bits(zeros);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

// Whether an H.264 sequence parameter set codes frames only (frame_mbs_only_flag); nullopt
// when it cannot be read.
std::optional<bool> h264FramesOnly(Bytes nal)
{
    BitReader reader(nal);
    reader.bits(8); // NAL header
    const unsigned profile = reader.bits(8);
    reader.bits(16); // constraint flags, level
    reader.golomb(); // seq_parameter_set_id
    static constexpr std::array kHighProfiles = {100u, 110u, 122u, 244u, 44u,  83u, 86u,
                                                 118u, 128u, 138u, 139u, 134u, 135u};
    if (std::find(kHighProfiles.begin(), kHighProfiles.end(), profile) != kHighProfiles.end()) {
        const unsigned chroma = reader.golomb();
        if (chroma == 3)
            reader.bits(1); // separate_colour_plane_flag
        reader.golomb();    // bit depths
        reader.golomb();
        reader.bits(1); // qpprime_y_zero_transform_bypass_flag
        if (reader.bits(1)) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !reader.failed(); ++i) {
                if (!reader.bits(1))
                    continue;
                const int size = i < 6 ? 16 : 64;
                int last = 8, next = 8;
                for (int j = 0; j < size && !reader.failed(); ++j) {
                    if (next != 0) {
                        const unsigned code = reader.golomb();
                        const int delta = code % 2 ? static_cast<int>((code + 1) / 2)
                                                   : -static_cast<int>(code / 2);
                        next = (last + delta + 256) % 256;
                    }
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    reader.golomb(); // log2_max_frame_num_minus4
    const unsigned pocType = reader.golomb();
    if (pocType == 0) {
        reader.golomb();
    } else if (pocType == 1) {
        reader.bits(1);
        reader.golomb();
        reader.golomb();
        const unsigned cycle = reader.golomb();
        if (cycle > 255)
            return std::nullopt;
        for (unsigned i = 0; i < cycle; ++i)
            reader.golomb();
    }
    reader.golomb(); // max_num_ref_frames
    reader.bits(1);  // gaps_in_frame_num_value_allowed_flag
    reader.golomb(); // pic_width_in_mbs_minus1
    reader.golomb(); // pic_height_in_map_units_minus1
    const bool framesOnly = reader.bits(1) != 0;
    if (reader.failed())
        return std::nullopt;
    return framesOnly;
}

bool containsText(Bytes data, std::string_view text)
{
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

// The quantisation and Huffman table segments of a JPEG picture (DQT, DHT), as bytes in
// order: what a Motion JPEG decoder keeps from one picture for the next ones that leave them
// out. Marker bytes cannot occur inside the coded data (an FF there is followed by 00 or
// a restart marker), so the whole packet is searched.
std::vector<std::uint8_t> jpegTables(Bytes data)
{
    std::vector<std::uint8_t> tables;
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0xFF || (data[i + 1] != 0xDB && data[i + 1] != 0xC4))
            continue;
        const std::size_t length = static_cast<std::size_t>(data[i + 2]) << 8 | data[i + 3];
        const std::size_t end = std::min(data.size(), i + 2 + length);
        tables.insert(tables.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                      data.begin() + static_cast<std::ptrdiff_t>(end));
        i = end - 1;
    }
    return tables;
}

bool validRate(AVRational rate)
{
    return rate.num > 0 && rate.den > 0;
}

} // namespace

DecoderOptions DecoderOptions::fromOptions(const Options& options)
{
    DecoderOptions result;
    if (!options.lavdOptions)
        return result;
    const SubOptions list = SubOptions::parse(*options.lavdOptions);
    for (const SubOption& entry : list.entries()) {
        if (entry.key == "skiploopfilter") {
            result.skipLoopFilter = discardValue(entry);
        } else if (entry.key == "skipframe") {
            result.skipFrame = discardValue(entry);
        } else if (entry.key == "lowres") {
            const std::string_view text = entry.value ? std::string_view(*entry.value) : "";
            const auto comma = text.find(',');
            const std::optional<int> level = wholeNumber(text.substr(0, comma), 0, 3);
            const std::optional<int> width = comma == std::string_view::npos
                                                 ? std::optional<int>(0)
                                                 : wholeNumber(text.substr(comma + 1), 0, 65535);
            if (!level || !width)
                throw EngineError("bad value -lavdopts lowres=" + std::string(text) +
                                  " (0 to 3, optionally followed by ,width)");
            result.lowres = level;
            result.lowresMinWidth = *width;
        } else if (std::find(result.ignoredKeys.begin(), result.ignoredKeys.end(), entry.key) ==
                   result.ignoredKeys.end()) {
            result.ignoredKeys.push_back(entry.key);
        }
    }
    return result;
}

DecodeChoice chooseDecoding(const DecoderOptions& given, const DecodedStream& stream,
                            const VideoPlan& plan, bool subtitleDrawn)
{
    int pictureWidth = std::max(1, plan.pictureWidth);
    int pictureHeight = std::max(1, plan.pictureHeight);
    if (plan.orientation.swapsSides())
        std::swap(pictureWidth, pictureHeight);
    const double shrink = std::min(static_cast<double>(stream.width) / pictureWidth,
                                   static_cast<double>(stream.height) / pictureHeight);

    DecodeChoice choice;
    DecoderSettings& settings = choice.settings;
    if (given.skipLoopFilter)
        settings.skipLoopFilter = *given.skipLoopFilter;
    else if (shrink >= kDeblockingShrink && stream.codec == AV_CODEC_ID_H264)
        settings.skipLoopFilter = AVDISCARD_BIDIR;
    else if (shrink >= kDeblockingShrink && stream.codec == AV_CODEC_ID_HEVC)
        settings.skipLoopFilter = AVDISCARD_NONREF;

    if (given.skipFrame)
        settings.skipFrame = *given.skipFrame;

    int lowres = 0;
    if (given.lowres)
        lowres = stream.width >= given.lowresMinWidth ? *given.lowres : 0;
    else if (isLowresCodec(stream.codec) && !subtitleDrawn)
        lowres = shrink >= kQuarterSizeShrink ? 2 : shrink >= kHalfSizeShrink ? 1 : 0;
    settings.lowres = std::clamp(lowres, 0, std::max(0, stream.maxLowres));

    choice.skipUnneededFrames = !given.skipFrame && hasDisposablePictures(stream.codec);
    return choice;
}

ReferenceReader::ReferenceReader(AVCodecID codec, Bytes extradata)
{
    if (!hasDisposablePictures(codec))
        return;
    m_codec = codec;
    if (codec == AV_CODEC_ID_H264) {
        // avcC: version 1, then profile, compatibility, level, the length size, the SPSs.
        if (extradata.size() >= 7 && extradata[0] == 1) {
            m_lengthSize = (extradata[4] & 3) + 1;
            std::size_t at = 6;
            for (int count = extradata[5] & 0x1F; count > 0; --count) {
                if (at + 2 > extradata.size())
                    break;
                const std::size_t size =
                    static_cast<std::size_t>(extradata[at]) << 8 | extradata[at + 1];
                if (at + 2 + size > extradata.size())
                    break;
                readH264Sps(extradata.subspan(at + 2, size));
                at += 2 + size;
            }
        } else if (const auto units = nalUnits(extradata, 0)) {
            for (Bytes nal : *units) {
                if (!nal.empty() && (nal[0] & 0x1F) == 7)
                    readH264Sps(nal);
            }
        }
    } else if (codec == AV_CODEC_ID_HEVC) {
        // hvcC, as FFmpeg's decoder tells it from Annex B: anything but a start code first.
        const bool hvcc =
            extradata.size() > 22 && (extradata[0] || extradata[1] || extradata[2] > 1);
        if (hvcc) {
            m_lengthSize = (extradata[21] & 3) + 1;
            const int layers = (extradata[21] >> 3) & 7;
            if (layers > 0)
                m_highestSubLayer = layers - 1;
            std::size_t at = 23;
            for (int arrays = extradata[22]; arrays > 0 && at + 3 <= extradata.size(); --arrays) {
                const int type = extradata[at] & 0x3F;
                int count = extradata[at + 1] << 8 | extradata[at + 2];
                at += 3;
                for (; count > 0 && at + 2 <= extradata.size(); --count) {
                    const std::size_t size =
                        static_cast<std::size_t>(extradata[at]) << 8 | extradata[at + 1];
                    if (at + 2 + size > extradata.size())
                        return;
                    if (type == 33)
                        readHevcSps(extradata.subspan(at + 2, size));
                    at += 2 + size;
                }
            }
        } else if (const auto units = nalUnits(extradata, 0)) {
            for (Bytes nal : *units) {
                if (nal.size() >= 2 && ((nal[0] >> 1) & 0x3F) == 33)
                    readHevcSps(nal);
            }
        }
    } else if (codec == AV_CODEC_ID_MPEG4) {
        // DivX and Xvid name themselves in user data; either may pack B-frames.
        m_packed = containsText(extradata, "DivX");
    }
}

bool ReferenceReader::disposable(Bytes packet)
{
    switch (m_codec) {
    case AV_CODEC_ID_H264:
        return disposableH264(packet);
    case AV_CODEC_ID_HEVC:
        return disposableHevc(packet);
    case AV_CODEC_ID_MPEG4:
        return disposableMpeg4(packet);
    case AV_CODEC_ID_MJPEG: {
        // Every picture stands alone, but for the tables a picture may leave out and take
        // from the one before: a picture that brings new ones is decoded.
        std::vector<std::uint8_t> tables = jpegTables(packet);
        if (tables.empty())
            return true;
        const bool same = tables == m_jpegTables;
        m_jpegTables = std::move(tables);
        return same;
    }
    default:
        return false;
    }
}

bool ReferenceReader::disposableH264(Bytes packet)
{
    const std::optional<std::vector<Bytes>> units = nalUnits(packet, m_lengthSize);
    if (!units)
        return false;
    bool picture = false;
    bool needed = false;
    for (Bytes nal : *units) {
        const int type = nal[0] & 0x1F;
        const int refIdc = (nal[0] >> 5) & 3;
        if (type >= 1 && type <= 5) {
            picture = true;
            // An IDR picture starts over, whatever its nal_ref_idc says.
            needed = needed || refIdc != 0 || type == 5;
        } else if (type == 7) {
            readH264Sps(nal);
            needed = true;
        } else if (type != 6 && (type < 9 || type > 12)) {
            // Parameter sets and the extensions (SVC, MVC) are kept whole; SEI, access unit
            // delimiters, ends of sequence or stream and filler are not.
            needed = true;
        }
    }
    return picture && !needed && m_framesOnly.value_or(false);
}

bool ReferenceReader::disposableHevc(Bytes packet)
{
    const std::optional<std::vector<Bytes>> units = nalUnits(packet, m_lengthSize);
    if (!units)
        return false;
    bool picture = false;
    bool needed = false;
    for (Bytes nal : *units) {
        if (nal.size() < 2) {
            needed = true;
            continue;
        }
        const int type = (nal[0] >> 1) & 0x3F;
        const int layer = (nal[0] & 1) << 5 | nal[1] >> 3;
        const int subLayer = (nal[1] & 7) - 1;
        if (type == 33)
            readHevcSps(nal);
        if (type <= 31) {
            picture = true;
            // TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N and the reserved RSV_VCL_N10/12/14: no
            // picture of their own sub-layer refers to them; those of a higher one may.
            const bool subLayerNonReference = type <= 14 && type % 2 == 0;
            needed = needed || layer != 0 || !subLayerNonReference || !m_highestSubLayer ||
                     subLayer != *m_highestSubLayer;
        } else if (type != 35 && type != 38 && type != 39 && type != 40) {
            // Parameter sets, ends of sequence or bitstream, and anything unknown; access unit
            // delimiters, filler and SEI go with their picture.
            needed = true;
        }
    }
    return picture && !needed;
}

bool ReferenceReader::disposableMpeg4(Bytes packet)
{
    int vops = 0;
    int vopType = -1;
    bool otherHeaders = false;
    for (std::size_t i = 0; i + 3 < packet.size(); ++i) {
        if (packet[i] != 0 || packet[i + 1] != 0 || packet[i + 2] != 1)
            continue;
        const std::uint8_t code = packet[i + 3];
        if (code == 0xB6) {
            ++vops;
            if (i + 4 < packet.size())
                vopType = packet[i + 4] >> 6;
        } else {
            otherHeaders = true;
            if (code == 0xB2 && containsText(packet.subspan(i), "DivX"))
                m_packed = true;
        }
        i += 3;
    }
    if (vops > 1)
        m_packed = true;
    return vops == 1 && vopType == 2 && !otherHeaders && !m_packed;
}

void ReferenceReader::readH264Sps(Bytes nal)
{
    const std::optional<bool> framesOnly = h264FramesOnly(nal);
    m_framesOnly = framesOnly.value_or(false) && m_framesOnly.value_or(true);
}

void ReferenceReader::readHevcSps(Bytes nal)
{
    // After the two header bytes: sps_video_parameter_set_id (4 bits),
    // sps_max_sub_layers_minus1 (3 bits). The third byte holds no emulation prevention.
    if (nal.size() < 3)
        return;
    const int highest = (nal[2] >> 1) & 7;
    m_highestSubLayer = std::max(m_highestSubLayer.value_or(0), highest);
}

FrameUse frameUse(const OutputTicks& ticks, std::int64_t pts, std::int64_t duration,
                  std::optional<std::int64_t> next, bool shownBefore)
{
    if (pts == AV_NOPTS_VALUE || !validRate(ticks.timeBase) || !validRate(ticks.frameRate))
        return FrameUse::Shown;
    std::int64_t shifted = 0;
    if (__builtin_sub_overflow(pts, ticks.start, &shifted))
        return FrameUse::Shown;
    const double time = static_cast<double>(shifted) * av_q2d(ticks.timeBase);
    if (time < -kStartTolerance)
        return FrameUse::BeforeStart;
    if (ticks.length && time >= *ticks.length)
        return FrameUse::PastEnd;
    // A frame shows until the next one: with the next frame's time unknown (the last frames
    // of the stream), it may show up to the end of the input, which is not known yet.
    if (!next || *next <= pts)
        return FrameUse::Shown;
    if (duration <= 0 && validRate(ticks.sourceRate))
        duration = av_rescale_q(1, av_inv_q(ticks.sourceRate), ticks.timeBase);
    std::int64_t end = *next;
    if (duration > 0 && pts < INT64_MAX - duration)
        end = std::max(end, pts + duration);
    std::int64_t shiftedEnd = 0;
    if (__builtin_sub_overflow(end, ticks.start, &shiftedEnd))
        return FrameUse::Shown;
    const AVRational tick = av_inv_q(ticks.frameRate);
    const auto rounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    const std::int64_t first = av_rescale_q_rnd(shifted, ticks.timeBase, tick, rounding);
    const std::int64_t last = av_rescale_q_rnd(shiftedEnd, ticks.timeBase, tick, rounding);
    // A tick from its own rounded time up to the next frame's shows it.
    if (first < last)
        return FrameUse::Shown;
    // So do the ticks before the first frame.
    if (first > 0 && !shownBefore)
        return FrameUse::Shown;
    return FrameUse::NotShown;
}

PacketSkipper::PacketSkipper(ReferenceReader reader, const OutputTicks& ticks)
    : m_reader(std::move(reader)), m_ticks(ticks)
{}

void PacketSkipper::push(AVPacket* packet)
{
    Held held;
    held.packet.reset(av_packet_alloc());
    if (!held.packet)
        throw EngineError("cannot decode: out of memory");
    av_packet_move_ref(held.packet.get(), packet);
    // Without the packets' pts the decoder times frames by their decoding order instead,
    // which the choice cannot follow.
    if (held.packet->pts == AV_NOPTS_VALUE)
        m_stopped = true;
    held.disposable = m_reader.disposable(Bytes(
        held.packet->data, held.packet->data ? static_cast<std::size_t>(held.packet->size) : 0));
    m_held.push_back(std::move(held));
}

void PacketSkipper::finish()
{
    m_finished = true;
}

std::optional<PacketSkipper::Verdict> PacketSkipper::next()
{
    if (m_held.empty())
        return std::nullopt;
    const bool disposable = m_held.front().disposable && !m_stopped;
    if (disposable && !m_finished && m_held.size() <= kPacketsAhead)
        return std::nullopt;
    Verdict verdict;
    verdict.packet = std::move(m_held.front().packet);
    m_held.pop_front();
    const std::int64_t pts = verdict.packet->pts;

    std::optional<std::int64_t> nextPts;
    if (pts != AV_NOPTS_VALUE) {
        auto consider = [&](std::int64_t other) {
            if (other != AV_NOPTS_VALUE && other > pts && (!nextPts || other < *nextPts))
                nextPts = other;
        };
        for (const Held& held : m_held)
            consider(held.packet->pts);
        for (std::int64_t other : m_recentPts)
            consider(other);
        m_recentPts.push_back(pts);
        if (m_recentPts.size() > kRecentTimestamps)
            m_recentPts.pop_front();
    }
    const bool shownBefore = m_firstDecoded && *m_firstDecoded < pts;
    const FrameUse use = frameUse(m_ticks, pts, verdict.packet->duration, nextPts, shownBefore);
    verdict.decode = !disposable || use == FrameUse::Shown;
    if (!verdict.decode) {
        ++m_skipped;
        verdict.withinRange = use == FrameUse::NotShown;
    } else if (pts != AV_NOPTS_VALUE && use != FrameUse::BeforeStart && use != FrameUse::PastEnd) {
        m_firstDecoded = std::min(m_firstDecoded.value_or(pts), pts);
    }
    return verdict;
}

} // namespace mediaengine
