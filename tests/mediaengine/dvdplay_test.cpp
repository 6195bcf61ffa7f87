// Play mode on DVD titles (dvd://N -dvd-device D -chapter A-B): the chapters' times and the
// chosen streams read from the test DVD's IFO, the libmpv options they become, and the real
// engine playing chapters with null outputs until their end.

#include "player.h"

#include "engine/engineinterface.h"
#include "engineruns.h"
#include "platform/scopedenv.h"
#include "support/testsupport.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using trellum::test::makeTestDvd;
using trellum::test::readFile;
using trellum::test::ScopedEnv;
using trellum::test::shellQuote;
using trellum::test::TempDir;

// The test DVD as the application's drive D; libdvdread's notices kept off the test's output,
// as the engine keeps them.
class DvdPlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_disc = makeTestDvd();
        m_drives.emplace("TRELLUM_DVD_DRIVES", m_disc);
        m_logLevel = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
    }
    void TearDown() override { av_log_set_level(m_logLevel); }

    mediaengine::PlaySourceFacts facts(const std::vector<std::string>& words) const
    {
        return mediaengine::readDvdPlaySourceFacts(mediaengine::parseOptions(words));
    }

    std::string m_disc;
    std::optional<ScopedEnv> m_drives;
    int m_logLevel = AV_LOG_INFO;
};

// Times count on the title's time line: -ss from the first chapter's start, the end at the
// last chapter's end; tracks are chosen by their program stream ids.
TEST_F(DvdPlayTest, ChapterTimesAndStreamsFromTheIfo)
{
    const auto chapters =
        facts({"dvd://1", "-dvd-device", "D:/", "-chapter", "2-3", "-aid", "129", "-sid", "0"});
    ASSERT_TRUE(chapters.dvd);
    EXPECT_EQ(chapters.dvd->device, m_disc);
    EXPECT_EQ(chapters.dvd->title, 1);
    EXPECT_NEAR(chapters.dvd->chaptersStart, 2.0, 0.05);
    EXPECT_NEAR(chapters.dvd->chaptersLength, 4.0, 0.05);
    EXPECT_NEAR(chapters.dvd->titleDuration, 6.0, 0.05);
    ASSERT_TRUE(chapters.dvd->audio);
    EXPECT_EQ(chapters.dvd->audio->streamId, 0x81);
    EXPECT_EQ(chapters.audioOrdinal, 1);
    ASSERT_TRUE(chapters.dvd->subtitle);
    EXPECT_EQ(chapters.dvd->subtitle->streamId, 0x20);

    // The second title: MPEG audio (MPlayer's 0, the demuxer's 0x1C0), no subtitles; a last
    // chapter beyond the title's is its last.
    const auto second = facts({"dvd://2", "-dvd-device", "d:\\", "-chapter", "2-9"});
    ASSERT_TRUE(second.dvd);
    EXPECT_NEAR(second.dvd->chaptersStart, 2.0, 0.05);
    EXPECT_NEAR(second.dvd->chaptersLength, 2.0, 0.05);
    ASSERT_TRUE(second.dvd->audio);
    EXPECT_EQ(second.dvd->audio->streamId, 0x1C0);
    EXPECT_FALSE(second.dvd->subtitle);

    const auto silent = facts({"dvd://1", "-nosound", "-dvd-device", m_disc});
    EXPECT_FALSE(silent.dvd->audio);
    EXPECT_EQ(silent.dvd->chaptersStart, 0.0);
    EXPECT_NEAR(silent.dvd->chaptersLength, 6.0, 0.05);
}

