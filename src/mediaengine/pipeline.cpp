#include "pipeline.h"

#include "audiochain.h"
#include "control.h"
#include "decoder.h"
#include "decodeshortcuts.h"
#include "encoder.h"
#include "engineerror.h"
#include "filters.h"
#include "framequeue.h"
#include "muxer.h"
#include "source.h"
#include "subtitles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mediaengine {

namespace {

// Bounds of the stream analysis before decoding: enough for every codec parameter and a
// frame rate, little enough to start at once.
constexpr std::int64_t kProbeBytes = 5 * 1024 * 1024;
constexpr std::int64_t kProbeMicroseconds = 5 * AV_TIME_BASE;

bool isPicture(const AVStream* stream)
{
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

AVStream* firstVideoStream(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (isPicture(context->streams[i]))
            return context->streams[i];
    }
    return nullptr;
}

// Whether the container keeps codec headers out of band, as OutputFile would tell once open.
bool muxerWantsGlobalHeader(const std::string& muxer)
{
    const AVOutputFormat* format = av_guess_format(muxer.c_str(), nullptr, nullptr);
    if (!format)
        throw EngineError("container " + muxer + " is not in this FFmpeg build");
    return (format->flags & AVFMT_GLOBALHEADER) != 0;
}

// The output can be written: not a folder, and its folder (or the nearest one that is
// there, since the application makes missing ones) takes new files.
void checkOutputPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty())
        throw EngineError("-o: no output file named");
    if (fs::is_directory(path, ec))
        throw EngineError("cannot write " + path + ": it is a folder");
    fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    if (!fs::is_directory(folder, ec))
        throw EngineError("cannot write " + path + ": " + folder.string() + " is not a folder");
    if (access(folder.c_str(), W_OK) != 0)
        throw EngineError("cannot write " + path + ": " + folder.string() +
                          " does not take new files (" + std::strerror(errno) + ")");
}

// The bare stream form of each audio codec, for -of rawaudio.
const char* rawAudioMuxer(AudioTarget::Codec codec)
{
    switch (codec) {
    case AudioTarget::Codec::Mp3:
        return "mp3";
    case AudioTarget::Codec::Aac:
        return "adts";
    case AudioTarget::Codec::AmrNb:
        return "amr";
    }
    return "";
}

// A reference to samples [skip, skip + keep) of a decoded audio frame, sharing its buffers.
FramePtr audioSamples(const AVFrame* frame, int skip, int keep)
{
    FramePtr part(av_frame_clone(frame));
    if (!part)
        throw EngineError("cannot cut the audio: out of memory");
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int planes = planar ? channels : 1;
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(skip) *
                                  av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    for (int i = 0; i < planes; ++i) {
        part->extended_data[i] += offset;
        if (i < AV_NUM_DATA_POINTERS && part->extended_data != part->data)
            part->data[i] += offset;
    }
    part->nb_samples = keep;
    return part;
}

// "12.35 s", for messages.
std::string secondsText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

// "3 video and 1 audio packets": how many packets or frames of each stream failed to decode.
std::string damagedText(int video, int audio)
{
    std::string text;
    if (video > 0)
        text = std::to_string(video) + " video";
    if (audio > 0)
        text += (text.empty() ? "" : " and ") + std::to_string(audio) + " audio";
    return text + (video + audio == 1 ? " packet" : " packets");
}

// Which frames a skip setting (skip_loop_filter, skip_frame) applies to, for -v.
const char* discardText(AVDiscard discard)
{
    switch (discard) {
    case AVDISCARD_NONE:
    case AVDISCARD_DEFAULT:
        return "no frames";
    case AVDISCARD_NONREF:
        return "non-reference frames";
    case AVDISCARD_BIDIR:
        return "B-frames";
    case AVDISCARD_NONINTRA:
        return "all but intra frames";
    case AVDISCARD_NONKEY:
        return "all but key frames";
    case AVDISCARD_ALL:
        return "all frames";
    }
    return "?";
}

double seconds(std::int64_t value, AVRational timeBase)
{
    return static_cast<double>(value) * av_q2d(timeBase);
}

// The stream FFmpeg's demuxer gave the id (AVStream::id) of the given type, or nullptr.
AVStream* streamWithId(const AVFormatContext* context, int id, AVMediaType type)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (stream->id == id && stream->codecpar->codec_type == type)
            return stream;
    }
    return nullptr;
}

// Without -ofps the source's rate is kept: its average rate when the container gives one,
// else the rate its timestamps are based on.
AVRational sourceFrameRate(const AVStream* stream)
{
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        return stream->avg_frame_rate;
    return stream->r_frame_rate;
}

// Output pictures (filtered: at the output's rate and size) waiting for the video encoder:
// enough to ride out the uneven cost of frames (a key frame, a busy scene), within a bound
// in bytes for outputs as large as their sources. Where the video thread filters, the
// pictures wait at the source's size, and a few of them keep decoding and scaling
// overlapping (MPEG-2 at 720x576: three).
constexpr std::size_t kQueuedVideoFrames = 8;
constexpr std::size_t kQueuedVideoBytes = 1024 * 1024;
constexpr std::size_t kQueuedSourcePictureBytes = 2 * 1024 * 1024;
// Decoded sound goes to the audio thread in batches of this many frames (about a third
// of a second), so that the two threads hand over a few times a second, not per frame.
constexpr std::size_t kAudioBatchFrames = 16;
// Batches waiting for the audio thread: a second or two of sound, so that a source that
// stores its audio in long runs does not stall the video decoding.
constexpr std::size_t kQueuedAudioBatches = 4;
constexpr std::size_t kQueuedAudioBytes = 8 * 1024 * 1024;
// With a subtitle drawn in, decoded pictures wait this long (in source time) before they go
// to the video thread: a subtitle's packet may come later in the stream than the first
// pictures it is shown on, since pictures are stored ahead of their time.
constexpr double kSubtitleLead = 1.5;

