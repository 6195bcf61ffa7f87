// Play mode: the play command line as libmpv options, and the real engine playing with null
// outputs, ended by its range, by the application's stop command, and held by pause.

#include "player.h"

#include "engine/engineinterface.h"
#include "engineruns.h"
#include "support/testsupport.h"

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using trellum::test::ClipSpec;
using trellum::test::makeClip;
using trellum::test::readFile;
using trellum::test::TempDir;

// Ten seconds of 160x120 video with a stereo tone, then a mono one as a second audio track.
std::string twoTrackClip()
{
    ClipSpec clipSpec;
    clipSpec.name = "play-two-tracks-10s.mkv";
    clipSpec.seconds = 10.0;
    clipSpec.width = 160;
    clipSpec.height = 120;
    clipSpec.channels = 1; // channels are set per output track below
    // ffmpeg's -map takes the video of input 0 and the audio of inputs 1 and 2, where input 2 is
    // the 880 Hz sine added here. -ac:a:0 2 and -ac:a:1 1 make the first output audio track stereo
    // and the second mono.
    clipSpec.extraArgs = "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=10 "
                         "-map 0:v -map 1:a -map 2:a -ac:a:0 2 -ac:a:1 1 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p -c:a aac";
    return makeClip(clipSpec);
}

mediaengine::Options parse(const std::vector<std::string>& words)
{
    return mediaengine::parseOptions(words);
}

TEST(PlayerOptions, ApplicationLineAndTrackNumbers)
{
    // The facts stand in for what reading the source would report. audioOrdinal counts audio
    // streams from zero, and subtitleStreams bounds which -sid values exist.
    const mediaengine::PlaySourceFacts stereo{
        .hasVideo = true, .audioOrdinal = 0, .audioChannels = 2, .subtitleStreams = 2};
    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        mediaengine::PlaySourceFacts facts;
        // nullopt: the option must not be set.
        std::map<std::string, std::optional<std::string>> expected;
        // Part of the audio filter graph that -af must carry.
        std::string graphPart;
    };
    // Stream numbers count from zero on the command line and from one in the result. Audio ordinal
    // 0 gives aid 1, and -sid 1 gives sid 2. A -sid with no matching stream, or no -sid at all,
    // gives sid no. Windows outputs are mapped: directx becomes gpu,x11, dsound leaves ao unset
    // with a fallback to null audio, and -vf is dropped.
    const std::vector<Case> cases = {
        {"the application's line",
         {"c.avi",
          "-ss",
          "2.000000",
          "-endpos",
          "3.500000",
          "-af",
          "pan=1:0.5:0.5,volnorm",
          "-vf",
          "scale=186:-2,harddup,expand=186:138:-1:-1:1",
          "-framedrop",
          "-slave",
          "-wid",
          "41943046",
          "-colorkey",
          "0x000102",
          "-keepaspect",
          "-priority",
          "abovenormal",
          "-ao",
          "dsound",
          "-vo",
          "directx:noaccel",
          "-currentfolder",
          "/h/"},
         stereo,
         {{"start", "2.000000"},
          {"length", "3.500000"},
          {"vo", "gpu,x11"},
          {"ao", std::nullopt},
          {"audio-fallback-to-null", "yes"},
          {"wid", "41943046"},
          {"input-default-bindings", "no"},
          {"framedrop", "vo"},
          {"aid", "1"},
          {"sid", "no"},
          {"vf", std::nullopt}},
         "aformat=sample_fmts=fltp,pan=mono|c0=0.5*c0+0.5*c1,dynaudnorm"},
        // Before any clip is chosen the application asks for a range of length 0: the
        // whole source plays.
        {"zero length, null outputs",
         {"c.avi", "-ss", "0.000000", "-endpos", "0.000000", "-vo", "null", "-ao", "null"},
         stereo,
         {{"start", std::nullopt},
          {"length", std::nullopt},
          {"vo", "null"},
          {"ao", "null"},
          {"wid", std::nullopt},
          {"framedrop", "no"}}},
        {"second audio stream, second subtitle stream",
         {"c.mkv", "-aid", "1", "-sid", "1", "-endpos", "00:01:02.5"},
         {.hasVideo = true, .audioOrdinal = 1, .audioChannels = 1, .subtitleStreams = 2},
         {{"aid", "2"}, {"sid", "2"}, {"length", "62.500000"}}},
        {"-af for a mono stream, 5.1 mixed down first",
         {"c.mkv", "-af", "channels=1:1:1:0"},
         {.hasVideo = true, .audioOrdinal = 0, .audioChannels = 6},
         {},
         "aformat=sample_fmts=fltp:channel_layouts=stereo,pan=mono|c0=1*c1"},
        {"-nosound, a subtitle stream the file lacks",
         {"c.mkv", "-nosound", "-af", "volnorm", "-sid", "5"},
         stereo,
         {{"aid", "no"}, {"af", std::nullopt}, {"sid", "no"}}},
    };
    // Warnings collect through the callback. optionMap turns the result into name/value pairs, and
    // a nullopt expectation means the name must be absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> warnings;
        const auto options = trellum::test::optionMap(mediaengine::playerOptions(
            parse(c.words), c.facts, [&](const std::string& w) { warnings.push_back(w); }));
        for (const auto& [name, value] : c.expected) {
            const auto it = options.find(name);
            if (value)
                EXPECT_TRUE(it != options.end() && it->second == *value)
                    << name << " is " << (it == options.end() ? "not set" : it->second);
            else
                EXPECT_TRUE(it == options.end()) << name << " is set to " << it->second;
        }
        // Only the start of the graph is compared, so filters may follow the expected part.
        if (!c.graphPart.empty()) {
            // mpv's quoting by length: lavfi=graph=%N%text, N the length of the text.
            const std::string af = options.count("af") ? options.at("af") : "";
            const std::string prefix = "lavfi=graph=%";
            ASSERT_EQ(af.rfind(prefix, 0), 0u) << af;
            // For lavfi=graph=%5%abcde, mark is the % after 5 and graph is abcde. The digits
            // between the two marks must equal its length, 5.
            const std::size_t mark = af.find('%', prefix.size());
            ASSERT_NE(mark, std::string::npos) << af;
            const std::string graph = af.substr(mark + 1);
            EXPECT_EQ(af.substr(prefix.size(), mark - prefix.size()), std::to_string(graph.size()));
            EXPECT_EQ(graph.rfind(c.graphPart, 0), 0u) << graph;
        }
    }
}

