#pragma once

// A main window for tests: it records what the logic shows and answers the choosers and
// questions from fields a test sets beforehand.

#include "app/mainwindowview.h"
#include "app/settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trellum::test {

class RecordingWindow : public MainWindowView
{
public:
    // --- Dialogs and ConversionView: also called from the conversion worker.
    void message(const std::string& text, const std::string&) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }
    bool confirm(const std::string& text, const std::string& caption) override
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back(caption + ": " + text);
        return confirmAnswer;
    }
    // A row mark of the worker waits, as in the window, for the window's thread: a test
    // applies it with applyRowMark.
    void markRow(int row) override { markedRow = row; }
    void applyRowMark()
    {
        if (markedRow >= 0)
            select(markedRow);
    }
    void setFileProgress(int percent) override { fileBar = percent; }
    void setListProgress(int percent) override { listBar = percent; }
    void startProgressTimer() override {}
    void stopProgressTimer() override {}
    bool shutDownWhenFinished() override { return shutDownBox; }
    void conversionFinished() override { ++finishedRuns; }
    // The closing message with its "Open output folder" button, pressed when openFolder.
    bool showRunComplete(const std::string& text, const std::string& caption) override
    {
        message(text, caption);
        return openFolderAnswer;
    }
    void showShutDownCountdown(int secondsLeft) override { countdown = secondsLeft; }
    void closeShutDownCountdown() override { countdown = -1; }

    // Takes the messages shown so far.
    std::vector<std::string> takeMessages()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_messages, {});
    }
    std::vector<std::string> questions()
    {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }
    bool sawMessageStartingWith(const std::string& prefix)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_messages.begin(), m_messages.end(),
                           [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    }

    // --- The batch list.
    void appendListRow(const ListRow& row) override { rows.push_back(row); }
    void setListCell(int row, ListColumn column, const std::string& text) override
    {
        rows.at(static_cast<std::size_t>(row))[column] = text;
    }
    // Like the window's list: deleting the selected row selects the one that takes its
    // place (the one before it when it was the last), and every change of the selection is
    // reported to onSelectionChanged, also in the middle of a command.
    void deleteListRow(int row) override
    {
        rows.erase(rows.begin() + row);
        const int count = static_cast<int>(rows.size());
        if (selected == row)
            select(std::min(row, count - 1));
        else if (selected > row)
            select(selected - 1);
    }
    void deleteAllListRows() override
    {
        rows.clear();
        select(-1);
    }
    int selectedListRow() override { return selected; }
    void selectListRow(int row) override { select(row); }
    // The user selects row (-1: none).
    void select(int row)
    {
        const bool changed = selected != row;
        selected = row;
        if (changed && onSelectionChanged)
            onSelectionChanged();
    }
    std::function<void()> onSelectionChanged;

    // --- The settings grid.
    void showSettingRows(const std::vector<SettingItem*>& shown) override
    {
        grid = shown;
        ++gridFills;
    }
    void repaintSettings() override {}
    std::vector<std::string> gridLabels() const
    {
        std::vector<std::string> labels;
        for (const SettingItem* item : grid)
            labels.push_back(item->label);
        return labels;
    }
    const SettingItem* gridRow(const std::string& label) const
    {
        for (const SettingItem* item : grid)
            if (item->label == label)
                return item;
        return nullptr;
    }

    // --- The format box and the output folder box.
    void setFormatEntries(const std::vector<std::string>& texts) override { formats = texts; }
    void addFormatEntry(const std::string& text) override { formats.push_back(text); }
    void removeLastFormatEntry() override { formats.pop_back(); }
    void selectFormatEntry(int index) override { formatSelected = index; }
    void setOutputFolderText(const std::string& text) override { folderBox = text; }

    // --- Choosers: record what was asked, answer what the test set.
    std::vector<std::string> chooseFilesToAdd(const std::string& filter) override
    {
        asked.push_back("add " + filter);
        return std::exchange(filesToAdd, {});
    }
    std::optional<std::string> chooseFileToOpen(const std::string& filter,
                                                const std::string& extension) override
    {
        asked.push_back("open " + filter + " " + extension);
        return std::exchange(fileToOpen, std::nullopt);
    }
    std::optional<std::string> chooseFileToSave(const std::string& filter,
                                                const std::string& extension) override
    {
        asked.push_back("save " + filter + " " + extension);
        return std::exchange(fileToSave, std::nullopt);
    }
    std::optional<std::string> chooseFolder(const std::string& prompt) override
    {
        asked.push_back("folder " + prompt);
        return std::exchange(folderToChoose, std::nullopt);
    }
    std::optional<std::string> askOutputFileName() override
    {
        asked.push_back("name");
        return std::exchange(typedName, std::nullopt);
    }
    void showOverwriteChoice(OverwriteChoice& choice) override
    {
        asked.push_back("overwrite " + std::to_string(choice.pending()));
        if (overwritePick != 0) {
            choice.pick(overwritePick);
            choice.accept();
        }
    }
    // The DVD dialog: its lists as the logic filled them, the user's picks made by
    // dvdAnswer (which returns true for OK); without an answer the dialog is OK'd as it
    // opened.
    class DvdDialogRecorder : public DvdDialogView
    {
    public:
        void setEntries(DvdList list, const std::vector<std::string>& texts) override
        {
            entries[static_cast<std::size_t>(list)] = texts;
        }
        void select(DvdList list, int index) override
        {
            selection[static_cast<std::size_t>(list)] = index;
        }
        int selected(DvdList list) override { return selection[static_cast<std::size_t>(list)]; }

        std::array<std::vector<std::string>, kDvdListCount> entries;
        std::array<int, kDvdListCount> selection{-1, -1, -1, -1, -1, -1, -1};
    };
    std::optional<DvdSelection> showDvdDialog(DvdDialogLogic& dialog) override
    {
        dvdDialog = DvdDialogRecorder{};
        asked.push_back("dvd");
        if (!dialog.start(dvdDialog))
            return dialog.accept();
        const auto answer = std::exchange(dvdAnswer, nullptr);
        if (answer && !answer(dialog, dvdDialog))
            return std::nullopt;
        return dialog.accept();
    }
    DvdDialogRecorder dvdDialog;
    std::function<bool(DvdDialogLogic&, DvdDialogRecorder&)> dvdAnswer;

    void showVideoInformation(const std::vector<ReportLine>& lines) override { report = lines; }
    void showAbout(const std::vector<std::string>& lines) override { aboutLines = lines; }
    void focusWindow() override {}

    // --- The preview: the sliders keep their values within their ends, as the real ones do.
    void setPlayButtonPaused(bool paused) override { pauseFace = paused; }
    void setPauseBanner(bool shown) override { banner = shown; }
    void startPlayTimer() override { playTimer = true; }
    void stopPlayTimer() override { playTimer = false; }
    // Any window number: the tests' player draws nothing (-vo null).
    PlayerWindow playerWindow() override { return {1, 186, 138}; }
    void setPositionRange(double min, double max) override
    {
        positionMin = min;
        positionEnd = max;
    }
    void setPosition(double seconds) override
    {
        positionAt = std::clamp(seconds, positionMin, std::max(positionMin, positionEnd));
    }
    double position() override { return positionAt; }
    double positionMax() override { return positionEnd; }
    bool positionHeld() override { return thumbHeld; }
    void setPlayTime(const std::string& text) override { playTime = text; }
    void setClipScale(double a, double b) override
    {
        clipMin = std::min(a, b);
        clipMax = std::max(a, b);
        setClipHandles(clipLeftAt, clipRightAt);
    }
    void setClipHandles(double left, double right) override
    {
        clipLeftAt = std::clamp(left, clipMin, clipMax);
        clipRightAt = std::clamp(right, clipLeftAt, clipMax);
    }
    double clipLeft() override { return clipLeftAt; }
    double clipRight() override { return clipRightAt; }

    std::vector<ListRow> rows;
    int selected = -1;
    std::atomic<int> markedRow{-1};
    std::vector<SettingItem*> grid;
    int gridFills = 0;
    std::vector<std::string> formats;
    int formatSelected = -1;
    std::string folderBox;
    std::atomic<int> fileBar{-1};
    std::atomic<int> listBar{-1};
    bool pauseFace = false;
    bool banner = false;
    bool playTimer = false;
    double positionMin = 0.0, positionEnd = 100.0, positionAt = 40.0;
    bool thumbHeld = false;
    std::string playTime;
    std::atomic<bool> shutDownBox{false};
    std::atomic<int> finishedRuns{0};
    std::atomic<bool> openFolderAnswer{false};
    int countdown = -1; // the seconds the countdown shows; -1 while it is not shown
    double clipMin = 0.0, clipMax = 1.0, clipLeftAt = 0.0, clipRightAt = 1.0;

    // Answers, each used once.
    bool confirmAnswer = false;
    std::vector<std::string> filesToAdd;
    std::optional<std::string> fileToOpen;
    std::optional<std::string> fileToSave;
    std::optional<std::string> folderToChoose;
    std::optional<std::string> typedName;
    int overwritePick = 0; // 0: Cancel

    std::vector<std::string> asked;
    std::vector<ReportLine> report;
    std::vector<std::string> aboutLines;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_questions;
};

} // namespace trellum::test