// The bytes a frame's buffers hold, for the queues' bounds.
std::size_t frameBytes(const AVFrame* frame)
{
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : frame->buf) {
        if (buffer)
            bytes += buffer->size;
    }
    for (int i = 0; i < frame->nb_extended_buf; ++i)
        bytes += frame->extended_buf[i]->size;
    return bytes;
}

using AudioBatch = std::vector<FramePtr>;

// A picture for the video thread: decoded, with the subtitle picture to lay over it, when the
// video thread filters; else filtered, ready for the encoder.
struct VideoInput
{
    FramePtr picture;
    FramePtr overlay;
};

// The pipeline's own threads. They are always joined before the pipeline they work on
// goes: when the reading side leaves early (an error, an interrupt), the queues are
// cancelled first so that no thread waits on a frame that will never come.
class WorkerThreads
{
public:
    explicit WorkerThreads(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ~WorkerThreads()
    {
        if (std::any_of(m_threads.begin(), m_threads.end(),
                        [](const std::thread& t) { return t.joinable(); }))
            m_cancel();
        join();
    }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void start(std::function<void()> work) { m_threads.emplace_back(std::move(work)); }

    void join()
    {
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    std::function<void()> m_cancel;
    std::vector<std::thread> m_threads;
};

// The calling thread reads the source, decodes it (the video decoder's frame threads do
// the decoding work), cuts it to -ss/-endpos and filters the pictures to the output's rate
// and size, so that what waits for the encoder is small; a video thread encodes the
// pictures and an audio thread runs the audio chain, both writing into the one output.
// A decoder without frame threads (MPEG-2, a DVD's video) decodes on the calling thread
// itself: the video thread then filters as well, so that the scaling does not wait on it.
// Bounded queues between them keep the three in step and the memory small. Sound goes over
// in batches, so that a sound-only job, where LAME is nearly all the work, still decodes on
// one core while it encodes on the other, without handing over each frame.
class EncodePipeline
{
public:
    EncodePipeline(const Options& options, const WarningSink& warn);
    void run();
    // Everything run() does before the first frame is read, without writing anything.
    void check();

private:
    void openStreams();
    void seekToStart();
    void setUpVideo();
    void openOutput();

    // The reading side.
    void readSource();
    void endInput();
    void decodeAudio(const AVPacket* packet);
    // Gives a video packet (nullptr at the end) to the decoder, or to the skipper first
    // when there is one.
    void feedVideo(AVPacket* packet);
    void decodeVideo(const AVPacket* packet);
    // -ss and the source's start in the video stream's time base: frames are shifted by it
    // so that the output starts at 0.
    std::int64_t videoOffset() const;
    void decodeSubtitle(const AVPacket* packet);
    // Sends held pictures that the subtitles have been read past (all of them with all).
    void releaseHeldPictures(bool all);
    // Hands one decoded picture on: to the filters here, or to the video thread when that
    // filters. False once the video thread takes no more.
    bool passPicture(AVFrame* frame, AVFrame* overlay);
    // Filters one decoded picture (nullptr: the end) and hands what comes out to the
    // encoder: through the queue from the reading thread, directly on the video thread.
    // False once the queue takes no more.
    bool filterVideo(AVFrame* frame, AVFrame* overlay = nullptr);
    // Tells the filters where input passed over before decoding ended, then ends their input.
    void endFilterInput();
    void endVideoInput();
    // Adds decoded sound to the batch for the audio thread, sending it when full. False once
    // the sound is no longer wanted.
    bool passAudio(FramePtr frame);
    // A frame of its own holding what `frame` held; `frame` is left empty.
    FramePtr takeFrame(AVFrame* frame) const;
    bool sendAudioBatch();
    void endAudioInput();

    // The video thread.
    void videoWork();
    void encodeVideo(AVFrame* frame);
    void writeVideoPackets();

    // The audio thread.
    void audioWork();
    void encodeAudio(const AVFrame* frame);

    // Writes one encoded packet unless the size limit forbids it; false then. Called from
    // both encoding threads.
    bool writePacket(AVPacket* packet, int index, AVRational timeBase);
    // Under a size limit: packets wait in m_held and are written in time order (video by
    // its start, audio by its end), so that the limit cuts both streams at one moment
    // whatever either encoder still holds. The caller holds m_outputMutex; false once the
    // limit is reached.
    bool writeHeld();
    // A stream's encoder has given its last packet.
    void endStream(int index);

    // A worker thread's body: an error ends the whole run, the first one is kept.
    void guarded(const std::function<void()>& work);
    void cancelQueues();
    bool cancelled() const { return m_sizeReached || m_failed; }

    const Options& m_options;
    const WarningSink& m_warn;
    DecoderOptions m_decoderOptions;
    std::string m_outputPath;
    std::optional<ExchangeFiles> m_files;
    RunControl m_control{nullptr};

    std::optional<VideoTarget> m_videoTarget;
    ContainerTarget m_container;
    EncodeRange m_range;
    bool m_audioWanted = false;
    std::optional<AudioTarget> m_audioTarget;

    std::unique_ptr<SourceFile> m_source;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    std::int64_t m_origin = 0; // AV_TIME_BASE units

    VideoPlan m_plan;
    std::unique_ptr<Decoder> m_videoDecoder;
    // Passes over the packets of frames the output does not show, when the codec allows.
    std::unique_ptr<PacketSkipper> m_skipper;
    std::unique_ptr<VideoFilterGraph> m_videoFilters;
    std::unique_ptr<VideoEncoder> m_videoEncoder;
    std::unique_ptr<Decoder> m_audioDecoder;
    std::unique_ptr<AudioChain> m_audioChain;
    // A DVD subtitle drawn into the picture (-sid), and the demuxer's id of its stream.
    std::optional<DvdSubtitleTrack> m_subtitleTrack;
    std::unique_ptr<SubtitleOverlay> m_subtitles;
    int m_audioIndex = -1;
    std::unique_ptr<OutputFile> m_output;
    int m_videoIndex = -1;

    FrameQueue<VideoInput> m_videoFrames{kQueuedVideoFrames, kQueuedVideoBytes};
    bool m_filterOnVideoThread = false; // the video decoder works on the reading thread
    FrameQueue<AudioBatch> m_audioBatches{kQueuedAudioBatches, kQueuedAudioBytes};

    // Used by the reading side only.
    FramePtr m_frame{av_frame_alloc()};
    PacketPtr m_packet{av_packet_alloc()};
    std::string m_readError;               // why the source could not be read to its end
    bool m_videoInputDone = false;         // no more frames for the video thread
    bool m_audioInputDone = false;         // no more frames for the audio thread
    std::deque<FramePtr> m_heldPictures;   // waiting for the subtitles (kSubtitleLead)
    std::atomic<bool> m_stopped{false};    // the application asked the run to stop
    FramePtr m_filtered{av_frame_alloc()}; // on the thread that filters
    AudioBatch m_audioBatch;               // decoded sound not yet handed to the audio thread
    std::size_t m_audioBatchBytes = 0;
    // The frames passed over within the range converted (shifted as the frames are), for
    // the filters' end of input; kept here since the filters may be on the video thread.
    TimeSpan m_passedOver;

    // Used by the video thread only.
    PacketPtr m_videoPacket{av_packet_alloc()};
    bool m_videoOutputDone = false; // no more frames into the video encoder

    // Used by the audio thread only.
    PacketPtr m_audioPacket{av_packet_alloc()};

    // The output, shared by the encoding threads under m_outputMutex.
    std::mutex m_outputMutex;
    std::int64_t m_packetsWritten = 0;
    std::atomic<double> m_position{-1.0};   // source time of the latest packet written
    std::atomic<bool> m_sizeReached{false}; // the next packet would pass -endpos's size

    // Packets held for the size limit (see writeHeld), under m_outputMutex.
    struct HeldPacket
    {
        PacketPtr packet;
        double key = 0.0; // seconds: a video packet's start, an audio packet's end
        AVRational timeBase{0, 1};
    };
    std::deque<HeldPacket> m_held[2]; // [0] video, [1] audio
    bool m_streamEnded[2] = {false, false};
    int m_largestAudioPacket = 0;
    double m_audioPacketSeconds = 0.0;
    double m_videoFrameSeconds = 0.0;

    std::mutex m_errorMutex;
    std::exception_ptr m_error; // the first error of a worker thread
    std::atomic<bool> m_failed{false};
};

EncodePipeline::EncodePipeline(const Options& options, const WarningSink& warn)
    : m_options(options), m_warn(warn), m_outputPath(*options.output)
{
    if (!m_frame || !m_filtered || !m_packet || !m_videoPacket || !m_audioPacket)
        throw EngineError("cannot convert " + options.source + ": out of memory");
    m_decoderOptions = DecoderOptions::fromOptions(options);
    for (const std::string& key : m_decoderOptions.ignoredKeys)
        m_warn("decoder option -lavdopts " + key + " is not available and was left out");
    m_container = ContainerTarget::fromOptions(options);
    m_range = EncodeRange::fromOptions(options);
    m_videoTarget = VideoTarget::fromOptions(options);
    if (m_container.rawAudio && m_videoTarget) {
        m_warn("a bare audio stream (-of rawaudio) holds no video; -ovc is ignored");
        m_videoTarget.reset();
    }
    m_audioWanted = !options.noSound && (options.audioCodec || m_container.rawAudio);
    if (m_audioWanted) {
        m_audioTarget = AudioTarget::fromOptions(options);
        if (m_container.rawAudio)
            m_container.muxer = rawAudioMuxer(m_audioTarget->codec);
        else if (m_audioTarget->codec == AudioTarget::Codec::AmrNb && !m_container.takesH263())
            throw EngineError("AMR-NB audio goes only into 3GP and 3G2 files, not into " +
                              m_container.muxer);
    }
    if (!m_videoTarget && !m_audioWanted)
        throw EngineError("nothing to convert: neither video (-ovc) nor audio (-oac) is asked "
                          "for " +
                          m_outputPath);
    if (m_videoTarget && m_videoTarget->codec == VideoTarget::Codec::H263 &&
        !m_container.takesH263())
        throw EngineError(
            "H.263 video goes only into 3GP and 3G2 files, not into " +
            (m_container.muxer.empty() ? std::string("a bare audio stream") : m_container.muxer));
    if (options.fourcc && *options.fourcc != "mp4v")
        m_warn("-ffourcc " + *options.fourcc + " ignored: the container names the codec");
    if (options.currentFolder) {
        m_files.emplace(*options.currentFolder);
        m_control = RunControl(&*m_files, std::chrono::milliseconds(100), m_warn);
    }
}

void EncodePipeline::run()
{
    openStreams();
    seekToStart();
    if (m_videoStream)
        setUpVideo();
    if (m_audioStream)
        m_audioDecoder = std::make_unique<Decoder>(m_audioStream, m_options.source);
    openOutput();
    {
        WorkerThreads workers([this] { cancelQueues(); });
        if (m_videoStream)
            workers.start([this] { guarded([this] { videoWork(); }); });
        if (m_audioStream)
            workers.start([this] { guarded([this] { audioWork(); }); });
        readSource();
        endInput();
        workers.join();
    }
    if (m_range.bytes && !m_error) {
        const std::lock_guard lock(m_outputMutex);
        m_streamEnded[0] = m_streamEnded[1] = true;
        writeHeld();
    }
    if (m_error)
        std::rethrow_exception(m_error);
    const int damagedVideo = m_videoDecoder ? m_videoDecoder->damagedCount() : 0;
    const int damagedAudio = m_audioDecoder ? m_audioDecoder->damagedCount() : 0;
    const int damaged = damagedVideo + damagedAudio;
    if (m_packetsWritten == 0 && !m_stopped && !m_readError.empty())
        throw EngineError(m_readError);
    if (m_packetsWritten == 0 && !m_stopped && damaged > 0)
        throw EngineError("cannot convert " + m_options.source +
                          ": nothing in it could be decoded (" +
                          damagedText(damagedVideo, damagedAudio) + " damaged)");
    if (m_packetsWritten == 0)
        throw EngineError(m_stopped ? "stopped before anything was converted: no output written"
                                    : "nothing to convert: " + m_options.source +
                                          " has no frames from -ss " +
                                          m_options.startPosition.value_or("0") + " on");
    if (damaged > 0)
        m_warn(m_options.source + " is damaged: " + damagedText(damagedVideo, damagedAudio) +
               " could not be decoded and " + (damaged == 1 ? "was" : "were") + " skipped");
    if (!m_readError.empty())
        m_warn(m_readError + "; converted up to " + secondsText(m_position.load()));
    if (m_skipper)
        av_log(nullptr, AV_LOG_INFO, "video decoding: %d packets passed over\n",
               m_skipper->skippedCount());
    m_output->finish();
    m_control.finish(m_position);
}

void EncodePipeline::check()
{
    checkOutputPath(m_outputPath);
    openStreams();
    const AVFormatContext* context = m_source->context();
    const std::optional<double> length =
        m_source->chaptersLength() ? m_source->chaptersLength()
        : context->duration > 0 ? std::optional<double>(seconds(context->duration, AV_TIME_BASE_Q))
                                : std::nullopt;
    if (length && m_range.start >= *length)
        throw EngineError("-ss " + m_options.startPosition.value_or("0") + " is past the end of " +
                          m_options.source + " (" + std::to_string(*length) + " s)");
    if (m_videoStream)
        setUpVideo();
    if (m_audioStream)
        m_audioDecoder = std::make_unique<Decoder>(m_audioStream, m_options.source);
    const bool globalHeader = muxerWantsGlobalHeader(m_container.muxer);
    if (m_videoStream)
        VideoEncoder(*m_videoTarget, m_plan.frameWidth, m_plan.frameHeight, m_plan.frameRate,
                     globalHeader, m_outputPath);
    if (m_audioStream) {
        const AudioChain chain(*m_audioTarget, m_audioDecoder->context(), globalHeader);
        if (!chain.bitRateNote().empty())
            m_warn(chain.bitRateNote());
    }
}

void EncodePipeline::guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        {
            const std::lock_guard lock(m_errorMutex);
            if (!m_error)
                m_error = std::current_exception();
        }
        m_failed = true;
        cancelQueues();
    }
}

