/*
 * Holds the main window's behaviour apart from its widgets. MainWindowLogic reacts to each user
 * action, keeps the job list m_jobs and the grid values m_items, and tells MainWindowView what to
 * show. A BatchDriver converts the jobs on a worker and reports through WorkerView, which forwards
 * each call to the view until close() and drops it after. Most list and grid actions first pass
 * passBusyRule, which refuses them while converting and may stop the player. Each change to the
 * list ends in listChanged, which keeps a recovery copy. m_shownJob names the job that grid edits
 * reach and is cleared whenever that job may go away.
 */
#include "app/mainwindowlogic.h"

#include "app/application.h"
#include "app/helpguide.h"
#include "app/settings.h"
#include "dvd/dvdjob.h"
#include "formats/outputformats.h"
#include "formats/profilefile.h"
#include "formats/settingsdefaults.h"
#include "formats/settingtexts.h"
#include "jobs/binaryfile.h"
#include "jobs/joboperations.h"
#include "jobs/projectfile.h"
#include "jobs/timetext.h"
#include "media/enginechannel.h"
#include "media/videoreport.h"
#include "platform/desktop.h"
#include "platform/opticaldrives.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace trellum {

namespace {

// The specified entries first, then one entry for each further kind of file the engine
// reads, then every file. "Supported Files" names them all, so that the first view of the
// chooser shows every file that can be added.
constexpr const char* kAddFilesFilter =
    "Supported Files|*.avi;*.mov;*.dv;*.mov;*.qt;*.mp4;*.yuv;*.rm;*.rmvb;*.wmv;*.asf;*.mpg;*.mpeg;"
    "*.dat;*.vob;*.mkv;*.webm;*.m4v;*.3gp;*.3g2;*.ts;*.mts;*.m2ts;*.flv;*.ogv;*.mp3;*.m4a;*.aac;"
    "*.wav;*.flac;*.ogg;*.wma|avi files(*.avi)|*.avi|dv video file(*.dv)|*.dv|quick time "
    "file(*.mov,*.qt)|"
    "*.mov;*.qt|mp4 files(*.mp4)|*.mp4|yuv files(*.yuv)|*.yuv|real media files(*.rm,*.rmvb)|"
    "*.rm;*.rmvb|windows media files(*.wmv,*.asf)|*.wmv;*.asf|mpeg files(*.mpg,*.mpeg)|"
    "*.mpg;*.mpeg|VCD file(*.dat)|*.dat|DVD file(*.vob)|*.vob|"
    "matroska files(*.mkv)|*.mkv|webm files(*.webm)|*.webm|m4v files(*.m4v)|*.m4v|"
    "3gp files(*.3gp)|*.3gp|3g2 files(*.3g2)|*.3g2|transport stream files(*.ts)|*.ts|"
    "AVCHD files(*.mts)|*.mts|Blu-ray stream files(*.m2ts)|*.m2ts|flash video files(*.flv)|*.flv|"
    "ogg video files(*.ogv)|*.ogv|mp3 audio files(*.mp3)|*.mp3|m4a audio files(*.m4a)|*.m4a|"
    "aac audio files(*.aac)|*.aac|wave audio files(*.wav)|*.wav|flac audio files(*.flac)|*.flac|"
    "ogg audio files(*.ogg)|*.ogg|windows media audio files(*.wma)|*.wma|All files(*.*)|*||";
constexpr const char* kSaveProjectFilter = "Project Files(*.vpt)|*.vpt||";
constexpr const char* kOpenProjectFilter = "Project Files|*.vpt||";
constexpr const char* kProfileFilter = "Profile Files(*.profile)|*.profile||";

constexpr const char* kNoSelection = "Please select a video in the list first!";
constexpr const char* kSaved = "Project saved!";
constexpr const char* kFailed = "Failed!";
constexpr const char* kFolderPrompt = "\"Please Select a Folder:\"";

// How long Exit waits for a stopped conversion's worker to wind down.
constexpr auto kExitWaitLimit = std::chrono::seconds(10);

// Splits at each separator and keeps empty parts: "a||b" gives "a", "" and "b", and a text without
// any separator gives one part.
std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::vector<FileFilterEntry> fileFilterEntries(const std::string& filter)
{
    const std::vector<std::string> parts = splitAt(filter, '|');
    std::vector<FileFilterEntry> entries;
    // Parts are read in pairs, label then patterns. The trailing "||" yields empty parts, which
    // the check below skips, and an unpaired last part is ignored.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() || parts[i + 1].empty())
            continue;
        entries.push_back({parts[i], splitAt(parts[i + 1], ';')});
    }
    return entries;
}

std::string addFilesFilter()
{
    return kAddFilesFilter;
}

