/*
 * Opens a source for demuxing, either a local file through libavformat's file protocol or DVD
 * chapters fed to the MPEG-PS demuxer through a custom read callback. The DVD callback cannot
 * throw through FFmpeg's C code, so it stores the first read error in m_dvdError, and checkDvd
 * rethrows it after each libavformat call that reads. readPacket then moves DVD timestamps onto
 * the chapters' single time line through a 90 kHz clock. openSource chooses between the two
 * constructors, and chosenAudioStream resolves -aid either as an ordinal among audio streams or as
 * a container id.
 */
#include "source.h"

#include "engineerror.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <sys/stat.h>

namespace mediaengine {

namespace {

// What the demuxer reads from a DVD at a time: 32 sectors.
constexpr int kDvdBufferSize = 32 * 2048;

} // namespace

SourceFile::SourceFile(const std::string& path) : m_path(path)
{
    struct stat status
    {};
    // stat runs before FFmpeg so that a missing or unreadable path is reported with errno's own
    // reason.
    if (::stat(path.c_str(), &status) != 0)
        throw EngineError("cannot open " + path + ": " + std::strerror(errno));
    // A directory opens as a file on Linux and fails only at the first read, with a less
    // helpful message; say it plainly.
    if (S_ISDIR(status.st_mode))
        throw EngineError("cannot open " + path + ": it is a folder, not a media file");

    Dictionary options;
    // Only the local file: a name like "concat:a|b" or "http://..." is still a file name,
    // and nested references (playlists) may not reach beyond local files either.
    if (options.set("protocol_whitelist", "file") < 0)
        throw EngineError("cannot open " + path + ": out of memory");
    AVFormatContext* raw = nullptr;
    // With the "file:" prefix, FFmpeg takes the whole path as a local file name even when it holds
    // ':' or looks like a URL; the whitelist above refuses any other protocol.
    const std::string url = "file:" + path;
    // avformat_open_input frees the context itself on failure.
    checkAv(avformat_open_input(&raw, url.c_str(), nullptr, options.address()), path,
            "cannot open");
    m_context.reset(raw);
}

SourceFile::SourceFile(const std::string& name, const DvdTitle& title,
                       std::unique_ptr<DvdTitleStream> stream)
    : m_path(name), m_dvdTitle(title), m_dvd(std::move(stream))
{
    const std::string step = "cannot open";
    // The buffer comes from av_malloc because the I/O context takes it over, and IoContextDeleter
    // frees it with av_freep.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kDvdBufferSize));
    if (!buffer)
        throw EngineError(step + " " + name + ": out of memory");
    // Write flag 0 makes the context read-only. Passing this as opaque lets readDvd reach m_dvd
    // and m_dvdError. With no seek callback, the demuxer can only read forward.
    m_io.reset(avio_alloc_context(buffer, kDvdBufferSize, 0, this, &SourceFile::readDvd, nullptr,
                                  nullptr));
    if (!m_io) {
        // avio_alloc_context failed and did not take the buffer, so it is freed here; once m_io
        // holds the context, its deleter owns the buffer.
        av_free(buffer);
        throw EngineError(step + " " + name + ": out of memory");
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw EngineError(step + " " + name + ": out of memory");
    raw->pb = m_io.get();
    // With AVFMT_FLAG_CUSTOM_IO set, closing the format context leaves pb alone, because m_io owns
    // and frees it.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context itself on failure (not the I/O context).
    const int ret = avformat_open_input(&raw, "", av_find_input_format("mpeg"), nullptr);
    // checkDvd runs before checkAv, so a disc read error during opening surfaces with its own
    // message rather than FFmpeg's generic I/O error text.
    checkDvd();
    checkAv(ret, name, step);
    m_context.reset(raw);
}

SourceFile::~SourceFile() = default;

void SourceFile::IoContextDeleter::operator()(AVIOContext* io) const
{
    // The demuxer may have replaced the buffer; free the one the context holds now.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int SourceFile::readDvd(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<SourceFile*>(opaque);
    // No exception may cross FFmpeg's C frames: keep the message for checkDvd().
    try {
        const int got = self->m_dvd->read(buffer, size);
        // A read of 0 bytes or fewer is taken as the end of the chapters.
        return got > 0 ? got : AVERROR_EOF;
    } catch (const std::exception& error) {
        // Only the first error is kept, since later failures usually follow from it.
        if (self->m_dvdError.empty())
            self->m_dvdError = error.what();
        return AVERROR(EIO);
    }
}

void SourceFile::checkDvd() const
{
    if (!m_dvdError.empty())
        throw EngineError(m_dvdError);
}

int SourceFile::readPacket(AVPacket* packet)
{
    const int ret = av_read_frame(m_context.get(), packet);
    checkDvd();
    // Errors and plain files are returned untouched; only DVD packets are remapped.
    if (ret < 0 || !m_dvd)
        return ret;
    const AVRational timeBase = m_context->streams[packet->stream_index]->time_base;
    const AVRational clock{1, 90000};
    // Each stamp is converted to 90 kHz ticks for timelineOf, which uses the packet's byte
    // position to place it on the chapters' time line, and is then converted back. With the
    // demuxer's usual 1/90000 time base, both conversions leave the values unchanged.
    for (std::int64_t* stamp : {&packet->pts, &packet->dts}) {
        if (*stamp == AV_NOPTS_VALUE)
            continue;
        const std::int64_t mapped =
            m_dvd->timelineOf(packet->pos, av_rescale_q(*stamp, timeBase, clock));
        *stamp = av_rescale_q(mapped, clock, timeBase);
    }
    return ret;
}

std::int64_t SourceFile::origin() const
{
    // DVD timestamps already start at 0 through readPacket, and a file without a start time is
    // also taken to start at 0.
    if (m_dvd || m_context->start_time == AV_NOPTS_VALUE)
        return 0;
    return m_context->start_time;
}

std::optional<double> SourceFile::chaptersLength() const
{
    if (!m_dvd)
        return std::nullopt;
    return m_dvd->duration();
}

std::optional<double> SourceFile::knownLength() const
{
    if (m_dvd)
        return m_dvd->duration();
    // A negative or missing duration, or one estimated from the bit rate, counts as unknown.
    // Otherwise, for example, 90000000 in AV_TIME_BASE units (microseconds) gives 90.0 seconds.
    if (m_context->duration == AV_NOPTS_VALUE || m_context->duration < 0 ||
        m_context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return std::nullopt;
    return static_cast<double>(m_context->duration) / AV_TIME_BASE;
}

bool SourceFile::needsStreamInfo() const
{
    const AVFormatContext* context = m_context.get();
    // AVFMTCTX_NOHEADER means streams may appear only while packets are read, so a probe is
    // needed, as it is when no stream was found at all.
    if ((context->ctx_flags & AVFMTCTX_NOHEADER) || context->nb_streams == 0)
        return true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && (codec->width <= 0 || codec->height <= 0))
            return true;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO &&
            (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0))
            return true;
    }
    return false;
}

