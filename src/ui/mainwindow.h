#pragma once

#include "app/mainwindowlogic.h"
#include "app/mainwindowview.h"
#include "ui/windowskin.h"
#include "ui/windowthreadcalls.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QSizeGrip;

namespace trellum {

class Application;
class BatchList;
class ClipRangeSlider;
class OutputFolderEdit;
class PositionSlider;
class PreviewPanel;
class SettingsGrid;
class SkinButton;

// The main window: a borderless window of at least 720 x 540 with its own drawn background,
// every control at its place (the places of the least size, moved and grown by the window's
// extra room, see skin::anchored), the menus of the menu row and the batch list's context
// menus. It is moved by its title strip, maximised and restored by a double click there or
// its Maximise button, and resized by the grip in its lower right corner; its place, size
// and the list's column widths are kept in the INI file (WindowPlacement) when a move or a
// resize has settled and when it closes, and taken back at the next start. It draws and forwards:
// every command and report goes to MainWindowLogic, which answers through the MainWindowView calls
// below.
//
// The conversion worker's calls (ConversionView) arrive on the worker's thread; they are
// carried over to the window's thread in order, and questions wait for their answer, but
// never past the window's closing.
class MainWindow : public QWidget, public MainWindowView
{
    Q_OBJECT

public:
    // The commands of the menus and buttons.
    enum class Command
    {
        NewProject,
        OpenProject,
        SaveProject,
        AddFiles,
        DeleteSelected,
        Clear,
        OpenDvd,
        LoadProfile,
        SaveProfile,
        Exit,
        VideoInformation,
        SetOutputFileName,
        SetOutputPath,
        OutputFileOverwrite,
        DvdSettings,
        Play,
        StopPlay,
        PlayPrevious,
        PlayNext,
        Convert,
        StopConversion,
        Help,
        Website,
        ContactUs,
        About,
    };

