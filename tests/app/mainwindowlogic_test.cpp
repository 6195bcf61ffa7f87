// The main window's logic, headless: every command through a recording window, with the real
// engine probing, converting and standing in for a preview.

#include "app/mainwindowlogic.h"

#include "app/application.h"
#include "app/helpguide.h"
#include "engine/commandline.h"
#include "formats/outputformats.h"
#include "formats/profilefile.h"
#include "formats/settingsdefaults.h"
#include "jobs/projectfile.h"
#include "jobs/timetext.h"
#include "mainwindowview_recorder.h"
#include "media/enginechannel.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace trellum {

// A failed comparison of jobs names what a user would see of them.
void PrintTo(const ConversionJob& j, std::ostream* os)
{
    *os << "{" << j.sourcePath << " -> " << j.outputPath << " [" << j.outputFormat << "] video "
        << j.videoCodec << " " << j.videoSize << " " << j.videoFrameRate << " " << j.videoBitrate
        << " audio " << j.audioCodec << " " << j.audioSampleRate << " " << j.audioBitrate << " "
        << j.audioChannel << " vol " << j.audioVolume << " q " << j.quantizerMin << "-"
        << j.quantizerMax << " split " << j.split << " clip " << j.clipEnabled << " "
        << j.beginTimeText << "-" << j.endTimeText << " entry " << j.formatIndex << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls condition every 5 ms until it holds or limit has passed, and returns false only on the
// timeout. condition runs on the calling thread, at least once even with a zero limit, so it may
// also drive the logic, as the play-timer waits below do.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One column's texts from every row, in row order, so a whole column can be compared at once.
std::vector<std::string> column(const std::vector<ListRow>& rows, ListColumn c)
{
    std::vector<std::string> texts;
    for (const ListRow& row : rows)
        texts.push_back(row[c]);
    return texts;
}

// Each test gets a fresh temporary folder with out and src inside it, an Application using that
// output folder, and a MainWindowLogic driving the recording window. The desktop actions record
// what they would open and count switch-offs instead of acting.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::isolateEngine(m_dir);
        m_app = std::make_unique<Application>();
        m_out = m_dir.file("out");
        fs::create_directories(m_out);
        fs::create_directories(m_dir.file("src"));
        // Set before the logic is made, so that its start already shows this folder in the box.
        m_app->settings().setOutputPath(m_out);
        // Opening records the target and reports success, shutting down only counts, and the help
        // guide candidates are whatever m_guides holds when help runs.
        DesktopActions desktop{[this](const std::string& target) {
                                   m_opened.push_back(target);
                                   return true;
                               },
                               [this] { ++m_shutDowns; }, [this] { return m_guides; }};
        m_logic = std::make_unique<MainWindowLogic>(*m_app, m_window, desktop);
        // The window reports every change of its list's selection.
        m_window.onSelectionChanged = [this] { m_logic->selectionChanged(); };
        // The preview plays without a display or a sound device here.
        m_logic->preview().setOutputs("null", "null");
        // Called last, after the selection hook and the null outputs are in place; start fills the
        // format list, the folder box, the grid and the bars that the first test checks.
        m_logic->start();
    }

    void TearDown() override
    {
        // The logic goes first; any engine still running after that is ended by the call below.
        m_logic.reset();
        if (engineRunning())
            killEngines(m_app->engine(), 100);
    }

    const std::string& enginePath() const { return m_app->engine().enginePath; }
    const std::string& home() const { return m_app->engine().applicationFolder; }
    bool engineRunning() const { return isEngineRunning(m_app->engine()); }

    // A two-second clip with sound, copied to src/name.
    std::string shortClip(const std::string& name)
    {
        // Each name gets its own copy of the same made clip, subfolders included, so "one/a.avi"
        // and "two/a.avi" are two files with one base name.
        const std::string target = m_dir.file("src/" + name);
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(test::makeClip({.name = "mainwindow-2s.avi", .width = 160, .height = 120}),
                      target, fs::copy_options::overwrite_existing);
        return target;
    }

    static std::string longClip()
    {
        // Not copied: every job made from it shares the one file the helper returns.
        return test::makeClip({.name = "mainwindow-120s.avi", .seconds = 120.0, .sampleRate = 0});
    }

    // A job as Add files makes it under format entry `entry`, without the probe.
    ConversionJob job(const std::string& source, int entry, double seconds = 2.0)
    {
        // The entry's format defaults come first, then the fields a probe would fill, with values
        // that match the clips made here (160 x 120, two seconds by default).
        ConversionJob j;
        applyFormatDefaults(j, entry);
        j.formatIndex = entry;
        j.sourcePath = source;
        // Under entry 0, a source src/a.avi becomes out/a.3gp, as the adding test expects.
        j.outputPath = m_out + "/" + sourceBaseName(source) + "." + j.outputFormat;
        j.duration = j.clipEnd = seconds;
        j.endTimeText = formatTime(seconds);
        j.sourceWidth = 160;
        j.sourceHeight = 120;
        return j;
    }

    // Puts jobs into the list the way a user does: through Open Project.
    void openJobs(const std::vector<ConversionJob>& jobs)
    {
        // The jobs go through a saved project file and openProject, so the list, its rows and the
        // selection reset as after a user's open; the asserts check that nothing was refused.
        JobList list;
        for (const ConversionJob& j : jobs)
            list.push_back(std::make_unique<ConversionJob>(j));
        const std::string path = m_dir.file("setup.vpt");
        saveProjectFile(path, list);
        m_window.fileToOpen = path;
        m_logic->openProject();
        ASSERT_EQ(m_window.takeMessages(), std::vector<std::string>{});
        ASSERT_EQ(m_logic->jobs().size(), jobs.size());
    }

    std::vector<ConversionJob> jobsNow() const
    {
        // Copies, so that a later comparison sees the jobs as they were at this call.
        std::vector<ConversionJob> copies;
        for (const auto& j : m_logic->jobs())
            copies.push_back(*j);
        return copies;
    }

    void pauseEngine()
    {
        // A channel of its own, prepared on the engine's home folder, writes the pause command and
        // is dropped at once.
        auto channel = std::make_unique<EngineChannel>();
        channel->prepare(home());
        ASSERT_TRUE(channel->writeCommand(EnginePause));
    }

    // What a preview looks like to the busy rule: an engine of ours running without our
    // worker. It starts paused, so that it stays until it is told to stop.
    void startPlayer()
    {
        // The long clip keeps the engine busy for 120 seconds, and its output goes outside the out
        // folder, where no test looks for outputs.
        ConversionJob j = job(longClip(), 0, 120.0);
        j.outputPath = m_dir.file("preview.3gp");
        // The pause is written before the engine starts, so the engine reads a paused state from
        // its first moment.
        pauseEngine();
        ASSERT_TRUE(runEngine(m_app->engine(), buildEncoderCommandLine(j, {}, enginePath(), home()),
                              false));
        ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
        // 2 is the state the logic reports for an engine that runs without its worker;
        // startConverting expects 1, and the first test expects 0 for an idle engine.
        ASSERT_EQ(m_logic->engineState(), 2);
    }

    // A paste into the output folder box: the box shows the text, then reports it.
    void pasteFolder(const std::string& text)
    {
        // The box's text changes first and the report follows, the same order in which the real
        // folder box shows a paste and then emits folderEdited.
        m_window.folderBox = text;
        m_logic->outputFolderTextChanged(text);
    }

    // Converts the list through the window's Convert; the engine is paused once it runs, so
    // that the conversion lasts until it is stopped.
    void startConverting()
    {
        // Waits up to 30 seconds for the worker's engine to appear before pausing it; engineState
        // must then report 1.
        m_logic->convert();
        ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 30s));
        pauseEngine();
        ASSERT_EQ(m_logic->engineState(), 1);
    }

    std::string iniText() const { return test::readFile(m_app->iniPath()); }

    // Declared first, so the folder outlives everything the later members made in it.
    test::TempDir m_dir;
    std::string m_out;
    std::unique_ptr<Application> m_app;
    test::RecordingWindow m_window;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_guides;
    int m_shutDowns = 0;
    // Declared after m_window, so on destruction the logic goes before the window it drives.
    std::unique_ptr<MainWindowLogic> m_logic;
};

// Checks the state right after start: every format entry with the first one chosen, the saved
// folder, the 16 rows of the 3gp grid from "Clip video" to "Audio disabled", both bars at 100 and
// an idle engine.
TEST_F(MainWindowTest, StartShowsTheFormatsTheSavedFolderThe3gpRowsAndFullBars)
{
    std::vector<std::string> formats = formatEntryTexts();
    EXPECT_EQ(m_window.formats, formats);
    EXPECT_EQ(m_window.formatSelected, 0);
    EXPECT_EQ(m_window.folderBox, m_out);
    ASSERT_EQ(m_window.grid.size(), 16u);
    EXPECT_EQ(m_window.grid.front()->label, "Clip video");
    EXPECT_EQ(m_window.grid.back()->label, "Audio disabled");
    EXPECT_EQ(m_window.fileBar.load(), 100);
    EXPECT_EQ(m_window.listBar.load(), 100);
    EXPECT_EQ(m_logic->engineState(), 0);
}

TEST_F(MainWindowTest, AddFilesProbesEveryChosenFileAndKeepsOutputNamesApart)
{
    const std::string first = shortClip("one/a.avi");
    const std::string second = shortClip("two/a.avi");
    const std::string notVideo = m_dir.file("src/notes.avi");
    test::writeFile(notVideo, "not a video at all");

    // The chooser hands back four paths: the duplicate and the file that is no video are dropped
    // without a message, which leaves two jobs.
    m_window.filesToAdd = {first, notVideo, second, first};
    m_logic->addFiles();
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
    ASSERT_EQ(m_window.asked.size(), 1u);
    // Each asked record starts with the kind of chooser, here "add ", followed by the filter text;
    // substr(4) below takes the filter alone.
    EXPECT_EQ(m_window.asked[0].rfind("add Supported Files|*.avi;*.mov;*.dv;", 0), 0u);
    const auto entries = fileFilterEntries(m_window.asked[0].substr(4));
    // 29 entries; index 10 is the DVD entry, and each entry after it holds one pattern.
    ASSERT_EQ(entries.size(), 29u);
    EXPECT_EQ(entries[10], (FileFilterEntry{"DVD file(*.vob)", {"*.vob"}}));
    // Then one entry for each further kind the engine reads, all of them also in "Supported
    // Files", and every file last.
    const std::vector<std::string>& supported = entries.front().patterns;
    const char* const more[] = {"*.mkv", "*.webm", "*.m4v", "*.3gp",  "*.3g2", "*.ts",
                                "*.mts", "*.m2ts", "*.flv", "*.ogv",  "*.mp3", "*.m4a",
                                "*.aac", "*.wav",  "*.ogg", "*.flac", "*.wma"};
    for (const char* pattern : more) {
        EXPECT_NE(std::find(supported.begin(), supported.end(), pattern), supported.end())
            << pattern;
        // The search starts at index 11, past the built-in entries up to the DVD one.
        EXPECT_TRUE(std::any_of(entries.begin() + 11, entries.end(), [&](const auto& e) {
            return e.patterns == std::vector<std::string>{pattern};
        })) << pattern;
    }
    EXPECT_EQ(entries.back(), (FileFilterEntry{"All files(*.*)", {"*"}}));

    ASSERT_EQ(m_logic->jobs().size(), 2u);
    const ConversionJob& added = *m_logic->jobs()[0];
    EXPECT_NEAR(added.duration, 2.0, 0.1);
    EXPECT_EQ(added.sourceWidth, 160);
    EXPECT_EQ(added.videoCodec, "h263");
    // The begin column shows zero, the end column shows the probed length, and the output takes
    // the format's 3gp extension.
    EXPECT_EQ(m_window.rows[0], (ListRow{"1", first, "00:00:00.00", formatTime(added.duration),
                                         m_out + "/a.3gp", "3gp"}));
    EXPECT_EQ(m_window.rows[1][ColumnId], "2");
    // Both sources are named a.avi, so the second output gets the suffix _1.
    EXPECT_EQ(m_window.rows[1][ColumnOutput], m_out + "/a_1.3gp");

    // The box's entry decides the next files' format.
    m_logic->formatBoxChanged(4);
    // Entry 4, chosen just before, makes the next file an mp3 job.
    m_window.filesToAdd = {shortClip("b.avi")};
    m_logic->addFiles();
    ASSERT_EQ(m_logic->jobs().size(), 3u);
    EXPECT_EQ(m_logic->jobs()[2]->audioCodec, "mp3");
    EXPECT_EQ(m_window.rows[2][ColumnOutput], m_out + "/b.mp3");

    // Cancel adds nothing.
    m_logic->addFiles();
    EXPECT_EQ(m_logic->jobs().size(), 3u);
}

