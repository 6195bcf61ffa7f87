#include "identify.h"

#include "dvdsource.h"
#include "engineerror.h"
#include "filters.h"
#include "source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mediaengine {

namespace {

// Bounds of avformat_find_stream_info when the header leaves something out. Codec
// parameters show up in the first packets of every stream; only the frame rate wants
// more, and a rate found from two seconds of frames is good enough for a report.
constexpr std::int64_t kProbeBytes = 2 * 1024 * 1024;
constexpr std::int64_t kProbeMicroseconds = 2 * AV_TIME_BASE;

// How far the packet scan reads a file whose length nothing else gives.
constexpr std::int64_t kScanBytes = 256ll * 1024 * 1024;

double seconds(std::int64_t value, AVRational timeBase)
{
    return value * av_q2d(timeBase);
}

bool isPicture(const AVStream* stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

const AVStream* firstStream(const AVFormatContext* context, bool video)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (video ? isPicture(stream) : stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return stream;
    }
    return nullptr;
}

std::optional<double> containerDuration(const AVFormatContext* context)
{
    if (context->duration == AV_NOPTS_VALUE || context->duration <= 0)
        return std::nullopt;
    return seconds(context->duration, AV_TIME_BASE_Q);
}

std::optional<double> longestStreamDuration(const AVFormatContext* context)
{
    std::optional<double> longest;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        longest = std::max(longest.value_or(0.0), seconds(stream->duration, stream->time_base));
    }
    return longest;
}

// The container's length, else the longest stream's.
std::optional<double> headerDuration(const AVFormatContext* context)
{
    const std::optional<double> duration = containerDuration(context);
    return duration ? duration : longestStreamDuration(context);
}

// The span from the earliest packet start to the latest packet end, read from the current
// position on. Reads at most kScanBytes; a longer file's span is extrapolated from the part
// read. A read error ends the scan with what was found before it.
std::optional<double> scannedDuration(const SourceFile& source)
{
    AVFormatContext* context = source.context();
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw EngineError("cannot scan " + source.path() + ": out of memory");
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    // Raw streams (an .h264 file) carry no timestamps, only durations: such a packet starts
    // where the previous one of its stream ended.
    std::vector<double> streamEnds;
    bool cut = false;
    while (av_read_frame(context, packet.get()) >= 0) {
        const AVStream* stream = context->streams[packet->stream_index];
        if (streamEnds.size() <= static_cast<std::size_t>(packet->stream_index))
            streamEnds.resize(packet->stream_index + 1, 0.0);
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            const double start = stamp != AV_NOPTS_VALUE ? seconds(stamp, stream->time_base)
                                                         : streamEnds[packet->stream_index];
            const double end =
                start + seconds(std::max<std::int64_t>(packet->duration, 0), stream->time_base);
            streamEnds[packet->stream_index] = end;
            first = std::min(first, start);
            last = std::max(last, end);
        }
        av_packet_unref(packet.get());
        if (context->pb && avio_tell(context->pb) > kScanBytes) {
            cut = true;
            break;
        }
    }
    if (!(last > first))
        return std::nullopt;
    double span = last - first;
    const std::int64_t size = source.fileSize();
    const std::int64_t read = context->pb ? avio_tell(context->pb) : 0;
    if (cut && size > read && read > 0)
        span *= static_cast<double>(size) / static_cast<double>(read);
    return span;
}

double frameRate(const AVStream* stream)
{
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0)
            return av_q2d(rate);
    }
    if (stream->nb_frames > 0 && stream->duration > 0)
        return stream->nb_frames / seconds(stream->duration, stream->time_base);
    return 0.0;
}

// MPlayer shows a format as its four characters when they are printable, as a number
// otherwise; streams without a container tag get the AVI tag of their codec.
std::string videoFormatText(const AVCodecParameters* codec)
{
    unsigned tag = codec->codec_tag;
    if (tag == 0) {
        const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
        tag = av_codec_get_tag(tables, codec->codec_id);
    }
    std::string fourcc;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((tag >> (8 * i)) & 0xff);
        if (c < 0x20 || c > 0x7e)
            break;
        fourcc += c;
    }
    if (fourcc.size() == 4)
        return fourcc;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", tag);
    return text;
}

std::string audioFormatText(const AVCodecParameters* codec)
{
    unsigned tag = codec->codec_tag;
    if (tag == 0) {
        const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        tag = av_codec_get_tag(tables, codec->codec_id);
    }
    return std::to_string(tag);
}