bool isAddableSourceFile(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot inside a folder name, as in "/a.b/file", is not an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string pattern = "*" + path.substr(dot);
    // Lowercased in ASCII only, so "Clip.MP4" gives "*.mp4" for the lookup.
    std::transform(pattern.begin(), pattern.end(), pattern.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    const std::vector<FileFilterEntry> entries = fileFilterEntries(kAddFilesFilter);
    // Only the first entry, which lists every supported pattern, is consulted; the "*" of "All
    // files" is therefore not accepted.
    const std::vector<std::string>& supported = entries.front().patterns;
    return std::find(supported.begin(), supported.end(), pattern) != supported.end();
}

DesktopActions DesktopActions::system()
{
    // The help candidates are computed at each call, from the program folder found at that moment.
    return DesktopActions{platform::openDocument, platform::shutDownComputer,
                          [] { return trellum::helpGuideCandidates(platform::programFolder()); }};
}

// --- The worker's calls -------------------------------------------------------------------

void MainWindowLogic::WorkerView::message(const std::string& text, const std::string& caption)
{
    // After close() every call from the worker is dropped, so a worker that outlives the window
    // never reaches it.
    if (m_closed)
        return;
    // The closing message of a run offers the folder its outputs went into.
    if (text.rfind("Complete!", 0) == 0 && m_openFolder && !m_outputFolder.empty()) {
        // The folder opens only when the user accepts and the window was not closed while the box
        // was showing.
        if (m_view.showRunComplete(text, caption) && !m_closed)
            m_openFolder(m_outputFolder);
        return;
    }
    m_view.message(text, caption);
}

bool MainWindowLogic::WorkerView::confirm(const std::string& text, const std::string& caption)
{
    // A closed view answers every question with false, as Cancel would.
    return !m_closed && m_view.confirm(text, caption);
}

void MainWindowLogic::WorkerView::markRow(int row)
{
    if (!m_closed)
        m_view.markRow(row);
}

void MainWindowLogic::WorkerView::setFileProgress(int percent)
{
    if (!m_closed)
        m_view.setFileProgress(percent);
}

void MainWindowLogic::WorkerView::setListProgress(int percent)
{
    if (!m_closed)
        m_view.setListProgress(percent);
}

void MainWindowLogic::WorkerView::startProgressTimer()
{
    if (!m_closed)
        m_view.startProgressTimer();
}

void MainWindowLogic::WorkerView::stopProgressTimer()
{
    if (!m_closed)
        m_view.stopProgressTimer();
}

bool MainWindowLogic::WorkerView::shutDownWhenFinished()
{
    // A closed view never asks for a switch-off.
    return !m_closed && m_view.shutDownWhenFinished();
}

void MainWindowLogic::WorkerView::setJobStatus(int row, JobStatus status, const std::string& detail)
{
    if (!m_closed)
        m_view.setJobStatus(row, status, detail);
}

void MainWindowLogic::WorkerView::setTimeLeft(std::optional<double> fileSeconds,
                                              std::optional<double> listSeconds)
{
    if (!m_closed)
        m_view.setTimeLeft(fileSeconds, listSeconds);
}

void MainWindowLogic::WorkerView::conversionFinished()
{
    if (!m_closed)
        m_view.conversionFinished();
}

// --- Life ---------------------------------------------------------------------------------

MainWindowLogic::MainWindowLogic(Application& app, MainWindowView& view, DesktopActions desktop)
    : m_app(app), m_view(view), m_desktop(std::move(desktop)), m_items(defaultSettingItems()),
      m_channel(std::make_unique<EngineChannel>()), m_workerView(view),
      // The driver's switch-off only asks for the countdown, which runFinished starts.
      m_driver(m_jobs, app.engine(), app.settings(), m_workerView,
               [this] { m_shutDownAsked = true; }),
      m_preview(app.engine(), *m_channel, view, view, [this] { return engineState(); })
{}

MainWindowLogic::~MainWindowLogic()
{
    // Closing first means any worker still running sees its calls dropped while the members are
    // destroyed.
    m_workerView.close();
}

void MainWindowLogic::start()
{
    m_view.setFormatEntries(formatEntryTexts());
    m_selectedFormat = 0;
    m_view.selectFormatEntry(0);
    m_outputFolder = m_app.settings().values().outputPath;
    m_view.setOutputFolderText(m_outputFolder);
    showRows(rowsOfFamily(Family::ThreeGp));
    m_view.setFileProgress(100);
    m_view.setListProgress(100);
    // Sets up the engine channel in the engine's application folder, which the file probes and the
    // preview use.
    m_channel->prepare(m_app.engine().applicationFolder);
}

// --- Busy rule and small helpers ----------------------------------------------------------

int MainWindowLogic::engineState() const
{
    // A running worker counts as 1 (converting) whatever the driver reports. Otherwise the
    // driver's own state is used, and passBusyRule treats 2 as playing.
    if (m_driver.workerRunning())
        return 1;
    return m_driver.engineState();
}

bool MainWindowLogic::passBusyRule(WhileConverting converting, WhilePlaying playing)
{
    // The window takes the focus first, even when the action is then refused.
    m_view.focusWindow();
    const int state = engineState();
    if (state == 1 && converting == WhileConverting::Refuse) {
        m_view.message(kStopConvertingFirst);
        return false;
    }
    // WhilePlaying::Go lets the action run beside a playing engine.
    if (state == 2 && playing == WhilePlaying::StopPlayer)
        stopPlay();
    return true;
}

ConversionJob* MainWindowLogic::selectedJob()
{
    const int row = m_view.selectedListRow();
    // No selection (-1) or a row past the end of the list gives nullptr.
    if (row < 0 || static_cast<std::size_t>(row) >= m_jobs.size())
        return nullptr;
    return m_jobs[static_cast<std::size_t>(row)].get();
}

int MainWindowLogic::rowOf(const ConversionJob* job) const
{
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].get() == job)
            return static_cast<int>(i);
    // -1 for nullptr or for a job no longer in the list.
    return -1;
}