TEST_F(MainWindowTest, AddFilesNeedsAFormatEntry)
{
    // -1 is a box with no entry chosen; asked is emptied so that the check below sees only this
    // call's choosers.
    m_logic->formatBoxChanged(-1);
    m_window.asked.clear();
    m_logic->addFiles();
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{"Please select a profile."});
    EXPECT_TRUE(m_window.asked.empty()) << "no chooser after a refusal";
}

TEST_F(MainWindowTest, RemoveRenumbersTheRowsAndClearEmptiesTheList)
{
    const std::string a = shortClip("a.avi"), b = shortClip("b.avi"), c = shortClip("c.avi");
    openJobs({job(a, 0), job(b, 0), job(c, 0)});
    EXPECT_EQ(column(m_window.rows, ColumnId), (std::vector<std::string>{"1", "2", "3"}));

    // Removing the middle row of three leaves ids 1 and 2, with c moved up.
    m_window.select(1);
    m_logic->removeSelected();
    EXPECT_EQ(column(m_window.rows, ColumnId), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column(m_window.rows, ColumnSource), (std::vector<std::string>{a, c}));
    EXPECT_EQ(m_logic->jobs()[1]->sourcePath, c);
    EXPECT_EQ(m_window.selected, 1) << "the next row took the place of the deleted one";

    // With no row selected, nothing is removed and the user is asked to select one.
    m_window.select(-1);
    m_logic->removeSelected();
    EXPECT_EQ(m_window.takeMessages(),
              std::vector<std::string>{"Please select a video in the list first!"});
    EXPECT_EQ(m_logic->jobs().size(), 2u);

    // Clear needs no selection and empties both the rows and the jobs.
    m_logic->clearList();
    EXPECT_TRUE(m_window.rows.empty());
    EXPECT_TRUE(m_logic->jobs().empty());
}

TEST_F(MainWindowTest, OpenProjectReplacesTheListOnlyWithAWholeGoodFile)
{
    const std::string a = shortClip("a.avi"), b = shortClip("b.avi");
    openJobs({job(a, 0), job(b, 2)});
    // The open chooser's record: its kind, its filter text and the default extension.
    EXPECT_EQ(m_window.asked.back(), "open Project Files|*.vpt|| vpt");

    // A record whose source is gone is dropped, and the user is told which.
    JobList other;
    other.push_back(std::make_unique<ConversionJob>(job(m_dir.file("src/gone.avi"), 0)));
    other.push_back(std::make_unique<ConversionJob>(job(b, 4)));
    const std::string good = m_dir.file("good.vpt");
    saveProjectFile(good, other);
    // These are the same bytes the file holds; cutting the last 3 makes a file that ends inside a
    // record.
    const std::string bytes = encodeProject(other);
    const std::string truncated = m_dir.file("truncated.vpt");
    test::writeFile(truncated, bytes.substr(0, bytes.size() - 3));

    const struct
    {
        std::string path;
        std::string messageStart; // empty: no message
        std::vector<std::string> sourcesAfter;
    } cases[] = {
        {truncated, "Project file " + truncated + " ends inside", {a, b}},
        {m_dir.file("src"), "Failed!", {a, b}}, // a folder cannot be opened as a file
        {good,
         "This entry of the project was left out: its source file is missing.\n  entry 1: " +
             m_dir.file("src/gone.avi"),
         {b}},
    };
    // The cases run in order: the two failing opens keep a and b, then the good file replaces them
    // with b alone.
    for (const auto& c : cases) {
        m_window.fileToOpen = c.path;
        m_logic->openProject();
        const auto messages = m_window.takeMessages();
        if (c.messageStart.empty()) {
            EXPECT_TRUE(messages.empty()) << c.path;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.path;
            EXPECT_EQ(messages[0].rfind(c.messageStart, 0), 0u) << messages[0];
            // The row count is checked once the message is out, so a message shown before the list
            // changed would fail this check.
            EXPECT_EQ(m_window.rows.size(), c.sourcesAfter.size())
                << "the message follows the open";
        }
        EXPECT_EQ(column(m_window.rows, ColumnSource), c.sourcesAfter) << c.path;
        EXPECT_EQ(m_logic->jobs().size(), c.sourcesAfter.size());
    }
    // The surviving job is b's record exactly as saved, entry 4 included, shown as row 0.
    EXPECT_EQ(m_window.rows[0], listRow(*other[1], 0));
    EXPECT_EQ(*m_logic->jobs()[0], *other[1]);

    // Cancel changes nothing.
    m_logic->openProject();
    EXPECT_EQ(m_logic->jobs().size(), 1u);
}

TEST_F(MainWindowTest, SaveProjectWritesEveryJobOrSaysFailed)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 3)});
    const std::string path = m_dir.file("saved.vpt");
    m_window.fileToSave = path;
    // The file must hold exactly what encodeProject makes of the current jobs.
    m_logic->saveProject();
    EXPECT_EQ(m_window.asked.back(), "save Project Files(*.vpt)|*.vpt|| vpt");
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{"Project saved!"});
    EXPECT_EQ(test::readFile(path), encodeProject(m_logic->jobs()));

    // The folder does not exist, so the write fails and the user is told "Failed!".
    m_window.fileToSave = m_dir.file("no-such-folder/saved.vpt");
    m_logic->saveProject();
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{"Failed!"});
}

TEST_F(MainWindowTest, ProfilesSaveTheGridAndLoadOntoGridJobAndFormatBox)
{
    const std::string saved = m_dir.file("grid.profile");
    m_window.fileToSave = saved;
    // The grid as start left it is saved, so the file equals the encoded default items.
    m_logic->saveProfile();
    EXPECT_EQ(m_window.asked.back(), "save Profile Files(*.profile)|*.profile|| profile");
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{"Project saved!"});
    EXPECT_EQ(test::readFile(saved), encodeProfile(defaultSettingItems()));

    SettingItems profile = defaultSettingItems();
    profile[RowOutputFormat].value = "mp4";
    profile[RowVideoCodec].value = "h264";
    profile[RowVideoSize].value = "320x240";
    profile[RowAudioCodec].value = "aac";
    profile[RowAudioBitrate].value = "64";
    profile[RowQuantizerMin].value = "5";
    profile[RowSplit].value = "00:10:00";
    const std::string avc = m_dir.file("avc.profile");
    saveProfileFile(avc, profile);

    openJobs({job(shortClip("a.avi"), 0)});
    m_window.select(0);
    // The profile is loaded twice, yet the "Customized profile" entry is added only once.
    for (int load = 0; load < 2; ++load) {
        m_window.fileToOpen = avc;
        m_logic->loadProfile();
    }
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
    std::vector<std::string> formats = formatEntryTexts();
    formats.push_back("Customized profile");
    EXPECT_EQ(m_window.formats, formats);
    // Entry 5 is the added custom entry, after the five built-in ones.
    EXPECT_EQ(m_window.formatSelected, 5);
    EXPECT_EQ(m_logic->customProfile()[RowOutputFormat].value, "mp4");

    const ConversionJob& j = *m_logic->jobs()[0];
    EXPECT_EQ(j.formatIndex, 5);
    EXPECT_EQ(j.outputPath, m_out + "/a.mp4");
    EXPECT_EQ(j.videoSize, "320x240");
    EXPECT_EQ(j.audioBitrate, "64");
    EXPECT_EQ(j.quantizerMin, "5");
    // The job takes the profile's format, size, bitrate and quantizer, but its split stays as it
    // was.
    EXPECT_EQ(j.split, "Not split") << "split is loaded into the grid only";
    EXPECT_EQ(m_window.rows[0][ColumnOutput], m_out + "/a.mp4");
    EXPECT_EQ(m_window.rows[0][ColumnFormat], "mp4");

    std::vector<std::string> avcRows;
    for (SettingRow row : rowsOfFamily(Family::Mp4Avc))
        avcRows.push_back(defaultSettingItems()[row].label);
    // The grid shows the rows of the profile's family, with the size and bitrate rows as free text
    // rather than fixed lists.
    EXPECT_EQ(m_window.gridLabels(), avcRows);
    EXPECT_EQ(m_window.gridRow("Video size")->fixedList, 0);
    EXPECT_EQ(m_window.gridRow("Audio bitrate")->fixedList, 0);
    EXPECT_EQ(m_window.gridRow("Split")->value, "00:10:00");

    // A profile that ends early changes nothing at all.
    const std::string bytes = encodeProfile(defaultSettingItems());
    // Half of a valid profile: the load must fail before it changes anything.
    const std::string shortProfile = m_dir.file("short.profile");
    test::writeFile(shortProfile, bytes.substr(0, bytes.size() / 2));
    const SettingItems before = m_logic->settingItems();
    m_window.fileToOpen = shortProfile;
    m_logic->loadProfile();
    const auto messages = m_window.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Profile file " + shortProfile + " ", 0), 0u) << messages[0];
    // The grid and the job are the same as before the failed load.
    EXPECT_EQ(m_logic->settingItems(), before);
    EXPECT_EQ(m_logic->jobs()[0]->videoSize, "320x240");

    // Without a selected job only the grid, the profile and the box change.
    m_window.select(-1);
    // The default 3gp profile, saved at the start, is loaded with no row selected.
    m_window.fileToOpen = saved;
    m_logic->loadProfile();
    // The job keeps mp4; only the grid and the box follow the profile.
    EXPECT_EQ(m_logic->jobs()[0]->outputFormat, "mp4");
    EXPECT_EQ(m_window.gridLabels().size(), 16u) << "a 3gp profile shows the 3GP rows";
    EXPECT_EQ(m_window.formats.size(), 6u);
}

