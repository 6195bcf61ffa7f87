/*
 * Renders DVD subtitles as full-size, transparent RGB32 frames to lay over the video. The
 * constructor opens FFmpeg's DVD subtitle decoder with the IFO palette. sendPacket decodes each
 * packet into a picture with a start and end in source seconds and queues it in m_shown. pictureAt
 * returns a copy of the picture covering a given time, or of the all-transparent m_clear. Calls
 * must come in time order: pictureAt drops entries that ended before the time asked, and each new
 * subtitle cuts off the ones before it.
 */
#include "subtitles.h"

#include "engineerror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace mediaengine {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

struct SubtitleDeleter
{
    void operator()(AVSubtitle* subtitle) const
    {
        avsubtitle_free(subtitle);
        delete subtitle;
    }
};

} // namespace

SubtitleOverlay::SubtitleOverlay(const std::array<std::uint32_t, 16>& palette, int width,
                                 int height, const std::string& source)
    : m_source(source), m_width(width), m_height(height)
{
    const std::string step = "cannot open the subtitle decoder for";
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
    if (!codec)
        throw EngineError(step + " " + source + ": FFmpeg has no DVD subtitle decoder");
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder)
        throw EngineError(step + " " + source + ": out of memory");
    // 1/90000 is the MPEG clock of program stream packets.
    m_decoder->pkt_timebase = AVRational{1, 90000};
    // The colours live in the IFO, not in the stream: the decoder takes them as text.
    std::string colours;
    for (std::uint32_t colour : palette) {
        char text[8];
        // Each entry becomes six hex digits of its low 24 bits, dropping the top byte. For
        // example, 0x00ff8000 gives "ff8000", and the entries are joined with commas.
        std::snprintf(text, sizeof text, "%06x", colour & 0xffffff);
        colours += (colours.empty() ? "" : ",") + std::string(text);
    }
    Dictionary options;
    if (options.set("palette", colours.c_str()) < 0)
        throw EngineError(step + " " + source + ": out of memory");
    checkAv(avcodec_open2(m_decoder.get(), codec, options.address()), source, step);

    // The blank picture is made once and cloned whenever no subtitle covers the time asked.
    m_clear = newPicture();
}

FramePtr SubtitleOverlay::newPicture() const
{
    FramePtr picture(av_frame_alloc());
    if (!picture)
        throw EngineError("cannot draw the subtitles of " + m_source + ": out of memory");
    picture->format = AV_PIX_FMT_RGB32;
    picture->width = m_width;
    picture->height = m_height;
    checkAv(av_frame_get_buffer(picture.get(), 0), m_source, "cannot draw the subtitles of");
    // All transparent.
    for (int y = 0; y < m_height; ++y)
        std::memset(picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0], 0,
                    static_cast<std::size_t>(m_width) * 4);
    return picture;
}

void SubtitleOverlay::sendPacket(const AVPacket* packet, double seconds)
{
    std::unique_ptr<AVSubtitle, SubtitleDeleter> subtitle(new AVSubtitle{});
    int got = 0;
    // The decoder does not change the packet; the old API only lacks the const.
    const int ret = avcodec_decode_subtitle2(m_decoder.get(), subtitle.get(), &got,
                                             const_cast<AVPacket*>(packet));
    // Decode errors, and packets that do not yet complete a subtitle, are skipped without an
    // error.
    if (ret < 0 || !got)
        return;

    // Display times are milliseconds after the packet's time. For example, a packet at 12.5 s with
    // a start of 200 ms starts at 12.7 s.
    const double start = seconds + subtitle->start_display_time / 1000.0;
    // An end of 0 (or the decoder's "unknown") lasts until the next subtitle.
    const double end = subtitle->end_display_time > subtitle->start_display_time &&
                               subtitle->end_display_time != UINT32_MAX
                           ? seconds + subtitle->end_display_time / 1000.0
                           : kForever;
    // A subtitle ends the one before it.
    for (Shown& shown : m_shown)
        shown.end = std::min(shown.end, start);
    // A subtitle with no rectangles still ended the earlier ones above, so it works as a clear.
    if (subtitle->num_rects == 0)
        return;

    FramePtr picture = newPicture();
    for (unsigned i = 0; i < subtitle->num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle->rects[i];
        if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1])
            continue;
        const auto* colours = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
        // The rectangle is clipped to the picture, and indices are read relative to its origin.
        // For example, x = -10 and w = 50 on a 720-wide picture give x0 = 0 and x1 = 40, starting
        // at the rectangle's index 10.
        const int x0 = std::max(rect->x, 0);
        const int y0 = std::max(rect->y, 0);
        const int x1 = std::min(rect->x + rect->w, m_width);
        const int y1 = std::min(rect->y + rect->h, m_height);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* indices =
                rect->data[0] + static_cast<std::ptrdiff_t>(y - rect->y) * rect->linesize[0];
            auto* row = reinterpret_cast<std::uint32_t*>(
                picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0]);
            for (int x = x0; x < x1; ++x) {
                const int index = indices[x - rect->x];
                // An index beyond the rectangle's palette leaves that pixel transparent.
                if (index < rect->nb_colors)
                    row[x] = colours[index]; // 0xAARRGGBB, the layout of RGB32
            }
        }
    }
    m_shown.push_back({start, end, std::move(picture)});
}

FramePtr SubtitleOverlay::pictureAt(double seconds)
{
    // Only ended entries at the front are dropped; later ones stay until they reach the front.
    while (!m_shown.empty() && m_shown.front().end <= seconds)
        m_shown.pop_front();
    const AVFrame* source = m_clear.get();
    for (const Shown& shown : m_shown) {
        // When several entries cover the time, the last one queued wins.
        if (shown.start <= seconds && seconds < shown.end)
            source = shown.picture.get();
    }
    FramePtr picture(av_frame_clone(source));
    if (!picture)
        throw EngineError("cannot draw the subtitles of " + m_source + ": out of memory");
    return picture;
}

} // namespace mediaengine
