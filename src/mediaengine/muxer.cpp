#include "muxer.h"

#include "engineerror.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <unistd.h>
#include <vector>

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

// One box of an ISO base media file (3GP, MP4): its type, where its contents start and
// where it ends.
struct Box
{
    std::string type;
    std::int64_t contentStart = 0;
    std::int64_t end = 0;
};

std::uint64_t bigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The box whose header starts at `at`, inside a parent ending at `limit`; nullopt past the
// last one or for a header that does not fit its parent.
std::optional<Box> readBox(std::fstream& file, std::int64_t at, std::int64_t limit)
{
    unsigned char header[16];
    file.clear();
    if (limit - at < 8 || !file.seekg(at) || !file.read(reinterpret_cast<char*>(header), 8))
        return std::nullopt;
    std::uint64_t size = bigEndian(header, 4);
    std::int64_t headerSize = 8;
    if (size == 1) {
        if (limit - at < 16 || !file.read(reinterpret_cast<char*>(header + 8), 8))
            return std::nullopt;
        size = bigEndian(header + 8, 8);
        headerSize = 16;
    } else if (size == 0) {
        size = static_cast<std::uint64_t>(limit - at);
    }
    if (size < static_cast<std::uint64_t>(headerSize) ||
        size > static_cast<std::uint64_t>(limit - at))
        return std::nullopt;
    return Box{std::string(header + 4, header + 8), at + headerSize,
               at + static_cast<std::int64_t>(size)};
}

// The boxes of the given type among those from `from` to `end`.
std::vector<Box> childBoxes(std::fstream& file, std::int64_t from, std::int64_t end,
                            const std::string& type)
{
    std::vector<Box> found;
    for (std::optional<Box> box = readBox(file, from, end); box;
         box = readBox(file, box->end, end)) {
        if (box->type == type)
            found.push_back(*box);
    }
    return found;
}

// Where the H.263 sample entry (s263) of a track keeps its child boxes: after the visual
// sample entry's fixed 78 bytes.
constexpr std::int64_t kVisualSampleEntryBytes = 78;
// Within d263's contents: the vendor (4 bytes) and the decoder version (1), then the level.
constexpr std::int64_t kD263LevelOffset = 5;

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
    // Always a local file, whatever the name looks like. The context keeps the name: the
    // 3GP/MP4 muxer opens the file again by it to move its index to the front.
    const std::string url = "file:" + m_partialPath;
    checkAv(avformat_alloc_output_context2(&raw, nullptr, muxerName.c_str(), url.c_str()), path,
            "cannot set up the " + muxerName + " container for");
    m_context.reset(raw);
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
    // The index (moov) before the media data, so that a phone or a browser plays the file
    // while it is still arriving. The muxer writes it at the end and then moves the media
    // data up on disk, in a second pass over the file (never the whole file in memory).
    if (isMovFamily(m_context->oformat->name) && options.set("movflags", "+faststart") < 0)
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
    declareH263Level();
    if (std::rename(m_partialPath.c_str(), m_path.c_str()) != 0)
        throw EngineError("cannot write " + m_path + ": " + std::strerror(errno));
    m_finished = true;
}

void OutputFile::declareH263Level()
{
    int level = 0;
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVCodecParameters* codec = m_context->streams[i]->codecpar;
        if (codec->codec_id == AV_CODEC_ID_H263 && codec->level > 0)
            level = codec->level;
    }
    if (level == 0)
        return;
    // FFmpeg's muxer declares level 10 whatever the stream is; the encoder worked out the
    // level that holds it. moov/trak/mdia/minf/stbl/stsd/s263/d263 holds the byte.
    std::fstream file(m_partialPath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::int64_t size = file ? static_cast<std::int64_t>(file.tellg()) : -1;
    bool written = false;
    for (const Box& moov : childBoxes(file, 0, size, "moov")) {
        for (const Box& trak : childBoxes(file, moov.contentStart, moov.end, "trak")) {
            std::vector<Box> boxes{trak};
            for (const char* type : {"mdia", "minf", "stbl", "stsd"}) {
                boxes = boxes.empty() ? boxes
                                      : childBoxes(file, boxes[0].contentStart, boxes[0].end, type);
            }
            if (boxes.empty())
                continue;
            // stsd: version and flags, the entry count, then the entries.
            for (const Box& entry :
                 childBoxes(file, boxes[0].contentStart + 8, boxes[0].end, "s263")) {
                for (const Box& d263 : childBoxes(
                         file, entry.contentStart + kVisualSampleEntryBytes, entry.end, "d263")) {
                    if (d263.end - d263.contentStart <= kD263LevelOffset)
                        continue;
                    file.clear();
                    file.seekp(d263.contentStart + kD263LevelOffset);
                    file.put(static_cast<char>(level));
                    written = static_cast<bool>(file);
                }
            }
        }
    }
    file.flush();
    if (!written || !file)
        throw EngineError("cannot write " + m_path + ": the H.263 level could not be declared");
}

} // namespace mediaengine
