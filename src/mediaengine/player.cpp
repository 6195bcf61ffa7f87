#include "player.h"

#include "audiofilters.h"
#include "control.h"
#include "engineerror.h"
#include "libmpv.h"
#include "pipeline.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace mediaengine {

namespace {

// How much of the file libavformat may read when the header leaves a stream's size or
// channel count unsaid (MPEG-TS and the like).
constexpr std::int64_t kProbeBytes = 2 * 1024 * 1024;
constexpr std::int64_t kProbeMicroseconds = 2 * AV_TIME_BASE;

// vctrl.dat is read this often, as a conversion reads it: a stop, a pause or a resume takes
// at most this long to be seen.
constexpr std::chrono::milliseconds kControlInterval = RunControl::kCommandLook;
// vprog.dat is written at most this often, and only when the position moved.
constexpr std::chrono::milliseconds kProgressInterval(100);

std::optional<int> parseWholeNumber(const std::string& text)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::logic_error&) {
    }
    return std::nullopt;
}

std::string decimalText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// -wid: the window's id, as the application prints it (decimal) or as X tools do (0x...).
unsigned long windowId(const std::string& wid)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(wid.c_str(), &end, 0);
    // X ids have 29 bits; anything larger (or negative, which strtoull wraps) is no window.
    if (wid.empty() || wid.front() == '-' || *end != '\0' || errno != 0 || value == 0 ||
        value > 0x1fffffff)
        throw EngineError("bad window id -wid " + wid + " (a window number)");
    return static_cast<unsigned long>(value);
}

extern "C" int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// mpv draws into a window that does not exist with its errors logged at best; Mesa's
// OpenGL crashes the process. Check first that the display opens and holds the window.
void checkWindowExists(unsigned long id)
{
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        throw EngineError(std::string("cannot open the X display ") + (name ? name : "(none)") +
                          " to show the video in window " + std::to_string(id));
    // Xlib's default handler ends the process on an error; only the status matters here.
    // No other thread uses Xlib yet.
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(display, id, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (!found)
        throw EngineError("there is no window " + std::to_string(id) + " (-wid) on display " +
                          (name ? name : "(none)"));
}

// The first word of an MPlayer driver list such as directx:noaccel or null.
std::string driverName(const std::optional<std::string>& driver)
{
    if (!driver)
        return {};
    return driver->substr(0, driver->find_first_of(":,"));
}

bool isNullDriver(const std::optional<std::string>& driver)
{
    return driverName(driver) == "null";
}

std::string videoOutput(const std::optional<std::string>& vo)
{
    const std::string name = driverName(vo);
    if (name == "null" || name == "x11" || name == "xv" || name == "gpu")
        return name;
    return "gpu,x11";
}

bool hasEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool hasX11Display()
{
    return hasEnvironment("DISPLAY");
}

std::string audioFilterOption(const std::string& chain, int sourceChannels)
{
    // Like a conversion's audio chain: floating-point samples first, more than two channels
    // mixed down to stereo before the chain sees them.
    // A count the file does not say is taken as stereo.
    const AudioFilterGraphText af = translateAudioFilters(chain, sourceChannels == 1 ? 1 : 2);
    if (af.description.empty())
        return {};
    std::string graph = "aformat=sample_fmts=fltp";
    if (sourceChannels > 2)
        graph += ":channel_layouts=stereo";
    graph += "," + af.description;
    // mpv's quoting by length: the graph is taken as it is, commas and brackets included.
    return "lavfi=graph=%" + std::to_string(graph.size()) + "%" + graph;
}

} // namespace

PlaySourceFacts readPlaySourceFacts(const std::string& path, const std::optional<std::string>& aid)
{
    SourceFile source(path);
    if (source.needsStreamInfo())
        source.findStreamInfo(kProbeBytes, kProbeMicroseconds);
    const AVFormatContext* context = source.context();

    PlaySourceFacts facts;
    // As a conversion reads -aid.
    const AVStream* audio = chosenAudioStream(context, aid, path);
    int audioStreams = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // A cover picture of a music file is no video to play.
            if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                facts.hasVideo = true;
            break;
        case AVMEDIA_TYPE_AUDIO:
            // mpv numbers the audio tracks in this order.
            if (stream == audio) {
                facts.audioOrdinal = audioStreams;
                facts.audioChannels = stream->codecpar->ch_layout.nb_channels;
            }
            ++audioStreams;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ++facts.subtitleStreams;
            break;
        default:
            break;
        }
    }
    if (!facts.hasVideo && !facts.audioOrdinal)
        throw EngineError("cannot play " + path + ": it holds no video or audio");
    return facts;
}