TEST_F(MainWindowTest, FormatSwitchResetsTheSelectedJobOrOnlyTheGrid)
{
    // A job clipped from 0.5 s, so the switch can be seen dropping the clip.
    ConversionJob clipped = job(shortClip("a.avi"), 0);
    clipped.clipEnabled = 1;
    clipped.clipStart = 0.5;
    clipped.beginTimeText = "00:00:00.50";
    openJobs({clipped});
    m_window.select(0);

    m_logic->formatBoxChanged(4);
    const ConversionJob& j = *m_logic->jobs()[0];
    // Entry 4 shows 11 grid rows, with the audio sample rate at 44100 and the audio bitrate as
    // free text.
    EXPECT_EQ(m_window.gridLabels().size(), 11u);
    EXPECT_EQ(m_window.gridRow("Audio sample")->value, "44100");
    EXPECT_EQ(m_window.gridRow("Audio bitrate")->fixedList, 0);
    EXPECT_EQ(j.formatIndex, 4);
    // The switch resets the job to the entry's defaults, clip included, so the begin column shows
    // zero again.
    EXPECT_EQ(j.clipEnabled, 0);
    EXPECT_EQ(j.audioCodec, "mp3");
    EXPECT_EQ(m_window.rows[0], (ListRow{"1", clipped.sourcePath, "00:00:00.00", "00:00:02.00",
                                         m_out + "/a.mp3", "mp3"}));

    // gridFills counts the times the grid was filled, so an unchanged count shows that a second
    // switch to the same entry did nothing.
    const int fills = m_window.gridFills;
    m_logic->formatBoxChanged(4);
    EXPECT_EQ(m_window.gridFills, fills) << "the job already has that entry";

    // Back to entry 0: the job's codecs and its output extension follow.
    m_logic->formatBoxChanged(0);
    EXPECT_EQ(j.videoCodec, "h263");
    EXPECT_EQ(j.audioCodec, "amr_nb");
    EXPECT_EQ(m_window.rows[0][ColumnOutput], m_out + "/a.3gp");

    // No job selected: the grid only, and the format of the next files.
    m_window.select(-1);
    // With no selection, the grid shows entry 3's rows with an end time of zero, the job keeps
    // entry 0, and the box's entry applies to the next files added.
    m_logic->formatBoxChanged(3);
    EXPECT_NE(m_window.gridRow("quantizer min"), nullptr);
    EXPECT_EQ(m_window.gridRow("End time")->value, "00:00:00.00");
    EXPECT_EQ(j.formatIndex, 0);
    EXPECT_EQ(m_logic->selectedFormat(), 3);
}

TEST_F(MainWindowTest, ClickingAnEntryFillsTheGridAndEditsReachTheJob)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 2)});
    auto channel = std::make_unique<EngineChannel>();
    channel->prepare(home());
    // The control file now starts with what EngineRun writes; command reads that first byte back.
    channel->writeCommand(EngineRun);
    const auto command = [&] { return test::readFile(home() + "vctrl.dat").substr(0, 1); };

    m_window.select(1);
    m_logic->entryClicked();
    // Moving to another entry rewrites the control file, and the grid and the box show row 1's
    // entry 2.
    EXPECT_EQ(command(), "\x02") << "another entry tells a player to stop";
    EXPECT_EQ(m_window.formatSelected, 2);
    EXPECT_EQ(m_window.gridRow("Audio codec")->value, "aac");
    EXPECT_EQ(m_window.gridRow("Video size")->fixedList, 0);
    channel->writeCommand(EngineRun);
    m_logic->entryClicked();
    // Clicking the entry already shown leaves the control file as it was written just before.
    EXPECT_EQ(command(), std::string(1, '\0')) << "the same entry again writes nothing";

    // A reference to the logic's own grid: editing it here and then calling settingChanged acts
    // like an edit in the window.
    SettingItems& items = m_logic->settingItems();
    const ConversionJob& j = *m_logic->jobs()[1];
    items[RowVideoBitrate].value = "250";
    items[RowClipVideo].value = "yes";
    m_logic->settingChanged();
    EXPECT_EQ(j.videoBitrate, "250");
    EXPECT_EQ(j.clipEnabled, 1);
    // "yes" switches the clip on but leaves its times alone, so the begin column still shows zero.
    EXPECT_EQ(m_window.rows[1][ColumnBegin], "00:00:00.00") << "clip times are not touched";

    items[RowOutputFormat].value = "3g2";
    m_logic->outputFormatItemChanged();
    EXPECT_EQ(j.outputFormat, "3g2");
    EXPECT_EQ(m_window.rows[1][ColumnFormat], "3g2");
    // The format column changes, but the output path keeps its mp4 extension.
    EXPECT_EQ(j.outputPath, m_out + "/b.mp4") << "the output keeps its extension";

    // A text that would become more than one engine option is refused, and the grid shows
    // the job's value again.
    items[RowVideoBitrate].value = "300 -o /tmp/elsewhere.mp4";
    m_logic->settingChanged();
    EXPECT_EQ(m_window.takeMessages(),
              std::vector<std::string>{"Video bitrate \"300 -o /tmp/elsewhere.mp4\" cannot be "
                                       "used: it holds a blank."});
    EXPECT_EQ(j.videoBitrate, "250");
    EXPECT_EQ(m_window.gridRow("Video bitrate")->value, "250");

    // With no selection, the grid edit reaches no job and raises no message.
    m_window.select(-1);
    items[RowVideoBitrate].value = "50";
    m_logic->settingChanged();
    EXPECT_EQ(j.videoBitrate, "250");
    EXPECT_TRUE(m_window.takeMessages().empty());
}

// Whatever moves the list's selection, the grid, the sliders and the play range show the job
// now selected (or none), and the next grid edit reaches that job and no other.
TEST_F(MainWindowTest, TheGridShowsAndEditsTheSelectedJobAfterEveryRouteOfTheSelection)
{
    // a and c carry clips of their own and b has none, so a wrong job shown in the grid would show
    // in its times.
    ConversionJob a = job(shortClip("a.avi"), 0);
    a.clipEnabled = 1;
    a.clipStart = 0.5;
    a.clipEnd = 1.5;
    a.beginTimeText = "00:00:00.50";
    a.endTimeText = "00:00:01.50";
    const ConversionJob b = job(shortClip("b.avi"), 4);
    ConversionJob c = job(shortClip("c.avi"), 2);
    c.clipEnabled = 1;
    c.clipStart = 0.25;
    c.clipEnd = 1.75;
    c.beginTimeText = "00:00:00.25";
    c.endTimeText = "00:00:01.75";
    const std::string profile = m_dir.file("3gp.profile");
    SettingItems profileItems = defaultSettingItems();
    profileItems[RowClipVideo].value = "yes";
    // The profile's clip lies at 7 to 9 seconds, beyond the 2-second sources; after the profile
    // loads, the checks below still expect the grid to show the selected job's own times.
    profileItems[RowStartTime].value = "00:00:07.00";
    profileItems[RowEndTime].value = "00:00:09.00";
    saveProfileFile(profile, profileItems);

    // Each case selects row before, runs act, and must end with row shown selected (-1 for none).
    const struct
    {
        const char* route;
        int before; // the row selected first
        std::function<void()> act;
        int shown; // the row selected after, -1 none
    } cases[] = {
        {"click", 0, [&] { m_logic->entryClicked(); }, 0},
        {"keys", 0, [&] { m_window.select(1); }, 1},
        {"Delete", 1, [&] { m_logic->removeSelected(); }, 1},
        {"Delete the last row", 2, [&] { m_logic->removeSelected(); }, 1},
        {"Clear", 1, [&] { m_logic->clearList(); }, -1},
        {"Next", 0, [&] { m_logic->playNext(); }, 1},
        {"Previous", 2, [&] { m_logic->playPrevious(); }, 1},
        {"row marks of a conversion", 0,
         [&] {
             m_logic->convert();
             // The whole list converts; the wait ends when the engine is idle again.
             ASSERT_TRUE(waitUntil([&] { return m_logic->engineState() == 0; }, 60s));
             m_window.takeMessages(); // "Complete!"
             // The recorder applies the row mark the run left behind; the case expects it to
             // select row 2, the last job.
             m_window.applyRowMark();
         },
         2},
        {"project opened", 1,
         [&] {
             // Opening a project leaves no row selected.
             openJobs({a, b});
         },
         -1},
        {"profile loaded", 1,
         [&] {
             m_window.fileToOpen = profile;
             m_logic->loadProfile();
         },
         1},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.route);
        // Every case starts from the same three jobs, reopened through a project file.
        openJobs({a, b, c});
        m_window.select(c_.before);
        c_.act();
        ASSERT_EQ(m_window.selected, c_.shown);

        const SettingItems& items = m_logic->settingItems();
        // With no job shown, the grid's clip rows, the sliders and the play range are all at zero.
        if (c_.shown < 0) {
            EXPECT_EQ(items[RowClipVideo].value, "no");
            EXPECT_EQ(items[RowStartTime].value, "00:00:00.00");
            EXPECT_EQ(items[RowEndTime].value, "00:00:00.00");
            EXPECT_DOUBLE_EQ(m_window.positionEnd, 0.0);
            EXPECT_DOUBLE_EQ(m_window.clipMax, 0.0);
            EXPECT_DOUBLE_EQ(m_logic->preview().playEnd(), 0.0);
        } else {
            const ConversionJob& shown = *m_logic->jobs()[static_cast<std::size_t>(c_.shown)];
            EXPECT_EQ(items[RowClipVideo].value, shown.clipEnabled ? "yes" : "no");
            EXPECT_EQ(items[RowStartTime].value, shown.beginTimeText);
            EXPECT_EQ(items[RowEndTime].value, shown.endTimeText);
            EXPECT_EQ(m_window.gridRow("Output format")->value, shown.outputFormat);
            EXPECT_DOUBLE_EQ(m_window.positionEnd, shown.duration);
            EXPECT_DOUBLE_EQ(m_window.clipLeftAt, shown.clipStart);
            EXPECT_DOUBLE_EQ(m_window.clipRightAt, shown.clipEnd);
            EXPECT_DOUBLE_EQ(m_logic->preview().playStart(), shown.clipStart);
            EXPECT_DOUBLE_EQ(m_logic->preview().playEnd(), shown.clipEnd);
        }

        // An edit of the grid reaches the shown job alone, with the values its row shows.
        std::vector<ConversionJob> expected = jobsNow();
        // The expected jobs were copied before this edit, and only the shown job's volume may
        // change.
        m_logic->settingItems()[RowAudioVolume].value = "5";
        m_logic->settingChanged();
        if (c_.shown >= 0)
            expected[static_cast<std::size_t>(c_.shown)].audioVolume = "5";
        EXPECT_EQ(jobsNow(), expected);
        // Every row must still match its own job, row number included.
        for (std::size_t i = 0; i < m_window.rows.size(); ++i)
            EXPECT_EQ(m_window.rows[i], listRow(*m_logic->jobs()[i], static_cast<int>(i)));
        // Ends any player a case started, so that the next case begins without one.
        m_logic->stopPlay();
    }
}