// One line each: control characters in texts from the file would break the line format.
std::string lineValue(std::string text)
{
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class IdLines
{
public:
    void add(const std::string& name, const std::string& value)
    {
        m_lines.push_back("ID_" + name + "=" + lineValue(value));
    }
    void add(const std::string& name, std::int64_t value) { add(name, std::to_string(value)); }
    std::vector<std::string> take() { return std::move(m_lines); }

private:
    std::vector<std::string> m_lines;
};

std::string language(const AVStream* stream)
{
    const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "language", nullptr, 0);
    return entry ? entry->value : "";
}

void addStreamIds(IdLines& lines, const AVFormatContext* context)
{
    int videos = 0, audios = 0, subtitles = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (isPicture(stream))
                lines.add("VIDEO_ID", videos++);
            break;
        case AVMEDIA_TYPE_AUDIO:
            lines.add("AUDIO_ID", audios);
            if (!language(stream).empty())
                lines.add("AID_" + std::to_string(audios) + "_LANG", language(stream));
            ++audios;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            lines.add("SUBTITLE_ID", subtitles);
            if (!language(stream).empty())
                lines.add("SID_" + std::to_string(subtitles) + "_LANG", language(stream));
            ++subtitles;
            break;
        default:
            break;
        }
    }
}

} // namespace

Identification identifyFile(const std::string& path)
{
    SourceFile source(path);
    AVFormatContext* context = source.context();
    bool haveStreamInfo = false;
    if (source.needsStreamInfo()) {
        source.findStreamInfo(kProbeBytes, kProbeMicroseconds);
        haveStreamInfo = true;
    }

    // Subtitle files and the like open as media too; only pictures or sound make a source.
    if (!firstStream(context, true) && !firstStream(context, false))
        throw EngineError("cannot use " + path + ": it holds no video or audio");

    std::optional<double> duration = headerDuration(context);
    if (!duration && !haveStreamInfo) {
        // The first packets may give it (timestamps at both ends of an MPEG stream).
        source.findStreamInfo(kProbeBytes, kProbeMicroseconds);
        haveStreamInfo = true;
        duration = headerDuration(context);
    }
    // A length derived from the bit rate is right only for a constant rate: an MP3 without
    // its Xing header is often variable and came out 9% short in a five-minute test. A short
    // length cuts the end off a conversion, so count the packets instead.
    if (!duration ||
        (haveStreamInfo && context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)) {
        if (const std::optional<double> scanned = scannedDuration(source))
            duration = scanned;
    }

    Identification result;
    result.info = std::make_unique<trellum::MediaInfo>(trellum::MediaInfo::empty());
    trellum::MediaInfo& info = *result.info;
    info.duration = duration.value_or(0.0);

    IdLines lines;
    addStreamIds(lines, context);
    lines.add("FILENAME", path);
    lines.add("DEMUXER", "lavfpref");
    if (const AVStream* video = firstStream(context, true)) {
        const AVCodecParameters* codec = video->codecpar;
        // The size as the picture is shown: a phone's portrait clip is stored lying on its
        // side, and a conversion turns it upright.
        info.width = std::max(codec->width, 0);
        info.height = std::max(codec->height, 0);
        AVRational sampleAspect = codec->sample_aspect_ratio;
        if (streamOrientation(video).swapsSides()) {
            std::swap(info.width, info.height);
            sampleAspect = AVRational{sampleAspect.den, sampleAspect.num};
        }
        const double aspect = sampleAspect.num > 0 && sampleAspect.den > 0 && info.height > 0
                                  ? av_q2d(sampleAspect) * info.width / info.height
                                  : 0.0;
        lines.add("VIDEO_FORMAT", videoFormatText(codec));
        lines.add("VIDEO_BITRATE", codec->bit_rate);
        lines.add("VIDEO_WIDTH", info.width);
        lines.add("VIDEO_HEIGHT", info.height);
        lines.add("VIDEO_FPS", fixed(frameRate(video), 3));
        lines.add("VIDEO_ASPECT", fixed(aspect, 4));
    }
    const AVStream* audio = firstStream(context, false);
    if (audio) {
        const AVCodecParameters* codec = audio->codecpar;
        lines.add("AUDIO_FORMAT", audioFormatText(codec));
        lines.add("AUDIO_BITRATE", codec->bit_rate);
        lines.add("AUDIO_RATE", codec->sample_rate);
        lines.add("AUDIO_NCH", codec->ch_layout.nb_channels);
    }
    const double start =
        context->start_time != AV_NOPTS_VALUE ? seconds(context->start_time, AV_TIME_BASE_Q) : 0;
    lines.add("START_TIME", fixed(start, 2));
    lines.add("LENGTH", fixed(info.duration, 2));
    lines.add("SEEKABLE", context->pb && (context->pb->seekable & AVIO_SEEKABLE_NORMAL) ? 1 : 0);
    lines.add("CHAPTERS", context->nb_chapters);
    if (const AVStream* video = firstStream(context, true))
        lines.add("VIDEO_CODEC", avcodec_get_name(video->codecpar->codec_id));
    if (audio)
        lines.add("AUDIO_CODEC", avcodec_get_name(audio->codecpar->codec_id));
    result.lines = lines.take();
    return result;
}