TEST(PlayerOptions, RefusedValuesAndWarnings)
{
    const mediaengine::PlaySourceFacts facts{.hasVideo = true, .audioOrdinal = 0};
    // Warnings are kept only when a vector is passed; with nullptr they are dropped.
    auto build = [&](const std::vector<std::string>& words, std::vector<std::string>* warnings) {
        return mediaengine::playerOptions(parse(words), facts, [&](const std::string& w) {
            if (warnings)
                warnings->push_back(w);
        });
    };
    // Each of these lines must be refused with EngineError: window ids that are not positive
    // numbers, an unreadable start time, a subtitle id that is not a number, and an -af chain
    // naming echo.
    for (const auto& words : std::vector<std::vector<std::string>>{{"c", "-wid", "12ab"},
                                                                   {"c", "-wid", "-5"},
                                                                   {"c", "-wid", "0"},
                                                                   {"c", "-ss", "soon"},
                                                                   {"c", "-sid", "two"},
                                                                   {"c", "-af", "echo"}}) {
        SCOPED_TRACE(words[1] + " " + words[2]);
        EXPECT_THROW(build(words, nullptr), mediaengine::EngineError);
    }
    std::vector<std::string> warnings;
    const auto options =
        trellum::test::optionMap(build({"c", "-endpos", "10mb", "-wid", "0x2a"}, &warnings));
    EXPECT_EQ(options.count("length"), 0u);
    EXPECT_EQ(options.at("wid"), "42");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("size limit"), std::string::npos) << warnings[0];
}

// -aid picks the audio stream whose channels the -af chain is translated for.
TEST(PlaySourceFacts, AudioStreamByCountOrId)
{
    const std::string clip = twoTrackClip();
    // With no -aid the first audio stream is used. "1" picks the second stream, and an id past the
    // last stream or one that is not a number throws.
    const auto first = mediaengine::readPlaySourceFacts(clip, std::nullopt);
    EXPECT_TRUE(first.hasVideo);
    EXPECT_EQ(first.audioOrdinal, 0);
    EXPECT_EQ(first.audioChannels, 2);
    const auto second = mediaengine::readPlaySourceFacts(clip, "1");
    EXPECT_EQ(second.audioOrdinal, 1);
    EXPECT_EQ(second.audioChannels, 1);
    EXPECT_THROW(mediaengine::readPlaySourceFacts(clip, "7"), mediaengine::EngineError);
    EXPECT_THROW(mediaengine::readPlaySourceFacts(clip, "x"), mediaengine::EngineError);
}