TEST_F(MainWindowTest, OutputFolderChangesMoveEveryOutputAndAreSaved)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 4)});
    const std::string chosen = m_dir.file("chosen");
    const std::string pasted = m_dir.file("pasted");
    const struct
    {
        std::function<void()> change;
        std::string folder;
        std::string expectedFirst;
    } cases[] = {
        {[&] {
             // Browse returns a folder with a trailing slash and the paste below has none; both
             // must give a single slash before the file name.
             m_window.folderToChoose = chosen + "/";
             m_logic->browseOutputFolder();
         },
         chosen + "/", chosen + "/a.3gp"},
        {[&] { pasteFolder(pasted); }, pasted, pasted + "/a.3gp"},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(m_logic->jobs()[0]->outputPath, c.expectedFirst);
        EXPECT_EQ(m_window.rows[0][ColumnOutput], c.expectedFirst);
        // parent_path drops the file name, so b's output is checked against the same folder in
        // both cases.
        EXPECT_EQ(m_window.rows[1][ColumnOutput],
                  fs::path(c.expectedFirst).parent_path().string() + "/b.mp3");
        EXPECT_EQ(m_window.folderBox, c.folder);
        // The settings file keeps the folder exactly as given, trailing slash included.
        EXPECT_NE(iniText().find("OutputPath=" + c.folder + "\n"), std::string::npos) << iniText();
    }
    // The last chooser asked for was the folder chooser, with its title.
    EXPECT_EQ(m_window.asked.back(), "folder \"Please Select a Folder:\"");

    // The browse is cancelled, so the box and the folder stay at the pasted folder.
    m_logic->browseOutputFolder(); // cancelled
    EXPECT_EQ(m_window.folderBox, pasted);
    EXPECT_EQ(m_logic->outputFolder(), pasted);

    // An emptied box points nowhere: the folder in use stays, in the box and in the file.
    for (const char* blank : {"", "   "}) {
        // Both an empty text and a text of blanks only are refused.
        pasteFolder(blank);
        EXPECT_EQ(m_window.takeMessages(),
                  std::vector<std::string>{
                      "The output folder cannot be empty. The outputs stay in " + pasted + "."});
        EXPECT_EQ(m_window.folderBox, pasted);
        EXPECT_EQ(m_logic->outputFolder(), pasted);
        EXPECT_EQ(m_logic->jobs()[0]->outputPath, pasted + "/a.3gp");
        EXPECT_NE(iniText().find("OutputPath=" + pasted + "\n"), std::string::npos) << iniText();
    }
    // Nor does a settings file written with an empty folder: the default takes its place.
    test::writeFile(m_app->settings().iniPath(), "[GENERAL]\nOutputPath=\n");
    // A fresh store reads the file, with "/default/videos" as its default.
    SettingsStore reread(m_app->settings().iniPath(), "/default/videos");
    reread.load();
    EXPECT_EQ(reread.values().outputPath, "/default/videos");

    // The folder text has 601 characters: the settings keep the first 511, while the jobs' outputs
    // use the whole text.
    const std::string deep = "/" + std::string(600, 'd');
    pasteFolder(deep);
    EXPECT_EQ(m_app->settings().values().outputPath, deep.substr(0, 511));
    EXPECT_EQ(m_logic->jobs()[0]->outputPath, deep + "/a.3gp");
}

// The format's extension is added unless the typed name already ends in it. "clip.mp4" on a 3gp
// job becomes "clip.mp4.3gp", and row 1, under entry 2, gets ".mp4" added.
TEST_F(MainWindowTest, SetOutputFileNameFollowsTheTypedNameRules)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 2)});
    const struct
    {
        int row;
        std::string typed;
        std::string name;
    } cases[] = {
        {0, "clip.3gp", "clip.3gp"}, {0, "clip", "clip.3gp"},   {0, "clip.mp4", "clip.mp4.3gp"},
        {0, "abc", "abc.3gp"},       {1, "a.3gp", "a.3gp.mp4"},
    };
    for (const auto& c : cases) {
        m_window.select(c.row);
        m_window.typedName = c.typed;
        m_logic->setOutputFileName();
        EXPECT_EQ(m_logic->jobs()[c.row]->outputPath, m_out + "/" + c.name) << c.typed;
        EXPECT_EQ(m_window.rows[c.row][ColumnOutput], m_out + "/" + c.name);
    }
    // This call is cancelled, so row 1 keeps the name from the last case.
    m_logic->setOutputFileName(); // cancelled
    EXPECT_EQ(m_logic->jobs()[1]->outputPath, m_out + "/a.3gp.mp4");

    m_window.select(-1);
    m_window.asked.clear();
    // With no selection, no name is asked for and nothing is said.
    m_logic->setOutputFileName();
    EXPECT_TRUE(m_window.asked.empty());
    EXPECT_TRUE(m_window.takeMessages().empty());
}

TEST_F(MainWindowTest, VideoInformationReportsTheSelectedJob)
{
    const std::string a = shortClip("a.avi");
    openJobs({job(a, 0)});
    // With no selection there is no report and no message.
    m_logic->videoInformation();
    EXPECT_TRUE(m_window.report.empty());
    EXPECT_TRUE(m_window.takeMessages().empty());

    m_window.select(0);
    m_logic->videoInformation();
    // The selected job's report has eight lines; a few of them are checked by index.
    ASSERT_EQ(m_window.report.size(), 8u);
    EXPECT_EQ(m_window.report[0].text, "Source file name: a.avi");
    EXPECT_EQ(m_window.report[2].text, "Source file path: " + a);
    EXPECT_EQ(m_window.report[6].text, "Duration: 00:00:02.00");
    EXPECT_EQ(m_window.report[7].text, "Clip Source file: no");
}

// What the recovery file holds: the source and output of every job, in order; nothing
// when there is no file.
std::vector<std::string> recoveredJobs(const std::string& path)
{
    // The file is read with a check that accepts every source, so no record is dropped because its
    // source is missing; each job becomes "source -> output".
    std::vector<std::string> jobs;
    if (!fs::exists(path))
        return jobs;
    for (const auto& j : loadProjectFile(path, [](const std::string&) { return true; }))
        jobs.push_back(j->sourcePath + " -> " + j->outputPath);
    return jobs;
}

TEST_F(MainWindowTest, EveryChangeOfTheListIsKeptForRecoveryUntilExit)
{
    const std::string recovery = m_app->recoveryPath();
    // The recovery file lies beside the engine's home folder.
    EXPECT_EQ(fs::path(recovery).parent_path(), fs::path(home()).parent_path());
    EXPECT_FALSE(fs::exists(recovery));
    const std::string a = shortClip("a.avi");
    const std::string b = shortClip("b.avi");
    m_window.filesToAdd = {a, b};
    m_logic->addFiles();
    // Adding files writes the file at once, in list order.
    EXPECT_EQ(recoveredJobs(recovery), (std::vector<std::string>{a + " -> " + m_out + "/a.3gp",
                                                                 b + " -> " + m_out + "/b.3gp"}));

    // The changes of a job count as much as those of the list.
    m_window.select(1);
    m_window.typedName = "renamed";
    m_logic->setOutputFileName();
    EXPECT_EQ(recoveredJobs(recovery)[1], b + " -> " + m_out + "/renamed.3gp");
    m_logic->settingItems()[RowVideoBitrate].value = "200";
    m_logic->settingChanged();
    // The file is read back whole here, to see a setting that the source and output do not show.
    EXPECT_EQ(loadProjectFile(recovery)[1]->videoBitrate, "200");
    m_logic->formatBoxChanged(4); // MP3
    EXPECT_EQ(recoveredJobs(recovery)[1], b + " -> " + m_out + "/renamed.mp3");
    pasteFolder(m_dir.file("elsewhere/"));
    // Pasting a folder moves every output, and the file follows.
    EXPECT_EQ(recoveredJobs(recovery)[0], a + " -> " + m_dir.file("elsewhere/a.3gp"));

    m_window.select(0);
    m_logic->removeSelected();
    EXPECT_EQ(recoveredJobs(recovery).size(), 1u);
    m_logic->clearList();
    EXPECT_FALSE(fs::exists(recovery)) << "an empty list leaves nothing to restore";

    m_window.filesToAdd = {a};
    m_logic->addFiles();
    ASSERT_TRUE(fs::exists(recovery));
    // Exit is refused, so the file stays for the next start.
    m_window.confirmAnswer = false;
    EXPECT_FALSE(m_logic->exitRequested());
    EXPECT_TRUE(fs::exists(recovery));
    m_window.confirmAnswer = true;
    // Exit is confirmed: the file goes and nothing is said.
    EXPECT_TRUE(m_logic->exitRequested());
    EXPECT_FALSE(fs::exists(recovery)) << "a normal end";
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, AStartThatFindsTheRecoveryFileOffersTheList)
{
    const std::string recovery = m_app->recoveryPath();
    // No recovery file exists yet, so there is nothing to offer and no question is asked.
    m_logic->offerRecovery();
    EXPECT_TRUE(m_window.questions().empty()) << "nothing to offer";

    JobList saved;
    saved.push_back(std::make_unique<ConversionJob>(job(shortClip("a.avi"), 0)));
    saved.push_back(std::make_unique<ConversionJob>(job(shortClip("b.avi"), 4)));
    saveProjectFile(recovery, saved);

    // Cancel: the file goes, the list stays empty.
    m_window.confirmAnswer = false;
    // Cancel: the question is asked, and the file is deleted without anything being loaded.
    m_logic->offerRecovery();
    EXPECT_EQ(m_window.questions(),
              std::vector<std::string>{"Trellum: Restore the list from the last session?"});
    EXPECT_TRUE(m_logic->jobs().empty());
    EXPECT_FALSE(fs::exists(recovery));

    // OK: the list comes back as it was, and is kept again.
    saveProjectFile(recovery, saved);
    m_window.confirmAnswer = true;
    // OK: the list returns with its formats and outputs, and the file is written again from the
    // restored list.
    m_logic->offerRecovery();
    ASSERT_EQ(m_logic->jobs().size(), 2u);
    EXPECT_EQ(column(m_window.rows, ColumnSource),
              (std::vector<std::string>{saved[0]->sourcePath, saved[1]->sourcePath}));
    EXPECT_EQ(column(m_window.rows, ColumnFormat), (std::vector<std::string>{"3gp", "mp3"}));
    EXPECT_EQ(m_logic->jobs()[1]->outputPath, saved[1]->outputPath);
    EXPECT_EQ(recoveredJobs(recovery).size(), 2u);
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});

    // With a list shown nothing is offered; a damaged file is reported and changes nothing.
    m_logic->offerRecovery();
    // The count stays at two: with a list shown, the offer asks nothing.
    EXPECT_EQ(m_window.questions().size(), 2u);
    m_logic->clearList();
    test::writeFile(recovery, "not a project");
    // A file that is no project gives one message and leaves the list empty.
    m_logic->offerRecovery();
    EXPECT_EQ(m_window.takeMessages().size(), 1u);
    EXPECT_TRUE(m_logic->jobs().empty());
}

TEST_F(MainWindowTest, OpenOutputFolderAndTheSwitchOffCountdown)
{
    // The closing message offers the output folder.
    m_window.openFolderAnswer = true;
    // Each run here ends with the closing message; the waits count finished runs through
    // finishedRuns.
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.finishedRuns == 1; }, 30s));
    EXPECT_TRUE(m_window.sawMessageStartingWith("Complete!"));
    // When the user answers yes, the closing message opens the output folder.
    EXPECT_EQ(m_opened, std::vector<std::string>{m_out});
    // The test calls runFinished itself after each run; with the box off it starts no countdown.
    m_logic->runFinished();
    EXPECT_EQ(m_window.countdown, -1) << "no countdown without the box";
    m_window.openFolderAnswer = false;
    m_window.takeMessages();
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.finishedRuns == 2; }, 30s));
    EXPECT_EQ(m_opened.size(), 1u) << "OK alone opens nothing";

    // "Shut down PC when finished": no closing message, a countdown instead; Cancel at the
    // last second keeps the computer on.
    m_window.shutDownBox = true;
    // With the box on, the run ends without the closing message.
    m_window.takeMessages();
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.finishedRuns == 3; }, 30s));
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
    EXPECT_EQ(m_shutDowns, 0) << "nothing before the countdown";
    m_logic->runFinished();
    EXPECT_EQ(m_window.countdown, MainWindowLogic::kShutDownSeconds);
    // N - 1 ticks take the countdown from N to 1, one second before the end.
    for (int i = 1; i < MainWindowLogic::kShutDownSeconds; ++i)
        m_logic->shutDownTick();
    EXPECT_EQ(m_window.countdown, 1);
    m_logic->cancelShutDown();
    EXPECT_EQ(m_window.countdown, -1);
    for (int i = 0; i < 5; ++i)
        m_logic->shutDownTick();
    // After Cancel, ticks do nothing: the countdown stays at -1 and no switch-off comes.
    EXPECT_EQ(m_shutDowns, 0);

    // Left to run out, it switches off once.
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.finishedRuns == 4; }, 30s));
    m_logic->runFinished();
    // Five more ticks than the countdown has: the switch-off happens once, and the countdown ends
    // at -1.
    for (int i = 0; i < MainWindowLogic::kShutDownSeconds + 5; ++i)
        m_logic->shutDownTick();
    EXPECT_EQ(m_shutDowns, 1);
    EXPECT_EQ(m_window.countdown, -1);

    // Outputs that go elsewhere (a project made with another folder) open their folder.
    m_window.shutDownBox = false;
    ConversionJob elsewhere = job(shortClip("a.avi"), 0);
    // The job's output goes to a folder other than the one in the box.
    elsewhere.outputPath = m_dir.file("elsewhere/a.3gp");
    openJobs({elsewhere});
    m_window.openFolderAnswer = true;
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.finishedRuns == 5; }, 30s));
    // The folder offered is the one the outputs went to, not the folder in the box.
    EXPECT_EQ(m_opened.back(), m_dir.file("elsewhere"));
}

