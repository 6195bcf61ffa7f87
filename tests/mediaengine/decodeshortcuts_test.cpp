// The rules behind the decoder's cheaper paths, without decoding: which path for which
// codec and sizes, -lavdopts, which frames an output frame shows, which packets hold
// pictures nothing refers to (read from hand-made packets), and the skipper that puts them
// together in decoding order. The engine runs that show the output unchanged are in
// encode_test.cpp (EncodeDecoding).

#include "decodeshortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace mediaengine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "1101 0" as bits, padded with zeros to whole bytes.
Bytes bitsToBytes(const std::string& bits)
{
    // Bits are packed most significant first, with a new zero byte started at every eighth bit, so
    // "1101 0" becomes the single byte 0xD0 and a partly filled last byte keeps zeros in its low
    // bits.
    Bytes bytes;
    int count = 0;
    for (char c : bits) {
        // Spaces and any other character only separate groups for reading and take no bit.
        if (c != '0' && c != '1')
            continue;
        if (count % 8 == 0)
            bytes.push_back(0);
        if (c == '1')
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    return bytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A NAL unit with a four-byte length in front, as MP4 stores them.
Bytes withLength(const Bytes& nal, int lengthSize = 4)
{
    Bytes out;
    // Writes the size big-endian in lengthSize bytes, each shift keeping one byte of it: a
    // four-byte unit gets 0 0 0 4 by default and 0 4 with two; a size too big for the field keeps
    // only its low bytes.
    for (int i = lengthSize - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(nal.size() >> (8 * i)));
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

Bytes withStartCode(const Bytes& nal)
{
    // Uses the four-byte Annex B start code in place of a length, as a raw H.264 stream separates
    // its units.
    return join({{0, 0, 0, 1}, nal});
}

// A baseline H.264 sequence parameter set: 64x48, frames only or (framesOnly false) fields
// allowed, then the rest of it. Fields from seq_parameter_set_id on:
// ue 0, ue 0 (log2_max_frame_num_minus4), ue 2 (pic_order_cnt_type), ue 1 (max_num_ref_frames),
// 0 (gaps), ue 3 (width in macroblocks - 1), ue 2 (height - 1), frame_mbs_only_flag, ...
Bytes h264Sps(bool framesOnly)
{
    const Bytes header = {0x67, 66, 0xC0, 30};
    // Only frame_mbs_only_flag changes: when it is 0, one more flag follows it, here also 0, so
    // the set that allows fields is one bit longer.
    return join({header, bitsToBytes(std::string("1 1 011 010 0 00100 011 ") +
                                     (framesOnly ? "1" : "0 0") + " 1 0 0 1")});
}

Bytes avcC(const Bytes& sps, int lengthSize = 4)
{
    // The fifth byte keeps lengthSize minus one in its low two bits (4 gives 0xFF, 2 gives 0xFD),
    // which tells the reader how to split packets built by withLength; the SPS size goes in one
    // byte, so sps must stay under 256 bytes.
    Bytes config = {1,
                    66,
                    0xC0,
                    30,
                    static_cast<std::uint8_t>(0xFC | (lengthSize - 1)),
                    0xE1,
                    0,
                    static_cast<std::uint8_t>(sps.size())};
    config.insert(config.end(), sps.begin(), sps.end());
    config.insert(config.end(), {1, 0, 2, 0x68, 0xCE});
    return config;
}

// Slice NAL units: nal_ref_idc 0 or 2, the rest of the slice does not matter here.
const Bytes kNonReferenceSlice = {0x01, 0x9A, 0x00, 0x11};
// Differs from the non-reference slice only in the first byte, the header that holds nal_ref_idc.
const Bytes kReferenceSlice = {0x41, 0x9A, 0x00, 0x11};
const Bytes kIdrSlice = {0x65, 0x88, 0x84, 0x00};
const Bytes kSei = {0x06, 0x05, 0x01, 0x00, 0x80};

// An hvcC record with the given number of temporal layers (0: not given) and no arrays.
Bytes hvcC(int temporalLayers)
{
    // Twenty-three zero bytes; the last one, the count of arrays, stays 0.
    Bytes config(23, 0);
    config[0] = 1;
    // Byte 21 holds the number of temporal layers from bit 3 up, and its low two bits, 3, mean
    // four-byte lengths, matching withLength's default; hvcC(2) gives 0x13.
    config[21] = static_cast<std::uint8_t>(temporalLayers << 3 | 3);
    return config;
}

// An HEVC NAL unit of the given type and TemporalId.
Bytes hevcNal(int type, int temporalId)
{
    // The type sits above a zero top bit in the first header byte, and the second byte holds
    // TemporalId plus one; the last two bytes only give the unit a body.
    return {static_cast<std::uint8_t>(type << 1), static_cast<std::uint8_t>(temporalId + 1), 0xAF,
            0x01};
}

// An MPEG-4 Part 2 VOP of the given coding type (0 I, 1 P, 2 B).
Bytes vop(int codingType)
{
    // The VOP start code, then the coding type in the top two bits of the next byte: a B-VOP (2)
    // gives 0x90.
    return {0, 0, 1, 0xB6, static_cast<std::uint8_t>(codingType << 6 | 0x10), 0x22, 0x33};
}

// A JPEG picture's table segments and the start of its scan.
Bytes jpeg(std::uint8_t quantiserValue, bool tables = true)
{
    Bytes picture = {0xFF, 0xD8};
    // A quantisation table segment carrying quantiserValue and a Huffman table segment, each with
    // a length of 4; the cases show the reader judging a picture by whether these match the
    // picture before.
    if (tables)
        picture.insert(picture.end(), {0xFF, 0xDB, 0x00, 0x04, 0x00, quantiserValue, 0xFF, 0xC4,
                                       0x00, 0x04, 0x00, 0x01});
    // Start of scan, a little entropy-coded data with a stuffed FF 00, and end of image; this part
    // is the same in every picture.
    picture.insert(picture.end(), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9});
    return picture;
}

// Frames at 30 fps timed in frames (a 1/30 s time base), output at 10 fps.
OutputTicks thirtyFpsToTen()
{
    OutputTicks ticks;
    // With a 1/30 s time base a pts counts source frames, so at 10 fps output tick k falls on pts
    // 3k.
    ticks.timeBase = {1, 30};
    ticks.frameRate = {10, 1};
    // A frame without a packet duration is given one from this rate, one pts here.
    ticks.sourceRate = {30, 1};
    return ticks;
}

DecoderOptions lavdopts(const std::string& text)
{
    Options options;
    options.lavdOptions = text;
    // Goes through the same parse as the -lavdopts text of a command line, so an invalid string
    // throws from here.
    return DecoderOptions::fromOptions(options);
}

} // namespace

// Ratios are stored size over picture size on each axis: 1280x720 to 176x100 is 7.27 and 7.2, the
// "7x" of the first case, and 640x480 to 320x288 is 2.0 but only 1.67 in height.
TEST(DecodeShortcuts, ChoiceByCodecAndSize)
{
    // The picture size is given after the turn, so a 120x212 picture is compared with the stored
    // 1280x720 as 212x120, 6.04 and 6.0 times, rather than as 10.7 and 3.4.
    const Orientation turned{90, "transpose=clock"};
    struct Case
    {
        const char* name;
        std::string lavdopts;
        DecodedStream stream;
        int pictureWidth, pictureHeight;
        Orientation orientation;
        bool subtitle;
        // Settings in the order loop-filter discard, frame discard, lowres, as the knobs case
        // shows, then whether frames nothing shows are skipped.
        DecodeChoice expected;
    };
    // Each case whose -lavdopts sets skipframe expects skipping unseen frames off, while lowres=3
    // alone on H.264 still allows it.
    const std::vector<Case> cases = {
        {"H.264 7x smaller: B-frames not deblocked, unseen frames skipped",
         "",
         {AV_CODEC_ID_H264, 1280, 720, 0},
         176,
         100,
         {},
         false,
         {{AVDISCARD_BIDIR, AVDISCARD_DEFAULT, 0}, true}},
        {"H.264 exactly 2x smaller",
         "",
         {AV_CODEC_ID_H264, 640, 480, 0},
         320,
         240,
         {},
         false,
         {{AVDISCARD_BIDIR, AVDISCARD_DEFAULT, 0}, true}},
        {"H.264 less than 2x smaller in height: deblocked",
         "",
         {AV_CODEC_ID_H264, 640, 480, 0},
         320,
         288,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, true}},
        {"HEVC: only sub-layer non-reference pictures not deblocked",
         "",
         {AV_CODEC_ID_HEVC, 1280, 720, 0},
         320,
         180,
         {},
         false,
         {{AVDISCARD_NONREF, AVDISCARD_DEFAULT, 0}, true}},
        {"MPEG-4 4x smaller: full size still",
         "",
         {AV_CODEC_ID_MPEG4, 1280, 720, 3},
         320,
         180,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, true}},
        {"MPEG-4 7x smaller: half size",
         "",
         {AV_CODEC_ID_MPEG4, 1280, 720, 3},
         176,
         100,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 1}, true}},
        {"MPEG-4 12x smaller: quarter size",
         "",
         {AV_CODEC_ID_MPEG4, 1920, 1080, 3},
         160,
         90,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 2}, true}},
        {"H.263: half size, nothing skipped",
         "",
         {AV_CODEC_ID_H263, 704, 576, 3},
         112,
         92,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 1}, false}},
        {"turned source compared as stored: 6x, not 3.4x",
         "",
         {AV_CODEC_ID_MPEG4, 1280, 720, 3},
         120,
         212,
         turned,
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 1}, true}},
        {"subtitle drawn in: full size",
         "",
         {AV_CODEC_ID_MJPEG, 1280, 720, 3},
         176,
         100,
         {},
         true,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, true}},
        {"MPEG-2: nothing",
         "",
         {AV_CODEC_ID_MPEG2VIDEO, 720, 576, 3},
         176,
         144,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, false}},
        {"full decode asked",
         "lowres=0:skiploopfilter=default:skipframe=default",
         {AV_CODEC_ID_MPEG4, 1920, 1080, 3},
         160,
         90,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, false}},
        {"knobs given are taken; the others chosen",
         "skipframe=nonref:skiploopfilter=all",
         {AV_CODEC_ID_H264, 640, 480, 0},
         640,
         480,
         {},
         false,
         {{AVDISCARD_ALL, AVDISCARD_NONREF, 0}, false}},
        {"lowres given: bounded by the decoder's largest",
         "lowres=3",
         {AV_CODEC_ID_H264, 640, 480, 0},
         640,
         480,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, true}},
        {"lowres given with a width the source does not reach",
         "lowres=2,1281",
         {AV_CODEC_ID_MPEG4, 1280, 720, 3},
         640,
         360,
         {},
         false,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 0}, true}},
        {"lowres given, even with a subtitle",
         "lowres=1,1280",
         {AV_CODEC_ID_MPEG4, 1280, 720, 3},
         640,
         360,
         {},
         true,
         {{AVDISCARD_DEFAULT, AVDISCARD_DEFAULT, 1}, true}},
    };
    // SCOPED_TRACE puts the case name on every failure below it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPlan plan;
        plan.pictureWidth = c.pictureWidth;
        plan.pictureHeight = c.pictureHeight;
        plan.orientation = c.orientation;
        const DecodeChoice choice =
            chooseDecoding(lavdopts(c.lavdopts), c.stream, plan, c.subtitle);
        // The fields are compared one by one so a failure names the one that differs.
        EXPECT_EQ(choice.settings.skipLoopFilter, c.expected.settings.skipLoopFilter);
        EXPECT_EQ(choice.settings.skipFrame, c.expected.settings.skipFrame);
        EXPECT_EQ(choice.settings.lowres, c.expected.settings.lowres);
        EXPECT_EQ(choice.skipUnneededFrames, c.expected.skipUnneededFrames);
    }
}