    // app and desktop go to the logic; app must outlive the window. The window starts the
    // logic at once (format box, output folder, settings grid, progress bars).
    explicit MainWindow(Application& app, DesktopActions desktop = DesktopActions::system(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowLogic& logic() { return *m_logic; }
    // 1 after the Exit command, 0 after the window was closed otherwise.
    int exitStatus() const { return m_exitStatus; }

    // Runs a command as its button or menu entry does.
    void runCommand(Command command);

    // Maximise or restore, as a double click on the title strip does.
    void toggleMaximised();
    bool isMaximisedByUs() const { return m_maximised; }

    // --- MainWindowView
    void message(const std::string& text, const std::string& caption = "Trellum") override;
    bool confirm(const std::string& text, const std::string& caption) override;
    void markRow(int row) override;
    void setFileProgress(int percent) override;
    void setListProgress(int percent) override;
    void setJobStatus(int row, JobStatus status, const std::string& detail) override;
    void setTimeLeft(std::optional<double> fileSeconds, std::optional<double> listSeconds) override;
    void startProgressTimer() override;
    void stopProgressTimer() override;
    bool shutDownWhenFinished() override;
    void conversionFinished() override;
    bool showRunComplete(const std::string& text, const std::string& caption) override;
    void showShutDownCountdown(int secondsLeft) override;
    void closeShutDownCountdown() override;

    void appendListRow(const ListRow& row) override;
    void setListCell(int row, ListColumn column, const std::string& text) override;
    void deleteListRow(int row) override;
    void deleteAllListRows() override;
    int selectedListRow() override;
    void selectListRow(int row) override;

    void showSettingRows(const std::vector<SettingItem*>& rows) override;
    void repaintSettings() override;

    void setFormatEntries(const std::vector<std::string>& texts) override;
    void addFormatEntry(const std::string& text) override;
    void removeLastFormatEntry() override;
    void selectFormatEntry(int index) override;
    void setOutputFolderText(const std::string& text) override;

    std::vector<std::string> chooseFilesToAdd(const std::string& filter) override;
    std::optional<std::string> chooseFileToOpen(const std::string& filter,
                                                const std::string& defaultExtension) override;
    std::optional<std::string> chooseFileToSave(const std::string& filter,
                                                const std::string& defaultExtension) override;
    std::optional<std::string> chooseFolder(const std::string& prompt) override;
    std::optional<std::string> askOutputFileName() override;
    void showOverwriteChoice(OverwriteChoice& choice) override;
    void showVideoInformation(const std::vector<ReportLine>& lines) override;
    void showAbout(const std::vector<std::string>& lines) override;
    std::optional<DvdSelection> showDvdDialog(DvdDialogLogic& dialog) override;
    void focusWindow() override;

    void setPlayButtonPaused(bool paused) override;
    void setPauseBanner(bool shown) override;
    void startPlayTimer() override;
    void stopPlayTimer() override;
    PlayerWindow playerWindow() override;
    void setPositionRange(double min, double max) override;
    void setPosition(double seconds) override;
    double position() override;
    double positionMax() override;
    bool positionHeld() override;
    void setPlayTime(const std::string& text) override;
    void setClipScale(double min, double max) override;
    void setClipHandles(double left, double right) override;
    double clipLeft() override;
    double clipRight() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MenuEntry
    {
        const char* label = nullptr; // nullptr: a separator
        Command command = Command::Exit;
    };

    void buildControls();
    void buildMenus();
    void buildShortcuts();
    SkinButton* button(const char* name, const QString& text, const QRect& place,
                       skin::Anchor anchor = skin::Anchor::Fixed);
    // Puts widget at place (given at the least size), and keeps it there as the window grows.
    void placeControl(QWidget* widget, const QRect& place, skin::Anchor anchor);
    // Every control to its place for the window's size.
    void layOut();
    // The place, size and column widths of the last session.
    void restorePlacement();
    void savePlacement();
    // Opens the popup of menu button index; Left and Right move on to its neighbours.
    void popUpMenu(int index);
    // Add files, as the Add button does; dropped files stand in for the file chooser.
    void addFiles(const QStringList& dropped = {});
    void onListMenuCommand(int command);
    void exitCommand();
    // Whether this call comes from another thread than the window's.
    bool fromWorker() const;
    void setBusyCursor(bool busy);

    struct Placed
    {
        QWidget* widget;
        QRect place; // at the least size
        skin::Anchor anchor;
    };

    Application& m_app;
    std::unique_ptr<MainWindowLogic> m_logic;
    WindowThreadCalls m_calls{*this};
    QTimer m_progressTimer;
    QTimer m_playTimer;      // the preview's: follows the player, notices its end
    QTimer m_countdownTimer; // the switch-off countdown's second
    QTimer m_placementTimer; // keeps the place once a move or resize has settled
    std::vector<Placed> m_places;

    std::array<SkinButton*, 6> m_menuButtons{};
    std::array<QMenu*, 6> m_menus{};
    int m_menuStep = 0; // -1 or +1 when Left or Right closed the open popup
    BatchList* m_list = nullptr;
    SettingsGrid* m_grid = nullptr;
    QComboBox* m_formatBox = nullptr;
    OutputFolderEdit* m_folderBox = nullptr;
    QProgressBar* m_fileProgress = nullptr;
    QProgressBar* m_listProgress = nullptr;
    QCheckBox* m_shutDownBox = nullptr;
    PositionSlider* m_positionSlider = nullptr;
    ClipRangeSlider* m_clipRange = nullptr;
    PreviewPanel* m_preview = nullptr;
    SkinButton* m_playButton = nullptr;
    SkinButton* m_maximiseButton = nullptr;
    QSizeGrip* m_grip = nullptr;
    QLabel* m_playTime = nullptr;
    // Beside the two bars: where the time left of the file and of the list is shown.
    QLabel* m_fileTimeLeft = nullptr;
    QLabel* m_listTimeLeft = nullptr;
    int m_convertingRow = -1; // the row whose mark shows the file bar's percent
    QMessageBox* m_countdownBox = nullptr;

    QStringList m_droppedFiles; // files a drop gives to the next chooseFilesToAdd
    bool m_busyCursor = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    bool m_maximised = false;
    QRect m_normalGeometry; // the place to go back to from maximised
    bool m_exitConfirmed = false;
    int m_exitStatus = 0;
    QString m_lastSourceFolder;
    QString m_lastDocumentFolder;
};

} // namespace trellum