TEST_F(MainWindowTest, ExitAsksAndOnlyOkDestroysTheJobs)
{
    openJobs({job(shortClip("a.avi"), 0)});
    // confirmAnswer has not been set to true yet, so the question is refused and the job stays.
    EXPECT_FALSE(m_logic->exitRequested());
    EXPECT_EQ(m_window.questions(), std::vector<std::string>{"Dorvane: Exit anyway?"});
    EXPECT_EQ(m_logic->jobs().size(), 1u);

    m_window.confirmAnswer = true;
    // Once confirmed, the logic destroys every job.
    EXPECT_TRUE(m_logic->exitRequested());
    EXPECT_TRUE(m_logic->jobs().empty());
}

TEST_F(MainWindowTest, OverwriteDialogStoresTheChoiceOnOk)
{
    m_window.overwritePick = 3;
    // overwritePick is the radio the recorder chooses before pressing OK.
    m_logic->outputFileOverwrite();
    // The record holds the value the dialog opened on: 1, before any choice was stored.
    EXPECT_EQ(m_window.asked.back(), "overwrite 1");
    EXPECT_EQ(m_app->settings().values().overWriteType, 3);
    EXPECT_NE(iniText().find("OverWriteType=3\n"), std::string::npos);

    m_window.overwritePick = 0; // Cancel
    m_logic->outputFileOverwrite();
    // The dialog now opens on 3, the stored choice; a pick of 0 (Cancel) leaves that choice as it
    // is.
    EXPECT_EQ(m_window.asked.back(), "overwrite 3");
    EXPECT_EQ(m_app->settings().values().overWriteType, 3);
}

TEST_F(MainWindowTest, HelpLinksAndAbout)
{
    const std::string missing = m_dir.file("share/help/index.html");
    const std::string present = m_dir.file("guide.html");
    test::writeFile(present, "<html></html>");

    // When only a missing guide is listed, the user is told where it belongs.
    m_guides = {missing};
    m_logic->help();
    EXPECT_EQ(m_window.takeMessages(),
              std::vector<std::string>{"The user guide is not installed. It belongs at " + missing +
                                       "."});
    // The first candidate is missing and the second present, so help opens the second; the two
    // links follow, in order.
    m_guides = {missing, present};
    m_logic->help();
    m_logic->website();
    m_logic->contactUs();
    EXPECT_EQ(m_opened, (std::vector<std::string>{present, "https://trellum.org/",
                                                  "mailto:support@trellum.org"}));

    m_logic->about();
    // About shows four lines, the first being the program's name and version.
    ASSERT_EQ(m_window.aboutLines.size(), 4u);
    EXPECT_EQ(m_window.aboutLines[0], "Trellum v1.5");
}

TEST(HelpGuide, InstalledBesideTheDataAndInTheSourceTreeForABuild)
{
    // Installed in a bin folder: the single candidate lies in the share folder beside it.
    EXPECT_EQ(helpGuideCandidates("/usr/bin"),
              std::vector<std::string>{"/usr/share/trellum/help/index.html"});
    // This test program runs from inside its build folder.
    const auto candidates = helpGuideCandidates(platform::programFolder());
    // From a build folder, a second candidate points into the source tree.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(candidates[1].ends_with("/doc/help/index.html")) << candidates[1];
    // Three parents up from .../doc/help/index.html is the tree's root, which holds src.
    EXPECT_TRUE(platform::directoryExists(
        fs::path(candidates[1]).parent_path().parent_path().parent_path() / "src"));
}

TEST(FileFilter, EntriesOfAFilterText)
{
    // "|" ends a label and its patterns, ";" separates patterns, and "||" ends the text.
    EXPECT_EQ(fileFilterEntries("Profile Files(*.profile)|*.profile||"),
              (std::vector<FileFilterEntry>{{"Profile Files(*.profile)", {"*.profile"}}}));
    // Two entries: label A with two patterns, and label B with one.
    EXPECT_EQ(fileFilterEntries("A|*.a;*.b|B|*.c||"),
              (std::vector<FileFilterEntry>{{"A", {"*.a", "*.b"}}, {"B", {"*.c"}}}));
    EXPECT_TRUE(fileFilterEntries("").empty());
}

TEST(FileFilter, ADropTakesTheSupportedKindsInAnyCase)
{
    const struct
    {
        const char* path;
        bool taken;
    } cases[] = {
        {"/v/a.avi", true},           {"/v/b.MKV", true},        {"/v/c.Mp3", true},
        {"/v/d.m2ts", true},          {"/v/e.wma", true},        {"/v/f.vob", true},
        {"/v/notes.txt", false},      {"/v/noextension", false}, {"/v/dir.mkv/file", false},
        {"/v/archive.mkv.gz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAddableSourceFile(c.path), c.taken) << c.path;
}

// Minutes and seconds under an hour, hours:minutes:seconds from one hour on. Fractions are cut
// off, so 83.4 gives 01:23 and 296.9 gives 04:56, and a negative or undefined time gives 00:00.
TEST(PlayTime, PositionAndLengthAsTheLabelShowsThem)
{
    const struct
    {
        double position, length;
        const char* text;
    } cases[] = {
        {83.4, 296.9, "01:23 / 04:56"},        {0.0, 0.0, "00:00 / 00:00"},
        {3725.0, 7200.0, "1:02:05 / 2:00:00"}, {59.99, 3599.0, "00:59 / 59:59"},
        {-3.0, std::nan(""), "00:00 / 00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playTimeText(c.position, c.length), c.text) << c.position;
}

// A case of the busy table: what a command does while the engine converts or plays.
struct BusyCase
{
    // The command's name, shown with any failure.
    const char* command;
    std::function<void()> run;
    // The messages the user must see, in order; empty when there are none.
    std::vector<std::string> messages;
};

// A conversion of the 120-second clip runs, paused, during every case. Each command may only show
// its messages, and must leave the jobs, rows, settings file and engine as they were.
TEST_F(MainWindowTest, WhileConvertingCommandsThatChangeJobsRefuseAndTheRestWork)
{
    const std::string a = shortClip("a.avi");
    openJobs({job(longClip(), 0, 120.0), job(a, 2)});
    const std::string project = m_dir.file("setup.vpt");
    const std::string profile = m_dir.file("p.profile");
    saveProfileFile(profile, defaultSettingItems());
    // Row 0 is selected and clicked before the run, so the commands below act on a shown job.
    m_window.select(0);
    m_logic->entryClicked();

    startConverting();

    // Snapshots taken once the run is going, compared after every case.
    const std::vector<ConversionJob> jobs = jobsNow();
    const std::vector<ListRow> rows = m_window.rows;
    const std::string ini = iniText();
    // The refusal most commands give while converting.
    const std::string busy = kStopConvertingFirst;
    const BusyCase cases[] = {
        {"add files",
         [&] {
             // The new clip is copied, but no job may be made from it.
             m_window.filesToAdd = {shortClip("new.avi")};
             m_logic->addFiles();
         },
         {busy}},
        {"remove", [&] { m_logic->removeSelected(); }, {busy}},
        {"clear", [&] { m_logic->clearList(); }, {busy}},
        {"open project",
         [&] {
             m_window.fileToOpen = project;
             m_logic->openProject();
         },
         {busy}},
        {"load profile",
         [&] {
             m_window.fileToOpen = profile;
             m_logic->loadProfile();
         },
         {busy}},
        {"browse",
         [&] {
             m_window.folderToChoose = m_dir.file("elsewhere");
             m_logic->browseOutputFolder();
         },
         {busy}},
        {"folder box", [&] { pasteFolder(m_dir.file("elsewhere")); }, {busy}},
        {"overwrite dialog",
         [&] {
             m_window.overwritePick = 3;
             m_logic->outputFileOverwrite();
         },
         {busy}},
        {"output file name",
         [&] {
             m_window.typedName = "renamed";
             m_logic->setOutputFileName();
         },
         {busy}},
        {"video information", [&] { m_logic->videoInformation(); }, {busy}},
        {"open dvd", [&] { m_logic->openDvd(); }, {busy}},
        {"format box", [&] { m_logic->formatBoxChanged(4); }, {busy}},
        {"grid edit",
         [&] {
             m_logic->settingItems()[RowVideoBitrate].value = "300";
             m_logic->settingChanged();
         },
         {busy}},
        {"grid output format",
         [&] {
             m_logic->settingItems()[RowOutputFormat].value = "3g2";
             m_logic->outputFormatItemChanged();
         },
         {busy}},
        {"entry click", [&] { m_logic->entryClicked(); }, {}},
        {"play", [&] { m_logic->play(); }, {"Please stop converting movies first!"}},
        {"play previous", [&] { m_logic->playPrevious(); }, {busy}},
        {"play next", [&] { m_logic->playNext(); }, {busy}},
        {"seek", [&] { m_logic->positionReleased(); }, {}},
        {"clip slider",
         [&] {
             m_window.setClipHandles(10, 20);
             m_logic->clipRangeChanged();
         },
         {busy}},
        {"clip times typed",
         [&] {
             m_logic->settingItems()[RowStartTime].value = "00:00:10.00";
             m_logic->clipTimesTyped();
         },
         {busy}},
        {"clip switched",
         [&] {
             m_logic->settingItems()[RowClipVideo].value = "no";
             m_logic->clipSwitched();
         },
         {busy}},
        {"convert again",
         [&] { m_logic->convert(); },
         {"Please stop converting or playing the movie!"}},
        {"stop player", [&] { m_logic->stopPlay(); }, {}},
        {"save project",
         [&] {
             m_window.fileToSave = m_dir.file("during.vpt");
             m_logic->saveProject();
         },
         {"Project saved!"}},
        {"save profile",
         [&] {
             m_window.fileToSave = m_dir.file("during.profile");
             m_logic->saveProfile();
         },
         {"Project saved!"}},
        {"help", [&] { m_logic->help(); }, {"The user guide is not installed."}},
        {"links and about",
         [&] {
             m_logic->website();
             m_logic->contactUs();
             m_logic->about();
         },
         {}},
        {"exit, cancelled", [&] { m_logic->exitRequested(); }, {}},
    };
    // No case may refill the grid.
    const int gridFills = m_window.gridFills;
    for (const BusyCase& c : cases) {
        // The cases run in order against the same paused run.
        c.run();
        EXPECT_EQ(m_window.takeMessages(), c.messages) << c.command;
        EXPECT_EQ(jobsNow(), jobs) << c.command;
        EXPECT_EQ(m_window.rows, rows) << c.command;
        EXPECT_EQ(iniText(), ini) << c.command;
        EXPECT_TRUE(engineRunning()) << c.command;
    }
    // The refused paste put the folder in use back into the box.
    EXPECT_EQ(m_window.folderBox, m_out) << "the box shows the folder in use again";
    EXPECT_EQ(m_window.gridFills, gridFills);
    // The refused edit stays in the grid, though no job took it.
    EXPECT_EQ(m_logic->settingItems()[RowVideoBitrate].value, "300") << "the grid keeps the edit";
    // The box keeps entry 4, though the job kept its own entry.
    EXPECT_EQ(m_logic->selectedFormat(), 4) << "the box keeps the entry picked";
    // Saving a project still works while converting.
    EXPECT_TRUE(fs::exists(m_dir.file("during.vpt")));
    // Two opens, one for each link; about opens nothing.
    EXPECT_EQ(m_opened.size(), 2u);

    // The stop ends the engine before it returns; the "Stopped!" message and the idle state come
    // later, from the worker.
    m_logic->stopConversion();
    EXPECT_FALSE(engineRunning());
    ASSERT_TRUE(waitUntil([this] { return m_window.sawMessageStartingWith("Stopped!"); }, 30s));
    EXPECT_TRUE(waitUntil([this] { return m_logic->engineState() == 0; }, 5s));
}

TEST_F(MainWindowTest, ExitWhileConvertingStopsTheRunBeforeTheJobsGo)
{
    // The long job runs first, so the short one is still waiting when Exit comes.
    openJobs({job(longClip(), 0, 120.0), job(shortClip("a.avi"), 0)});
    startConverting();
    m_window.confirmAnswer = true;
    // A confirmed Exit returns only once the engine is gone.
    EXPECT_TRUE(m_logic->exitRequested());
    EXPECT_FALSE(engineRunning());
    EXPECT_EQ(m_logic->engineState(), 0);
    EXPECT_TRUE(m_logic->jobs().empty());
    EXPECT_FALSE(fs::exists(m_out + "/a.3gp")) << "no further job started";
    EXPECT_FALSE(m_window.sawMessageStartingWith("Complete!")) << "nothing shown after Exit";
}

TEST_F(MainWindowTest, WhilePlayingCommandsThatChangeJobsStopThePlayerFirst)
{
    const std::string a = shortClip("a.avi");
    openJobs({job(a, 0), job(shortClip("b.avi"), 2)});
    const std::string project = m_dir.file("setup.vpt");
    m_window.select(0);
    m_logic->entryClicked();

    // stopsPlayer says whether the command ends a running player, even when its dialog is
    // cancelled.
    const struct
    {
        const char* command;
        std::function<void()> run;
        bool stopsPlayer;
    } cases[] = {
        {"add files (cancelled)", [&] { m_logic->addFiles(); }, true},
        {"open project",
         [&] {
             // Reopens the two jobs and selects row 0 again for the later cases.
             m_window.fileToOpen = project;
             m_logic->openProject();
             m_window.select(0);
         },
         true},
        {"load profile (cancelled)", [&] { m_logic->loadProfile(); }, true},
        {"output file name (cancelled)", [&] { m_logic->setOutputFileName(); }, true},
        {"video information", [&] { m_logic->videoInformation(); }, true},
        {"format box", [&] { m_logic->formatBoxChanged(4); }, true},
        {"grid edit", [&] { m_logic->settingChanged(); }, true},
        {"grid output format", [&] { m_logic->outputFormatItemChanged(); }, true},
        {"stop player", [&] { m_logic->stopPlay(); }, true},
        {"save project",
         [&] {
             m_window.fileToSave = m_dir.file("during.vpt");
             m_logic->saveProject();
         },
         false},
        {"save profile (cancelled)", [&] { m_logic->saveProfile(); }, false},
        {"browse (cancelled)", [&] { m_logic->browseOutputFolder(); }, false},
        {"folder box", [&] { pasteFolder(m_dir.file("pasted")); }, false},
        {"overwrite dialog (cancelled)", [&] { m_logic->outputFileOverwrite(); }, false},
        {"stop converting", [&] { m_logic->stopConversion(); }, false},
        {"links and about",
         [&] {
             m_logic->website();
             m_logic->about();
         },
         false},
        {"exit, cancelled", [&] { m_logic->exitRequested(); }, false},
        {"remove", [&] { m_logic->removeSelected(); }, true},
        {"clear", [&] { m_logic->clearList(); }, true},
    };
    // A player is started again only when the previous case ended it. Remove and clear come last,
    // so the list is emptied only at the end.
    for (const auto& c : cases) {
        if (!engineRunning())
            startPlayer();
        c.run();
        EXPECT_EQ(engineRunning(), !c.stopsPlayer) << c.command;
    }
    // Remove took one job and clear took the other, and the rows agree with the jobs.
    EXPECT_EQ(m_logic->jobs().size(), 0u);
    EXPECT_EQ(m_logic->jobs().size(), m_window.rows.size());

    // Convert stops the player, then converts.
    m_window.takeMessages();
    // A single job is played, then converted.
    openJobs({job(a, 0)});
    startPlayer();
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.sawMessageStartingWith("Complete!"); }, 60s));
    EXPECT_TRUE(fs::exists(m_out + "/a.3gp"));
    // The output is a real 3gp file with the entry's video codec.
    EXPECT_EQ(test::probeWithFfprobe(m_out + "/a.3gp")["v.codec_name"], "h263");
}

TEST_F(MainWindowTest, ClickingAnotherEntryEndsAPlayer)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 0)});
    m_window.select(0);
    m_logic->entryClicked();
    // The player runs for row 0's entry.
    startPlayer();
    m_window.select(1);
    m_logic->entryClicked();
    // Clicking row 1 must end it within 5 seconds.
    EXPECT_TRUE(waitUntil([this] { return !engineRunning(); }, 5s));
}

