#pragma once

#include "app/mainwindowview.h"
#include "engine/batchdriver.h"
#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"
#include "preview/previewplayer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trellum {

class Application;
class EngineChannel;

// What the main window asks of the desktop. Tests put their own in, so that nothing is
// opened and nothing is switched off.
struct DesktopActions
{
    // Opens a web address, a "mailto:" address or a file; false when no handler started.
    std::function<bool(const std::string& target)> openDocument;
    // Switches the computer off at the end of a run when the window's box is ticked.
    std::function<void()> shutDownComputer;
    // Where the user guide may be, first choice first.
    std::function<std::vector<std::string>()> helpGuideCandidates;

    // The real desktop: platform::openDocument, platform::shutDownComputer and the guide
    // beside the running program.
    static DesktopActions system();
};

// The product's addresses, as the Website, Contact us and About commands show them.
inline constexpr const char* kProductWebsite = "https://trellum.org/";
inline constexpr const char* kSupportMail = "mailto:support@trellum.org";

// The busy messages.
inline constexpr const char* kStopConvertingFirst =
    "Please stop converting the videos and then add files to the list.";

// The main window's logic: every command and control report of the window, with the busy
// rules. It owns the batch list, the eighteen settings items, the customized profile, the
// engine channel of the window and the batch driver; the window owns the widgets and
// forwards to it. Everything here runs on the window's thread.
//
// Busy rules. "Converting" is the whole life of our conversion worker, also between two
// engine runs (the worker reads the jobs then too); "playing" is an engine running without
// our worker. A command that refuses while converting shows kStopConvertingFirst and does
// nothing else; one that stops the player calls stopPlay and goes on.
class MainWindowLogic
{
public:
    // app gives the settings and the engine's location; view and app must outlive this.
    MainWindowLogic(Application& app, MainWindowView& view,
                    DesktopActions desktop = DesktopActions::system());
    // Stops a running conversion (and waits for its worker) before the jobs go.
    ~MainWindowLogic();
    MainWindowLogic(const MainWindowLogic&) = delete;
    MainWindowLogic& operator=(const MainWindowLogic&) = delete;

    // The window's start-up: the format box entries with the first selected, the saved
    // output folder in its box, the grid's first layout (the 3GP rows), both bars at 100,
    // the engine channel pointed at the per-user folder.
    void start();

    // The list survives a crash: every command that changes the list or a job in it writes
    // the whole list to the recovery file (Application::recoveryPath, the project format,
    // replaced atomically); an empty list removes the file, and so does a confirmed Exit.
    // offerRecovery, once the window shows: when the file is there, "Restore the list from
    // the last session?"; OK reads it as Open Project does, Cancel removes it. Nothing
    // happens while a list is already shown or a conversion runs.
    void offerRecovery();

    // Add files. Refuses while converting, stops the player; then needs an output folder
    // ("Please specify a directory for output.") and a format entry ("Please select a
    // profile."); every chosen file the engine can play becomes a job and a row.
    void addFiles();
    // Delete the selected entry ("Please select a video in the list first!" when none);
    // the rows are numbered 1, 2, 3 ... again. Refuses while converting, stops the player.
    void removeSelected();
    // Clear and New project: every job and row goes. Refuses while converting, stops the
    // player.
    void clearList();
    // Open Project: after the file is chosen, refuses while converting and stops the player;
    // then the whole file is read and checked, and only a good file replaces the list. A bad
    // one is reported ("Failed!" when it cannot be opened, else what is wrong with it) and
    // the list stays as it was.
    void openProject();
    // Save Project: every job to the chosen file, "Project saved!" or "Failed!". No busy
    // rule.
    void saveProject();
    // Load profile: refuses while converting, stops the player; all eighteen records are
    // read before anything changes. The grid, the customized profile, the selected job and
    // the format box (one "Customized profile" entry, selected) follow.
    void loadProfile();
    // Save Profile As: the eighteen items to the chosen file. No busy rule.
    void saveProfile();

    // Open DVD / DVD Settings: refuses while converting, stops the player; then needs an
    // output folder and a format entry, as Add files does. The "DVD Disc" dialog's title
    // becomes a job at the end of the list, replacing an earlier job of the same drive.
    void openDvd();

    // Convert: stops the player, starts the conversion worker (which refuses while a
    // worker of ours still runs). Stop / Cancel: ends a running conversion.
    void convert();
    void stopConversion();