TEST(DvdPlayerOptions, TitleTimeLineAndTracksLeftToThePlayer)
{
    mediaengine::PlaySourceFacts facts{.hasVideo = true, .audioOrdinal = 1, .audioChannels = 1};
    facts.dvd =
        mediaengine::PlayDvdFacts{.device = "/discs/film.iso",
                                  .title = 2,
                                  .chaptersStart = 2.0,
                                  .chaptersLength = 4.0,
                                  .titleDuration = 6.0,
                                  .audio = mediaengine::DvdAudioTrack{.id = 129, .streamId = 0x81}};
    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        double titleDuration;
        // nullopt: the option must not be set.
        std::map<std::string, std::optional<std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"the application's line",
         {"dvd://2", "-dvd-device", "E:/", "-chapter", "2-3", "-aid", "129", "-sid", "0", "-ss",
          "1.500000", "-endpos", "2.000000"},
         6.0,
         {{"dvd-device", "/discs/film.iso"},
          {"start", "3.500000"},
          {"length", "2.000000"},
          {"end", "6.000000"},
          {"aid", "no"},
          {"sid", "no"},
          {"demuxer-lavf-analyzeduration", "5.000000"}}},
        {"the whole range, a short title",
         {"dvd://2", "-ss", "0.000000", "-endpos", "0.000000"},
         4.0,
         {{"start", "2.000000"},
          {"length", std::nullopt},
          {"end", "6.000000"},
          {"demuxer-lavf-analyzeduration", "3.000000"}}},
        {"a title shorter than a probe",
         {"dvd://2", "-nosound"},
         1.0,
         {{"aid", "no"}, {"demuxer-lavf-analyzeduration", "0.500000"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts.dvd->titleDuration = c.titleDuration;
        const auto options = trellum::test::optionMap(
            mediaengine::playerOptions(mediaengine::parseOptions(c.words), facts, [](auto&) {}));
        for (const auto& [name, value] : c.expected) {
            const auto it = options.find(name);
            if (value)
                EXPECT_TRUE(it != options.end() && it->second == *value)
                    << name << " is " << (it == options.end() ? "not set" : it->second);
            else
                EXPECT_TRUE(it == options.end()) << name << " is set to " << it->second;
        }
    }
}

struct EngineRun
{
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0.0;
    // Each new value of vprog.dat from the first written, as read every few milliseconds.
    std::vector<double> positions;
};

// Runs the engine in play mode with null outputs and waits for it, watching vprog.dat.
EngineRun playDvd(const std::vector<std::string>& words)
{
    TempDir dir;
    const std::string engine = trellum::test::isolateEngine(dir);
    const std::string home = dir.file("home") + "/";
    std::string command = shellQuote(engine);
    for (const std::string& word : words)
        command += " " + shellQuote(word);
    command += " -vo null -ao null -currentfolder " + shellQuote(home) + " 2>" +
               shellQuote(dir.file("stderr.txt"));
    EngineRun run;
    std::atomic<bool> done = false;
    const auto started = std::chrono::steady_clock::now();
    std::thread runner([&] {
        run.out = trellum::test::runCapture(command, &run.status);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        done = true;
    });
    bool written = false;
    double last = -1.0;
    for (bool ended = false; !ended;) {
        ended = done;
        const double position = trellum::readProgressFile(home + "vprog.dat");
        written = written || position >= 0;
        if (written && (run.positions.empty() || position != last))
            run.positions.push_back(position);
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    run.err = readFile(dir.file("stderr.txt"));
    return run;
}

// The application's DVD line (with null outputs): the range plays in real time from -ss,
// counted from the first chapter's start, to the chapters' end, in the chosen language, and
// the engine ends by itself. Title 2's last chapter ends where the disc starts that short
// title again, a jump back mpv takes for a position and plays on through.
TEST_F(DvdPlayTest, ChaptersPlayToTheirEndInTheChosenLanguage)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        std::string out;
        double length; // seconds the range lasts
        double end;    // its end, as positions count
    };
    const std::vector<Case> cases = {
        {"title 1, chapters 2-3, German, subtitle",
         {"-dvd-device", "D:/", "dvd://1", "-chapter", "2-3", "-aid", "129", "-sid", "0", "-ss",
          "1.000000", "-endpos", "0.000000", "-framedrop", "-slave"},
         "playing from 1.000, audio 129 (de), subtitle 0 (en)\n",
         3.0,
         4.0},
        {"title 2, its last chapter",
         {"-dvd-device", "D:/", "dvd://2", "-chapter", "2-2", "-aid", "0"},
         "playing from 0.000, audio 0 (fr)\n",
         2.0,
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineRun run = playDvd(c.words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_GE(run.seconds, c.length - 0.5);
        EXPECT_LE(run.seconds, c.length + 25.0);
        // The positions run forwards only, from the start asked for to near the end of the
        // chapters, never beyond.
        ASSERT_FALSE(run.positions.empty());
        EXPECT_NEAR(run.positions.front(), c.end - c.length, 0.1);
        for (std::size_t i = 1; i < run.positions.size(); ++i)
            EXPECT_GT(run.positions[i], run.positions[i - 1]) << "position " << i;
        EXPECT_GT(run.positions.back(), c.end - 0.6);
        EXPECT_LE(run.positions.back(), c.end + 0.05);
    }
}

// What cannot play ends the engine at once with one line on standard error and status 1.
TEST_F(DvdPlayTest, RefusalsAreOneLine)
{
    TempDir notADisc;
    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no such title", {"-dvd-device", "D:/", "dvd://3"}, "no title 3 on the DVD"},
        {"no such drive", {"-dvd-device", "E:/", "dvd://1"}, "no optical drive E:/"},
        {"not a DVD", {"-dvd-device", notADisc.path(), "dvd://1"}, "not a DVD-Video"},
        {"a missing device", {"-dvd-device", notADisc.file("sr9"), "dvd://1"}, "No such file"},
        {"no such chapter", {"-dvd-device", "D:/", "dvd://2", "-chapter", "3"}, "no chapter 3"},
        {"no such audio track",
         {"-dvd-device", "D:/", "dvd://1", "-aid", "130"},
         "no audio stream 130"},
        {"no such subtitle", {"-dvd-device", "D:/", "dvd://2", "-sid", "0"}, "no subtitle 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineRun run = playDvd(c.words);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

} // namespace