void MainWindowLogic::followSelection()
{
    if (ConversionJob* job = selectedJob())
        showJobInGrid(*job);
    else
        showNoJob();
}

void MainWindowLogic::showJobInGrid(ConversionJob& job)
{
    followSelectionInPreview(job);
    // The box holds the custom profile entry only after a profile has been loaded, so only then is
    // its index valid.
    const int entries = m_hasCustomEntry ? kCustomProfileEntry + 1 : kCustomProfileEntry;
    // A job made under an entry this box does not hold (a profile of an earlier session)
    // leaves the box as it is.
    if (job.formatIndex >= 0 && job.formatIndex < entries) {
        m_selectedFormat = job.formatIndex;
        m_view.selectFormatEntry(job.formatIndex);
    }
    // Showing corrects a few values in the job; while the worker reads the jobs, the
    // corrections are only shown (a later edit, refused while converting, would write them).
    copyJobToItems(job, m_items);
    std::optional<std::vector<SettingRow>> rows;
    if (m_driver.workerRunning()) {
        ConversionJob copy = job;
        rows = showJob(m_items, copy, m_customProfile);
    } else {
        rows = showJob(m_items, job, m_customProfile);
    }
    if (!rows) {
        // A job of no known family: the grid cannot show it, so no edit may reach it.
        m_shownJob = nullptr;
        return;
    }
    // Set only once the grid shows this job, so an edit never reaches a job the grid is not
    // showing.
    m_shownJob = &job;
    showRows(*rows);
}

void MainWindowLogic::showNoJob()
{
    m_shownJob = nullptr;
    m_preview.setPlayRange(0.0, 0.0);
    m_preview.setClipInUse(false);
    m_view.setPositionRange(0.0, 0.0);
    m_view.setPosition(0.0);
    m_view.setPlayTime("");
    m_view.setClipScale(0.0, 0.0);
    m_view.setClipHandles(0.0, 0.0);

    // The grid shows what a file added now would get under the box's entry.
    std::optional<std::vector<SettingRow>> rows;
    // Under the custom entry, the grid takes the loaded profile, adjusted, when there is one;
    // without one it keeps its current values.
    if (m_selectedFormat == kCustomProfileEntry) {
        if (m_hasCustomEntry) {
            m_items = m_customProfile;
            adjustLoadedProfile(m_items);
        }
        if (const auto family = familyOfEntry(kCustomProfileEntry, m_items))
            rows = rowsOfFamily(*family);
    } else {
        // With a null job, switchFormat changes only m_items.
        rows = switchFormat(m_items, nullptr, m_selectedFormat, m_customProfile);
    }
    // Without a job there is no clip, so the clip rows are reset whatever the entry gave.
    m_items[RowClipVideo].value = "no";
    m_items[RowStartTime].value = kZeroTimeText;
    m_items[RowEndTime].value = kZeroTimeText;
    // With no known family, the current rows stay and are repainted with the reset values.
    if (rows)
        showRows(*rows);
    else
        m_view.repaintSettings();
}

void MainWindowLogic::showRows(const std::vector<SettingRow>& rows)
{
    std::vector<SettingItem*> items;
    items.reserve(rows.size());
    // The view receives pointers into m_items, so what the grid edits is m_items itself, which
    // settingChanged then reads.
    for (SettingRow row : rows)
        items.push_back(&m_items[row]);
    m_view.showSettingRows(items);
}

void MainWindowLogic::appendRows(std::size_t firstJob)
{
    // Adds rows for the jobs from firstJob to the end; the rows before firstJob must already be
    // shown.
    for (std::size_t i = firstJob; i < m_jobs.size(); ++i)
        m_view.appendListRow(listRow(*m_jobs[i], static_cast<int>(i)));
}

void MainWindowLogic::renumberRows()
{
    // Rewrites the number column after a removal: removing row 2 of 4 renumbers the rest as 1, 2
    // and 3.
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        m_view.setListCell(static_cast<int>(i), ColumnId, std::to_string(i + 1));
}

void MainWindowLogic::setOutputFolder(const std::string& folder)
{
    m_outputFolder = folder;
    // The new folder is saved to the settings at once. rebaseOutputs then changes the jobs' output
    // paths, which are shown again in the Output column.
    m_app.settings().setOutputPath(folder);
    rebaseOutputs(m_jobs, folder);
    for (std::size_t i = 0; i < m_jobs.size(); ++i)
        m_view.setListCell(static_cast<int>(i), ColumnOutput, m_jobs[i]->outputPath);
    listChanged();
}

