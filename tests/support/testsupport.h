#pragma once

#include <map>
#include <string>
#include <vector>

namespace trellum::test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; } // ends without a separator
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Short clips made with the ffmpeg tool's lavfi sources, cached under the build folder.
struct ClipSpec
{
    std::string name;     // file name of the clip, extension decides the container
    double seconds = 2.0; // length
    int width = 320;      // 0: no video
    int height = 240;
    double frameRate = 25.0;
    int sampleRate = 44100; // 0: no audio
    int channels = 2;
    std::string extraArgs; // appended before the output name (codec choices and such)
};
std::string makeClip(const ClipSpec& clipSpec);

// A clip as a phone stores a turned picture: 320x180 with a red top left quarter, a green
// top right one, a blue bottom left and a white bottom right, and a display matrix that turns
// it by `degrees` (0, 90, 180 or 270: the ffmpeg tool's rotate tag) for showing.
std::string makeTurnedClip(int degrees);

// The small DVD-Video that tests/support/make-test-dvd.sh makes (two titles; chapters,
// two AC-3 tracks and a subtitle in the first; the script says what each holds), made once
// per build folder beside the clips. Returns the folder holding VIDEO_TS.
std::string makeTestDvd();

// The programs under test, as built.
std::string engineBinary();
std::string appBinary();

// Copies the engine into dir and points $TRELLUM_ENGINE at the copy and $TRELLUM_HOME at
// dir/home, so that this test's engine runs are not seen by tests running beside it.
// Returns the copy's path.
std::string isolateEngine(const TempDir& dir);

// The command line of a running process of the program at programPath (its /proc entry's
// arguments joined by blanks); empty when none runs. A process just started may show its
// program before its arguments: those are waited for, two seconds at most.
std::string runningProgramArguments(const std::string& programPath);

// Runs a command through /bin/sh, returning its standard output; *status gets the exit
// status (or -1).
std::string runCapture(const std::string& command, int* status = nullptr);

// Quotes a word for /bin/sh.
std::string shellQuote(const std::string& word);

// ffprobe's view of a file: "format.duration", "format.format_name", and for each stream
// "v.codec_name", "v.width", "v.height", "v.r_frame_rate", "a.codec_name",
// "a.sample_rate", "a.channels" (the first video and audio stream), "streams".
std::map<std::string, std::string> probeWithFfprobe(const std::string& file);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace trellum::test
