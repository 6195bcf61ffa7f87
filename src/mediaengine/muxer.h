#pragma once

#include "ffmpegptr.h"
#include "options.h"

#include <cstdint>
#include <string>

namespace mediaengine {

// What an encode line asks of the container: -of lavf with -lavfopts format=3gp, 3g2 or
// mp4 (other -lavfopts entries, such as MEncoder's i_certify... switch, mean nothing
// here), or -of rawaudio: the bare audio stream, in the form its codec has on its own
// (MP3 frames, ADTS for AAC, the AMR file form). Without -of the output's extension
// decides.
struct ContainerTarget
{
    std::string muxer;     // FFmpeg's muxer name; empty for a bare audio stream
    bool rawAudio = false; // -of rawaudio: the audio codec decides the muxer

    // Throws EngineError naming the option for a container this engine does not write.
    static ContainerTarget fromOptions(const Options& options);

    // 3GP and 3G2 are the only containers that take H.263.
    bool takesH263() const { return muxer == "3gp" || muxer == "3g2"; }
};

// The output file, written under a temporary name beside the final one and renamed to it
// only by finish(), so that a failed run leaves no broken file and an existing file is
// replaced only by a finished one. A run that ends without finish() removes what it wrote.
class OutputFile
{
public:
    // Creates the temporary file. Throws EngineError naming path.
    OutputFile(const std::string& path, const std::string& muxerName);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return m_path; }
    // The container keeps codec headers out of band: encoders must be opened with
    // AV_CODEC_FLAG_GLOBAL_HEADER.
    bool wantsGlobalHeader() const;

    // A new stream; the caller fills its codecpar before writeHeader(). timeBase is a
    // hint the muxer may replace.
    AVStream* addStream(AVRational timeBase);
    void writeHeader();

    // Writes one packet of stream index (its timestamps in packetTimeBase); the packet is
    // left empty. Packets of different streams are interleaved by their timestamps.
    void writePacket(AVPacket* packet, int index, AVRational packetTimeBase);

    // What the finished file would measure if one more packet of extraBytes were written
    // now: the bytes written and queued so far plus what the trailer will add. Estimated
    // on the safe side, so that a size limit checked with it is never passed.
    std::int64_t projectedSize(std::int64_t extraBytes) const;

    // Writes the trailer, closes the file and renames it to path(). Throws EngineError.
    void finish();

private:
    // Writes the level the H.263 stream's parameters give into its track's d263 box.
    void declareH263Level();

    std::string m_path;
    std::string m_partialPath;
    OutputFormatContextPtr m_context;
    bool m_headerWritten = false;
    bool m_finished = false;
    std::int64_t m_headerBytes = 0;
    std::int64_t m_payloadBytes = 0;
    std::int64_t m_packets = 0;
};

} // namespace mediaengine