Identification identifyDvd(const Options& options)
{
    const int number = parseDvdTitle(options.source);
    const DvdDisc disc(options.dvdDevice.value_or(""));
    const DvdTitle title = disc.title(number);

    Identification result;
    result.info = std::make_unique<trellum::MediaInfo>(trellum::MediaInfo::empty());
    trellum::MediaInfo& info = *result.info;
    // With -chapter, the length is that of the chapters chosen: what a conversion of the same
    // chapters makes.
    info.duration = title.duration;
    if (options.chapter) {
        const ChapterRange range = parseChapterRange(options.chapter);
        info.duration = disc.openChapters(number, range.first, range.last)->duration();
    }
    info.width = title.width;
    info.height = title.height;
    const int titles = disc.titleCount();
    info.title_count = titles;
    for (int n = 1; n <= std::min(titles, trellum::MediaInfo::kMaxTitles); ++n)
        info.chapter_counts[n - 1] = disc.chapterCount(n);
    const int audioCount =
        std::min(static_cast<int>(title.audio.size()), trellum::MediaInfo::kMaxStreams);
    for (int k = 0; k < audioCount; ++k) {
        info.audio_ids[k] = title.audio[k].id;
        trellum::MediaInfo::setSlotText(info.audio_names[k], title.audio[k].language);
        trellum::MediaInfo::setSlotText(info.audio_details[k], title.audio[k].format);
    }
    if (audioCount < trellum::MediaInfo::kMaxStreams)
        info.audio_ids[audioCount] = -1;
    const int subtitleCount =
        std::min(static_cast<int>(title.subtitles.size()), trellum::MediaInfo::kMaxStreams);
    for (int k = 0; k < subtitleCount; ++k) {
        info.subtitle_ids[k] = title.subtitles[k].id;
        trellum::MediaInfo::setSlotText(info.subtitle_names[k], title.subtitles[k].language);
    }
    if (subtitleCount < trellum::MediaInfo::kMaxStreams)
        info.subtitle_ids[subtitleCount] = -1;

    IdLines lines;
    lines.add("DVD_TITLES", titles);
    for (int n = 1; n <= titles; ++n) {
        lines.add("DVD_TITLE_" + std::to_string(n) + "_CHAPTERS", disc.chapterCount(n));
        lines.add("DVD_TITLE_" + std::to_string(n) + "_ANGLES", disc.angleCount(n));
    }
    for (int n = 1; n <= titles; ++n) {
        // Another title that cannot be read does not spoil the probe of this one.
        try {
            const double length = n == number ? title.duration : disc.title(n).duration;
            lines.add("DVD_TITLE_" + std::to_string(n) + "_LENGTH", fixed(length, 3));
        } catch (const EngineError&) {
        }
    }
    if (const std::string id = disc.discId(); !id.empty())
        lines.add("DVD_DISC_ID", id);
    if (const std::string volume = disc.volumeId(); !volume.empty())
        lines.add("DVD_VOLUME_ID", volume);
    lines.add("DVD_CURRENT_TITLE", number);
    for (const DvdAudioTrack& track : title.audio) {
        lines.add("AUDIO_ID", track.id);
        lines.add("AID_" + std::to_string(track.id) + "_LANG", track.language);
    }
    for (const DvdSubtitleTrack& track : title.subtitles) {
        lines.add("SUBTITLE_ID", track.id);
        lines.add("SID_" + std::to_string(track.id) + "_LANG", track.language);
    }
    lines.add("FILENAME", options.source);
    lines.add("DEMUXER", "mpegps");
    lines.add("VIDEO_FORMAT", "0x10000002");
    lines.add("VIDEO_WIDTH", title.width);
    lines.add("VIDEO_HEIGHT", title.height);
    lines.add("VIDEO_FPS", fixed(title.frameRate, 3));
    lines.add("VIDEO_ASPECT", fixed(title.widescreen ? 16.0 / 9.0 : 4.0 / 3.0, 4));
    lines.add("LENGTH", fixed(info.duration, 2));
    lines.add("SEEKABLE", 1);
    lines.add("CHAPTERS", title.chapterCount);
    result.lines = lines.take();
    return result;
}

} // namespace mediaengine
