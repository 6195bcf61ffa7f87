#pragma once

#include "dvd/dvddialoglogic.h"
#include "engine/batchdriver.h"
#include "jobs/joboperations.h"
#include "jobs/settingitem.h"
#include "media/videoreport.h"
#include "preview/previewview.h"

#include <optional>
#include <string>
#include <vector>

namespace trellum {

class OverwriteChoice;

// What the main window does for MainWindowLogic. The window draws and forwards: every
// command and control report goes to the logic, which answers through these calls. Calls
// the window makes on itself (selectFormatEntry, setOutputFolderText) must not be reported
// back to the logic as if the user had made them.
//
// The ConversionView part is also called from the conversion worker (see batchdriver.h);
// everything declared here and in PreviewView is called on the window's thread only.
class MainWindowView : public ConversionView, public PreviewView
{
public:
    // The batch list: six columns (ListColumn), one row per job, single selection.
    virtual void appendListRow(const ListRow& row) = 0;
    virtual void setListCell(int row, ListColumn column, const std::string& text) = 0;
    virtual void deleteListRow(int row) = 0;
    virtual void deleteAllListRows() = 0;
    // The first selected row, -1 when none is.
    virtual int selectedListRow() = 0;
    virtual void selectListRow(int row) = 0;

    // The settings grid shows these items, top to bottom. They belong to the logic and live
    // as long as it does; the grid writes an edited value straight into its item, then
    // reports it (outputFormatItemChanged before settingChanged for the "Output format"
    // row).
    virtual void showSettingRows(const std::vector<SettingItem*>& rows) = 0;
    // The shown items' texts changed, the rows did not.
    virtual void repaintSettings() = 0;

    // The output format box: replace all entries, add one at the end, remove the last one,
    // select one (without reporting formatBoxChanged).
    virtual void setFormatEntries(const std::vector<std::string>& texts) = 0;
    virtual void addFormatEntry(const std::string& text) = 0;
    virtual void removeLastFormatEntry() = 0;
    virtual void selectFormatEntry(int index) = 0;

    // The output folder box shows text (without reporting outputFolderTextChanged). The box
    // takes no key presses: its text changes only through this call, Browse, or the mouse
    // (paste), and every change the user makes is reported to outputFolderTextChanged.
    virtual void setOutputFolderText(const std::string& text) = 0;

    // Choosers. A filter is in the form "Label|*.a;*.b|Label 2|*.c||" (fileFilterEntries
    // splits it). Empty or nothing when the user cancels.
    virtual std::vector<std::string> chooseFilesToAdd(const std::string& filter) = 0;
    virtual std::optional<std::string> chooseFileToOpen(const std::string& filter,
                                                        const std::string& defaultExtension) = 0;
    // Asks before replacing an existing file; the answer to that is part of the choice.
    virtual std::optional<std::string> chooseFileToSave(const std::string& filter,
                                                        const std::string& defaultExtension) = 0;
    // A folder browser showing prompt; nothing when cancelled or no file-system folder.
    virtual std::optional<std::string> chooseFolder(const std::string& prompt) = 0;

    // "Set Output File Name": "Please input output file name:", an empty edit box, OK and
    // Cancel. The typed text on OK.
    virtual std::optional<std::string> askOutputFileName() = 0;

    // "Output File Overwrite": opens on choice.pending(), pick() on every click, accept() on
    // OK; Cancel leaves it alone.
    virtual void showOverwriteChoice(OverwriteChoice& choice) = 0;

    // The "Video information" dialog with these lines, modal.
    virtual void showVideoInformation(const std::vector<ReportLine>& lines) = 0;

    // The "DVD Disc" dialog, modal, on dialog: the window calls dialog.start(itself) once its
    // lists exist, and reports the user's drive and title picks. When start() returns false
    // the dialog closes at once as if OK was pressed. The selection on OK (dialog.accept()),
    // nothing on Cancel.
    virtual std::optional<DvdSelection> showDvdDialog(DvdDialogLogic& dialog) = 0;

    // The "About..." box with these text lines and an OK button, modal.
    virtual void showAbout(const std::vector<std::string>& lines) = 0;

    // Gives the main window the keyboard focus.
    virtual void focusWindow() = 0;

    // The closing message of a run ("Complete!" ...) with an "Open output folder" button
    // beside OK; true when that button closed it. Also called from the conversion worker,
    // which waits for the answer as for message.
    virtual bool showRunComplete(const std::string& text, const std::string& caption) = 0;

    // The switch-off countdown: shown, or brought up to date, with the seconds left and a
    // Cancel button that reports MainWindowLogic::cancelShutDown. While it is shown the
    // window calls MainWindowLogic::shutDownTick once a second.
    virtual void showShutDownCountdown(int secondsLeft) = 0;
    virtual void closeShutDownCountdown() = 0;
};

// One entry of a chooser filter: its label and its patterns ("*.avi").
struct FileFilterEntry
{
    std::string label;
    std::vector<std::string> patterns;

    bool operator==(const FileFilterEntry&) const = default;
};

// The entries of a filter text "Label|*.a;*.b|...||", in order; a label without patterns
// is dropped.
std::vector<FileFilterEntry> fileFilterEntries(const std::string& filter);

// The filter of the Add dialog.
std::string addFilesFilter();
// Whether the file's extension (in any case) is one of the Add dialog's "Supported Files":
// what a drop onto the list takes.
bool isAddableSourceFile(const std::string& path);

} // namespace trellum