TEST(DecodeShortcuts, LavdoptsValuesAndRefusals)
{
    // One string covers each kind of key: lowres with a width after a comma, keys without a value,
    // and a repeated key.
    const DecoderOptions all = lavdopts("skiploopfilter=nonkey:skipframe=bidir:lowres=1,"
                                        "320:fast:gray:idct=2:skiploopfilter=none");
    EXPECT_EQ(all.skipLoopFilter, AVDISCARD_NONE); // the last of a repeated key
    EXPECT_EQ(all.skipFrame, AVDISCARD_BIDIR);
    EXPECT_EQ(all.lowres, 1);
    EXPECT_EQ(all.lowresMinWidth, 320);
    // Keys the parser does not act on are kept in their order, with or without a value, rather
    // than refused.
    EXPECT_EQ(all.ignoredKeys, (std::vector<std::string>{"fast", "gray", "idct"}));
    // With no -lavdopts text no lowres is set.
    EXPECT_FALSE(DecoderOptions::fromOptions(Options{}).lowres);

    // Refused: an unknown value, a key without its value, an upper-case value, lowres outside 0 to
    // 3, a width that is empty or not a number, and lowres without a value.
    for (const char* bad : {"skiploopfilter=sometimes", "skipframe", "skipframe=NONREF", "lowres=4",
                            "lowres=-1", "lowres=1,", "lowres=1,wide", "lowres"})
        EXPECT_THROW(lavdopts(bad), EngineError) << bad;

    // -lavdopts takes the next word as its text and leaves no warning.
    const std::vector<std::string> words = {"in.mp4", "-lavdopts", "lowres=1", "-o", "out.mp4"};
    const Options options = parseOptions(words);
    EXPECT_EQ(options.lavdOptions, "lowres=1");
    EXPECT_TRUE(options.warnings.empty());
}