PlaySourceFacts readDvdPlaySourceFacts(const Options& options)
{
    const int number = parseDvdTitle(options.source);
    const ChapterRange range = parseChapterRange(options.chapter);
    const DvdDisc disc(options.dvdDevice.value_or(""));
    const DvdTitle title = disc.title(number);

    PlayDvdFacts dvd;
    dvd.device = disc.path();
    dvd.title = number;
    // On the IFO's time line the chapters before the first played last as long as the
    // chapters from the first to the last played start after them.
    if (range.first > 1 && range.first <= title.chapterCount)
        dvd.chaptersStart = disc.openChapters(number, 1, range.first - 1)->duration();
    dvd.chaptersLength = disc.openChapters(number, range.first, range.last)->duration();
    dvd.titleDuration = title.duration;
    if (!options.noSound)
        dvd.audio = chosenDvdAudio(title, options.audioId, options.source);
    dvd.subtitle = chosenDvdSubtitle(title, options.subtitleId, options.source);
    dvd.audioTracks = title.audio;
    dvd.subtitleTracks = title.subtitles;

    PlaySourceFacts facts;
    facts.hasVideo = true;
    if (dvd.audio) {
        for (std::size_t i = 0; i < title.audio.size(); ++i) {
            if (title.audio[i].id == dvd.audio->id)
                facts.audioOrdinal = static_cast<int>(i);
        }
        facts.audioChannels = dvd.audio->channels;
    }
    facts.subtitleStreams = static_cast<int>(title.subtitles.size());
    facts.dvd = std::move(dvd);
    return facts;
}

std::vector<PlayerOption> playerOptions(const Options& options, const PlaySourceFacts& source,
                                        const std::function<void(const std::string&)>& warn)
{
    std::vector<PlayerOption> list;
    auto set = [&](std::string name, std::string value) {
        list.push_back({std::move(name), std::move(value)});
    };

    // Nothing of a user's mpv setup, and nothing beside the source, takes part.
    set("config", "no");
    set("load-scripts", "no");
    set("ytdl", "no");
    set("osc", "no");
    set("osd-level", "0");
    set("sub-auto", "no");
    set("audio-file-auto", "no");
    set("idle", "no");
    set("keep-open", "no");
    set("force-window", "no");
    set("terminal", options.verbose ? "yes" : "no");

    const EncodeRange range = EncodeRange::fromOptions(options);
    const double origin = source.dvd ? source.dvd->chaptersStart : 0.0;
    if (source.dvd)
        set("dvd-device", source.dvd->device);
    if (origin + range.start > 0)
        set("start", decimalText(origin + range.start));
    if (range.bytes)
        warn("-endpos " + *options.endPosition +
             ": a size limit does not apply to playback; playing to the end");
    if (range.duration && *range.duration > 0)
        set("length", decimalText(*range.duration));
    if (source.dvd) {
        set("end", decimalText(origin + source.dvd->chaptersLength));
        // mpv reads the title's start for its streams before playing, by default some five
        // seconds; on a shorter title that runs on into what the disc plays next, and mpv
        // then takes that for the title (its streams, and its time line for the seek). A
        // stream found later is added as it comes, though mpv misses its first packet: a
        // subtitle read in the probe is shown, so the probe stays as long as the title allows.
        set("demuxer-lavf-analyzeduration",
            decimalText(std::clamp(source.dvd->titleDuration - 1.0, 0.5, 5.0)));
        // What mpv buffers ahead, when the disc's navigation loops faster than it plays.
        set("demuxer-max-bytes", "32MiB");
    }

    set("vo", videoOutput(options.videoOut));
    if (isNullDriver(options.audioOut))
        set("ao", "null");
    else
        set("audio-fallback-to-null", "yes");

    if (options.windowId) {
        set("wid", std::to_string(windowId(*options.windowId)));
        // The window belongs to the application: its keys and mouse stay there.
        set("input-default-bindings", "no");
        set("input-vo-keyboard", "no");
        set("cursor-autohide", "no");
    } else {
        // A window of mpv's own, as a command-line player: q or closing it quits, space
        // pauses.
        set("input-default-bindings", "yes");
        set("input-vo-keyboard", "yes");
    }
    set("keepaspect", "yes");
    set("framedrop", options.frameDrop ? "vo" : "no");

    if (options.noSound || !source.audioOrdinal) {
        set("aid", "no");
    } else {
        // A DVD's track is selected by its stream id once mpv lists it.
        set("aid", source.dvd ? "no" : std::to_string(*source.audioOrdinal + 1));
        if (options.audioFilters) {
            const std::string af = audioFilterOption(*options.audioFilters, source.audioChannels);
            if (!af.empty())
                set("af", af);
        }
    }

    std::string sid = "no";
    if (options.subtitleId && !source.dvd) {
        const std::optional<int> number = parseWholeNumber(*options.subtitleId);
        if (!number)
            throw EngineError("bad subtitle stream number -sid " + *options.subtitleId);
        if (*number >= source.subtitleStreams)
            warn("no subtitle stream " + *options.subtitleId + " (-sid); playing without");
        else if (*number >= 0)
            sid = std::to_string(*number + 1);
    }
    set("sid", sid);
    return list;
}

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onPlayInterrupt(int)
{
    g_interrupted = 1;
}