void MainWindowLogic::listChanged()
{
    const std::string path = m_app.recoveryPath();
    // An empty list leaves no recovery file, so the next start offers nothing; a failed remove is
    // ignored.
    if (m_jobs.empty()) {
        std::remove(path.c_str());
        return;
    }
    try {
        saveProjectFile(path, m_jobs);
    } catch (const std::exception&) {
        // Said once: the list itself is fine, only a crash would lose it.
        if (!m_recoveryFailed)
            m_view.message("The list cannot be kept for recovery after a crash: " + path +
                           " cannot be written.");
        m_recoveryFailed = true;
    }
}

void MainWindowLogic::replaceList(JobList jobs)
{
    m_shownJob = nullptr;
    // m_changingList makes selectionChanged ignore the view's selection signals while the rows are
    // deleted and added.
    m_changingList = true;
    m_jobs = std::move(jobs);
    m_view.deleteAllListRows();
    appendRows(0);
    m_changingList = false;
    // The index of the last clicked row is stale after any rebuild.
    m_lastClicked = -1;
    followSelection();
    listChanged();
}

void MainWindowLogic::offerRecovery()
{
    const std::string path = m_app.recoveryPath();
    // Offered only when the file exists, the list is still empty and no conversion runs, so it
    // never replaces work in progress.
    if (!platform::fileExists(path) || !m_jobs.empty() || engineState() == 1)
        return;
    if (!m_view.confirm("Restore the list from the last session?", "Trellum")) {
        // Declining deletes the file, so the same question does not come again.
        std::remove(path.c_str());
        return;
    }
    // openProjectFile ends in replaceList and listChanged, which rewrite the recovery file from
    // the list just loaded.
    openProjectFile(path);
}

void MainWindowLogic::followSelectionInPreview(const ConversionJob& job)
{
    // The position slider spans the whole video, while the play range and the handles follow the
    // clip; the preview is placed at the clip's start.
    m_preview.setPlayRange(job.clipStart, job.clipEnd);
    m_preview.setClipInUse(job.clipEnabled != 0);
    m_view.setPositionRange(0.0, job.duration);
    m_preview.showPosition(job.clipStart);
    m_view.setClipScale(0.0, job.duration);
    m_view.setClipHandles(job.clipStart, job.clipEnd);
}

// --- The list -----------------------------------------------------------------------------

void MainWindowLogic::addFiles()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    if (m_outputFolder.empty()) {
        m_view.message("Please specify a directory for output.");
        return;
    }
    // An entry outside 0..kCustomProfileEntry, such as -1 for an empty box, is refused.
    if (m_selectedFormat < 0 || m_selectedFormat > kCustomProfileEntry) {
        m_view.message("Please select a profile.");
        return;
    }
    const std::vector<std::string> files = m_view.chooseFilesToAdd(kAddFilesFilter);
    if (files.empty())
        return;
    // New jobs are appended at the end, so rows are added only for the indices from before
    // onwards.
    const std::size_t before = m_jobs.size();
    trellum::addFiles(m_jobs, files, m_outputFolder, m_selectedFormat, m_items, *m_channel,
                      m_app.engine(), m_view);
    appendRows(before);
    // When every file was skipped, the list is unchanged and the recovery file is not rewritten.
    if (m_jobs.size() != before)
        listChanged();
}

void MainWindowLogic::removeSelected()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    const int row = m_view.selectedListRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_jobs.size()) {
        m_view.message(kNoSelection);
        return;
    }
    // The shown job is about to be destroyed, so the grid must stop pointing at it.
    if (m_shownJob == m_jobs[static_cast<std::size_t>(row)].get())
        m_shownJob = nullptr;
    m_changingList = true;
    // The view row goes before the job, under m_changingList, so the selection signals caused by
    // the deletion are ignored.
    m_view.deleteListRow(row);
    m_jobs.erase(m_jobs.begin() + row);
    renumberRows();
    m_changingList = false;
    // The index named a row that is gone or now shows another job.
    m_lastClicked = -1;
    followSelection();
    listChanged();
}

void MainWindowLogic::clearList()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    // As in removeSelected, the grid's pointer is cleared before the jobs it may name are
    // destroyed.
    m_shownJob = nullptr;
    m_changingList = true;
    m_jobs.clear();
    m_view.deleteAllListRows();
    m_changingList = false;
    m_lastClicked = -1;
    followSelection();
    listChanged();
}

