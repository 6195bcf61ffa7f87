#pragma once

#include <cstdint>
#include <string>

namespace trellum {

// The preview panel's native window: the player draws into it, fitted to its client size.
struct PlayerWindow
{
    std::uint64_t id = 0; // the native (X11) window id, given to the player with -wid
    int width = 186;
    int height = 138;
};

// What the main window shows of the preview: the Play button's face, the panel, the two
// sliders under it with the time label, and the play timer. Everything here is called on the
// window's thread.
class PreviewView
{
public:
    virtual ~PreviewView() = default;

    // The Play button shows its alternate (pause) face while the player runs unpaused.
    virtual void setPlayButtonPaused(bool paused) = 0;
    // The panel: the "----- PAUSE -----" banner on black, or the player's colour key.
    virtual void setPauseBanner(bool shown) = 0;
    // Calls PreviewPlayer::onPlayTimer (through the window's logic) every 41 ms until
    // stopped; starting a started timer restarts it.
    virtual void startPlayTimer() = 0;
    virtual void stopPlayTimer() = 0;
    virtual PlayerWindow playerWindow() = 0;

    // The position slider: where the next playback starts, in seconds. setPosition clamps
    // into the slider's range.
    virtual void setPositionRange(double min, double max) = 0;
    virtual void setPosition(double seconds) = 0;
    virtual double position() = 0;
    virtual double positionMax() = 0;
    // True while the user holds the position slider's thumb: the play position does not
    // move it then.
    virtual bool positionHeld() = 0;
    // The time label beside the sliders: position and length ("01:23 / 04:56"), or empty.
    virtual void setPlayTime(const std::string& text) = 0;

    // The clip range slider: its scale, and the clip on it (normalised into the scale).
    virtual void setClipScale(double min, double max) = 0;
    virtual void setClipHandles(double left, double right) = 0;
    virtual double clipLeft() = 0;
    virtual double clipRight() = 0;
};

} // namespace trellum