// Source frames n at pts n (a 1/30 s time base), output at 10 fps: tick k at pts 3k. A frame
// is shown from its rounded time up to the next frame's: frames 1, 4, 7... show.
TEST(DecodeShortcuts, WhichFramesAnOutputFrameShows)
{
    OutputTicks ticks = thirtyFpsToTen();
    struct Case
    {
        const char* name;
        std::int64_t start;
        std::optional<double> length;
        std::int64_t pts, duration;
        std::optional<std::int64_t> next;
        bool shownBefore;
        FrameUse expected;
    };
    // A pts of AV_NOPTS_VALUE is a frame without a time.
    const std::int64_t none = AV_NOPTS_VALUE;
    // A span runs from round(pts/3) to round(next/3): pts 4 to 5 is 1.33 to 1.67, [1, 2), showing
    // tick 1; pts 5 to 6 rounds to [2, 2) and pts 3 to 4 to [1, 1), showing none. With -ss 5 ticks
    // count from pts 5, so pts 6 to 7 is [0, 1).
    const std::vector<Case> cases = {
        {"tick 1 falls in its span", 0, {}, 4, 1, 5, true, FrameUse::Shown},
        {"between ticks", 0, {}, 5, 1, 6, true, FrameUse::NotShown},
        {"rounds to the tick the next one shows", 0, {}, 3, 1, 4, true, FrameUse::NotShown},
        {"the first frame at tick 0, the next one too", 0, {}, 0, 1, 1, false, FrameUse::NotShown},
        {"-ss shifts the ticks: pts 6 is tick 0's", 5, {}, 6, 1, 7, true, FrameUse::Shown},
        {"-ss: pts 8 between ticks", 5, {}, 8, 1, 9, true, FrameUse::NotShown},
        {"-ss: the first frame fills the ticks before it", 5, {}, 8, 1, 9, false, FrameUse::Shown},
        {"before -ss", 5, {}, 4, 1, 5, false, FrameUse::BeforeStart},
        {"at or after the -endpos duration", 0, 1.0, 30, 1, 31, true, FrameUse::PastEnd},
        {"no duration: the source's rate gives one", 0, {}, 5, 0, 6, true, FrameUse::NotShown},
        {"a gap to the next frame: it shows across", 0, {}, 5, 1, 8, true, FrameUse::Shown},
        {"a packet duration longer than the gap counts", 0, {}, 5, 3, 6, true, FrameUse::Shown},
        {"next frame unknown", 0, {}, 5, 1, std::nullopt, true, FrameUse::Shown},
        {"no pts", 0, {}, none, 1, 6, true, FrameUse::Shown},
    };
    // The later end wins: pts 5 with duration 3 ends at 8 though the next frame starts at 6,
    // giving [2, 3) and tick 2, as in the gap case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same ticks, with only -ss and the length changed.
        OutputTicks shifted = ticks;
        shifted.start = c.start;
        // A length of 1.0 s ends at pts 30, so the frame at pts 30 is past the end.
        shifted.length = c.length;
        EXPECT_EQ(frameUse(shifted, c.pts, c.duration, c.next, c.shownBefore), c.expected);
    }
    // Without a duration or a source rate only the next frame bounds the span.
    ticks.sourceRate = {0, 1};
    // Duration 0 and no source rate: the span ends at the next frame, pts 6, and rounds to [2, 2).
    EXPECT_EQ(frameUse(ticks, 5, 0, 6, true), FrameUse::NotShown);
    // With no output rate either, the frame is reported as shown.
    ticks.frameRate = {0, 1};
    EXPECT_EQ(frameUse(ticks, 5, 1, 6, true), FrameUse::Shown);
}