void MainWindowLogic::openDvd()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    if (m_outputFolder.empty()) {
        m_view.message("Please specify a directory for output.");
        return;
    }
    if (m_selectedFormat < 0 || m_selectedFormat > kCustomProfileEntry) {
        m_view.message("Please select a profile.");
        return;
    }
    std::vector<std::string> drives;
    for (const platform::OpticalDrive& drive : platform::opticalDrives())
        drives.push_back(drive.text());
    DvdDialogLogic dialog(m_app.engine(), m_view, std::move(drives));
    const auto selection = m_view.showDvdDialog(dialog);
    if (!selection)
        return;
    // The dialog's probe measured the whole title; the job converts only the chapters
    // chosen, and its length (the end time, the progress, the clip scale, split pieces)
    // must be theirs.
    if (!selection->driveText.empty()) {
        probeSource(*m_channel, m_app.engine(),
                    " dvd://" + std::to_string(selection->title) + " -dvd-device " +
                        selection->driveText + " -chapter " +
                        std::to_string(selection->firstChapter) + "-" +
                        std::to_string(selection->lastChapter) + " ",
                    true, m_view);
    }
    // The rows are then brought in line with the result. A replaced index loses its row, an added
    // job gets a row at the end, and the numbers are rewritten after a replacement.
    const DvdAddResult result = addDvdTitle(m_jobs, *selection, m_outputFolder, m_selectedFormat,
                                            m_items, *m_channel, m_app.engine().applicationFolder);
    m_changingList = true;
    if (result.replaced) {
        m_view.deleteListRow(static_cast<int>(*result.replaced));
        m_lastClicked = -1;
    }
    if (result.added)
        appendRows(m_jobs.size() - 1);
    if (result.replaced)
        renumberRows();
    m_changingList = false;
    // After a replacement the shown job may be gone, so the grid follows the selection anew, which
    // also resets m_shownJob.
    if (result.replaced)
        followSelection();
    if (result.added || result.replaced)
        listChanged();
}

// --- Project and profile files ------------------------------------------------------------

void MainWindowLogic::openProject()
{
    const auto path = m_view.chooseFileToOpen(kOpenProjectFilter, "vpt");
    if (!path)
        return;
    // The busy rule is checked after the chooser closes, so a conversion started while it was open
    // still refuses the load.
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    openProjectFile(*path);
}

void MainWindowLogic::openProjectFile(const std::string& path)
{
    JobList loaded;
    std::vector<LeftOutEntry> leftOut;
    try {
        loaded = loadProjectFile(path, sourceFileExists, &leftOut);
    } catch (const FileAccessError&) {
        m_view.message(kFailed);
        return;
    } catch (const FileFormatError& e) {
        m_view.message(e.what());
        return;
    }
    replaceList(std::move(loaded));
    // Entries left out because their source is missing are named after the new list is shown.
    if (!leftOut.empty())
        m_view.message(leftOutMessage(leftOut));
}

void MainWindowLogic::saveChosenFile(const std::string& filter, const std::string& extension,
                                     const std::function<void(const std::string&)>& save)
{
    const auto path = m_view.chooseFileToSave(filter, extension);
    if (!path)
        return;
    try {
        save(*path);
    } catch (const std::exception&) {
        m_view.message(kFailed);
        return;
    }
    // Success is reported only when save returned without throwing.
    m_view.message(kSaved);
}

void MainWindowLogic::saveProject()
{
    saveChosenFile(kSaveProjectFilter, "vpt",
                   [this](const std::string& path) { saveProjectFile(path, m_jobs); });
}

void MainWindowLogic::loadProfile()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    const auto path = m_view.chooseFileToOpen(kProfileFilter, "profile");
    if (!path)
        return;
    SettingItems loaded;
    try {
        loaded = loadProfileFile(*path);
    } catch (const FileAccessError&) {
        m_view.message(kFailed);
        return;
    } catch (const FileFormatError& e) {
        m_view.message(e.what());
        return;
    }
    // The profile becomes both the grid's values and the copy kept for the custom entry, which
    // showNoJob and switchFormat read later.
    m_items = loaded;
    m_customProfile = loaded;

    ConversionJob* job = m_shownJob;
    const int row = rowOf(job);
    // A profile carries no clip: the rows show the clip of the job it is loaded onto.
    m_items[RowClipVideo].value = job && job->clipEnabled != 0 ? "yes" : "no";
    m_items[RowStartTime].value = job ? job->beginTimeText : kZeroTimeText;
    m_items[RowEndTime].value = job ? job->endTimeText : kZeroTimeText;
    // A shown job takes the profile at once and is switched to the custom entry; without a job,
    // only the grid changes.
    if (job) {
        applyProfileToJob(*job, m_items);
        m_view.setListCell(row, ColumnOutput, job->outputPath);
        m_view.setListCell(row, ColumnFormat, job->outputFormat);
    }

    // The box holds at most one custom entry, at its end: an earlier one is removed before the new
    // one is added.
    if (m_hasCustomEntry)
        m_view.removeLastFormatEntry();
    m_view.addFormatEntry(kCustomProfileText);
    m_hasCustomEntry = true;
    m_selectedFormat = kCustomProfileEntry;
    m_view.selectFormatEntry(kCustomProfileEntry);
    if (job) {
        job->formatIndex = kCustomProfileEntry;
        listChanged();
    }

    // Adjusted after the job has been written, so the grid shows the adjusted values while the job
    // took the profile as applied.
    adjustLoadedProfile(m_items);
    if (const auto family = familyOfEntry(kCustomProfileEntry, m_items))
        showRows(rowsOfFamily(*family));
    else
        m_view.repaintSettings();
}

