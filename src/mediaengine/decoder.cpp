#include "decoder.h"

#include "engineerror.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace mediaengine {

namespace {

constexpr int kMaxErrorsInARow = 1000;

// Whatever a decoder reports about the data it was given: not only AVERROR_INVALIDDATA,
// since damaged bytes can look like a feature the decoder lacks (AVERROR_PATCHWELCOME) or
// like any other error. Only running out of memory ends the run.
bool isDamage(int ret)
{
    return ret < 0 && ret != AVERROR(ENOMEM) && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF;
}

} // namespace

int codecThreadCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 16u));
}

const AVCodec* findDecoder(const AVStream* stream, const std::string& file)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw EngineError("cannot decode " + file + ": no decoder for its " +
                          av_get_media_type_string(stream->codecpar->codec_type) + " codec " +
                          avcodec_get_name(stream->codecpar->codec_id));
    return codec;
}

Decoder::Decoder(const AVStream* stream, const std::string& file, const DecoderSettings& settings)
    : m_file(file)
{
    const AVCodec* codec = findDecoder(stream, file);
    m_context.reset(avcodec_alloc_context3(codec));
    if (!m_context)
        throw EngineError("cannot decode " + file + ": out of memory");
    checkAv(avcodec_parameters_to_context(m_context.get(), stream->codecpar), file,
            "cannot set up the decoder of");
    // Without it the decoder guesses a time base, and frames' timestamps drift from the
    // packets' ones for containers whose time base is not the codec's.
    m_context->pkt_timebase = stream->time_base;
    // One more thread than cores: the frame threads keep both cores busy while this one
    // waits on filtering and encoding.
    m_context->thread_count = codecThreadCount() + 1;
    m_context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    m_context->skip_loop_filter = settings.skipLoopFilter;
    m_context->skip_frame = settings.skipFrame;
    m_context->lowres = std::clamp(settings.lowres, 0, static_cast<int>(codec->max_lowres));
    checkAv(avcodec_open2(m_context.get(), codec, nullptr), file, "cannot open the decoder of");
}

void Decoder::sendPacket(const AVPacket* packet)
{
    const int ret = avcodec_send_packet(m_context.get(), packet);
    // EOF: the flush was already started; a second one is harmless.
    if (ret == AVERROR_EOF)
        return;
    if (isDamage(ret)) {
        ++m_damaged;
        return;
    }
    checkAv(ret, m_file, "cannot decode");
}

bool Decoder::receiveFrame(AVFrame* frame)
{
    // Each error consumes what failed, so the decoder moves on; the bound only guards
    // against a decoder that would report one error for ever.
    for (int errors = 0; errors < kMaxErrorsInARow; ++errors) {
        const int ret = avcodec_receive_frame(m_context.get(), frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return false;
        if (isDamage(ret)) {
            ++m_damaged;
            continue;
        }
        checkAv(ret, m_file, "cannot decode");
        if (frame->pts != frame->best_effort_timestamp)
            m_timestampsFromPackets = false;
        frame->pts = frame->best_effort_timestamp;
        return true;
    }
    return false;
}

} // namespace mediaengine