TEST_F(MainWindowTest, StopPlayEndsAPlayerThatDoesNotObey)
{
    // Only a stand-in can ignore the stop command: sleep under the engine's name.
    fs::copy_file("/bin/sleep", enginePath(), fs::copy_options::overwrite_existing);
    // The engine's program is now sleep, run for 60 seconds.
    ASSERT_TRUE(
        runEngine(m_app->engine(), platform::commandLineProgram(enginePath()) + " 60", false));
    ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 5s));
    const auto started = std::chrono::steady_clock::now();
    m_logic->stopPlay();
    EXPECT_FALSE(engineRunning());
    // stopPlay returns with the engine gone, within 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
} // namespace trellum

// --- The preview and the clip ---------------------------------------------------------------

namespace trellum {
namespace {

// MainWindowTest plus helpers for the player: reading the control file, clicking a row and playing
// a row.
class PreviewTest : public MainWindowTest
{
protected:
    int controlCommand() const
    {
        // The control file's first four bytes, read as a native 32-bit integer; -1 when the file
        // holds fewer than four.
        const std::string record = test::readFile(home() + "vctrl.dat");
        std::int32_t command = -1;
        if (record.size() >= 4)
            std::memcpy(&command, record.data(), 4);
        return command;
    }

    void click(int row)
    {
        // Select, then entryClicked: what a mouse click on a row reports.
        m_window.select(row);
        m_logic->entryClicked();
    }

    // Plays row and waits for its player; the engine's arguments.
    std::string playRow(int row)
    {
        // EXPECT rather than ASSERT, so the arguments come back even when the wait failed.
        click(row);
        m_logic->play();
        EXPECT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
        return test::runningProgramArguments(enginePath());
    }