    // Browse and "Set Output Path...": refuses while converting; a chosen folder becomes the
    // output folder (see outputFolderTextChanged).
    void browseOutputFolder();
    // The output folder box's text changed (paste): refuses while converting and puts the
    // folder in use back into the box; a blank text keeps the folder in use too (back in
    // the box, and the user is told); otherwise the text is stored as OutputPath, and
    // every job's output moves into it, keeping its file name.
    void outputFolderTextChanged(const std::string& text);
    // "Output File Overwrite...": refuses while converting; the dialog stores OverWriteType.
    void outputFileOverwrite();
    // "Set Output File Name...": nothing without a selected entry; refuses while
    // converting, stops the player; the typed name (with the job's extension unless it ends
    // with it) in the old output's folder.
    void setOutputFileName();
    // "Video information...": refuses while converting, stops the player; the selected
    // job's report (nothing without a selection).
    void videoInformation();

    void help();      // opens the user guide, or says where it should be
    void website();   // kProductWebsite
    void contactUs(); // kSupportMail
    void about();

    // The format box's selection changed to index: refuses while converting (the box keeps
    // index, no job changes), stops the player; then the format switch of the selected job.
    void formatBoxChanged(int index);
    // A click on a row of the batch list: the grid shows the selected job. Does nothing while
    // converting.
    void entryClicked();
    // The list's selection changed, by any route (a click, the keys, a row mark of the
    // conversion, a row deleted): the grid, both sliders and the play range show the newly
    // selected job as a click would, or no job when none is selected (the sliders empty,
    // the grid the settings a file added now would get). The commands that change the list
    // do the same themselves, so a window need not report the changes they make.
    void selectionChanged();
    // The grid changed a value: refuses while converting (the grid keeps the value, the job
    // does not get it), stops the player; the job the grid shows takes all items.
    void settingChanged();
    // The grid's "Output format" changed: as settingChanged, for outputFormat and column 5.
    void outputFormatItemChanged();

    // Exit and window close: "Exit anyway?" (caption "Dorvane", OK / Cancel). True (close
    // the window) on OK, after stopping the player and a running conversion and destroying
    // every job.
    bool exitRequested();

    // 0 idle, 1 converting (our worker runs), 2 playing (an engine runs without it).
    int engineState() const;

    // --- The preview (see PreviewPlayer) and the clip.
    // Play / Pause / Resume of the selected entry.
    void play();
    // Stops a running player: command 2 into vctrl.dat until the engine is gone, a few
    // seconds at most; an engine that does not obey is ended. Nothing unless playing.
    void stopPlay();
    // Play the entry before / after the selected one (the first and the last play
    // themselves again). Refuses while converting, stops the player.
    void playPrevious();
    void playNext();
    // A double click on a row (after its click): any playback stops and the row plays.
    void entryDoubleClicked();
    // The view's play timer.
    void onPlayTimer();
    // The position slider was released: playback starts at its position. Ignored while
    // converting and without a selection.
    void positionReleased();
    // A left press on the window; inDragStrip when it starts a window drag.
    void windowPressed(bool inDragStrip);
    // The clip range slider moved (mouse or keys): the selected job's clip becomes the
    // slider's, with its list columns, grid rows and texts. Refuses while converting, stops
    // the player.
    void clipRangeChanged();
    // A well-formed time was typed into the grid's "Start time" or "End time": the player
    // stops; a start before the end becomes the selected job's clip, and "Clip video" reads
    // "yes".
    void clipTimesTyped();
    // The grid's "Clip video" row was changed: "no" gives the selected job its whole length
    // back. Refuses while converting, stops the player.
    void clipSwitched();

    PreviewPlayer& preview() { return m_preview; }
    const PreviewPlayer& preview() const { return m_preview; }

    // The window's progress timer, every 50 ms while the view's timer is started.
    void onProgressTimer();

    // The end of a run, on the window's thread once the worker reported conversionFinished.
    // When the run ended in place of the switch-off ("Shut down PC when finished" was
    // ticked), the countdown of kShutDownSeconds starts: shutDownTick counts it down, and at
    // 0 the computer is switched off (DesktopActions::shutDownComputer); cancelShutDown
    // ends it with nothing switched off.
    static constexpr int kShutDownSeconds = 60;
    void runFinished();
    void shutDownTick();
    void cancelShutDown();
    // The seconds left of a running countdown; 0 when none runs.
    int shutDownSecondsLeft() const { return m_shutDownLeft; }