void MainWindowLogic::saveProfile()
{
    // The same "Project saved!" follows a profile save.
    saveChosenFile(kProfileFilter, "profile",
                   [this](const std::string& path) { saveProfileFile(path, m_items); });
}

// --- Conversion ---------------------------------------------------------------------------

void MainWindowLogic::convert()
{
    m_view.focusWindow();
    // A worker still running reads the folder; the driver refuses the new run then.
    if (!m_driver.workerRunning()) {
        // The folder the outputs go to: that of the first job (a project opened from
        // elsewhere keeps its own folders), else the output folder box's.
        std::string folder = m_outputFolder;
        // The folder of "/out/a.mp4" is "/out". For "/a.mp4" the slash is at 0, and one character
        // is kept, giving "/".
        if (!m_jobs.empty()) {
            const std::string& first = m_jobs.front()->outputPath;
            const auto slash = first.rfind('/');
            if (slash != std::string::npos)
                folder = first.substr(0, slash == 0 ? 1 : slash);
        }
        // Set before the run starts, because the worker's closing message reads it to offer the
        // folder.
        m_workerView.setOutputFolder(folder, m_desktop.openDocument);
    }
    // Stopping the player is handed to the driver as the step it takes before a run.
    m_driver.convert([this] { stopPlay(); });
}

void MainWindowLogic::stopConversion()
{
    m_view.focusWindow();
    m_driver.stopConversion();
}

void MainWindowLogic::onProgressTimer()
{
    m_driver.onProgressTimer();
}

void MainWindowLogic::runFinished()
{
    // exchange clears the request in the same step, so one request starts exactly one countdown.
    if (!m_shutDownAsked.exchange(false))
        return;
    m_shutDownLeft = kShutDownSeconds;
    m_view.showShutDownCountdown(m_shutDownLeft);
}

void MainWindowLogic::shutDownTick()
{
    if (m_shutDownLeft <= 0)
        return;
    // Counts down once per tick. With 3 left, the next ticks show 2 and 1, and the third closes
    // the box and switches off.
    if (--m_shutDownLeft > 0) {
        m_view.showShutDownCountdown(m_shutDownLeft);
        return;
    }
    m_view.closeShutDownCountdown();
    if (m_desktop.shutDownComputer)
        m_desktop.shutDownComputer();
}

void MainWindowLogic::cancelShutDown()
{
    // With no countdown running the call does nothing, including after the switch-off has begun.
    if (m_shutDownLeft <= 0)
        return;
    m_shutDownLeft = 0;
    m_view.closeShutDownCountdown();
}

// --- Output folder and names --------------------------------------------------------------

void MainWindowLogic::browseOutputFolder()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::Go))
        return;
    const auto folder = m_view.chooseFolder(kFolderPrompt);
    // A cancelled or empty choice leaves the folder as it was.
    if (!folder || folder->empty())
        return;
    m_view.setOutputFolderText(*folder);
    setOutputFolder(*folder);
}

void MainWindowLogic::outputFolderTextChanged(const std::string& text)
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::Go)) {
        // The box shows the folder the conversion writes into.
        m_view.setOutputFolderText(m_outputFolder);
        return;
    }
    if (isBlank(text)) {
        // No folder would write every output into the program's working directory.
        m_view.setOutputFolderText(m_outputFolder);
        m_view.message("The output folder cannot be empty. The outputs stay in " + m_outputFolder +
                       ".");
        return;
    }
    setOutputFolder(text);
}

void MainWindowLogic::outputFileOverwrite()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::Go))
        return;
    OverwriteChoice choice(m_app.settings());
    m_view.showOverwriteChoice(choice);
}

void MainWindowLogic::setOutputFileName()
{
    m_view.focusWindow();
    // Without a selection nothing happens and no message is shown.
    if (!selectedJob())
        return;
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    const auto typed = m_view.askOutputFileName();
    // Stopping the player cannot change the list, but look again all the same.
    ConversionJob* job = selectedJob();
    if (!typed || !job)
        return;
    job->outputPath = outputPathForTypedName(*job, *typed);
    m_view.setListCell(m_view.selectedListRow(), ColumnOutput, job->outputPath);
    listChanged();
}

void MainWindowLogic::videoInformation()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    if (const ConversionJob* job = selectedJob())
        m_view.showVideoInformation(videoReportLines(VideoReport::fromJob(*job)));
}

// --- Help and links -----------------------------------------------------------------------

void MainWindowLogic::help()
{
    const std::vector<std::string> candidates = m_desktop.helpGuideCandidates
                                                    ? m_desktop.helpGuideCandidates()
                                                    : std::vector<std::string>{};
    // The first candidate that exists is opened. If none exists, the message names the first
    // candidate, the installed location.
    for (const std::string& guide : candidates) {
        if (platform::fileExists(guide)) {
            if (m_desktop.openDocument)
                m_desktop.openDocument(guide);
            return;
        }
    }
    std::string text = "The user guide is not installed.";
    if (!candidates.empty())
        text += " It belongs at " + candidates.front() + ".";
    m_view.message(text);
}