    const PreviewPlayer& preview() const { return m_logic->preview(); }
};

TEST_F(PreviewTest, PlayPausesResumesAndStopStopsThePlayer)
{
    // Play with no row selected asks for one.
    m_logic->play();
    EXPECT_EQ(m_window.takeMessages(),
              std::vector<std::string>{"Please select a video in the list first!"});

    openJobs({job(longClip(), 0, 120.0)});
    const std::string arguments = playRow(0);
    // With no clip, the range is the whole source: from 0, for 120 seconds.
    EXPECT_NE(arguments.find(" -ss 0.000000 -endpos 120.000000 "), std::string::npos) << arguments;
    EXPECT_TRUE(preview().playRunning());
    EXPECT_TRUE(preview().playerStarted());
    EXPECT_TRUE(m_window.pauseFace);
    EXPECT_TRUE(m_window.playTimer);

    // A second play pauses and a third resumes; each writes its command to the control file.
    m_logic->play(); // pause
    EXPECT_EQ(controlCommand(), EnginePause);
    EXPECT_FALSE(m_window.pauseFace);
    m_logic->windowPressed(true); // a drag of the window while paused
    // The banner shows only when the window is pressed while the player is paused.
    EXPECT_TRUE(m_window.banner);
    m_logic->play(); // resume
    EXPECT_EQ(controlCommand(), EngineRun);
    EXPECT_TRUE(m_window.pauseFace);
    EXPECT_FALSE(m_window.banner);
    m_logic->windowPressed(true); // playing: no banner
    EXPECT_FALSE(m_window.banner);
    // The timer finds the player running and changes nothing.
    m_logic->onPlayTimer(); // the player still runs: nothing changes
    EXPECT_TRUE(m_window.pauseFace);

    // The player obeys the stop command: well before the stop gives up and ends it.
    const auto asked = std::chrono::steady_clock::now();
    m_logic->stopPlay();
    // Under 4 seconds, because the player obeyed the stop command.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
    EXPECT_FALSE(engineRunning());
    EXPECT_FALSE(preview().playRunning());
    EXPECT_FALSE(preview().playerStarted());
    EXPECT_FALSE(m_window.pauseFace);
    EXPECT_FALSE(m_window.playTimer);
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
}

TEST_F(PreviewTest, TheSliderAndTheTimeLabelFollowPlayback)
{
    openJobs({job(longClip(), 0, 120.0)});
    click(0);
    // A click alone sets the time label to 0 of the job's 120 seconds.
    EXPECT_EQ(m_window.playTime, "00:00 / 02:00");
    playRow(0);
    // The window's play timer: the engine's play position moves the thumb and the label.
    ASSERT_TRUE(waitUntil(
        [this] {
            // The wait drives the timer, as the window's timer would, and ends once the thumb
            // reaches 1 second.
            m_logic->onPlayTimer();
            return m_window.positionAt >= 1.0;
        },
        20s));
    EXPECT_EQ(m_window.playTime, playTimeText(m_window.positionAt, 120.0));
    // The thumb follows the play and is still well before the middle.
    EXPECT_LT(m_window.positionAt, 60.0);

    // A thumb the user holds stays where it is held.
    m_window.thumbHeld = true;
    // Ten ticks about 41 ms apart, about 0.4 seconds in all, must leave the held thumb at 100.
    m_window.positionAt = 100.0;
    for (int i = 0; i < 10; ++i) {
        m_logic->onPlayTimer();
        std::this_thread::sleep_for(41ms);
    }
    EXPECT_DOUBLE_EQ(m_window.positionAt, 100.0);
    m_window.thumbHeld = false;

    // Stopped, the slider shows again where the next playback starts.
    m_logic->stopPlay();
    // The thumb is back at the start of the play range, which is 0 here.
    EXPECT_DOUBLE_EQ(m_window.positionAt, 0.0);
    EXPECT_EQ(m_window.playTime, "00:00 / 02:00");
    m_logic->clearList();
    // With the list empty, the label is empty.
    EXPECT_EQ(m_window.playTime, "");
}

TEST_F(PreviewTest, APlayerThatEndsByItselfResetsThePreviewOnTheTimer)
{
    ConversionJob j = job(shortClip("a.avi"), 0);
    j.clipEnabled = 1;
    j.clipStart = 0.5;
    j.clipEnd = 1.0;
    openJobs({j});
    const std::string arguments = playRow(0);
    // -endpos carries the length, not the end time: 1.0 - 0.5 = 0.5.
    EXPECT_NE(arguments.find(" -ss 0.500000 -endpos 0.500000 "), std::string::npos) << arguments;
    ASSERT_TRUE(waitUntil([this] { return !engineRunning(); }, 20s));
    m_logic->windowPressed(false); // the engine has gone: the click forgets the player
    EXPECT_FALSE(preview().playerStarted());
    EXPECT_TRUE(m_window.pauseFace);
    // The timer then finds the player gone and resets the face, the timer and the running flag.
    m_logic->onPlayTimer();
    EXPECT_FALSE(m_window.pauseFace);
    EXPECT_FALSE(m_window.playTimer);
    EXPECT_FALSE(preview().playRunning());
}

TEST_F(PreviewTest, SeekStartsAtTheReleasedPositionWithinTheClip)
{
    ConversionJob clipped = job(longClip(), 0, 120.0);
    clipped.clipEnabled = 1;
    clipped.clipStart = 10.0;
    clipped.clipEnd = 20.0;
    openJobs({clipped, job(longClip(), 0, 120.0)});
    const struct
    {
        int row;
        double released;
        double start, end; // the play range that follows
    } cases[] = {
        {0, 50.0, 10.0, 20.0}, // outside the clip: from the clip's start
        {0, 5.0, 10.0, 20.0},
        {0, 15.0, 15.0, 20.0},  // inside: from there to the clip's end
        {1, 50.0, 50.0, 120.0}, // no clip: from there to the end of the source
    };
    // Each case clicks the row, releases the thumb at a time, and checks the player's range, the
    // thumb and the arguments.
    for (const auto& c : cases) {
        click(c.row);
        m_window.positionAt = c.released;
        m_logic->positionReleased();
        ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
        const std::string arguments = test::runningProgramArguments(enginePath());
        EXPECT_DOUBLE_EQ(preview().playStart(), c.start) << c.released;
        EXPECT_DOUBLE_EQ(preview().playEnd(), c.end) << c.released;
        EXPECT_DOUBLE_EQ(m_window.positionAt, c.start) << "the slider shows where it plays from";
        EXPECT_TRUE(m_window.pauseFace);
        char expected[80];
        // Built in the same %.6f form as the player's arguments: a start of 15 and an end of 20
        // give " -ss 15.000000 -endpos 5.000000 ".
        std::snprintf(expected, sizeof expected, " -ss %.6f -endpos %.6f ", c.start,
                      c.end - c.start);
        EXPECT_NE(arguments.find(expected), std::string::npos) << expected << " in " << arguments;
        // Each case stops its player before the next click.
        m_logic->stopPlay();
        EXPECT_FALSE(engineRunning());
    }
    // Released while the player runs: the new start is where the thumb was let go, not
    // where the stopped player goes back to.
    click(1);
    m_logic->play();
    ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
    // 70 seconds on row 1, which has no clip, so the new play starts there.
    m_window.positionAt = 70.0;
    m_logic->positionReleased();
    ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
    EXPECT_DOUBLE_EQ(preview().playStart(), 70.0);
    m_logic->stopPlay();

    // Without a selection a release does nothing.
    m_window.select(-1);
    // With no selection, nothing plays and nothing is said.
    m_logic->positionReleased();
    EXPECT_FALSE(engineRunning());
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
}

TEST_F(PreviewTest, PreviousAndNextPlayTheNeighbourAndStopAtTheEnds)
{
    openJobs({job(shortClip("a.avi"), 0), job(shortClip("b.avi"), 0), job(longClip(), 0, 120.0)});
    m_window.select(-1);
    // With no selection, Next asks for a row.
    m_logic->playNext();
    EXPECT_EQ(m_window.takeMessages(),
              std::vector<std::string>{"Please select a video in the list first!"});

    const struct
    {
        int from;
        bool next;
        int to;
        const char* source;
    } cases[] = {
        {0, false, 0, "a.avi"}, // the first plays itself again
        {0, true, 1, "b.avi"},
        {2, false, 1, "b.avi"},
        {2, true, 2, "mainwindow-120s.avi"}, // the last plays itself again
    };
    // Each case clicks from, steps once and expects to; the player's arguments must name that
    // row's source.
    for (const auto& c : cases) {
        click(c.from);
        if (c.next)
            m_logic->playNext();
        else
            m_logic->playPrevious();
        EXPECT_EQ(m_window.selected, c.to);
        ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
        const std::string arguments = test::runningProgramArguments(enginePath());
        EXPECT_NE(arguments.find(c.source), std::string::npos) << arguments;
        // The entry plays its own range, and the grid shows it.
        const ConversionJob& target = *m_logic->jobs()[static_cast<std::size_t>(c.to)];
        // The player's end is the target's own clip end, and the slider spans its whole length.
        EXPECT_DOUBLE_EQ(preview().playEnd(), target.clipEnd);
        EXPECT_DOUBLE_EQ(m_window.positionEnd, target.duration);
        m_logic->stopPlay();
    }
}

TEST_F(PreviewTest, TheClipFollowsTheSliderTheTypedTimesAndTheClipSwitch)
{
    openJobs({job(longClip(), 0, 120.0), job(shortClip("a.avi"), 0)});
    // Row 1 is clicked first, so the click on row 0 is a click on another entry.
    click(1);
    click(0);
    // The selection's scale and clip.
    EXPECT_DOUBLE_EQ(m_window.positionMin, 0.0);
    EXPECT_DOUBLE_EQ(m_window.positionEnd, 120.0);
    EXPECT_DOUBLE_EQ(m_window.clipMax, 120.0);
    EXPECT_DOUBLE_EQ(m_window.clipRightAt, 120.0);
    SettingItems& items = m_logic->settingItems();
    const ConversionJob& j = *m_logic->jobs()[0];

    struct Expected
    {
        int enabled;
        double start, end;
        std::string begin, endText; // job texts and list columns
        std::string gridBegin, gridEnd, clipVideo;
    };
    // check compares one expected state with the job, its row, the grid, the play range and both
    // sliders.
    const auto check = [&](const Expected& e, const char* step) {
        EXPECT_EQ(j.clipEnabled, e.enabled) << step;
        EXPECT_DOUBLE_EQ(j.clipStart, e.start) << step;
        EXPECT_DOUBLE_EQ(j.clipEnd, e.end) << step;
        EXPECT_EQ(j.beginTimeText, e.begin) << step;
        EXPECT_EQ(j.endTimeText, e.endText) << step;
        EXPECT_EQ(m_window.rows[0][ColumnBegin], e.begin) << step;
        EXPECT_EQ(m_window.rows[0][ColumnEnd], e.endText) << step;
        EXPECT_EQ(items[RowStartTime].value, e.gridBegin) << step;
        EXPECT_EQ(items[RowEndTime].value, e.gridEnd) << step;
        EXPECT_EQ(items[RowClipVideo].value, e.clipVideo) << step;
        EXPECT_DOUBLE_EQ(preview().playStart(), e.start) << step;
        EXPECT_DOUBLE_EQ(preview().playEnd(), e.end) << step;
        EXPECT_EQ(preview().clipInUse(), e.enabled != 0) << step;
        EXPECT_DOUBLE_EQ(m_window.positionAt, e.start) << step;
        EXPECT_DOUBLE_EQ(m_window.clipLeftAt, e.start) << step;
        EXPECT_DOUBLE_EQ(m_window.clipRightAt, e.end) << step;
    };

    // The slider moved.
    m_window.setClipHandles(30.25, 45.5);
    // Handles at 30.25 and 45.5 switch the clip on and set its times.
    m_logic->clipRangeChanged();
    check({1, 30.25, 45.5, "00:00:30.25", "00:00:45.50", "00:00:30.25", "00:00:45.50", "yes"},
          "slider");
    // The slider change ends the entry's player through the control file.
    EXPECT_EQ(controlCommand(), EngineStop) << "a player of the entry ends";

    // Typed times: read at fixed places; the list shows them as typed.
    items[RowStartTime].value = "00:01:30.50";
    items[RowEndTime].value = "00:02:00.00";
    // Typed times are read at fixed places: "00:01:30.50" is 90.5 seconds.
    m_logic->clipTimesTyped();
    check({1, 90.5, 120.0, "00:01:30.50", "00:02:00.00", "00:01:30.50", "00:02:00.00", "yes"},
          "typed");
    // A start of the wrong length, or one not before the end, changes nothing.
    for (const char* start : {"1:30", "00:02:00.00", "00:03:00.00"}) {
        // "1:30" has the wrong length, "00:02:00.00" equals the end, and "00:03:00.00" lies after
        // it; each is refused without a message, and the clip stays at 90.5.
        items[RowStartTime].value = start;
        m_logic->clipTimesTyped();
        EXPECT_DOUBLE_EQ(j.clipStart, 90.5) << start;
        EXPECT_EQ(m_window.rows[0][ColumnBegin], "00:01:30.50") << start;
    }
    // The start is put back for the cases that follow.
    items[RowStartTime].value = "00:01:30.50";
    // Times outside the video are refused, and the rows show the clip kept.
    for (const auto& [start, end] :
         {std::pair{"-1:00:00.00", "00:01:00.00"}, std::pair{"00:01:00.00", "00:02:00.02"}}) {
        // A negative start, and an end 0.02 seconds past the 120-second source, both bring the
        // message and keep the clip.
        items[RowStartTime].value = start;
        items[RowEndTime].value = end;
        m_logic->clipTimesTyped();
        EXPECT_EQ(m_window.takeMessages(),
                  std::vector<std::string>{
                      "The clip must lie within the video: from 00:00:00.00 to 00:02:00.00."})
            << start << " " << end;
        check({1, 90.5, 120.0, "00:01:30.50", "00:02:00.00", "00:01:30.50", "00:02:00.00", "yes"},
              start);
    }

    // "Clip video" set to "yes" again changes nothing; "no" gives the whole source back.
    items[RowClipVideo].value = "yes";
    // Setting "yes" again leaves the clip as it is.
    m_logic->clipSwitched();
    EXPECT_DOUBLE_EQ(j.clipStart, 90.5);
    items[RowClipVideo].value = "no";
    m_logic->clipSwitched();
    m_logic->settingChanged(); // the grid's write-back that follows the switch
    check({0, 0.0, 120.0, "00:00:00.00", "00:02:00.00", "00:00:00.00", "00:02:00.00", "no"},
          "switched off");

    // Times typed while the clip is off switch it on, and the next edit of any row keeps it.
    items[RowStartTime].value = "00:00:10.00";
    items[RowEndTime].value = "00:00:20.00";
    // Times typed while the clip is off switch it on.
    m_logic->clipTimesTyped();
    const Expected typed{
        1, 10.0, 20.0, "00:00:10.00", "00:00:20.00", "00:00:10.00", "00:00:20.00", "yes"};
    check(typed, "typed with the clip off");
    items[RowVideoBitrate].value = "200";
    // A later edit of another row keeps the typed clip and takes the new bitrate.
    m_logic->settingChanged();
    check(typed, "another row edited");
    EXPECT_EQ(j.videoBitrate, "200");

    // A clip, then a format switch: the whole source again, sliders included.
    m_window.setClipHandles(10, 20);
    m_logic->clipRangeChanged();
    // After a slider clip, a switch to entry 2 gives the whole source back.
    m_logic->formatBoxChanged(2);
    check({0, 0.0, 120.0, "00:00:00.00", "00:02:00.00", "00:00:00.00", "00:02:00.00", "no"},
          "format switch");
    // None of these steps showed a message.
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
}

TEST_F(PreviewTest, AClipSetOnTheSliderConvertsExactlyThatRange)
{
    // Entry 2, converted from a clip of 12 to 15.5 seconds.
    openJobs({job(longClip(), 2, 120.0)});
    click(0);
    m_window.setClipHandles(12.0, 15.5);
    m_logic->clipRangeChanged();
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.sawMessageStartingWith("Complete!"); }, 60s));
    // The path of the converted output, as pieceOutputPath builds it from a default PieceRequest.
    const std::string output = pieceOutputPath(*m_logic->jobs()[0], PieceRequest{});
    auto probe = test::probeWithFfprobe(output);
    // 15.5 - 12 = 3.5 seconds, within 0.15.
    EXPECT_NEAR(std::stod(probe["format.duration"]), 3.5, 0.15);
}

} // namespace
} // namespace trellum

