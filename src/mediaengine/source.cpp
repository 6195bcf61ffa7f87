#include "source.h"

#include "engineerror.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace mediaengine {

SourceFile::SourceFile(const std::string& path) : m_path(path)
{
    struct stat status
    {};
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
    const std::string url = "file:" + path;
    // avformat_open_input frees the context itself on failure.
    checkAv(avformat_open_input(&raw, url.c_str(), nullptr, options.address()), path,
            "cannot open");
    m_context.reset(raw);
}

bool SourceFile::needsStreamInfo() const
{
    const AVFormatContext* context = m_context.get();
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
    m_context->probesize = byteLimit;
    m_context->max_analyze_duration = durationLimitMicroseconds;
    checkAv(avformat_find_stream_info(m_context.get(), nullptr), m_path, "cannot read streams of");
}

std::int64_t SourceFile::fileSize() const
{
    return m_context->pb ? avio_size(m_context->pb) : -1;
}

} // namespace mediaengine