// mpv calls this from its own threads whenever an event waits; it only signals the loop.
class Wakeup
{
public:
    static void signal(void* self)
    {
        auto* wakeup = static_cast<Wakeup*>(self);
        {
            const std::lock_guard lock(wakeup->m_mutex);
            wakeup->m_pending = true;
        }
        wakeup->m_condition.notify_one();
    }

    // Returns when signalled or after timeout.
    void wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait_for(lock, timeout, [this] { return m_pending; });
        m_pending = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_pending = false;
};

// Without -v, standard error and standard output go to /dev/null while the player lives:
// the libraries under mpv (ALSA, PipeWire, Wayland, X) write their own complaints to
// standard error when probing for a device that is not present, and libdvdread and
// libdvdnav print their notices on standard output. The run's own line on standard output
// goes to the saved descriptor; its error line is printed after the player is gone.
class QuietDescriptor
{
public:
    QuietDescriptor(int descriptor, bool quiet) : m_descriptor(descriptor)
    {
        if (!quiet)
            return;
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0)
            return;
        std::fflush(nullptr);
        m_saved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0)
            ::dup2(devNull, descriptor);
        ::close(devNull);
    }
    ~QuietDescriptor()
    {
        if (m_saved < 0)
            return;
        std::fflush(nullptr);
        ::dup2(m_saved, m_descriptor);
        ::close(m_saved);
    }
    QuietDescriptor(const QuietDescriptor&) = delete;
    QuietDescriptor& operator=(const QuietDescriptor&) = delete;

    // Writes text where the descriptor led before it was silenced.
    void write(const std::string& text) const
    {
        const int target = m_saved >= 0 ? m_saved : m_descriptor;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t written = ::write(target, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            done += static_cast<std::size_t>(written);
        }
    }

private:
    int m_descriptor;
    int m_saved = -1;
};

struct MpvDeleter
{
    // Stops playback, joins mpv's threads and frees everything; no callback follows.
    void operator()(mpv_handle* handle) const { libmpv().terminate_destroy(handle); }
};
using MpvPtr = std::unique_ptr<mpv_handle, MpvDeleter>;

enum : std::uint64_t
{
    kTimePosition = 1,
    kTrackList = 2,
    kPreloadedHook = 3,
};

// A DVD's position that runs back by more than this has left the chapters: mpv corrects
// only jumps of several seconds in the disc's timestamps.
constexpr double kBackwardsJump = 0.5;

