#pragma once

#include "ffmpegptr.h"

#include <string>

namespace mediaengine {

// A source file opened for demuxing. The path is always taken as a local file, never as a
// URL or another FFmpeg protocol, whatever characters it holds.
class SourceFile
{
public:
    // Opens and reads the container header. Throws EngineError naming the file and why
    // (missing, a directory, unreadable, not a media file).
    explicit SourceFile(const std::string& path);

    const std::string& path() const { return m_path; }
    AVFormatContext* context() const { return m_context.get(); }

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
    std::string m_path;
    InputFormatContextPtr m_context;
};

} // namespace mediaengine
