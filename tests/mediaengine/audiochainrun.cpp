/*
 * Test helpers that run an AudioChain on a real file and measure files with the ffmpeg
 * command-line tool. runAudioChain demuxes and decodes the source's best audio stream and shifts
 * each frame's pts. It feeds the frames into the chain and records every packet's pts and
 * duration, optionally passing the packets to a Muxer. The Muxer is built after the chain, because
 * its stream takes its codec parameters and time base from the chain. decodedSeconds and
 * measureLevel parse numbers out of ffmpeg filter logs.
 */
#include "audiochainrun.h"

#include "ffmpegptr.h"
#include "support/testsupport.h"

#include <cmath>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace trellum::test {

using namespace mediaengine;

namespace {

// Zero and positive codes pass; a negative FFmpeg code becomes a std::runtime_error naming the
// step.
void check(int ret, const char* step)
{
    if (ret < 0)
        throw std::runtime_error(std::string(step) + ": " + avErrorText(ret));
}

class Muxer
{
public:
    Muxer(const std::string& path, AudioChain& chain)
    {
        AVFormatContext* context = nullptr;
        check(avformat_alloc_output_context2(&context, nullptr, nullptr, path.c_str()),
              "choosing the muxer");
        // The context is owned before the next checks can throw, so a failure still frees it.
        m_context.reset(context);
        m_stream = avformat_new_stream(context, nullptr);
        if (!m_stream)
            throw std::runtime_error("adding the stream");
        chain.fillStreamParameters(m_stream->codecpar);
        m_stream->time_base = chain.packetTimeBase();
        check(avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), "opening the output");
        // avformat_write_header may change m_stream->time_base, so write rescales to the stream's
        // value read at that time.
        check(avformat_write_header(context, nullptr), "writing the header");
    }

    // Decided from the output's extension before the chain exists, because the chain takes it as a
    // constructor argument.
    static bool wantsGlobalHeader(const std::string& path)
    {
        const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
        return format && (format->flags & AVFMT_GLOBALHEADER);
    }

    void write(AVPacket* packet, AVRational timeBase)
    {
        av_packet_rescale_ts(packet, timeBase, m_stream->time_base);
        packet->stream_index = m_stream->index;
        check(av_interleaved_write_frame(m_context.get(), packet), "writing a packet");
    }

    void finish() { check(av_write_trailer(m_context.get()), "writing the trailer"); }

private:
    OutputFormatContextPtr m_context;
    AVStream* m_stream = nullptr;
};

} // namespace

AudioChainRun runAudioChain(const std::string& source, const AudioTarget& target,
                            const std::string& output, double ptsShiftSeconds)
{
    AVFormatContext* input = nullptr;
    check(avformat_open_input(&input, source.c_str(), nullptr, nullptr), "opening the source");
    InputFormatContextPtr demuxer(input);
    check(avformat_find_stream_info(input, nullptr), "reading the source's streams");
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // av_find_best_stream returns a negative error when there is no audio, so this throws.
    check(index, "finding the audio");
    const AVStream* stream = input->streams[index];
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    check(avcodec_parameters_to_context(decoder.get(), stream->codecpar), "decoder parameters");
    decoder->pkt_timebase = stream->time_base;
    check(avcodec_open2(decoder.get(), codec, nullptr), "opening the decoder");

    AudioChain chain(target, decoder.get(), !output.empty() && Muxer::wantsGlobalHeader(output));
    std::unique_ptr<Muxer> muxer =
        output.empty() ? nullptr : std::make_unique<Muxer>(output, chain);
    AudioChainRun run;
    run.timeBase = chain.packetTimeBase();
    // Seconds become ticks of the source stream's time base, rounded: 0.5 s at 1/44100 gives
    // 22050.
    const int64_t shift =
        std::llround(ptsShiftSeconds * stream->time_base.den / stream->time_base.num);

    PacketPtr packet(av_packet_alloc());
    PacketPtr encoded(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // Pulls every packet the chain has ready. encoded is unreferenced each time so it can be
    // reused.
    auto drainChain = [&] {
        while (chain.receivePacket(encoded.get())) {
            run.pts.push_back(encoded->pts);
            run.durations.push_back(encoded->duration);
            if (muxer)
                muxer->write(encoded.get(), chain.packetTimeBase());
            av_packet_unref(encoded.get());
        }
    };
    auto drainDecoder = [&] {
        int ret;
        while ((ret = avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts += shift;
            chain.sendFrame(frame.get());
            av_frame_unref(frame.get());
            drainChain();
        }
        // EAGAIN (needs more input) and EOF (flushed) end the loop normally; any other error
        // throws.
        if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            check(ret, "decoding");
    };
    while (av_read_frame(input, packet.get()) >= 0) {
        // Packets of other streams are dropped.
        if (packet->stream_index == index) {
            check(avcodec_send_packet(decoder.get(), packet.get()), "decoding");
            drainDecoder();
        }
        av_packet_unref(packet.get());
    }
    // Flush in order: the decoder first, then the chain with a null frame, then the trailer.
    // Otherwise the last samples never reach the output.
    check(avcodec_send_packet(decoder.get(), nullptr), "flushing the decoder");
    drainDecoder();
    chain.sendFrame(nullptr);
    drainChain();
    if (muxer)
        muxer->finish();
    return run;
}

namespace {

// The number following key in a log of the ffmpeg tool.
double numberAfter(const std::string& log, const std::string& key, const std::string& file)
{
    // rfind takes the last occurrence, so the final report wins when the log repeats a key.
    // std::stod throws if no number follows.
    const auto at = log.rfind(key);
    if (at == std::string::npos)
        throw std::runtime_error("no " + key + " for " + file + ": " + log);
    return std::stod(log.substr(at + key.size()));
}

std::string ffmpegFilterLog(const std::string& file, const std::string& filter)
{
    // ffmpeg writes filter reports to stderr, so it is merged into the capture, and -f null
    // discards the decoded output.
    return runCapture("ffmpeg -nostdin -hide_banner -i " + shellQuote(file) + " -af " +
                      shellQuote(filter) + " -f null - 2>&1");
}

} // namespace

double decodedSeconds(const std::string& file)
{
    const std::string log = ffmpegFilterLog(file, "astats");
    const std::string rate = probeWithFfprobe(file).at("a.sample_rate");
    // For example, 96000 samples at a 48000 Hz sample rate give 2 seconds.
    return numberAfter(log, "Number of samples: ", file) / std::stod(rate);
}

AudioLevel measureLevel(const std::string& file, int channel)
{
    std::string filter = "volumedetect";
    // Pans one channel to mono before measuring; channel 1 gives "pan=mono|c0=c1,volumedetect".
    if (channel >= 0)
        filter = "pan=mono|c0=c" + std::to_string(channel) + "," + filter;
    const std::string log = ffmpegFilterLog(file, filter);
    return {numberAfter(log, "mean_volume: ", file), numberAfter(log, "max_volume: ", file)};
}

} // namespace trellum::test
