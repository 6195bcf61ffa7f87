#pragma once

// Owning wrappers for FFmpeg's C handles, so that every exit path frees them.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace mediaengine {

struct FormatContextDeleter
{
    // An input context (opened by avformat_open_input) is closed, which also frees it.
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputFormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

struct OutputFormatContextDeleter
{
    // An output context owns its AVIOContext only once avio_open set it; close that first.
    void operator()(AVFormatContext* context) const
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;

struct CodecContextDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct FilterGraphDeleter
{
    // Frees the graph with every filter in it.
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

struct FilterInOutDeleter
{
    // Frees the whole linked list.
    void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutDeleter>;

// An AVDictionary the caller fills and passes by address to FFmpeg calls, which may replace
// it (leaving the entries they did not use); it is freed when the object goes.
class Dictionary
{
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&m_dict); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    // av_dict_set's result: negative when out of memory.
    int set(const char* key, const char* value) { return av_dict_set(&m_dict, key, value, 0); }
    AVDictionary** address() { return &m_dict; }
    AVDictionary* get() const { return m_dict; }

private:
    AVDictionary* m_dict = nullptr;
};

} // namespace mediaengine