    const JobList& jobs() const { return m_jobs; }
    // The grid's items; the rows shown point into these.
    SettingItems& settingItems() { return m_items; }
    const SettingItems& settingItems() const { return m_items; }
    // The items of the last loaded profile (empty before the first load).
    const SettingItems& customProfile() const { return m_customProfile; }
    // The format box's selected entry, -1 before start.
    int selectedFormat() const { return m_selectedFormat; }
    const std::string& outputFolder() const { return m_outputFolder; }

private:
    // Reads and checks the whole project at path and only then replaces the list with it;
    // a file that cannot be read or is damaged is reported and the list stays. Entries left
    // out (their source is gone) are named in one message.
    void openProjectFile(const std::string& path);
    // Asks for a file to save, runs save on it, and says "Project saved!" or "Failed!".
    void saveChosenFile(const std::string& filter, const std::string& extension,
                        const std::function<void(const std::string&)>& save);
    // Passes the worker's calls to the window until the window is closing; then questions
    // are answered with Cancel and nothing else is shown, so that a worker still winding
    // down never waits for a window that is gone.
    class WorkerView : public ConversionView
    {
    public:
        explicit WorkerView(MainWindowView& view) : m_view(view) {}
        void close() { m_closed = true; }

        void message(const std::string& text, const std::string& caption) override;
        bool confirm(const std::string& text, const std::string& caption) override;
        void markRow(int row) override;
        void setFileProgress(int percent) override;
        void setListProgress(int percent) override;
        void startProgressTimer() override;
        void stopProgressTimer() override;
        bool shutDownWhenFinished() override;
        void conversionFinished() override;
        void setJobStatus(int row, JobStatus status, const std::string& detail) override;
        void setTimeLeft(std::optional<double> fileSeconds,
                         std::optional<double> listSeconds) override;

        // The output folder that "Open output folder" in the closing message opens, and how.
        // Set on the window's thread before a run starts.
        void setOutputFolder(std::string folder, std::function<bool(const std::string&)> open)
        {
            m_outputFolder = std::move(folder);
            m_openFolder = std::move(open);
        }

    private:
        MainWindowView& m_view;
        std::atomic<bool> m_closed{false};
        std::string m_outputFolder;
        std::function<bool(const std::string&)> m_openFolder;
    };

    enum class WhileConverting
    {
        Refuse,
        Go
    };
    enum class WhilePlaying
    {
        StopPlayer,
        Go
    };
    // The command table's busy rule: false when the command must end here.
    bool passBusyRule(WhileConverting converting, WhilePlaying playing);
    // The clip handlers' rule: refused while converting, a player stopped; the keyboard
    // focus stays where it is.
    bool passClipBusyRule();

    // The selected job, or null.
    ConversionJob* selectedJob();
    // The list row of job, -1 when it is not in the list.
    int rowOf(const ConversionJob* job) const;
    // The grid, the sliders and the play range show the selected job, or no job.
    void followSelection();
    void showJobInGrid(ConversionJob& job);
    void showNoJob();
    void showRows(const std::vector<SettingRow>& rows);
    void appendRows(std::size_t firstJob);
    void renumberRows();
    void setOutputFolder(const std::string& folder);
    // The clip range slider, the position slider and the play range follow job.
    void followSelectionInPreview(const ConversionJob& job);
    // The list or a job in it changed: the recovery file follows.
    void listChanged();
    // Replaces the list with jobs (Open Project, a restored session).
    void replaceList(JobList jobs);
    // Previous (step -1) or Next (+1): selects that entry, kept within the list, and plays it.
    void playRow(int step);
    // job (at row) gets the clip start ... end, named beginText and endText in its texts and
    // list columns; the play range follows.
    void setSelectedClip(ConversionJob& job, int row, bool enabled, double start, double end,
                         const std::string& beginText, const std::string& endText);

    Application& m_app;
    MainWindowView& m_view;
    DesktopActions m_desktop;

    JobList m_jobs;
    SettingItems m_items;
    SettingItems m_customProfile;
    std::unique_ptr<EngineChannel> m_channel;
    WorkerView m_workerView;
    BatchDriver m_driver; // after m_jobs and m_workerView: it goes first and stops its worker
    PreviewPlayer m_preview;

    // The job whose values the grid shows, and so the only one its edits reach; null when
    // it shows none.
    ConversionJob* m_shownJob = nullptr;
    // Set while a command changes the list itself, which then follows the selection once
    // the list and the jobs agree again.
    bool m_changingList = false;
    int m_lastClicked = -1;    // the list entry clicked last
    int m_selectedFormat = -1; // the format box's entry
    bool m_hasCustomEntry = false;
    std::string m_outputFolder;
    // Set by the driver's switch-off on the worker thread, taken by runFinished.
    std::atomic<bool> m_shutDownAsked{false};
    int m_shutDownLeft = 0;
    bool m_recoveryFailed = false; // told once that the recovery file cannot be written
};

} // namespace trellum