// --- DVD titles -------------------------------------------------------------------------------

namespace trellum {
namespace {

using DvdView = test::RecordingWindow::DvdDialogRecorder;

class DvdTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        // The drive variable is removed before the base TearDown, so no later test sees these
        // drives.
        unsetenv("TRELLUM_DVD_DRIVES");
        MainWindowTest::TearDown();
    }

    // The test disc in each of count drives (D, E, ...).
    void drives(int count)
    {
        // count copies of the made disc's path, joined with ':'; a copy's position gives its drive
        // letter, with D first.
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i ? ":" : "") + test::makeTestDvd();
        setenv("TRELLUM_DVD_DRIVES", list.c_str(), 1);
    }

    // Opens the DVD dialog; answer picks (and returns true for OK).
    void openDvd(std::function<bool(DvdDialogLogic&, DvdView&)> answer = nullptr)
    {
        // The recorder runs answer inside the dialog, passing its logic and its recorded lists.
        m_window.dvdAnswer = std::move(answer);
        m_logic->openDvd();
    }

    static std::vector<std::string> list(const DvdView& view, DvdList which)
    {
        // The view's lists are indexed by the DvdList value.
        return view.entries[static_cast<std::size_t>(which)];
    }
    static int selected(const DvdView& view, DvdList which)
    {
        return view.selection[static_cast<std::size_t>(which)];
    }
};

TEST_F(DvdTest, NoDriveSaysSoAndAddsNothing)
{
    // An empty drive list means no drive at all.
    setenv("TRELLUM_DVD_DRIVES", "", 1);
    openDvd();
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{"No CD/DVD drive exists."});
    EXPECT_TRUE(m_logic->jobs().empty());
    EXPECT_TRUE(m_window.rows.empty());
}

TEST_F(DvdTest, OneDriveOpensReadyAndOkAddsTheTitleAsAJob)
{
    drives(1);
    openDvd([](DvdDialogLogic&, DvdView& view) {
        // Everything is chosen already when the dialog shows.
        EXPECT_EQ(list(view, DvdList::Drive), std::vector<std::string>{"D:/"});
        // With one drive, everything is chosen already: the drive, the first title, all three
        // chapters and the first streams.
        EXPECT_EQ(selected(view, DvdList::Drive), 0);
        EXPECT_EQ(list(view, DvdList::Title), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(selected(view, DvdList::Title), 0);
        EXPECT_EQ(list(view, DvdList::ChapterFrom), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(selected(view, DvdList::ChapterFrom), 0);
        EXPECT_EQ(selected(view, DvdList::ChapterTo), 2);
        EXPECT_EQ(list(view, DvdList::Subtitle), (std::vector<std::string>{"0:en", "none"}));
        EXPECT_EQ(selected(view, DvdList::Subtitle), 0);
        EXPECT_EQ(list(view, DvdList::AudioStream),
                  (std::vector<std::string>{"0:en(ac3)", "1:de(ac3)", "none"}));
        EXPECT_EQ(selected(view, DvdList::AudioStream), 0);
        EXPECT_EQ(list(view, DvdList::AudioChannel),
                  (std::vector<std::string>{"default", "stereo", "left channel", "right channel"}));
        EXPECT_EQ(selected(view, DvdList::AudioChannel), 0);
        return true;
    });
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
    ASSERT_EQ(m_logic->jobs().size(), 1u);
    const ConversionJob& job = *m_logic->jobs()[0];
    // The job names the drive, not a file.
    EXPECT_EQ(job.isDvdSource, 1);
    EXPECT_EQ(job.sourcePath, "DVD_DRIVE_D");
    EXPECT_EQ(job.dvdTitle, 1);
    EXPECT_EQ(job.dvdFirstChapter, 1);
    EXPECT_EQ(job.dvdLastChapter, 3);
    EXPECT_EQ(job.dvdAudioStream, 128) << "the stream's id, not its place";
    EXPECT_EQ(job.dvdSubtitle, 0);
    EXPECT_NEAR(job.duration, 6.0, 0.05);
    EXPECT_EQ(job.sourceWidth, 720);
    // The times show whole seconds, unlike the rows of files.
    EXPECT_EQ(m_window.rows.at(0), (ListRow{"1", "DVD_DRIVE_D", "00:00:00", "00:00:06",
                                            m_out + "/DVD_DRIVE_D.3gp", "3gp"}));
    EXPECT_EQ(job.videoCodec, "h263") << "the format's settings, as for files";

    // Cancel adds nothing.
    openDvd([](DvdDialogLogic&, DvdView&) { return false; });
    EXPECT_EQ(m_logic->jobs().size(), 1u);
}

TEST_F(DvdTest, ChoicesOfTitleStreamsAndDrivesReachTheJob)
{
    drives(2);
    ConversionJob renamed = job(shortClip("a.avi"), 2);
    // A job whose output already has the plain name that the E drive's title would get.
    renamed.outputPath = m_out + "/DVD_DRIVE_E.mp4"; // as Set Output File Name could make it
    openJobs({renamed});
    // Entry 2 applies to the title added below.
    m_logic->formatBoxChanged(2);

    // Two drives: nothing is probed until one is picked.
    openDvd([](DvdDialogLogic& dialog, DvdView& view) {
        EXPECT_EQ(list(view, DvdList::Drive), (std::vector<std::string>{"D:/", "E:/"}));
        // With two drives, none is chosen and no title is listed.
        EXPECT_EQ(selected(view, DvdList::Drive), -1);
        EXPECT_TRUE(list(view, DvdList::Title).empty());
        view.select(DvdList::Drive, 1);
        dialog.driveChanged();
        EXPECT_EQ(list(view, DvdList::Title), (std::vector<std::string>{"1", "2"}));
        // Title 2: its own chapters and streams.
        view.select(DvdList::Title, 1);
        dialog.titleChanged();
        EXPECT_EQ(list(view, DvdList::ChapterTo), (std::vector<std::string>{"1", "2"}));
        // Title 2 has two chapters, and both are chosen.
        EXPECT_EQ(selected(view, DvdList::ChapterTo), 1);
        EXPECT_EQ(list(view, DvdList::AudioStream),
                  (std::vector<std::string>{"0:fr(mpeg1)", "none"}));
        EXPECT_EQ(list(view, DvdList::Subtitle), std::vector<std::string>{"none"});
        view.select(DvdList::AudioStream, 1); // none
        view.select(DvdList::AudioChannel, 2);
        return true;
    });
    EXPECT_EQ(m_window.takeMessages(), std::vector<std::string>{});
    ASSERT_EQ(m_logic->jobs().size(), 2u);
    const ConversionJob& e = *m_logic->jobs()[1];
    EXPECT_EQ(e.sourcePath, "DVD_DRIVE_E");
    EXPECT_EQ(e.dvdTitle, 2);
    // Choosing "none" for the audio stream, and the subtitle list's only entry, "none", both give
    // -1.
    EXPECT_EQ(e.dvdAudioStream, -1);
    EXPECT_EQ(e.dvdSubtitle, -1);
    EXPECT_EQ(e.dvdAudioChannel, 2);
    EXPECT_EQ(e.outputPath, m_out + "/DVD_DRIVE_E_1.mp4") << "another job has the plain name";
    EXPECT_EQ(e.endTimeText, "00:00:04");

    // A second title of the same drive replaces the first, wherever it stood; its own old
    // output name causes no "_1". Chapters chosen backwards come in order, and the job
    // lasts as long as they do.
    openDvd([](DvdDialogLogic& dialog, DvdView& view) {
        // The same drive again: its job in row 1 is replaced in place and keeps id 2.
        view.select(DvdList::Drive, 1);
        dialog.driveChanged();
        // From chapter 3 to chapter 2, chosen backwards.
        view.select(DvdList::ChapterFrom, 2);
        view.select(DvdList::ChapterTo, 1);
        view.select(DvdList::AudioStream, 1);
        return true;
    });
    ASSERT_EQ(m_logic->jobs().size(), 2u);
    EXPECT_EQ(m_window.rows.size(), 2u);
    const ConversionJob& again = *m_logic->jobs()[1];
    EXPECT_EQ(again.dvdTitle, 1);
    EXPECT_EQ(again.dvdFirstChapter, 2);
    // Chapters 2 to 3, in order, with the second stream's id, 129, and a length of 4 seconds.
    EXPECT_EQ(again.dvdLastChapter, 3);
    EXPECT_EQ(again.dvdAudioStream, 129);
    EXPECT_NEAR(again.duration, 4.0, 0.05);
    EXPECT_EQ(m_window.rows[1][ColumnId], "2");
    EXPECT_EQ(m_window.rows[1][ColumnEnd], "00:00:04");
    // Still _1, since the other job still holds the plain name.
    EXPECT_EQ(again.outputPath, m_out + "/DVD_DRIVE_E_1.mp4");
}

TEST_F(DvdTest, ATitlesChaptersConvertWithTheChosenAudio)
{
    drives(1);
    // Entry 2, whose video and audio codecs the probe below checks.
    m_logic->formatBoxChanged(2);
    openDvd([](DvdDialogLogic&, DvdView& view) {
        view.select(DvdList::ChapterFrom, 1); // chapters 2-3
        view.select(DvdList::AudioStream, 1); // "1:de(ac3)", id 129
        view.select(DvdList::Subtitle, 1);    // none
        return true;
    });
    ASSERT_EQ(m_logic->jobs().size(), 1u);
    m_logic->convert();
    ASSERT_TRUE(waitUntil([this] { return m_window.sawMessageStartingWith("Complete!"); }, 120s));
    const auto probe = test::probeWithFfprobe(m_out + "/DVD_DRIVE_D.mp4");
    ASSERT_TRUE(probe.count("format.duration"));
    // Chapters 2 to 3 last 4 seconds, within 0.2.
    EXPECT_NEAR(std::stod(probe.at("format.duration")), 4.0, 0.2);
    EXPECT_EQ(probe.at("v.codec_name"), "mpeg4");
    EXPECT_EQ(probe.at("a.codec_name"), "aac");
}

TEST_F(DvdTest, ADvdEntryPlaysItsChaptersWithTheChosenAudio)
{
    drives(1);
    openDvd([](DvdDialogLogic&, DvdView& view) {
        view.select(DvdList::ChapterFrom, 1);
        view.select(DvdList::AudioStream, 1);
        return true;
    });
    ASSERT_EQ(m_logic->jobs().size(), 1u);
    m_window.select(0);
    m_logic->entryClicked();
    m_logic->play();
    ASSERT_TRUE(waitUntil([this] { return engineRunning(); }, 10s));
    const std::string arguments = test::runningProgramArguments(enginePath());
    // The arguments name the drive, the title, the chapter range, audio id 129, subtitle 0 and the
    // 4-second range.
    EXPECT_NE(arguments.find("-dvd-device D:/ dvd://1 -chapter 2-3 -aid 129 -sid 0 -ss 0.000000 "
                             "-endpos 4.000000"),
              std::string::npos)
        << arguments;
    // It plays: still running a second later, then ends by itself after the 4 s.
    std::this_thread::sleep_for(1s);
    // Still running one second in.
    EXPECT_TRUE(engineRunning());
    EXPECT_TRUE(waitUntil([this] { return !engineRunning(); }, 30s));
    // Once the player has ended, the timer resets the face.
    m_logic->onPlayTimer();
    EXPECT_FALSE(m_window.pauseFace);
}

} // namespace
} // namespace trellum