void EncodePipeline::cancelQueues()
{
    m_videoFrames.cancel();
    m_audioBatches.cancel();
}

void EncodePipeline::openStreams()
{
    const std::string& file = m_options.source;
    m_source = openSource(m_options, m_range.start);
    m_source->findStreamInfo(kProbeBytes, kProbeMicroseconds);
    AVFormatContext* context = m_source->context();
    // -ss counts from where the source begins, which for many containers is not 0.
    m_origin = m_source->origin();
    if (const std::optional<double> length = m_source->chaptersLength()) {
        const double left = std::max(0.0, *length - m_range.start);
        m_range.duration = std::min(m_range.duration.value_or(left), left);
    }
    // A start past the end would otherwise be found only after decoding the whole source.
    if (const std::optional<double> length = m_source->knownLength();
        length && m_range.start > 0 && m_range.start >= *length)
        throw EngineError("-ss " + m_options.startPosition.value_or("") + " is past the end of " +
                          file + ", which plays " + secondsText(*length));

    AVStream* video = m_videoTarget ? firstVideoStream(context) : nullptr;
    AVStream* audio = nullptr;
    if (const DvdTitle* title = m_source->dvdTitle()) {
        // A DVD's streams go by the numbers its IFO gives them, not by the order the
        // demuxer met them in.
        const std::optional<DvdAudioTrack> track =
            m_audioWanted ? chosenDvdAudio(*title, m_options.audioId, file) : std::nullopt;
        if (track) {
            audio = streamWithId(context, track->streamId, AVMEDIA_TYPE_AUDIO);
            if (!audio)
                throw EngineError(file + ": audio stream " + std::to_string(track->id) +
                                  " is listed on the disc but not found in the title's data");
        }
        if (video)
            m_subtitleTrack = chosenDvdSubtitle(*title, m_options.subtitleId, file);
    } else if (m_audioWanted) {
        audio = chosenAudioStream(context, m_options.audioId, file);
    }
    if (m_videoTarget && !video) {
        // A video job of a sound-only source keeps the sound, in the container asked for.
        if (!audio)
            throw EngineError(file + " has no video stream to convert" +
                              (m_audioWanted ? " and no audio stream either" : ""));
        m_warn(file + " has no video stream: the output holds the audio alone");
    }
    if (m_audioWanted && !audio) {
        if (!video)
            throw EngineError(file + " has no audio stream to convert");
        m_warn(file + " has no audio stream: the output holds the video alone");
    }
    m_videoStream = video;
    m_audioStream = audio;
    // The demuxer need not even read the packets of the streams left out (for MP4, the
    // pictures of a sound-only job are skipped on disk). A DVD subtitle stream shows up
    // later, with its first packet, and is read then.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        if (stream != video && stream != audio &&
            !(m_subtitleTrack && stream->id == m_subtitleTrack->streamId))
            stream->discard = AVDISCARD_ALL;
    }
}