void MainWindowLogic::website()
{
    if (m_desktop.openDocument)
        m_desktop.openDocument(kProductWebsite);
}

void MainWindowLogic::contactUs()
{
    if (m_desktop.openDocument)
        m_desktop.openDocument(kSupportMail);
}

void MainWindowLogic::about()
{
    m_view.showAbout({"Trellum v1.5", "Made by the Trellum developers",
                      std::string("Web: ") + kProductWebsite, "E-mail: support@trellum.org"});
}

// --- Format box and settings grid ---------------------------------------------------------

void MainWindowLogic::formatBoxChanged(int index)
{
    // The box shows the entry the user picked, whatever follows.
    m_selectedFormat = index;
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    ConversionJob* job = m_shownJob;
    const int row = rowOf(job);
    // With a job, switchFormat also rewrites that job's times, output path and format, shown in
    // the cells below. No rows means the entry cannot be shown, and the view is left as it is.
    const auto rows = switchFormat(m_items, job, index, m_customProfile);
    if (!rows)
        return;
    showRows(*rows);
    if (!job)
        return;
    m_view.setListCell(row, ColumnBegin, job->beginTimeText);
    m_view.setListCell(row, ColumnEnd, job->endTimeText);
    m_view.setListCell(row, ColumnOutput, job->outputPath);
    m_view.setListCell(row, ColumnFormat, job->outputFormat);
    followSelectionInPreview(*job);
    listChanged();
}

void MainWindowLogic::entryClicked()
{
    // Clicks are ignored while converting, with no message.
    if (engineState() == 1)
        return;
    const int row = m_view.selectedListRow();
    ConversionJob* job = selectedJob();
    if (!job)
        return;
    // Clicking the same entry again leaves its player running and only redraws the grid.
    if (row != m_lastClicked) {
        // Another entry: a running player of the old one ends.
        m_preview.writeStopCommand();
        m_lastClicked = row;
    }
    showJobInGrid(*job);
}

void MainWindowLogic::selectionChanged()
{
    if (m_changingList)
        return;
    ConversionJob* job = selectedJob();
    // Reselecting the job already shown does nothing, so the grid is not rebuilt over it.
    if (job && job == m_shownJob)
        return;
    followSelection();
}

void MainWindowLogic::settingChanged()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    // Without a job the grid's values are still what files added under "Customized
    // profile" get.
    if (const auto problem = checkItemSettingTexts(m_items)) {
        m_view.message(*problem);
        // The grid goes back to what the job holds.
        if (m_shownJob)
            showJobInGrid(*m_shownJob);
        else
            showNoJob();
        return;
    }
    if (ConversionJob* job = m_shownJob) {
        // Valid values are written into the shown job; without a job they stay in m_items only.
        writeItemsToJob(m_items, *job);
        // "Clip video" may have become "yes": a seek keeps within the clip from now on.
        m_preview.setClipInUse(job->clipEnabled != 0);
        listChanged();
    }
}

void MainWindowLogic::outputFormatItemChanged()
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    ConversionJob* job = m_shownJob;
    if (!job)
        return;
    // The list's Format column shows the item's text as it now stands.
    job->outputFormat = m_items[RowOutputFormat].value;
    m_view.setListCell(rowOf(job), ColumnFormat, job->outputFormat);
    listChanged();
}

// --- Player and clip -----------------------------------------------------------------------

void MainWindowLogic::play()
{
    m_view.focusWindow();
    m_preview.play(selectedJob());
}

void MainWindowLogic::stopPlay()
{
    m_view.focusWindow();
    m_preview.stopPlay();
}

void MainWindowLogic::entryDoubleClicked()
{
    // Stops any current playback before playing the selected entry, so a double click always
    // restarts play.
    stopPlay();
    play();
}

void MainWindowLogic::playPrevious()
{
    playRow(-1);
}

void MainWindowLogic::playNext()
{
    playRow(+1);
}

void MainWindowLogic::playRow(int step)
{
    if (!passBusyRule(WhileConverting::Refuse, WhilePlaying::StopPlayer))
        return;
    const int row = m_view.selectedListRow();
    if (!selectedJob()) {
        m_view.message(kNoSelection);
        return;
    }
    const int last = static_cast<int>(m_jobs.size()) - 1;
    // Clamped at both ends: Previous on the first row, or Next on the last, plays that same row
    // again.
    const int target = std::clamp(row + step, 0, last);
    m_view.selectListRow(target);
    // The grid, the sliders and the play range show the entry now selected, as a click on
    // it would: a grid edit must reach the job it shows, and the entry plays its own range.
    entryClicked();
    play();
}

void MainWindowLogic::onPlayTimer()
{
    m_preview.onPlayTimer();
}

void MainWindowLogic::positionReleased()
{
    // Seeking is ignored while converting, like clicks.
    if (engineState() == 1)
        return;
    if (const ConversionJob* job = selectedJob())
        m_preview.seek(*job);
}

void MainWindowLogic::windowPressed(bool inDragStrip)
{
    m_preview.windowPressed(inDragStrip);
}

