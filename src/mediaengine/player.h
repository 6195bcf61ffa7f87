#pragma once

// The play stage: one source played through libmpv, into the window -wid names (or a window
// of its own), controlled through vctrl.dat.

#include "dvdsource.h"
#include "options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mediaengine {

// A run of chapters of a DVD title as mpv plays it: its dvd:// on the dvd-device disc, with
// libdvdnav underneath. Times are seconds on the title's time line (0 at the title's start),
// which mpv's positions follow; they come from the IFO, as identify's and a conversion's do,
// since mpv's own title facts can belong to another title of the disc.
struct PlayDvdFacts
{
    std::string device; // the path -dvd-device resolved to
    int title = 1;      // from 1, as MPlayer and libdvdread count (mpv: from 0)
    double chaptersStart = 0.0;
    double chaptersLength = 0.0;
    double titleDuration = 0.0;
    // The streams to select once mpv lists them, by the program stream's id (mpv's src-id:
    // DvdAudioTrack::streamId, DvdSubtitleTrack::streamId); nullopt: none.
    std::optional<DvdAudioTrack> audio;
    std::optional<DvdSubtitleTrack> subtitle;
    // The title's streams, to name what mpv plays.
    std::vector<DvdAudioTrack> audioTracks;
    std::vector<DvdSubtitleTrack> subtitleTracks;
};

// What the play stage reads of a file with libavformat (or of a DVD title's IFO) before
// libmpv opens it: the -af chain is translated for the channel count of the audio stream
// that will play, and MPlayer's stream numbers become mpv's track numbers.
struct PlaySourceFacts
{
    bool hasVideo = false;
    // The audio stream that plays, counted among the file's audio streams from 0 (the
    // first, or the one -aid names by that count or by its container id); nullopt when the
    // file has no audio.
    std::optional<int> audioOrdinal;
    int audioChannels = 0; // of that stream; 0 when unknown
    int subtitleStreams = 0;
    std::optional<PlayDvdFacts> dvd; // for dvd://N
};

// Opens path and reads what PlaySourceFacts holds. Throws EngineError naming the file for a
// source that cannot be opened, holds neither video nor audio, or lacks the -aid stream.
PlaySourceFacts readPlaySourceFacts(const std::string& path, const std::optional<std::string>& aid);

// The same for dvd://N: title N of the -dvd-device disc (a drive text resolved through the
// drive table, or a path), its -chapter range, the -aid track (MPlayer's number: AC-3 128 + n
// and so on; the first without -aid) unless -nosound, the -sid entry of the title's subtitle
// list. Throws EngineError with the reason for an unknown drive, a disc that cannot be read,
// a title, chapter, audio track or subtitle the disc does not hold.
PlaySourceFacts readDvdPlaySourceFacts(const Options& options);

// One libmpv option, set before mpv_initialize.
struct PlayerOption
{
    std::string name;
    std::string value;

    bool operator==(const PlayerOption&) const = default;
};

// The libmpv options a play command line turns into, in the order they are set:
//   -ss, -endpos     start, length (a duration of 0 plays to the end of the source: the
//                    application sends -endpos 0 before any clip was chosen; a size limit
//                    has no meaning in playback and is reported through warn)
//   -vo null         vo=null; x11, xv and gpu as named; any other -vo (directx:noaccel as
//                    the application sends) or none: vo=gpu,x11, a list mpv tries in order,
//                    so that a display without OpenGL still gets a picture through x11
//   -ao null         ao=null; any other -ao or none: mpv's own choice, falling back to a
//                    null output, so that a machine without a sound device still plays video
//   -af              af=lavfi=[...], the chain translated for the source's channel count
//   -aid N           aid=ordinal+1: MPlayer counts a file's audio streams from 0, mpv numbers
//                    its audio tracks from 1 in the same order; -nosound gives aid=no
//   -sid N           sid=N+1 (subtitle streams counted the same way); without -sid no
//                    subtitles, as a conversion burns none in
//   -wid             wid (decimal or 0x hexadecimal), and no input handling of mpv's own;
//                    without it mpv's own window takes its usual keys (q, space...)
//   -framedrop       framedrop=vo, otherwise no
//   -v               mpv's log on standard error; otherwise none
// For DVD chapters (source.dvd) instead:
//   dvd-device       the resolved path; the title plays as mpv's dvd://N-1
//   -ss, -endpos     start = chaptersStart + -ss, length as above, and always end at the
//                    chapters' end (chaptersStart + chaptersLength): past it mpv would play
//                    on as the disc's navigation leads (another chapter, the title again)
//   -aid, -sid       aid=no and sid=no here; the player selects the tracks by their stream
//                    ids once mpv lists them (mpv numbers tracks as it meets them)
// -vf is left out: the application's chain scales and pads to the window's size, which mpv
// does itself (keeping the aspect, black around the picture). -colorkey, -priority,
// -slave and -keepaspect (mpv always keeps the aspect) have nothing to act on here.
// Throws EngineError naming the option for a bad -ss, -endpos, -wid, -sid or -af.
std::vector<PlayerOption> playerOptions(const Options& options, const PlaySourceFacts& source,
                                        const std::function<void(const std::string&)>& warn);

// Plays options.source from -ss for the length -endpos gives, then returns. The commands of
// vctrl.dat in the -currentfolder folder, read at least 25 times a second, pause (1), resume
// (0) and stop (2: returns within a tenth of a second or so); the playback position (source
// time in seconds, as -ss counts) goes to vprog.dat up to ten times a second while it moves.
// Prints "playing from <seconds>" on standard output when mpv reports the first frame shown
// (unless -quiet); for a DVD the line goes on with the audio and subtitle streams mpv plays,
// as MPlayer numbers them, and their languages: ", audio 129 (de), subtitle 0 (en)". For a
// DVD, positions count from the start of the first chapter played, as -ss does, and
// playback also ends when mpv's position runs backwards (the disc's navigation started the
// title again, on a title too short for mpv to notice). With $DISPLAY set, mpv's OpenGL runs in its
// X11 context (EGL), which also takes a software renderer (Xvfb). Without -v, standard error is
// silenced while mpv runs. Throws EngineError with one line for a source that cannot be opened or
// played (for a DVD as readDvdPlaySourceFacts), video with no display to show it on, a -wid window
// that does not exist, a video output that cannot be opened, and an interrupt (SIGINT, SIGTERM,
// SIGHUP), after which playback has been shut down in order.
void runPlay(const Options& options, const std::function<void(const std::string&)>& warn);

} // namespace mediaengine
