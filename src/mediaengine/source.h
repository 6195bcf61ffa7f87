#pragma once

#include "dvdsource.h"
#include "ffmpegptr.h"
#include "options.h"

#include <memory>
#include <optional>
#include <string>

namespace mediaengine {

// A source opened for demuxing: a file, or chapters of a DVD title. A file's path is always
// taken as a local file, never as a URL or another FFmpeg protocol, whatever characters it
// holds.
class SourceFile
{
public:
    // Opens and reads the container header. Throws EngineError naming the file and why
    // (missing, a directory, unreadable, not a media file).
    explicit SourceFile(const std::string& path);

    // The chapters' program stream, read by FFmpeg's MPEG-PS demuxer; name (dvd://N) stands
    // for it in messages. Throws EngineError when the stream cannot be read.
    SourceFile(const std::string& name, const DvdTitle& title,
               std::unique_ptr<DvdTitleStream> stream);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The file's path, or the DVD source's name.
    const std::string& path() const { return m_path; }
    AVFormatContext* context() const { return m_context.get(); }

    // av_read_frame, with a DVD's timestamps put on the one time line of its chapters
    // (from 0 at the first chapter's start). Throws EngineError when the disc cannot be
    // read, rather than ending early as if the source ended there.
    int readPacket(AVPacket* packet);

    // Where the source's time line starts (AV_TIME_BASE units): the container's start time
    // for a file, 0 for DVD chapters.
    std::int64_t origin() const;

    // Whether FFmpeg can seek in it. DVD chapters cannot; they are opened near the start
    // instead (DvdTitleStream::startNear).
    bool seekable() const { return !m_dvd; }

    // For DVD chapters, their length by the IFO: the stream reaches a little beyond them
    // (DvdTitleStream), and readers cut it there. Nothing for a file.
    std::optional<double> chaptersLength() const;

    // How long the source plays from where it begins, in seconds: the chapters' length for
    // DVD chapters, the container's or its streams' for a file. Nothing when unknown, or
    // when only guessed from the bit rate (such a guess can be far off).
    std::optional<double> knownLength() const;

    // The DVD title read, or nullptr for a file.
    const DvdTitle* dvdTitle() const { return m_dvdTitle ? &*m_dvdTitle : nullptr; }

    // Whether the header left out something a probe reports: streams are found only while
    // reading (MPEG-TS, FLV), or a video stream lacks its size, or an audio stream its rate
    // or channel count.
    bool needsStreamInfo() const;

    // Reads the start of the file for what the header left out (avformat_find_stream_info),
    // with probing bounded by byteLimit bytes and the given span of media time.
    void findStreamInfo(std::int64_t byteLimit, std::int64_t durationLimitMicroseconds);

    // Its size in bytes, or -1 when unknown.
    std::int64_t fileSize() const;

private:
    static int readDvd(void* opaque, std::uint8_t* buffer, int size);
    // Throws the DVD's read error, if one happened.
    void checkDvd() const;

    struct IoContextDeleter
    {
        void operator()(AVIOContext* io) const;
    };

    std::string m_path;
    // A DVD's stream and the I/O context the demuxer reads it through; declared before the
    // demuxer so that they outlive it.
    std::optional<DvdTitle> m_dvdTitle;
    std::unique_ptr<DvdTitleStream> m_dvd;
    std::unique_ptr<AVIOContext, IoContextDeleter> m_io;
    std::string m_dvdError;
    InputFormatContextPtr m_context;
};

// Opens the source of the options: the file, or for dvd://N the -chapter range of title N
// on the -dvd-device disc, started near startSeconds (-ss) when that is later than its start.
std::unique_ptr<SourceFile> openSource(const Options& options, double startSeconds);

// The audio stream -aid chooses: it counts the source's audio streams from 0, or names a
// stream by its container id (an MPEG program stream's 0x80 + n for AC-3, for instance).
// Without it the first audio stream, or none. Throws EngineError for a malformed number or
// one that names no audio stream of file.
AVStream* chosenAudioStream(const AVFormatContext* context, const std::optional<std::string>& aid,
                            const std::string& file);

} // namespace mediaengine