void EncodePipeline::seekToStart()
{
    // A source that cannot seek (DVD chapters, which begin near -ss by themselves) is read
    // on from where it is, the frames before -ss decoded and dropped.
    if (m_range.start <= 0 || !m_source->seekable())
        return;
    // To the key frame at or before the start; the frames up to the start are decoded
    // and dropped. A source that cannot seek is read from its beginning instead.
    const std::int64_t target =
        m_origin + static_cast<std::int64_t>(std::llround(m_range.start * AV_TIME_BASE));
    if (avformat_seek_file(m_source->context(), -1, INT64_MIN, target, target, 0) < 0)
        av_seek_frame(m_source->context(), -1, m_origin, AVSEEK_FLAG_BACKWARD);
}

void EncodePipeline::setUpVideo()
{
    const std::string& file = m_options.source;
    const AVCodecParameters* codec = m_videoStream->codecpar;
    const AVCodec* decoderCodec = findDecoder(m_videoStream, file);
    const VideoFrameRequest request = VideoFrameRequest::fromOptions(m_options);
    for (const std::string& name : request.ignoredFilters)
        m_warn("video filter " + name + " is not available and was left out");
    if (codec->width <= 0 || codec->height <= 0)
        throw EngineError("cannot convert " + file + ": its video has no frame size");
    // The plan is made from the stored size, whatever size the decoder gives its frames.
    const AVRational aspect =
        av_guess_sample_aspect_ratio(m_source->context(), m_videoStream, nullptr);
    const VideoPlan plan =
        planVideo(request, codec->width, codec->height, aspect, sourceFrameRate(m_videoStream),
                  streamOrientation(m_videoStream));
    // Refuse a size the codec cannot take before anything is decoded.
    checkFrameSize(m_videoTarget->codec, plan.frameWidth, plan.frameHeight);
    const DecodeChoice choice = chooseDecoding(
        m_decoderOptions, {codec->codec_id, codec->width, codec->height, decoderCodec->max_lowres},
        plan, m_subtitleTrack.has_value());
    m_videoDecoder = std::make_unique<Decoder>(m_videoStream, file, choice.settings);
    m_filterOnVideoThread = !(m_videoDecoder->context()->active_thread_type & FF_THREAD_FRAME);
    if (m_filterOnVideoThread)
        m_videoFrames.setByteCapacity(kQueuedSourcePictureBytes);
    const AVCodecContext* decoder = m_videoDecoder->context();
    if (decoder->width <= 0 || decoder->height <= 0)
        throw EngineError("cannot convert " + file + ": its video has no frame size");
    // The stream analysis decodes pictures until it knows their format; without one, none
    // of its pictures could be decoded.
    if (decoder->pix_fmt == AV_PIX_FMT_NONE)
        throw EngineError("cannot convert " + file + ": nothing in its video could be decoded");
    std::optional<OverlayFormat> overlay;
    if (m_subtitleTrack) {
        m_subtitles = std::make_unique<SubtitleOverlay>(m_source->dvdTitle()->palette, codec->width,
                                                        codec->height, file);
        overlay = OverlayFormat{codec->width, codec->height, AV_PIX_FMT_RGB32};
    }
    const bool smaller = decoder->width != codec->width || decoder->height != codec->height;
    m_videoFilters = std::make_unique<VideoFilterGraph>(
        videoFilterDescription(plan, overlay.has_value(), smaller ? decoder->width : 0,
                               smaller ? decoder->height : 0),
        decoder, file, overlay);
    m_plan = plan;
    // For -v, beside FFmpeg's own messages.
    av_log(nullptr, AV_LOG_INFO,
           "video decoding: %dx%d decoded at %dx%d, deblocking skipped for %s, frames no output "
           "frame shows %s\n",
           codec->width, codec->height, decoder->width, decoder->height,
           discardText(choice.settings.skipLoopFilter),
           choice.skipUnneededFrames ? "passed over" : "decoded");
    if (choice.skipUnneededFrames) {
        OutputTicks ticks;
        ticks.timeBase = m_videoDecoder->timeBase();
        ticks.start = videoOffset();
        ticks.frameRate = plan.frameRate;
        ticks.sourceRate = sourceFrameRate(m_videoStream);
        ticks.length = m_range.duration;
        ReferenceReader reader(
            codec->codec_id,
            {codec->extradata,
             codec->extradata ? static_cast<std::size_t>(codec->extradata_size) : 0});
        if (reader.supported())
            m_skipper = std::make_unique<PacketSkipper>(std::move(reader), ticks);
    }
}