// The reader keeps what earlier packets told it, so a case may need several packets before its
// last one is judged.
TEST(DecodeShortcuts, PicturesNothingRefersTo)
{
    struct Case
    {
        const char* name;
        AVCodecID codec;
        Bytes extradata;
        std::vector<Bytes> packets; // read in order; the last one is judged
        // Whether the last packet's picture can be dropped without any other picture changing.
        bool disposable;
    };
    // An avcC around an SPS with frame_mbs_only_flag set and four-byte lengths.
    const Bytes progressive = avcC(h264Sps(true));
    // An IDR or reference slice, a parameter set inside the packet, or a length past the packet's
    // end makes it not disposable. Without extradata a frames-only SPS must be seen in the stream
    // first, and a later one allowing fields makes the next non-reference slice count as not
    // disposable again.
    const std::vector<Case> cases = {
        {"H.264 non-reference slice",
         AV_CODEC_ID_H264,
         progressive,
         {withLength(kNonReferenceSlice)},
         true},
        {"H.264 with SEI and two non-reference slices",
         AV_CODEC_ID_H264,
         progressive,
         {join({withLength(kSei), withLength(kNonReferenceSlice), withLength(kNonReferenceSlice)})},
         true},
        {"H.264 one of the slices a reference",
         AV_CODEC_ID_H264,
         progressive,
         {join({withLength(kNonReferenceSlice), withLength(kReferenceSlice)})},
         false},
        {"H.264 IDR", AV_CODEC_ID_H264, progressive, {withLength(kIdrSlice)}, false},
        {"H.264 parameter set in the packet",
         AV_CODEC_ID_H264,
         progressive,
         {join({withLength(h264Sps(true)), withLength(kNonReferenceSlice)})},
         false},
        {"H.264 length past the end",
         AV_CODEC_ID_H264,
         progressive,
         {Bytes{0, 0, 0, 9, 0x01, 0x9A}},
         false},
        {"H.264 two-byte lengths",
         AV_CODEC_ID_H264,
         avcC(h264Sps(true), 2),
         {withLength(kNonReferenceSlice, 2)},
         true},
        {"H.264 fields allowed: a field may come alone",
         AV_CODEC_ID_H264,
         avcC(h264Sps(false)),
         {withLength(kNonReferenceSlice)},
         false},
        {"H.264 Annex B before any parameter set",
         AV_CODEC_ID_H264,
         {},
         {withStartCode(kNonReferenceSlice)},
         false},
        {"H.264 Annex B after one in the stream",
         AV_CODEC_ID_H264,
         {},
         {join({withStartCode(h264Sps(true)), withStartCode(kIdrSlice)}),
          join({withStartCode(kSei), {0, 0, 1}, kNonReferenceSlice})},
         true},
        {"H.264 Annex B, an interlaced one later",
         AV_CODEC_ID_H264,
         {},
         {withStartCode(h264Sps(true)), withStartCode(h264Sps(false)),
          withStartCode(kNonReferenceSlice)},
         false},
        {"HEVC TRAIL_N, one sub-layer",
         AV_CODEC_ID_HEVC,
         hvcC(1),
         {withLength(hevcNal(0, 0))},
         true},
        {"HEVC TRAIL_R", AV_CODEC_ID_HEVC, hvcC(1), {withLength(hevcNal(1, 0))}, false},
        {"HEVC TRAIL_N below the highest sub-layer",
         AV_CODEC_ID_HEVC,
         hvcC(2),
         {withLength(hevcNal(0, 0))},
         false},
        {"HEVC TRAIL_N of the highest sub-layer, with a prefix SEI",
         AV_CODEC_ID_HEVC,
         hvcC(2),
         {join({withLength(hevcNal(39, 0)), withLength(hevcNal(0, 1))})},
         true},
        {"HEVC sub-layers not known",
         AV_CODEC_ID_HEVC,
         hvcC(0),
         {withLength(hevcNal(0, 0))},
         false},
        {"MPEG-4 B-VOP", AV_CODEC_ID_MPEG4, {}, {vop(2)}, true},
        {"MPEG-4 P-VOP", AV_CODEC_ID_MPEG4, {}, {vop(1)}, false},
        {"MPEG-4 B-VOP after a packet of two (packed)",
         AV_CODEC_ID_MPEG4,
         {},
         {join({vop(1), vop(2)}), vop(2)},
         false},
        {"MPEG-4 DivX user data",
         AV_CODEC_ID_MPEG4,
         {0, 0, 1, 0xB2, 'D', 'i', 'v', 'X', '5', '0', '3', 'b', '1', 'p'},
         {vop(2)},
         false},
        {"Motion JPEG, the tables of the picture before",
         AV_CODEC_ID_MJPEG,
         {},
         {jpeg(7), jpeg(7)},
         true},
        {"Motion JPEG, new tables", AV_CODEC_ID_MJPEG, {}, {jpeg(7), jpeg(8)}, false},
        {"Motion JPEG without tables", AV_CODEC_ID_MJPEG, {}, {jpeg(7), jpeg(0, false)}, true},
        {"MPEG-2: never", AV_CODEC_ID_MPEG2VIDEO, {}, {Bytes{0, 0, 1, 0}}, false},
    };
    // HEVC TRAIL_N counts only at the highest TemporalId the record gives, layer 0 of one or layer
    // 1 of two, and never when no layer count is known; an MPEG-4 B-VOP stops counting after a
    // packet holding two VOPs or with DivX user data in the extradata.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, built from codec and extradata, so no state passes between
        // cases.
        ReferenceReader reader(c.codec, c.extradata);
        // Stays false when there are no packets; each packet's answer replaces the one before.
        bool disposable = false;
        for (const Bytes& packet : c.packets)
            disposable = reader.disposable(packet);
        EXPECT_EQ(disposable, c.disposable);
    }
}

