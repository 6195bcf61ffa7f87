#include "preview/previewplayer.h"

#include "app/dialogs.h"
#include "media/enginechannel.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

namespace trellum {

namespace {

constexpr const char* kNoSelection = "Please select a video in the list first!";
constexpr const char* kStopConvertingMovies = "Please stop converting movies first!";

// How long a player is told to stop before it is ended.
constexpr auto kStopLimit = std::chrono::seconds(5);
// The pause between the play timer's end and the stop command, as the timer's last tick may
// still be on its way.
constexpr auto kTimerSettle = std::chrono::milliseconds(50);

// How long a stale vprog.dat may take to go before a new player starts; a file left over
// would move the slider to an old position for a moment at most.
constexpr auto kStaleProgressLimit = std::chrono::milliseconds(200);

std::string clockText(double seconds, bool hours)
{
    const long whole = std::isfinite(seconds) && seconds > 0.0 ? static_cast<long>(seconds) : 0;
    char text[32];
    if (hours)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string playTimeText(double position, double length)
{
    const bool hours = std::isfinite(length) && length >= 3600.0;
    return clockText(position, hours) + " / " + clockText(length, hours);
}

PreviewPlayer::PreviewPlayer(const EngineLocation& engine, EngineChannel& channel,
                             PreviewView& view, Dialogs& dialogs, std::function<int()> engineState)
    : m_engine(engine), m_channel(channel), m_view(view), m_dialogs(dialogs),
      m_engineState(std::move(engineState))
{}

void PreviewPlayer::setRunning(bool running)
{
    m_playRunning = running;
    m_view.setPlayButtonPaused(running);
}

void PreviewPlayer::setBanner(bool shown)
{
    m_pauseBanner = shown;
    m_view.setPauseBanner(shown);
}

void PreviewPlayer::setPlayRange(double start, double end)
{
    m_playStart = start;
    m_playEnd = end;
}

void PreviewPlayer::setOutputs(std::string video, std::string audio)
{
    m_videoOutput = std::move(video);
    m_audioOutput = std::move(audio);
}

bool PreviewPlayer::play(const ConversionJob* job)
{
    setBanner(false);
    if (isEngineRunning(m_engine)) {
        if (m_engineState() == 1) {
            m_dialogs.message(kStopConvertingMovies);
            return false;
        }
        // Pause or resume the running player.
        m_view.startPlayTimer();
        if (!m_channel.writeCommand(m_playRunning ? EnginePause : EngineRun)) {
            m_dialogs.message("The engine's control file " + m_channel.controlPath() +
                              " cannot be written, so the player cannot be paused or resumed.");
            return false;
        }
        setRunning(!m_playRunning);
        return false;
    }
    if (job == nullptr) {
        m_dialogs.message(kNoSelection);
        return false;
    }
    m_channel.prepare(m_engine.applicationFolder);
    if (!m_channel.writeCommand(EngineRun)) {
        // A stop left in the file would end the new player at once.
        m_dialogs.message("The engine's control file " + m_channel.controlPath() +
                          " cannot be written, so the player cannot be started.");
        return false;
    }
    m_clipInUse = job->clipEnabled != 0;
    // The slider follows what the new player writes, not what an earlier run left.
    deleteUntilGone(m_channel.progressPath(), kStaleProgressLimit);

    PlayRequest request;
    request.start = m_playStart;
    request.end = m_playEnd;
    request.window = m_view.playerWindow();
    request.videoOutput = m_videoOutput;
    request.audioOutput = m_audioOutput;
    const std::string line =
        buildPlayerCommandLine(*job, request, m_engine.enginePath, m_engine.applicationFolder);
    if (!runEngine(m_engine, line, false))
        return false; // nothing started: the preview stays idle
    m_playerStarted = true;
    setRunning(!m_playRunning);
    m_view.startPlayTimer();
    return true;
}

void PreviewPlayer::stopPlay()
{
    if (m_engineState() != 2)
        return;
    stopUnconditionally();
}

void PreviewPlayer::stopUnconditionally()
{
    m_view.stopPlayTimer();
    std::this_thread::sleep_for(kTimerSettle);
    setRunning(false);
    writeStopCommand();
    stopEngine(m_channel, m_engine, kStopLimit);
    m_playerStarted = false;
    setBanner(false);
    showPosition(m_playStart);
}

bool PreviewPlayer::writeStopCommand()
{
    m_channel.prepare(m_engine.applicationFolder);
    if (m_channel.writeCommand(EngineStop))
        return true;
    m_dialogs.message("The engine's control file " + m_channel.controlPath() +
                      " cannot be written, so the player cannot be told to stop.");
    return false;
}

void PreviewPlayer::onPlayTimer()
{
    if (isEngineRunning(m_engine)) {
        const double position = m_playerStarted ? m_channel.readProgress() : -1.0;
        if (position >= 0.0 && std::isfinite(position) && !m_view.positionHeld())
            showPosition(position);
        return;
    }
    setRunning(false);
    m_view.stopPlayTimer();
    setBanner(false);
    showPosition(m_playStart);
}

void PreviewPlayer::showPosition(double seconds)
{
    m_view.setPosition(seconds);
    m_view.setPlayTime(playTimeText(m_view.position(), m_view.positionMax()));
}

void PreviewPlayer::seek(const ConversionJob& job)
{
    // Where the thumb was let go, before the stop puts it back to the old start.
    const double wanted = m_view.position();
    stopPlay();
    deleteUntilGone(m_channel.progressPath());
    if (m_clipInUse) {
        const double left = m_view.clipLeft();
        const double right = m_view.clipRight();
        if (wanted < left || wanted > right) {
            m_playStart = left;
            showPosition(left);
        } else {
            m_playStart = wanted;
        }
        m_playEnd = right;
    } else {
        m_playStart = wanted;
        m_playEnd = m_view.positionMax();
    }
    showPosition(m_playStart);
    // A player that could not be started leaves the Play button as it is.
    if (play(&job))
        setRunning(true);
}

void PreviewPlayer::windowPressed(bool inDragStrip)
{
    if (!isEngineRunning(m_engine)) {
        m_playerStarted = false;
        return;
    }
    if (inDragStrip && m_playerStarted && !m_playRunning)
        setBanner(true);
}

} // namespace trellum