void EncodePipeline::openOutput()
{
    const std::string muxer = m_container.muxer;
    m_output = std::make_unique<OutputFile>(m_outputPath, muxer);
    if (m_videoStream) {
        m_videoEncoder = std::make_unique<VideoEncoder>(
            *m_videoTarget, m_plan.frameWidth, m_plan.frameHeight, m_plan.frameRate,
            m_output->wantsGlobalHeader(), m_outputPath);
        AVStream* stream = m_output->addStream(m_videoEncoder->timeBase());
        m_videoEncoder->fillStreamParameters(stream->codecpar);
        m_videoIndex = stream->index;
    }
    if (m_audioStream) {
        m_audioChain = std::make_unique<AudioChain>(*m_audioTarget, m_audioDecoder->context(),
                                                    m_output->wantsGlobalHeader());
        if (!m_audioChain->bitRateNote().empty())
            m_warn(m_audioChain->bitRateNote());
        AVStream* stream = m_output->addStream(m_audioChain->packetTimeBase());
        m_audioChain->fillStreamParameters(stream->codecpar);
        m_audioIndex = stream->index;
    }
    m_output->writeHeader();
}

void EncodePipeline::readSource()
{
    AVFormatContext* context = m_source->context();
    while (!cancelled()) {
        if (!m_control.poll(m_position)) {
            // A stop ends the file where it is, at once: what waits in the queues is left
            // out, as is what the video encoder still holds (see videoWork).
            m_stopped = true;
            cancelQueues();
            return;
        }
        const bool videoDone = !m_videoStream || m_videoInputDone;
        const bool audioDone = !m_audioStream || m_audioInputDone;
        if (videoDone && audioDone)
            return;
        const int ret = m_source->readPacket(m_packet.get());
        if (ret == AVERROR_EOF)
            return;
        if (ret == AVERROR(EAGAIN))
            continue;
        if (ret < 0) {
            // As the ffmpeg tool does: what was read so far is converted; the run says where
            // it stopped (or fails, when nothing was).
            m_readError = "cannot read " + m_options.source + ": " + avErrorText(ret);
            return;
        }
        const AVStream* stream = context->streams[m_packet->stream_index];
        if (m_videoStream && m_packet->stream_index == m_videoStream->index && !m_videoInputDone)
            feedVideo(m_packet.get());
        else if (m_audioStream && m_packet->stream_index == m_audioStream->index &&
                 !m_audioInputDone)
            decodeAudio(m_packet.get());
        // A subtitle stream shows up with its first packet, which may be late in the title.
        else if (m_subtitles && stream->id == m_subtitleTrack->streamId &&
                 stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            decodeSubtitle(m_packet.get());
        av_packet_unref(m_packet.get());
    }
}

void EncodePipeline::endInput()
{
    // A stopped run ends where it is: frames still in the decoders lie past that point.
    // A cancelled one (an error, the size limit) has no use for them either.
    const bool drain = !m_stopped && !cancelled();
    if (m_videoStream) {
        if (drain && !m_videoInputDone)
            feedVideo(nullptr);
        if (!m_videoInputDone && !m_stopped && !cancelled())
            releaseHeldPictures(true);
        endVideoInput();
    }
    if (m_audioStream) {
        if (drain && !m_audioInputDone)
            decodeAudio(nullptr);
        endAudioInput();
    }
}

void EncodePipeline::endVideoInput()
{
    if (m_videoInputDone)
        return;
    m_videoInputDone = true;
    m_heldPictures.clear();
    // The frame-rate step still holds the last picture.
    if (!cancelled() && !m_stopped && !m_filterOnVideoThread)
        endFilterInput();
    m_videoFrames.close();
}

void EncodePipeline::endFilterInput()
{
    m_videoFilters->notePassedOver(m_passedOver);
    filterVideo(nullptr);
}

bool EncodePipeline::passPicture(AVFrame* frame, AVFrame* overlay)
{
    if (!m_filterOnVideoThread)
        return filterVideo(frame, overlay);
    VideoInput input{takeFrame(frame), nullptr};
    std::size_t bytes = frameBytes(input.picture.get());
    if (overlay) {
        input.overlay.reset(av_frame_clone(overlay));
        if (!input.overlay)
            throw EngineError("cannot convert " + m_options.source + ": out of memory");
        bytes += frameBytes(overlay);
    }
    return m_videoFrames.push(std::move(input), bytes) && !cancelled();
}

FramePtr EncodePipeline::takeFrame(AVFrame* frame) const
{
    FramePtr taken(av_frame_alloc());
    if (!taken)
        throw EngineError("cannot convert " + m_options.source + ": out of memory");
    av_frame_move_ref(taken.get(), frame);
    return taken;
}

bool EncodePipeline::passAudio(FramePtr frame)
{
    m_audioBatchBytes += frameBytes(frame.get());
    m_audioBatch.push_back(std::move(frame));
    return m_audioBatch.size() < kAudioBatchFrames || sendAudioBatch();
}

bool EncodePipeline::sendAudioBatch()
{
    if (m_audioBatch.empty())
        return true;
    const std::size_t bytes = std::exchange(m_audioBatchBytes, 0);
    return m_audioBatches.push(std::exchange(m_audioBatch, {}), bytes);
}

void EncodePipeline::endAudioInput()
{
    if (m_audioInputDone)
        return;
    m_audioInputDone = true;
    if (!cancelled())
        sendAudioBatch();
    m_audioBatches.close();
}

void EncodePipeline::decodeAudio(const AVPacket* packet)
{
    m_audioDecoder->sendPacket(packet);
    const AVRational timeBase = m_audioDecoder->timeBase();
    const std::int64_t offset = av_rescale_q(
        m_origin + static_cast<std::int64_t>(std::llround(m_range.start * AV_TIME_BASE)),
        AV_TIME_BASE_Q, timeBase);
    while (!m_audioInputDone && m_audioDecoder->receiveFrame(m_frame.get())) {
        const int rate = m_frame->sample_rate;
        if (m_frame->pts == AV_NOPTS_VALUE || rate <= 0 || m_frame->nb_samples <= 0) {
            av_frame_unref(m_frame.get());
            continue;
        }
        // Samples before the start and after the end are cut off, to the sample.
        const double time = seconds(m_frame->pts - offset, timeBase);
        const double length = static_cast<double>(m_frame->nb_samples) / rate;
        const double end = m_range.duration.value_or(time + length);
        if (time >= end) {
            av_frame_unref(m_frame.get());
            endAudioInput();
            return;
        }
        // Clamped to the frame before they become sample counts: far from the start or the
        // end, the products are far beyond an int.
        const double samples = m_frame->nb_samples;
        const int skip = static_cast<int>(std::llround(std::clamp(-time * rate, 0.0, samples)));
        const int stop =
            static_cast<int>(std::llround(std::clamp((end - time) * rate, 0.0, samples)));
        if (skip >= stop) {
            av_frame_unref(m_frame.get());
            continue;
        }
        FramePtr part = audioSamples(m_frame.get(), skip, stop - skip);
        part->pts = m_frame->pts - offset + av_rescale_q(skip, AVRational{1, rate}, timeBase);
        av_frame_unref(m_frame.get());
        if (!passAudio(std::move(part)))
            return;
    }
}

std::int64_t EncodePipeline::videoOffset() const
{
    return av_rescale_q(m_origin +
                            static_cast<std::int64_t>(std::llround(m_range.start * AV_TIME_BASE)),
                        AV_TIME_BASE_Q, m_videoDecoder->timeBase());
}

void EncodePipeline::feedVideo(AVPacket* packet)
{
    if (!m_skipper) {
        decodeVideo(packet);
        return;
    }
    if (packet)
        m_skipper->push(packet);
    else
        m_skipper->finish();
    while (!m_videoInputDone && !cancelled()) {
        std::optional<PacketSkipper::Verdict> verdict = m_skipper->next();
        if (!verdict)
            break;
        const AVPacket* held = verdict->packet.get();
        if (verdict->decode) {
            decodeVideo(held);
            // The choice went by the packets' timestamps; frames timed otherwise are
            // decoded from here on.
            if (!m_videoDecoder->timestampsFromPackets())
                m_skipper->stop();
        } else if (verdict->withinRange) {
            if (held->pts != AV_NOPTS_VALUE)
                m_passedOver.add(held->pts - videoOffset(), held->duration);
        }
    }
    if (!packet && !m_videoInputDone && !cancelled())
        decodeVideo(nullptr);
}

void EncodePipeline::decodeVideo(const AVPacket* packet)
{
    m_videoDecoder->sendPacket(packet);
    const AVRational timeBase = m_videoDecoder->timeBase();
    const std::int64_t offset = videoOffset();
    while (!m_videoInputDone && m_videoDecoder->receiveFrame(m_frame.get())) {
        if (m_frame->pts == AV_NOPTS_VALUE) {
            av_frame_unref(m_frame.get());
            continue;
        }
        const double time = seconds(m_frame->pts - offset, timeBase);
        if (time < -kStartTolerance) {
            av_frame_unref(m_frame.get());
            continue;
        }
        if (m_range.duration && time >= *m_range.duration) {
            av_frame_unref(m_frame.get());
            releaseHeldPictures(true);
            endVideoInput();
            return;
        }
        m_frame->pts -= offset;
        if (m_subtitles) {
            m_heldPictures.push_back(takeFrame(m_frame.get()));
            releaseHeldPictures(false);
        } else if (!passPicture(m_frame.get(), nullptr)) {
            return;
        }
    }
}

void EncodePipeline::releaseHeldPictures(bool all)
{
    const AVRational timeBase = m_videoDecoder->timeBase();
    while (!m_heldPictures.empty()) {
        AVFrame* first = m_heldPictures.front().get();
        const double time = seconds(first->pts, timeBase);
        if (!all && seconds(m_heldPictures.back()->pts, timeBase) - time < kSubtitleLead)
            return;
        // The subtitles' times are on the source's time line, the pictures' from -ss on.
        FramePtr overlay = m_subtitles->pictureAt(time + m_range.start);
        FramePtr picture = std::move(m_heldPictures.front());
        m_heldPictures.pop_front();
        if (!passPicture(picture.get(), overlay.get()))
            return;
    }
}

void EncodePipeline::decodeSubtitle(const AVPacket* packet)
{
    const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (stamp == AV_NOPTS_VALUE)
        return;
    const AVStream* stream = m_source->context()->streams[packet->stream_index];
    m_subtitles->sendPacket(packet,
                            seconds(stamp, stream->time_base) - seconds(m_origin, AV_TIME_BASE_Q));
}

bool EncodePipeline::filterVideo(AVFrame* frame, AVFrame* overlay)
{
    m_videoFilters->sendFrame(frame, overlay);
    const AVRational filterTimeBase = m_videoFilters->timeBase();
    while (m_videoFilters->receiveFrame(m_filtered.get())) {
        const double time = seconds(m_filtered->pts, filterTimeBase);
        if (cancelled() || (m_range.duration && time >= *m_range.duration - kStartTolerance)) {
            av_frame_unref(m_filtered.get());
            continue;
        }
        m_filtered->pts = av_rescale_q(m_filtered->pts, filterTimeBase, m_videoEncoder->timeBase());
        if (m_filterOnVideoThread) {
            encodeVideo(m_filtered.get());
            av_frame_unref(m_filtered.get());
            continue;
        }
        VideoInput output{takeFrame(m_filtered.get()), nullptr};
        const std::size_t bytes = frameBytes(output.picture.get());
        if (!m_videoFrames.push(std::move(output), bytes))
            return false;
    }
    return !cancelled();
}

void EncodePipeline::videoWork()
{
    while (std::optional<VideoInput> input = m_videoFrames.pop()) {
        if (m_filterOnVideoThread)
            filterVideo(input->picture.get(), input->overlay.get());
        else
            encodeVideo(input->picture.get());
        if (m_sizeReached)
            return;
    }
    // The end of the input, unless the run was cancelled. A stopped run does not drain the
    // filters or the encoder: libx264 holds some 40 pictures for its lookahead, a tenth of a
    // second and more of work that would keep the stop waiting; the file ends with the
    // pictures written.
    if (cancelled())
        return;
    if (!m_stopped) {
        if (m_filterOnVideoThread)
            endFilterInput();
        encodeVideo(nullptr);
    }
    endStream(m_videoIndex);
}

void EncodePipeline::encodeVideo(AVFrame* frame)
{
    if (m_videoOutputDone)
        return;
    if (!frame)
        m_videoOutputDone = true;
    m_videoEncoder->sendFrame(frame);
    writeVideoPackets();
}

void EncodePipeline::writeVideoPackets()
{
    const AVRational timeBase = m_videoEncoder->timeBase();
    while (m_videoEncoder->receivePacket(m_videoPacket.get())) {
        // Every frame lasts one tick; the container takes the last frame's length from it.
        if (m_videoPacket->duration <= 0)
            m_videoPacket->duration = 1;
        if (!writePacket(m_videoPacket.get(), m_videoIndex, timeBase))
            return;
    }
}

void EncodePipeline::audioWork()
{
    while (std::optional<AudioBatch> batch = m_audioBatches.pop()) {
        for (const FramePtr& frame : *batch) {
            encodeAudio(frame.get());
            if (m_sizeReached)
                return;
        }
    }
    if (cancelled())
        return;
    encodeAudio(nullptr);
    endStream(m_audioIndex);
}

void EncodePipeline::encodeAudio(const AVFrame* frame)
{
    m_audioChain->sendFrame(frame);
    const AVRational timeBase = m_audioChain->packetTimeBase();
    while (m_audioChain->receivePacket(m_audioPacket.get())) {
        if (!writePacket(m_audioPacket.get(), m_audioIndex, timeBase))
            return;
    }
}

bool EncodePipeline::writePacket(AVPacket* packet, int index, AVRational timeBase)
{
    {
        const std::lock_guard lock(m_outputMutex);
        if (m_range.bytes && !m_sizeReached) {
            const bool video = index == m_videoIndex;
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const double start = pts != AV_NOPTS_VALUE ? seconds(pts, timeBase) : 0.0;
            const double length = seconds(std::max<std::int64_t>(packet->duration, 0), timeBase);
            if (video) {
                m_videoFrameSeconds = std::max(m_videoFrameSeconds, length);
            } else {
                m_largestAudioPacket = std::max(m_largestAudioPacket, packet->size);
                m_audioPacketSeconds = std::max(m_audioPacketSeconds, length);
            }
            PacketPtr held(av_packet_alloc());
            if (!held)
                throw EngineError("cannot convert " + m_options.source + ": out of memory");
            av_packet_move_ref(held.get(), packet);
            m_held[video ? 0 : 1].push_back(
                {std::move(held), video ? start : start + length, timeBase});
            if (writeHeld())
                return true;
        } else if (!m_sizeReached &&
                   !(m_range.bytes && m_output->projectedSize(packet->size) >
                                          static_cast<std::int64_t>(*m_range.bytes))) {
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE)
                m_position = std::max(m_position.load(), m_range.start + seconds(pts, timeBase));
            m_output->writePacket(packet, index, timeBase);
            ++m_packetsWritten;
            return true;
        }
        // The rest is left out: each stream's packets come in decoding order, so what was
        // written before still decodes.
        m_sizeReached = true;
        av_packet_unref(packet);
    }
    cancelQueues();
    return false;
}