void MainWindowLogic::setSelectedClip(ConversionJob& job, int row, bool enabled, double start,
                                      double end, const std::string& beginText,
                                      const std::string& endText)
{
    job.clipEnabled = enabled ? 1 : 0;
    job.clipStart = start;
    job.clipEnd = end;
    // The job's texts always name its clip: a project saved now shows what converts.
    job.beginTimeText = beginText;
    job.endTimeText = endText;
    m_view.setListCell(row, ColumnBegin, beginText);
    m_view.setListCell(row, ColumnEnd, endText);
    m_preview.setPlayRange(start, end);
    m_preview.setClipInUse(enabled);
    listChanged();
}

bool MainWindowLogic::passClipBusyRule()
{
    // The clip slider keeps the keyboard focus while it is moved with the arrow keys, so
    // unlike passBusyRule this does not give it to the window.
    const int state = engineState();
    if (state == 1) {
        m_view.message(kStopConvertingFirst);
        return false;
    }
    if (state == 2)
        m_preview.stopPlay();
    return true;
}

void MainWindowLogic::clipRangeChanged()
{
    if (!passClipBusyRule())
        return;
    ConversionJob* job = m_shownJob;
    if (!job)
        return;
    // Any running preview is told to stop before the clip changes under it.
    m_preview.writeStopCommand();
    const double left = m_view.clipLeft();
    const double right = m_view.clipRight();
    const std::string begin = formatTime(left);
    const std::string end = formatTime(right);
    // Moving the handles always turns the clip on, and the Clip video row follows below.
    setSelectedClip(*job, rowOf(job), true, left, right, begin, end);
    m_items[RowStartTime].value = begin;
    m_items[RowEndTime].value = end;
    if (clipVideoIsOff(m_items))
        m_items[RowClipVideo].value = "yes";
    m_view.repaintSettings();
    m_preview.showPosition(left);
}

void MainWindowLogic::clipTimesTyped()
{
    if (!passClipBusyRule())
        return;
    m_preview.stopUnconditionally();
    // The texts as typed; the grid reports only well-formed ones, but blanks around them
    // make the start too long to be read.
    const std::string begin = m_items[RowStartTime].value;
    const std::string end = m_items[RowEndTime].value;
    if (begin.size() != 11)
        return;
    const double start = parseTimeText(begin);
    const double stop = parseTimeText(end);
    ConversionJob* job = m_shownJob;
    // An empty or reversed range, where start is not below stop, is ignored without a message.
    if (!(start < stop) || !job)
        return;
    // kTimeSlack allows an end slightly past the measured duration.
    if (start < 0.0 || stop > job->duration + kTimeSlack) {
        m_view.message("The clip must lie within the video: from " + std::string(kZeroTimeText) +
                       " to " + formatTime(job->duration) + ".");
        // The rows show the clip the job keeps.
        m_items[RowStartTime].value = job->beginTimeText;
        m_items[RowEndTime].value = job->endTimeText;
        m_view.repaintSettings();
        return;
    }
    setSelectedClip(*job, rowOf(job), true, start, stop, begin, end);
    // The clip is on: the row says so, or the next edit of any row would switch it off.
    if (clipVideoIsOff(m_items)) {
        m_items[RowClipVideo].value = "yes";
        m_view.repaintSettings();
    }
    m_preview.showPosition(start);
    m_view.setClipHandles(start, stop);
}

void MainWindowLogic::clipSwitched()
{
    if (!passClipBusyRule())
        return;
    ConversionJob* job = m_shownJob;
    // Acts only when the Clip video row is now off; the clip then becomes the whole video, from 0
    // to its duration.
    if (!job || !clipVideoIsOff(m_items))
        return;
    const std::string whole = formatTime(job->duration);
    setSelectedClip(*job, rowOf(job), false, 0.0, job->duration, kZeroTimeText, whole);
    m_items[RowStartTime].value = kZeroTimeText;
    m_items[RowEndTime].value = whole;
    m_view.repaintSettings();
    m_preview.showPosition(0.0);
    m_view.setClipHandles(0.0, job->duration);
}

bool MainWindowLogic::exitRequested()
{
    if (!m_view.confirm("Exit anyway?", "Dorvane"))
        return false;
    // A normal end: nothing to restore at the next start, and no switch-off to come.
    std::remove(m_app.recoveryPath().c_str());
    cancelShutDown();
    // Closing the worker view before stopping means no message or shut-down call from the
    // winding-down run reaches the window.
    m_workerView.close();
    stopPlay();
    // A worker between two engine runs starts one more; stop that one too.
    const auto deadline = std::chrono::steady_clock::now() + kExitWaitLimit;
    // Stop is repeated every 20 ms for at most kExitWaitLimit, catching a run that the worker
    // starts after an earlier stop.
    while (m_driver.workerRunning() && std::chrono::steady_clock::now() < deadline) {
        m_driver.stopConversion();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A worker that is still running reads the jobs: they go with this object, after it.
    if (!m_driver.workerRunning()) {
        m_driver.waitForWorker();
        m_jobs.clear();
    }
    return true;
}

} // namespace trellum