// Packets in decoding order as an H.264 stream with B-frames stores them, 30 fps to 10 or
// 15 fps: only non-reference pictures between ticks are passed over, and every packet comes
// back, in order.
TEST(DecodeShortcuts, SkipperKeepsOrderAndPassesOverUnshownPictures)
{
    // pts in presentation order, and whether the packet gets the reference slice.
    struct Frame
    {
        std::int64_t pts;
        bool reference;
    };
    // I0 P3 b1 b2 P6 b4 b5 P9 b7 b8 P12 b10 b11: the b-frames show at 1, 4, 7, 10.
    const std::vector<Frame> stored = {{0, true},  {3, true},   {1, false}, {2, false}, {6, true},
                                       {4, false}, {5, false},  {9, true},  {7, false}, {8, false},
                                       {12, true}, {10, false}, {11, false}};
    OutputTicks ticks = thirtyFpsToTen();
    struct Case
    {
        const char* name;
        std::int64_t start;
        std::optional<std::int64_t> ptsMissingAt; // a packet without pts from there on
        std::vector<std::int64_t> passedOver;
        // Output rate per case, 10 fps unless given.
        AVRational frameRate{10, 1};
    };
    // At 10 fps b1 spans pts 1 to 2, [0, 1), and shows tick 0; b2 spans 2 to 3, up to P3, giving
    // [1, 1), and is passed over. P3 also rounds to [1, 1) but, being a reference, is decoded.
    // With -ss 4, b4 to b5 rounds to [0, 0), so b4 goes too.
    const std::vector<Case> cases = {
        {"from the start", 0, {}, {2, 5, 8, 11}},
        // Tick k at pts 2k, rounded half up: the odd frames do not show. b1 lasts to b2,
        // which is stored after it.
        {"15 fps: the next frame read after it", 0, {}, {1, 5, 7, 11}, {15, 1}},
        {"-ss 4 frames: before it, and between ticks after", 4, {}, {1, 2, 4, 7, 10}},
        // b2 has its verdict before the packet without pts is read; the others wait for
        // the packets after them.
        {"a packet without pts stops it", 0, 12, {2}},
    };
    // At 15 fps halves round up: b1 spans 0.5 to 1, [1, 1), passed over; b2 spans 1 to 1.5, [1,
    // 2), shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputTicks shifted = ticks;
        shifted.start = c.start;
        shifted.frameRate = c.frameRate;
        // The skipper owns the reader, which tells it from each packet's slices whether a picture
        // is a reference; shifted gives the ticks.
        PacketSkipper skipper(ReferenceReader(AV_CODEC_ID_H264, avcC(h264Sps(true))), shifted);
        std::vector<std::int64_t> order, passedOver;
        // Drains every verdict ready so far; a picture's verdict can wait until a later packet
        // shows where its span ends, so one push may bring several verdicts or none.
        auto collect = [&] {
            while (std::optional<PacketSkipper::Verdict> verdict = skipper.next()) {
                order.push_back(verdict->packet->pts);
                if (!verdict->decode)
                    passedOver.push_back(verdict->packet->pts);
            }
        };
        // Each packet holds one slice with the four-byte length the avcC declares.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const Bytes data =
                withLength(stored[i].reference ? kReferenceSlice : kNonReferenceSlice);
            PacketPtr packet(av_packet_alloc());
            // av_new_packet returns 0 once the data is allocated; otherwise the assert ends the
            // case before anything is copied.
            ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(data.size())), 0);
            std::copy(data.begin(), data.end(), packet->data);
            packet->pts = c.ptsMissingAt && i >= static_cast<std::size_t>(*c.ptsMissingAt)
                              ? AV_NOPTS_VALUE
                              : stored[i].pts;
            // One pts, one source frame at 1/30 s.
            packet->duration = 1;
            skipper.push(packet.get());
            collect();
        }
        // Tells the skipper no packet follows, so the packets still waiting get their verdicts.
        skipper.finish();
        collect();
        std::vector<std::int64_t> expectedOrder;
        // Every packet comes back in the order pushed, with the pts it was given, AV_NOPTS_VALUE
        // included.
        for (std::size_t i = 0; i < stored.size(); ++i)
            expectedOrder.push_back(c.ptsMissingAt && i >= static_cast<std::size_t>(*c.ptsMissingAt)
                                        ? AV_NOPTS_VALUE
                                        : stored[i].pts);
        EXPECT_EQ(order, expectedOrder);
        // Verdicts come in decoding order, so the passed-over pts are sorted before comparing.
        std::sort(passedOver.begin(), passedOver.end());
        EXPECT_EQ(passedOver, c.passedOver);
        // The skipper's own count matches the verdicts that said not to decode.
        EXPECT_EQ(skipper.skippedCount(), static_cast<int>(c.passedOver.size()));
    }
}