// The tracks of mpv's track-list of one type, as (mpv's track id, src-id).
std::vector<std::pair<std::int64_t, std::int64_t>> listedTracks(mpv_handle* mpv,
                                                                const std::string& type)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> tracks;
    mpv_node list;
    if (libmpv().get_property(mpv, "track-list", MPV_FORMAT_NODE, &list) < 0)
        return tracks;
    if (list.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node& track = list.u.list->values[i];
            if (track.format != MPV_FORMAT_NODE_MAP)
                continue;
            std::optional<std::int64_t> id, sourceId;
            bool typeMatches = false;
            for (int k = 0; k < track.u.list->num; ++k) {
                const std::string key = track.u.list->keys[k];
                const mpv_node& value = track.u.list->values[k];
                if (key == "type" && value.format == MPV_FORMAT_STRING)
                    typeMatches = type == value.u.string;
                else if (key == "id" && value.format == MPV_FORMAT_INT64)
                    id = value.u.int64;
                else if (key == "src-id" && value.format == MPV_FORMAT_INT64)
                    sourceId = value.u.int64;
            }
            if (typeMatches && id && sourceId)
                tracks.emplace_back(*id, *sourceId);
        }
    }
    libmpv().free_node_contents(&list);
    return tracks;
}

// The src-id of the track of a type mpv plays, or nullopt.
std::optional<std::int64_t> playingSourceId(mpv_handle* mpv, const std::string& type)
{
    std::int64_t id = 0;
    const std::string name = "current-tracks/" + type + "/src-id";
    if (libmpv().get_property(mpv, name.c_str(), MPV_FORMAT_INT64, &id) < 0)
        return std::nullopt;
    return id;
}

class Player
{
public:
    Player(const Options& options, const PlaySourceFacts& facts,
           const std::function<void(const std::string&)>& warn)
        : m_options(options), m_facts(facts)
    {
        if (options.currentFolder)
            m_files.emplace(*options.currentFolder);
        std::vector<PlayerOption> settings = playerOptions(options, facts, warn);
        // -wid names an X window, and with $DISPLAY an X server is there to draw into: only
        // mpv's X11 OpenGL context then, not the Wayland one it tries first (which also
        // complains on standard error where no session runs). That context takes a
        // software renderer too, as under Xvfb.
        if (hasX11Display())
            settings.push_back({"gpu-context", "x11egl"});

        m_quietError.emplace(STDERR_FILENO, !options.verbose);
        m_quietOutput.emplace(STDOUT_FILENO, !options.verbose);
        // mpv refuses to start under a locale that writes numbers with a comma.
        std::setlocale(LC_NUMERIC, "C");
        m_mpv.reset(libmpv().create());
        if (!m_mpv)
            throw EngineError("cannot start the player: mpv_create failed");
        for (const PlayerOption& setting : settings) {
            const int status = libmpv().set_option_string(m_mpv.get(), setting.name.c_str(),
                                                          setting.value.c_str());
            if (status < 0)
                throw EngineError("cannot set the player's option " + setting.name + "=" +
                                  setting.value + ": " + libmpv().error_string(status));
        }
        // Errors are kept to explain a failure; -v shows mpv's whole log on the terminal.
        if (!options.verbose)
            libmpv().request_log_messages(m_mpv.get(), "error");
        libmpv().set_wakeup_callback(m_mpv.get(), &Wakeup::signal, &m_wakeup);
        const int status = libmpv().initialize(m_mpv.get());
        if (status < 0)
            throw EngineError(std::string("cannot start the player: ") +
                              libmpv().error_string(status) + lastLogText());
        libmpv().observe_property(m_mpv.get(), kTimePosition, "time-pos", MPV_FORMAT_DOUBLE);
        if (m_facts.dvd) {
            // The chosen tracks are selected before mpv picks its decoders, and again as
            // streams the disc holds turn up later (a subtitle with its first packet).
            libmpv().hook_add(m_mpv.get(), kPreloadedHook, "on_preloaded", 0);
            libmpv().observe_property(m_mpv.get(), kTrackList, "track-list", MPV_FORMAT_NONE);
        }
    }

