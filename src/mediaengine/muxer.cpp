#include "muxer.h"

#include "engineerror.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace mediaengine {

namespace {

bool isMovFamily(const std::string& muxer)
{
    return muxer == "3gp" || muxer == "3g2" || muxer == "mp4";
}

std::string lowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// What the index written by the trailer of a 3GP/MP4 file costs: a fixed part for the
// movie and track headers with the codec descriptions, and per sample at most its size,
// chunk offset, sample-to-chunk entry, duration entry and sync entry.
constexpr std::int64_t kMovTrailerFixedBytes = 4096;
constexpr std::int64_t kMovTrailerBytesPerPacket = 32;

} // namespace

ContainerTarget ContainerTarget::fromOptions(const Options& options)
{
    ContainerTarget target;
    std::string format;
    if (!options.outputFormat) {
        format = lowerExtension(options.output.value_or(""));
        if (format == "mp3" || format == "aac" || format == "amr")
            target.rawAudio = true;
        else if (isMovFamily(format))
            target.muxer = format;
        else
            throw EngineError("cannot tell the container of " + options.output.value_or("") +
                              " from its name: give -of lavf -lavfopts format=3gp|3g2|mp4 or "
                              "-of rawaudio");
        return target;
    }
    if (*options.outputFormat == "rawaudio") {
        target.rawAudio = true;
        return target;
    }
    if (*options.outputFormat != "lavf")
        throw EngineError("output format -of " + *options.outputFormat +
                          " is not available (lavf and rawaudio are)");
    const SubOptions list = SubOptions::parse(options.lavfOptions.value_or(""));
    format = list.value("format").value_or(lowerExtension(options.output.value_or("")));
    if (!isMovFamily(format))
        throw EngineError("container -lavfopts format=" + format +
                          " is not available (3gp, 3g2 and mp4 are)");
    target.muxer = format;
    return target;
}

OutputFile::OutputFile(const std::string& path, const std::string& muxerName)
    : m_path(path), m_partialPath(path + ".part" + std::to_string(getpid()))
{
    AVFormatContext* raw = nullptr;
    checkAv(avformat_alloc_output_context2(&raw, nullptr, muxerName.c_str(), nullptr), path,
            "cannot set up the " + muxerName + " container for");
    m_context.reset(raw);
    // Always a local file, whatever the name looks like.
    const std::string url = "file:" + m_partialPath;
    const int ret = avio_open(&m_context->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0)
        throw EngineError("cannot create " + path + ": " + avErrorText(ret));
}

OutputFile::~OutputFile()
{
    if (m_finished)
        return;
    // Close before removing; a failed run leaves nothing behind.
    m_context.reset();
    std::remove(m_partialPath.c_str());
}

bool OutputFile::wantsGlobalHeader() const
{
    return (m_context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

AVStream* OutputFile::addStream(AVRational timeBase)
{
    AVStream* stream = avformat_new_stream(m_context.get(), nullptr);
    if (!stream)
        throw EngineError("cannot add a stream to " + m_path + ": out of memory");
    stream->time_base = timeBase;
    return stream;
}

void OutputFile::writeHeader()
{
    Dictionary options;
    // A bare MP3 stream is MP3 frames alone: no ID3 tags around them.
    if (std::strcmp(m_context->oformat->name, "mp3") == 0 &&
        (options.set("id3v2_version", "0") < 0 || options.set("write_id3v1", "0") < 0))
        throw EngineError("cannot write " + m_path + ": out of memory");
    checkAv(avformat_write_header(m_context.get(), options.address()), m_path,
            "cannot write the header of");
    m_headerWritten = true;
    m_headerBytes = avio_tell(m_context->pb);
}

void OutputFile::writePacket(AVPacket* packet, int index, AVRational packetTimeBase)
{
    AVStream* stream = m_context->streams[index];
    packet->stream_index = index;
    av_packet_rescale_ts(packet, packetTimeBase, stream->time_base);
    m_payloadBytes += packet->size;
    ++m_packets;
    checkAv(av_interleaved_write_frame(m_context.get(), packet), m_path, "cannot write");
}

std::int64_t OutputFile::projectedSize(std::int64_t extraBytes) const
{
    std::int64_t size = m_headerBytes + m_payloadBytes + extraBytes;
    if (isMovFamily(m_context->oformat->name))
        size += kMovTrailerFixedBytes + kMovTrailerBytesPerPacket * (m_packets + 1);
    return size;
}

void OutputFile::finish()
{
    if (!m_headerWritten)
        writeHeader();
    checkAv(av_write_trailer(m_context.get()), m_path, "cannot finish");
    avio_flush(m_context->pb);
    const int error = m_context->pb->error;
    checkAv(avio_closep(&m_context->pb), m_path, "cannot close");
    if (error < 0)
        throw EngineError("cannot write " + m_path + ": " + avErrorText(error));
    if (std::rename(m_partialPath.c_str(), m_path.c_str()) != 0)
        throw EngineError("cannot write " + m_path + ": " + std::strerror(errno));
    m_finished = true;
}

} // namespace mediaengine