bool EncodePipeline::writeHeld()
{
    // A stream that lags this far behind the other (a long stretch without sound) no longer
    // holds the other back, as FFmpeg's own interleaving does.
    constexpr double kMaxLead = 10.0;
    std::deque<HeldPacket>& video = m_held[0];
    std::deque<HeldPacket>& audio = m_held[1];
    const bool videoOpen = m_videoIndex >= 0 && !m_streamEnded[0];
    const bool audioOpen = m_audioIndex >= 0 && !m_streamEnded[1];
    const auto spread = [](const std::deque<HeldPacket>& held) {
        return held.empty() ? 0.0 : held.back().key - held.front().key;
    };
    for (;;) {
        std::deque<HeldPacket>* next = nullptr;
        if (!video.empty() && !audio.empty())
            next = video.front().key < audio.front().key ? &video : &audio;
        else if (!video.empty() && (!audioOpen || spread(video) > kMaxLead))
            next = &video;
        else if (!audio.empty() && (!videoOpen || spread(audio) > kMaxLead))
            next = &audio;
        if (!next)
            return true;
        HeldPacket& held = next->front();
        const bool isVideo = next == &video;
        // A picture is written only with room left for the sound that plays with it, so that
        // the cut falls on a picture and the sound ends with it.
        std::int64_t reserve = 0;
        if (isVideo && (audioOpen || !audio.empty()) && m_audioPacketSeconds > 0.0)
            reserve =
                static_cast<std::int64_t>(m_largestAudioPacket) *
                (static_cast<std::int64_t>(std::ceil(m_videoFrameSeconds / m_audioPacketSeconds)) +
                 1);
        if (m_output->projectedSize(held.packet->size + reserve) >
            static_cast<std::int64_t>(*m_range.bytes)) {
            m_sizeReached = true;
            video.clear();
            audio.clear();
            return false;
        }
        const std::int64_t pts =
            held.packet->pts != AV_NOPTS_VALUE ? held.packet->pts : held.packet->dts;
        if (pts != AV_NOPTS_VALUE)
            m_position = std::max(m_position.load(), m_range.start + seconds(pts, held.timeBase));
        m_output->writePacket(held.packet.get(), isVideo ? m_videoIndex : m_audioIndex,
                              held.timeBase);
        ++m_packetsWritten;
        next->pop_front();
    }
}