// The engine in play mode, run in the background with its output in the test's folder.
class PlayingEngine
{
public:
    // words[0] must be a path to the engine, since execv does not search PATH.
    PlayingEngine(const std::vector<std::string>& words, const TempDir& dir)
        : m_started(std::chrono::steady_clock::now())
    {
        const std::string out = dir.file("stdout.txt");
        const std::string err = dir.file("stderr.txt");
        // In the child, stdout and stderr are pointed at files in dir before execv replaces the
        // process. The child exits 126 if a redirect fails and 127 if execv returns. The parent
        // only records the pid.
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (const std::string& word : words)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // A child whose exit was never seen is killed and reaped so it cannot outlive the test. Once
    // running() has seen the exit, waitpid has already reaped it.
    ~PlayingEngine()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Copying is deleted because two owners would kill and reap the same pid.
    PlayingEngine(const PlayingEngine&) = delete;
    PlayingEngine& operator=(const PlayingEngine&) = delete;

    bool running()
    {
        int status = 0;
        // The non-blocking poll stores the exit code, or -1 after a signal, together with the
        // time. Once m_status is set, waitpid is not called again.
        if (!m_status && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_ended = std::chrono::steady_clock::now();
        }
        return !m_status;
    }
    // The exit status, or nullopt while the engine still runs after timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Polls every 10 ms until the child exits or the deadline passes. An empty m_status means
        // it still runs.
        while (running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return m_status;
    }
    // Seconds from the start to the exit seen by running() or wait().
    double secondsRun() const { return std::chrono::duration<double>(m_ended - m_started).count(); }

private:
    // m_status stays empty until the child's exit is seen.
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::chrono::steady_clock::time_point m_started, m_ended;
};

// Members start in declaration order, so dir exists before engine and home are built from it. home
// ends with a slash and holds the vctrl.dat control file and the vprog.dat progress file.
struct PlayFolder
{
    TempDir dir;
    std::string engine = trellum::test::isolateEngine(dir);
    std::string home = dir.file("home") + "/";