    void run()
    {
        // An absolute path is always a file to mpv; "name:rest" could be read as a protocol.
        // mpv numbers DVD titles from 0.
        const std::string path = m_facts.dvd ? "dvd://" + std::to_string(m_facts.dvd->title - 1)
                                             : std::filesystem::absolute(m_options.source).string();
        const char* load[] = {"loadfile", path.c_str(), nullptr};
        const int status = libmpv().command(m_mpv.get(), load);
        if (status < 0)
            throw EngineError("cannot play " + m_options.source + ": " +
                              libmpv().error_string(status));
        for (;;) {
            m_wakeup.wait(kControlInterval);
            if (g_interrupted)
                throw EngineError("interrupted");
            if (drainEvents())
                return;
            if (m_files) {
                const ControlCommand command = m_files->readCommand();
                if (command == ControlCommand::Stop)
                    return;
                setPaused(command == ControlCommand::Pause);
                writeProgress();
            }
        }
    }

private:
    // Handles every waiting event; true once playback has ended.
    bool drainEvents()
    {
        for (;;) {
            const mpv_event* event = libmpv().wait_event(m_mpv.get(), 0);
            switch (event->event_id) {
            case MPV_EVENT_NONE:
                return false;
            case MPV_EVENT_SHUTDOWN:
                return true;
            case MPV_EVENT_END_FILE:
                endOfFile(*static_cast<const mpv_event_end_file*>(event->data));
                return true;
            case MPV_EVENT_PLAYBACK_RESTART:
                if (!m_started) {
                    m_started = true;
                    firstFrameShown();
                }
                break;
            case MPV_EVENT_PROPERTY_CHANGE: {
                const auto* property = static_cast<const mpv_event_property*>(event->data);
                if (event->reply_userdata == kTimePosition &&
                    property->format == MPV_FORMAT_DOUBLE) {
                    const double position = *static_cast<const double*>(property->data) - origin();
                    // Nothing seeks once playback runs; a position going back is the disc's
                    // navigation playing on beyond the chapters.
                    if (m_facts.dvd && m_started && m_position &&
                        position < *m_position - kBackwardsJump)
                        return true;
                    m_position = position;
                } else if (event->reply_userdata == kTrackList) {
                    selectDvdTracks();
                }
                break;
            }
            case MPV_EVENT_HOOK: {
                selectDvdTracks();
                libmpv().hook_continue(m_mpv.get(),
                                       static_cast<const mpv_event_hook*>(event->data)->id);
                break;
            }
            case MPV_EVENT_LOG_MESSAGE: {
                const auto* message = static_cast<const mpv_event_log_message*>(event->data);
                m_lastLog = message->text;
                while (!m_lastLog.empty() && (m_lastLog.back() == '\n' || m_lastLog.back() == '\r'))
                    m_lastLog.pop_back();
                break;
            }
            default:
                break;
            }
        }
    }

    void endOfFile(const mpv_event_end_file& end)
    {
        if (end.reason != MPV_END_FILE_REASON_ERROR)
            return;
        // mpv's own error line says more than its error code ("something happened").
        throw EngineError("cannot play " + m_options.source + ": " +
                          (m_lastLog.empty() ? libmpv().error_string(end.error) : m_lastLog));
    }

    void firstFrameShown()
    {
        // mpv carries on without a picture when no video output opens; a preview without
        // one shows nothing, so say so rather than play the sound alone.
        if (m_facts.hasVideo && !isNullDriver(m_options.videoOut)) {
            int configured = 0;
            libmpv().get_property(m_mpv.get(), "vo-configured", MPV_FORMAT_FLAG, &configured);
            if (!configured)
                throw EngineError("cannot show the video: no video output opened" + lastLogText());
        }
        if (!m_options.quiet) {
            char position[64];
            std::snprintf(position, sizeof position, "%.3f", m_position.value_or(0.0));
            std::fflush(stdout);
            m_quietOutput->write("playing from " + std::string(position) + playingDvdStreams() +
                                 "\n");
        }
    }

    // Where -ss counts from on mpv's time line.
    double origin() const { return m_facts.dvd ? m_facts.dvd->chaptersStart : 0.0; }