void EncodePipeline::endStream(int index)
{
    if (!m_range.bytes || index < 0)
        return;
    bool written = true;
    {
        const std::lock_guard lock(m_outputMutex);
        m_streamEnded[index == m_videoIndex ? 0 : 1] = true;
        if (!m_sizeReached)
            written = writeHeld();
    }
    if (!written)
        cancelQueues();
}

} // namespace

EncodeRange EncodeRange::fromOptions(const Options& options)
{
    EncodeRange range;
    if (options.startPosition) {
        const std::optional<double> start = parseTime(*options.startPosition);
        if (!start)
            throw EngineError("bad start position -ss " + *options.startPosition);
        range.start = *start;
    }
    if (options.endPosition) {
        const std::optional<EndPosition> end = parseEndPosition(*options.endPosition);
        if (!end)
            throw EngineError("bad end position -endpos " + *options.endPosition +
                              " (a duration, or a size in b, kb, mb or gb)");
        range.duration = end->seconds;
        range.bytes = end->bytes;
    }
    return range;
}

void checkEncode(const Options& options, const WarningSink& warn)
{
    EncodePipeline pipeline(options, warn);
    pipeline.check();
}

void runEncode(const Options& options, const WarningSink& warn)
{
    RunControl::catchInterrupts();
    EncodePipeline pipeline(options, warn);
    pipeline.run();
}

} // namespace mediaengine