    std::vector<std::string> words(const std::string& source,
                                   const std::vector<std::string>& extra) const
    {
        // The line is the engine, the source, the extra words, then null video and audio outputs
        // and -currentfolder home, so no display or sound device is needed.
        std::vector<std::string> all = {engine, source};
        all.insert(all.end(), extra.begin(), extra.end());
        for (const char* word : {"-vo", "null", "-ao", "null", "-currentfolder"})
            all.push_back(word);
        all.push_back(home);
        return all;
    }
    void command(trellum::EngineCommand command) const
    {
        trellum::ControlRecord record;
        record.command = command;
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(trellum::writeControlFile(home + "vctrl.dat", record));
    }
    // waitForPosition treats a negative reading as no position yet.
    double position() const { return trellum::readProgressFile(home + "vprog.dat"); }
    std::string err() const { return readFile(dir.file("stderr.txt")); }
    std::string out() const { return readFile(dir.file("stdout.txt")); }
};

// Waits until the engine reports a position, which it does once frames are shown.
bool waitForPosition(const PlayFolder& folder, PlayingEngine& engine)
{
    // Gives up after 20 s, or sooner if the engine exits first.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (engine.running() && std::chrono::steady_clock::now() < end) {
        if (folder.position() >= 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The application's line (with null outputs): a 3-second range of a 10-second clip, the
// second audio track through its -af chain, plays in real time and ends by itself.
TEST(PlayEngine, RangePlaysAndEndsByItself)
{
    PlayFolder folder;
    // The run command is in place before the engine starts.
    folder.command(trellum::EngineRun);
    PlayingEngine engine(folder.words(twoTrackClip(), {"-ss", "2.000000", "-endpos", "3.000000",
                                                       "-af", "pan=1:0.5:0.5,volnorm", "-aid", "1",
                                                       "-framedrop", "-slave"}),
                         folder.dir);
    // -ss 2 with -endpos 3 covers 2 s to 5 s of the clip. A run of at least 2 s for a 3 s range
    // shows real-time pacing with some slack, and the last position must land in (4, 5].
    EXPECT_EQ(engine.wait(60s), 0) << folder.err();
    EXPECT_GE(engine.secondsRun(), 2.0);
    EXPECT_LE(engine.secondsRun(), 20.0);
    // stdout holds exactly one line giving the start to three decimals, and stderr stays empty.
    EXPECT_EQ(folder.out(), "playing from 2.000\n");
    EXPECT_EQ(folder.err(), "");
    // The last position written lies near the end of the range.
    EXPECT_GT(folder.position(), 4.0);
    EXPECT_LE(folder.position(), 5.0);
}

// Command 1 holds playback (the position stands still, the engine waits past the range's
// length), command 0 lets it finish, command 2 ends it at once with success.
TEST(PlayEngine, PauseRunAndStopCommands)
{
    const std::string clip = twoTrackClip();
    {
        SCOPED_TRACE("paused at once, then run");
        PlayFolder folder;
        // Pause is written before launch, so playback of the 1 s to 3 s range holds at its first
        // frame.
        folder.command(trellum::EnginePause);
        PlayingEngine engine(folder.words(clip, {"-ss", "1", "-endpos", "2"}), folder.dir);
        // Paused from the start, the first frame is still shown and reported.
        ASSERT_TRUE(waitForPosition(folder, engine)) << folder.err();
        // The first second lets the reported position settle. The next 3 s, longer than the 2 s
        // range, must pass with the engine still running and the position unchanged.
        std::this_thread::sleep_for(1s);
        const double held = folder.position();
        std::this_thread::sleep_for(3s);
        EXPECT_TRUE(engine.running()) << folder.err();
        EXPECT_EQ(folder.position(), held);
        EXPECT_LT(held, 1.5);
        folder.command(trellum::EngineRun);
        // After Run the range plays out, exits 0 and reports a position past 2 s.
        EXPECT_EQ(engine.wait(30s), 0) << folder.err();
        EXPECT_GT(folder.position(), 2.0);
    }
    {
        SCOPED_TRACE("stop");
        PlayFolder folder;
        folder.command(trellum::EngineRun);
        // With no range the whole 10 s clip would play. Exit 0 within 3 s of Stop, at a position
        // below 8, shows that Stop ended it early.
        PlayingEngine engine(folder.words(clip, {}), folder.dir);
        ASSERT_TRUE(waitForPosition(folder, engine)) << folder.err();
        folder.command(trellum::EngineStop);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(engine.wait(30s), 0) << folder.err();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
        EXPECT_LT(folder.position(), 8.0);
    }
}

// What cannot play ends the engine at once with one line on standard error and status 1.
TEST(PlayEngine, RefusalsAreOneLine)
{
    TempDir dir;
    const std::string engine = trellum::test::isolateEngine(dir);
    // junk.avi is 4096 'x' bytes, not a media container.
    trellum::test::writeFile(dir.file("junk.avi"), std::string(4096, 'x'));
    const std::string clip = twoTrackClip();
    struct Case
    {
        const char* name;
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing file", dir.file("missing.avi") + " -vo null", "No such file"},
        {"not a media file", dir.file("junk.avi") + " -vo null", "junk.avi"},
        {"a folder", dir.path() + " -vo null", "it is a folder"},
        {"a device holding no DVD", "dvd://1 -dvd-device /dev/null -vo null",
         "cannot open the DVD in /dev/null"},
        {"no display", clip + " -ao null", "DISPLAY is not set"},
        {"bad window id", clip + " -wid x11 -vo null", "bad window id"},
        {"audio stream the file lacks", clip + " -aid 4 -vo null", "no audio stream 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // env -u removes both display variables, so the case without -vo null fails for lack of a
        // display while the other cases use null video. 2>&1 merges stderr into the captured
        // output.
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " +
                              trellum::test::shellQuote(engine) + " " + c.arguments + " 2>&1";
        int status = -1;
        const std::string output = trellum::test::runCapture(command, &status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The only newline must be the last character, so exactly one line was printed across both
        // streams.
        EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    }
}

} // namespace
