#pragma once

#include "engine/engineinterface.h"
#include "jobs/conversionjob.h"
#include "preview/playercommandline.h"
#include "preview/previewview.h"

#include <functional>
#include <string>

namespace trellum {

class Dialogs;
class EngineChannel;

// The preview player: plays one job of the batch list inside the main window's panel by
// starting the engine as a player, and talks to the running player only through the
// control file (0 run, 1 pause, 2 stop).
//
// States: Idle (no engine runs), Playing (our player runs unpaused), Paused. The engine's
// state comes from the caller: 0 idle, 1 converting, 2 an engine runs without our
// conversion worker (a player). Everything runs on the window's thread.
//
// How the main window uses it: Play calls play(selected job or null), Stop stopPlay(), the
// view's play timer onPlayTimer(), releasing the position slider seek(job), a press that
// starts a window drag windowPressed(); a list click and the clip handlers set the play
// range with setPlayRange and setClipInUse.
class PreviewPlayer
{
public:
    PreviewPlayer(const EngineLocation& engine, EngineChannel& channel, PreviewView& view,
                  Dialogs& dialogs, std::function<int()> engineState);

    // Play / Pause / Resume. A running player is paused or resumed (refused while
    // converting); otherwise job (null when none is selected) starts playing from the play
    // range's start to its end. True when a new player was started.
    bool play(const ConversionJob* job);
    // Ends a running player: the stop command until the engine is gone, a few seconds at
    // most, then the engine is ended. Does nothing unless playing.
    void stopPlay();
    // The stop of a clip edit: as stopPlay, but the stop command is written at least once
    // and the state is reset even when no player was seen.
    void stopUnconditionally();
    // Writes the stop command once (another entry was clicked). False, after telling the
    // user, when the control file cannot be written.
    bool writeStopCommand();

    // Every 41 ms while the timer runs: while our player runs, the position slider and the
    // time label follow the play position the engine reports in vprog.dat (unless the user
    // holds the thumb); a player that ended by itself is noticed, and the slider goes back
    // to where the next playback starts.
    void onPlayTimer();
    // The position slider was released over job: playback starts there, kept within the
    // clip when the clip is in use. The caller has checked that nothing converts.
    void seek(const ConversionJob& job);
    // A left press on the main window; inDragStrip when it starts a window drag. A paused
    // player gets the pause banner (its picture would not survive the move).
    void windowPressed(bool inDragStrip);

    // Where the next playback starts and ends (seconds), and whether the selected job's
    // clip is in use (it keeps a seek within the clip).
    void setPlayRange(double start, double end);
    void setClipInUse(bool inUse) { m_clipInUse = inUse; }

    // The position slider set to seconds, the time label following it.
    void showPosition(double seconds);

    // The outputs the engine is asked for; tests choose "null".
    void setOutputs(std::string video, std::string audio);

    double playStart() const { return m_playStart; }
    double playEnd() const { return m_playEnd; }
    bool clipInUse() const { return m_clipInUse; }
    bool playRunning() const { return m_playRunning; }
    bool playerStarted() const { return m_playerStarted; }
    bool pauseBanner() const { return m_pauseBanner; }

private:
    void setRunning(bool running);
    void setBanner(bool shown);

    const EngineLocation& m_engine;
    EngineChannel& m_channel;
    PreviewView& m_view;
    Dialogs& m_dialogs;
    std::function<int()> m_engineState;

    double m_playStart = 0.0;
    double m_playEnd = 0.0;
    bool m_clipInUse = false;
    bool m_playRunning = false;
    bool m_playerStarted = false;
    bool m_pauseBanner = false;
    std::string m_videoOutput = "directx:noaccel";
    std::string m_audioOutput = "dsound";
};

// The time label's text: position and length as mm:ss ("01:23 / 04:56"), with hours
// ("1:02:03") once the length reaches an hour. Negative or non-finite values read as 0.
std::string playTimeText(double position, double length);

} // namespace trellum