void SourceFile::findStreamInfo(std::int64_t byteLimit, std::int64_t durationLimitMicroseconds)
{
    // These limits must be set on the context before the probe, because avformat_find_stream_info
    // reads them from there.
    m_context->probesize = byteLimit;
    m_context->max_analyze_duration = durationLimitMicroseconds;
    const int ret = avformat_find_stream_info(m_context.get(), nullptr);
    checkDvd();
    checkAv(ret, m_path, "cannot read streams of");
}

std::int64_t SourceFile::fileSize() const
{
    // pb can be null, so -1 stands for an unknown size; avio_size itself returns a negative error
    // when it cannot tell.
    return m_context->pb ? avio_size(m_context->pb) : -1;
}

std::unique_ptr<SourceFile> openSource(const Options& options, double startSeconds)
{
    if (!options.isDvdSource())
        return std::make_unique<SourceFile>(options.source);
    const int number = parseDvdTitle(options.source);
    const ChapterRange chapters = parseChapterRange(options.chapter);
    const DvdDisc disc(options.dvdDevice.value_or(""));
    const DvdTitle title = disc.title(number);
    std::unique_ptr<DvdTitleStream> stream =
        disc.openChapters(number, chapters.first, chapters.last);
    // The start position has to be chosen before the SourceFile is built, because the DVD source
    // cannot seek once the demuxer reads it.
    stream->startNear(startSeconds);
    return std::make_unique<SourceFile>(options.source, title, std::move(stream));
}

AVStream* chosenAudioStream(const AVFormatContext* context, const std::optional<std::string>& aid,
                            const std::string& file)
{
    std::optional<int> wanted;
    if (aid) {
        // std::stoi throws invalid_argument or out_of_range, both logic_error, and trailing text
        // or a negative value is turned into the same error. For example, "1x" parses with used =
        // 1, not 2, and is rejected.
        try {
            std::size_t used = 0;
            wanted = std::stoi(*aid, &used);
            if (used != aid->size() || *wanted < 0)
                throw std::invalid_argument(*aid);
        } catch (const std::logic_error&) {
            throw EngineError("bad audio stream number -aid " + *aid);
        }
    }
    int ordinal = 0;
    AVStream* byId = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // A match by ordinal wins at once. A match by id is only remembered, so it is used only
        // when no audio stream has that ordinal. For example, on a DVD with AC-3 streams of ids
        // 0x80 and 0x81, -aid 128 matches no ordinal and picks the stream with id 0x80.
        if (!wanted || *wanted == ordinal)
            return stream;
        if (!byId && stream->id == *wanted)
            byId = stream;
        ++ordinal;
    }
    if (wanted && !byId)
        throw EngineError(file + " has no audio stream " + *aid + " (-aid)");
    // Without -aid and with no audio stream, this is nullptr.
    return byId;
}

} // namespace mediaengine