    // Selects the DVD's chosen audio and subtitle tracks by their stream ids, each once, as
    // soon as mpv lists them.
    void selectDvdTracks()
    {
        if (!m_facts.dvd)
            return;
        auto select = [&](const char* type, const char* property, int streamId, bool& done) {
            if (done)
                return;
            for (const auto& [id, sourceId] : listedTracks(m_mpv.get(), type)) {
                if (sourceId != streamId)
                    continue;
                std::int64_t track = id;
                done = libmpv().set_property(m_mpv.get(), property, MPV_FORMAT_INT64, &track) >= 0;
                return;
            }
        };
        if (m_facts.dvd->audio)
            select("audio", "aid", m_facts.dvd->audio->streamId, m_audioSelected);
        if (m_facts.dvd->subtitle)
            select("sub", "sid", m_facts.dvd->subtitle->streamId, m_subtitleSelected);
    }

    // ", audio 129 (de), subtitle 0 (en)": what mpv plays of a DVD, named by the title's
    // streams; empty for a file.
    std::string playingDvdStreams() const
    {
        if (!m_facts.dvd)
            return {};
        std::string text;
        const std::optional<std::int64_t> audio = playingSourceId(m_mpv.get(), "audio");
        for (const DvdAudioTrack& track : m_facts.dvd->audioTracks) {
            if (audio && track.streamId == *audio)
                text += ", audio " + std::to_string(track.id) + " (" + track.language + ")";
        }
        const std::optional<std::int64_t> subtitle = playingSourceId(m_mpv.get(), "sub");
        for (const DvdSubtitleTrack& track : m_facts.dvd->subtitleTracks) {
            if (subtitle && track.streamId == *subtitle)
                text += ", subtitle " + std::to_string(track.id) + " (" + track.language + ")";
        }
        return text;
    }

    void setPaused(bool paused)
    {
        if (paused == m_paused)
            return;
        int flag = paused ? 1 : 0;
        if (libmpv().set_property(m_mpv.get(), "pause", MPV_FORMAT_FLAG, &flag) >= 0)
            m_paused = paused;
    }

    void writeProgress()
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_position || *m_position == m_positionWritten || now < m_nextProgress ||
            !m_progressWorks)
            return;
        m_nextProgress = now + kProgressInterval;
        try {
            m_files->writeProgress(*m_position);
            m_positionWritten = *m_position;
        } catch (const EngineError&) {
            // The position is a courtesy; playback goes on without it.
            m_progressWorks = false;
        }
    }

    std::string lastLogText() const { return m_lastLog.empty() ? "" : " (" + m_lastLog + ")"; }

    const Options& m_options;
    const PlaySourceFacts m_facts;
    std::optional<ExchangeFiles> m_files;
    // Restored only once mpv's threads are gone, declared before the handle for that.
    std::optional<QuietDescriptor> m_quietError;
    std::optional<QuietDescriptor> m_quietOutput;
    // Declared before the handle: mpv may call it until mpv_terminate_destroy returns.
    Wakeup m_wakeup;
    MpvPtr m_mpv;

    bool m_started = false;
    bool m_paused = false;
    bool m_audioSelected = false;
    bool m_subtitleSelected = false;
    std::optional<double> m_position;
    double m_positionWritten = -1.0;
    std::chrono::steady_clock::time_point m_nextProgress;
    bool m_progressWorks = true;
    std::string m_lastLog;
};

} // namespace

void runPlay(const Options& options, const std::function<void(const std::string&)>& warn)
{
    const PlaySourceFacts facts = options.isDvdSource()
                                      ? readDvdPlaySourceFacts(options)
                                      : readPlaySourceFacts(options.source, options.audioId);
    if (facts.hasVideo && !isNullDriver(options.videoOut) && !hasX11Display() &&
        !hasEnvironment("WAYLAND_DISPLAY"))
        throw EngineError("no display to show the video in: DISPLAY is not set "
                          "(-vo null plays without a picture)");

    if (options.windowId && facts.hasVideo && !isNullDriver(options.videoOut))
        checkWindowExists(windowId(*options.windowId));

    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(number, onPlayInterrupt);
    Player player(options, facts, warn);
    player.run();
}

} // namespace mediaengine
