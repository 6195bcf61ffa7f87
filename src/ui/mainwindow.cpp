/*
 * Builds the frameless main window and places its skinned controls at fixed base positions that
 * follow the window's size. It also serves as the view that MainWindowLogic drives. User actions
 * go one way: buttons, menus, shortcuts, the batch list, the sliders and the settings grid reach
 * m_logic directly or through runCommand. The logic's answers come back through the view methods.
 * Those that check fromWorker are re-run on the window's thread through m_calls: posted when
 * nothing is returned, asked when an answer is needed. The controls must exist before the menus,
 * shortcuts, placement and logic are set up.
 */
#include "ui/mainwindow.h"

#include "app/application.h"
#include "app/settings.h"
#include "controls/cliprangeslider.h"
#include "controls/positionslider.h"
#include "controls/previewpanel.h"
#include "controls/settingsgrid.h"
#include "controls/skinbutton.h"
#include "ui/batchlist.h"
#include "ui/dvddialog.h"
#include "ui/filechoosers.h"
#include "ui/outputfolderedit.h"
#include "ui/videoinfodialog.h"
#include "ui/windowdialogs.h"
#include "ui/windowskin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace trellum {

namespace {

// Places are given as the left, top, right and bottom edges in the window.
QRect place(int left, int top, int right, int bottom)
{
    // Turns edge coordinates into Qt's left, top, width and height, so the right and bottom edges
    // are exclusive. place(13, 24, 40, 38) gives a 27 by 14 rectangle at (13, 24).
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

// --- Construction -------------------------------------------------------------------------

MainWindow::MainWindow(Application& app, DesktopActions desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint),
      m_app(app)
{
    // The base size is both the minimum and the first size. The window is then centred in the
    // primary screen's free area, and restorePlacement replaces that place only when a saved one
    // is known and still on a screen.
    setObjectName("mainWindow");
    setWindowTitle("Trellum");
    setWindowIcon(skin::glyphIcon(skin::Glyph::Application, 64));
    setMinimumSize(skin::kWindowWidth, skin::kWindowHeight);
    resize(skin::kWindowWidth, skin::kWindowHeight);
    setFocusPolicy(Qt::StrongFocus);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }

    // Order matters. buildMenus names its menus after the menu buttons, and buildShortcuts
    // attaches Space to the list, preview and sliders, so buildControls runs first.
    // restorePlacement needs the list for its column widths.
    buildControls();
    buildMenus();
    buildShortcuts();
    restorePlacement();

    // The timers are only configured here and are started later. The progress and countdown
    // lambdas dereference m_logic, which is made further down.
    m_progressTimer.setInterval(50);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { m_logic->onProgressTimer(); });
    // The place is kept once a move or a resize has settled, so that a session that does not
    // end normally keeps it too.
    m_placementTimer.setSingleShot(true);
    // Each move or resize restarts this single-shot timer, so a drag that keeps moving saves only
    // once, half a second after it stops.
    m_placementTimer.setInterval(500);
    connect(&m_placementTimer, &QTimer::timeout, this, [this] { savePlacement(); });
    m_countdownTimer.setInterval(1000);
    connect(&m_countdownTimer, &QTimer::timeout, this, [this] { m_logic->shutDownTick(); });

    // The logic is made last because it receives the window as its view. start runs before the
    // list takes the focus, and the recovery offer is queued after both.
    m_logic = std::make_unique<MainWindowLogic>(app, *this, std::move(desktop));
    m_logic->start();
    m_list->setFocus();
    // Asked once the window shows: the list of a session that did not end normally.
    QTimer::singleShot(0, this, [this] { m_logic->offerRecovery(); });
}

MainWindow::~MainWindow()
{
    // The worker may be waiting for an answer: release it before the logic waits for it.
    m_calls.close();
    // The timers stop before the logic is reset, because their lambdas dereference m_logic and
    // must not fire once it is gone.
    m_progressTimer.stop();
    m_countdownTimer.stop();
    m_logic.reset();
}

// Creates a skinned child button and records its place through placeControl, so layOut moves it on
// each resize. Strong focus lets Tab and a click reach it.
SkinButton* MainWindow::button(const char* name, const QString& text, const QRect& where,
                               skin::Anchor anchor)
{
    auto* b = new SkinButton(this);
    b->setObjectName(name);
    b->setText(text);
    placeControl(b, where, anchor);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// Each placed widget is remembered with its base place and anchor. Its geometry is set now for the
// current size and recomputed from the same record in every layOut, so a widget placed here is not
// positioned by hand elsewhere.
void MainWindow::placeControl(QWidget* widget, const QRect& where, skin::Anchor anchor)
{
    m_places.push_back({widget, where, anchor});
    widget->setGeometry(skin::anchored(where, anchor, skin::growthFor(size())));
}

void MainWindow::layOut()
{
    // The growth is computed once per pass and every recorded place is mapped through it.
    const skin::Growth growth = skin::growthFor(size());
    for (const Placed& placed : m_places)
        placed.widget->setGeometry(skin::anchored(placed.place, placed.anchor, growth));
    // The grip is not in m_places; it is kept 1 pixel inside the bottom right corner. A 12 by 12
    // grip in a 720 by 540 window sits at (720 - 12 - 1, 540 - 12 - 1) = (707, 527).
    if (m_grip)
        m_grip->move(width() - m_grip->width() - 1, height() - m_grip->height() - 1);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // m_list is made in buildControls; until then there is nothing placed to lay out.
    if (m_list)
        layOut();
    // Only a shown window starts a save, so the sizing done by the constructor and
    // restorePlacement before the window shows saves nothing.
    if (isVisible())
        m_placementTimer.start();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        m_placementTimer.start();
}

void MainWindow::restorePlacement()
{
    // Without a known placement in the ini file the window stays centred at its base size.
    const WindowPlacement placement = loadWindowPlacement(m_app.iniPath());
    if (!placement.known())
        return;
    // A saved width or height below the base size is raised to it.
    const QRect wanted(placement.left, placement.top, std::max(placement.width, skin::kWindowWidth),
                       std::max(placement.height, skin::kWindowHeight));
    // A place on no screen now (a monitor unplugged) keeps the centred one.
    bool seen = false;
    // A place counts as seen when any screen's free area meets the saved rectangle with 200 pixels
    // cut off its bottom. A window whose upper part would lie off every screen therefore keeps the
    // centred position, though its size is still restored.
    for (const QScreen* screen : QGuiApplication::screens())
        seen = seen || screen->availableGeometry().intersects(wanted.adjusted(0, 0, 0, -200));
    resize(wanted.size());
    if (seen)
        move(wanted.topLeft());
    layOut();
    // At most six widths are applied, one per column. A shorter saved list sets only its first
    // columns, and the rest keep theirs.
    const int columns = std::min(static_cast<int>(placement.listColumns.size()), 6);
    for (int c = 0; c < columns; ++c)
        m_list->setColumnWidth(c, placement.listColumns[static_cast<std::size_t>(c)]);
    // Run after the widths are set, since it shares out the width the other columns leave.
    m_list->fitPathColumns();
    // Maximising comes last, so the restored rectangle becomes the normal geometry that
    // toggleMaximised remembers.
    if (placement.maximised)
        toggleMaximised();
}

void MainWindow::savePlacement()
{
    // While maximised, the rectangle saved is the one the window returns to, not the
    // screen-filling one. A maximised restore on the next start then has the right normal place to
    // come back to.
    WindowPlacement placement;
    const QRect normal = m_maximised ? m_normalGeometry : geometry();
    placement.left = normal.left();
    placement.top = normal.top();
    placement.width = normal.width();
    placement.height = normal.height();
    placement.maximised = m_maximised;
    // Every column's width is saved, and restorePlacement reads back up to six.
    for (int c = 0; c < m_list->columnCount(); ++c)
        placement.listColumns.push_back(m_list->columnWidth(c));
    saveWindowPlacement(m_app.iniPath(), placement);
}

void MainWindow::toggleMaximised()
{
    // Done here rather than by the window manager: a frameless window is maximised the same
    // way under every desktop, and with none.
    if (m_maximised) {
        m_maximised = false;
        setGeometry(m_normalGeometry);
    } else {
        // Maximising uses the screen the window is on, or else the primary one; with neither,
        // nothing changes.
        const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!on)
            return;
        // The normal geometry is remembered before maximising and set back on restore;
        // savePlacement reads it too.
        m_normalGeometry = geometry();
        m_maximised = true;
        setGeometry(on->availableGeometry());
    }
    m_maximiseButton->setIcon(
        skin::glyphIcon(m_maximised ? skin::Glyph::Restore : skin::Glyph::Maximise, 14));
    m_maximiseButton->setToolTip(m_maximised ? tr("Restore") : tr("Maximise"));
    // The size grip is shown only in the normal state.
    if (m_grip)
        m_grip->setVisible(!m_maximised);
}

void MainWindow::buildControls()
{
    // All places are given in the base window's coordinates. One 11-pixel font is shared by the
    // small controls, and smaller copies of it are made below.
    QFont small = font();
    small.setPixelSize(11);

    // The menu row. "&" gives each its Alt key.
    const struct
    {
        const char* name;
        const char* text;
        QRect where;
    } menuButtons[] = {
        {"fileMenuButton", "&File", place(13, 24, 40, 38)},
        {"editMenuButton", "&Edit", place(48, 24, 77, 38)},
        {"settingsMenuButton", "&Settings", place(84, 24, 134, 38)},
        {"playMenuButton", "&Play", place(144, 24, 175, 38)},
        {"convertMenuButton", "&Convert", place(180, 24, 228, 38)},
        {"helpMenuButton", "&Help", place(237, 24, 268, 38)},
    };
    // The captured index i is the menu's position in m_menus, which buildMenus fills in the same
    // order. popUpMenu uses it to open a menu and to step to its neighbours.
    for (int i = 0; i < 6; ++i) {
        SkinButton* b = button(menuButtons[i].name, tr(menuButtons[i].text), menuButtons[i].where);
        b->setFlat(true);
        b->setFont(small);
        m_menuButtons[static_cast<size_t>(i)] = b;
        connect(b, &QAbstractButton::clicked, this, [this, i] { popUpMenu(i); });
    }

    // The button row.
    const struct
    {
        const char* name;
        const char* text;
        const char* tip;
        skin::Glyph glyph;
        Command command;
        QRect where;
    } bigButtons[] = {
        {"addButton", "Add", "Add video files to the list", skin::Glyph::Add, Command::AddFiles,
         place(26, 42, 88, 106)},
        {"removeButton", "Remove", "Delete the selected file from the list", skin::Glyph::Remove,
         Command::DeleteSelected, place(88, 42, 154, 106)},
        {"clearButton", "Clear", "Clear the list", skin::Glyph::Clear, Command::Clear,
         place(154, 42, 219, 106)},
        {"convertButton", "Convert", "Convert every file of the list", skin::Glyph::Convert,
         Command::Convert, place(219, 42, 284, 106)},
        {"stopButton", "Stop", "Stop converting", skin::Glyph::Stop, Command::StopConversion,
         place(284, 42, 349, 106)},
        {"dvdButton", "DVD", "Add a DVD title", skin::Glyph::Dvd, Command::OpenDvd,
         place(349, 42, 415, 106)},
        {"websiteButton", "Website", "Open the Trellum website", skin::Glyph::Website,
         Command::Website, place(415, 42, 481, 106)},
    };
    // Each big button's command is copied into its lambda, so a click runs it through runCommand
    // just as a menu entry would.
    for (const auto& big : bigButtons) {
        SkinButton* b = button(big.name, tr(big.text), big.where);
        b->setToolTip(tr(big.tip));
        b->setIcon(skin::glyphIcon(big.glyph, 32));
        b->setIconSize(QSize(32, 32));
        b->setFont(small);
        const Command command = big.command;
        connect(b, &QAbstractButton::clicked, this, [this, command] { runCommand(command); });
    }

    m_list = new BatchList(this);
    m_list->setObjectName("batchList");
    placeControl(m_list, place(14, 112, 506, 438), skin::Anchor::List);
    // The list offers its Play and DVD entries because this window has both the preview and the
    // DVD dialog.
    m_list->setPlayerEnabled(true);
    m_list->setDvdEnabled(true);
    // A drop takes what the Add dialog's "Supported Files" shows.
    m_list->setDropFilter(
        [](const QString& path) { return isAddableSourceFile(path.toStdString()); });
    // A click goes straight to the logic, after the list has moved its selection to the clicked
    // row.
    connect(m_list, &BatchList::entryClicked, this, [this] { m_logic->entryClicked(); });
    // Every change of the selection, also those the conversion's row marks make.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Unlike the other lambdas, this one checks m_logic, so a selection change arriving while
        // it is null does nothing.
        if (m_logic)
            m_logic->selectionChanged();
    });
    connect(m_list, &BatchList::entryDoubleClicked, this,
            [this] { m_logic->entryDoubleClicked(); });
    // Delete in the list runs the same command as the Remove button and the menu entry.
    connect(m_list, &BatchList::deletePressed, this,
            [this] { runCommand(Command::DeleteSelected); });
    // The menu has closed and the drop has ended before these run.
    connect(
        m_list, &BatchList::menuCommand, this,
        [this](BatchList::MenuCommand command) { onListMenuCommand(static_cast<int>(command)); },
        Qt::QueuedConnection);
    connect(
        m_list, &BatchList::filesDropped, this,
        [this](const QStringList& files) { addFiles(files); }, Qt::QueuedConnection);

    // The preview: a native window for the player to draw into.
    m_preview = new PreviewPanel(this);
    m_preview->setObjectName("previewPanel");
    placeControl(m_preview, place(520, 48, 706, 186), skin::Anchor::Preview);
    // 41 milliseconds gives about 24 ticks a second (1000 / 41 ≈ 24.4), each calling onPlayTimer
    // once the logic starts the timer.
    m_playTimer.setInterval(41);
    connect(&m_playTimer, &QTimer::timeout, this, [this] { m_logic->onPlayTimer(); });

    const struct
    {
        const char* name;
        const char* tip;
        skin::Glyph glyph;
        Command command;
        QRect where;
    } playButtons[] = {
        {"playButton", "Play", skin::Glyph::Play, Command::Play, place(527, 191, 560, 220)},
        {"stopPlayButton", "Stop playing", skin::Glyph::StopPlay, Command::StopPlay,
         place(560, 191, 596, 220)},
        {"previousButton", "Play previous", skin::Glyph::Previous, Command::PlayPrevious,
         place(596, 191, 633, 220)},
        {"nextButton", "Play next", skin::Glyph::Next, Command::PlayNext,
         place(633, 191, 670, 220)},
    };
    for (const auto& big : playButtons) {
        SkinButton* b = button(big.name, QString(), big.where, skin::Anchor::UnderPreview);
        b->setToolTip(tr(big.tip));
        b->setIcon(skin::glyphIcon(big.glyph, 18));
        b->setIconSize(QSize(18, 18));
        const Command command = big.command;
        connect(b, &QAbstractButton::clicked, this, [this, command] { runCommand(command); });
        // The Play button is kept so that setPlayButtonPaused can switch it to its alternate Pause
        // icon.
        if (command == Command::Play) {
            m_playButton = b;
            b->setAlternateIcon(skin::glyphIcon(skin::Glyph::Pause, 18));
        }
    }

    // Where playback starts; the release plays from there (the drag itself does nothing).
    m_positionSlider = new PositionSlider(this);
    m_positionSlider->setObjectName("positionSlider");
    placeControl(m_positionSlider, place(528, 222, 697, 233), skin::Anchor::UnderPreviewStretch);
    // This range and position hold until the logic calls setPositionRange and setPosition.
    m_positionSlider->setRange(0, 100);
    m_positionSlider->setPos(40);
    connect(
        m_positionSlider, &PositionSlider::released, this, [this] { m_logic->positionReleased(); },
        Qt::QueuedConnection);
    // The clip: every move reaches the logic before the slider goes on.
    m_clipRange = new ClipRangeSlider(this);
    m_clipRange->setObjectName("clipRangeSlider");
    placeControl(m_clipRange, place(520, 236, 705, 251), skin::Anchor::UnderPreviewStretch);
    connect(m_clipRange, &ClipRangeSlider::rangeChanged, this,
            [this] { m_logic->clipRangeChanged(); });

    m_grid = new SettingsGrid(this);
    m_grid->setObjectName("settingsGrid");
    placeControl(m_grid, place(518, 267, 708, 506), skin::Anchor::Settings);
    // The font of the window's other small controls: the labels and their values both fit.
    m_grid->setFont(small);
    // The grid has finished with its change when these run.
    connect(
        m_grid, &SettingsGrid::settingChanged, this, [this] { m_logic->settingChanged(); },
        Qt::QueuedConnection);
    connect(
        m_grid, &SettingsGrid::outputFormatItemChanged, this,
        [this] { m_logic->outputFormatItemChanged(); }, Qt::QueuedConnection);
    connect(
        m_grid, &SettingsGrid::clipSwitched, this, [this] { m_logic->clipSwitched(); },
        Qt::QueuedConnection);
    connect(
        m_grid, &SettingsGrid::clipTimesTyped, this, [this] { m_logic->clipTimesTyped(); },
        Qt::QueuedConnection);

    // A combo box shows the height of one line; the place's height is its drop-down's.
    m_formatBox = new QComboBox(this);
    m_formatBox->setObjectName("formatBox");
    // Unlike the other places, this one is given as left, top, width and height: 340 wide and 20
    // high at (81, 449).
    placeControl(m_formatBox, QRect(81, 449, 340, 20), skin::Anchor::BottomStretch);
    m_formatBox->setFont(small);
    connect(m_formatBox, &QComboBox::activated, this,
            [this](int index) { m_logic->formatBoxChanged(index); });

    SkinButton* saveProfile = button("saveProfileButton", tr("Save Profile As"),
                                     place(426, 445, 501, 470), skin::Anchor::BottomRight);
    QFont smaller = small;
    // A 9-pixel font, smaller than the rest, on a 75 by 25 button.
    smaller.setPixelSize(9);
    saveProfile->setFont(smaller);
    saveProfile->setToolTip(tr("Save the settings shown as a profile file"));
    connect(saveProfile, &QAbstractButton::clicked, this,
            [this] { runCommand(Command::SaveProfile); });

    m_folderBox = new OutputFolderEdit(this);
    m_folderBox->setObjectName("outputFolder");
    placeControl(m_folderBox, place(84, 475, 414, 491), skin::Anchor::BottomStretch);
    m_folderBox->setFont(small);
    m_folderBox->setTextMargins(1, 0, 1, 0);
    m_folderBox->setStyleSheet("QLineEdit { padding: 0px; border: 1px solid #7f9cc8; "
                               "background: white; }");
    m_folderBox->setToolTip(tr("The folder the converted files go into"));
    // Each edit of the folder text goes to the logic as a std::string.
    connect(m_folderBox, &OutputFolderEdit::folderEdited, this,
            [this](const QString& text) { m_logic->outputFolderTextChanged(text.toStdString()); });

    SkinButton* browse =
        button("browseButton", tr("Browse"), place(426, 470, 501, 496), skin::Anchor::BottomRight);
    browse->setFont(small);
    browse->setToolTip(tr("Choose the output folder"));
    connect(browse, &QAbstractButton::clicked, this,
            [this] { runCommand(Command::SetOutputPath); });

    // The bars leave room at their right ends for the time left of the file and the list.
    m_fileProgress = new QProgressBar(this);
    m_fileProgress->setObjectName("fileProgress");
    placeControl(m_fileProgress, place(81, 510, 378, 516), skin::Anchor::BottomStretch);
    m_listProgress = new QProgressBar(this);
    m_listProgress->setObjectName("listProgress");
    placeControl(m_listProgress, place(81, 520, 378, 526), skin::Anchor::BottomStretch);
    // Both bars start full, at 100 of 100, and show no percentage text.
    for (QProgressBar* bar : {m_fileProgress, m_listProgress}) {
        bar->setRange(0, 100);
        bar->setValue(100);
        bar->setTextVisible(false);
    }
    QFont tiny = small;
    tiny.setPixelSize(9);
    m_fileTimeLeft = new QLabel(this);
    m_fileTimeLeft->setObjectName("fileTimeLeft");
    placeControl(m_fileTimeLeft, place(381, 506, 432, 517), skin::Anchor::BottomRight);
    m_listTimeLeft = new QLabel(this);
    m_listTimeLeft->setObjectName("listTimeLeft");
    placeControl(m_listTimeLeft, place(381, 517, 432, 528), skin::Anchor::BottomRight);
    for (QLabel* label : {m_fileTimeLeft, m_listTimeLeft}) {
        label->setFont(tiny);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    SkinButton* cancel =
        button("cancelButton", tr("Cancel"), place(435, 506, 511, 530), skin::Anchor::BottomRight);
    cancel->setFont(small);
    cancel->setToolTip(tr("Stop converting"));
    connect(cancel, &QAbstractButton::clicked, this,
            [this] { runCommand(Command::StopConversion); });

    // Unchecked at start. The worker reads it through shutDownWhenFinished, on the window's
    // thread.
    m_shutDownBox = new QCheckBox(tr("Shut down PC when finished"), this);
    m_shutDownBox->setObjectName("shutDownBox");
    placeControl(m_shutDownBox, place(520, 514, 709, 526), skin::Anchor::SideBottom);
    m_shutDownBox->setFont(small);
    m_shutDownBox->setChecked(false);

    SkinButton* minimise =
        button("minimiseButton", QString(), place(656, 3, 675, 18), skin::Anchor::TitleRight);
    minimise->setIcon(skin::glyphIcon(skin::Glyph::Minimise, 14));
    minimise->setToolTip(tr("Minimise"));
    connect(minimise, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    m_maximiseButton =
        button("maximiseButton", QString(), place(676, 3, 695, 18), skin::Anchor::TitleRight);
    m_maximiseButton->setIcon(skin::glyphIcon(skin::Glyph::Maximise, 14));
    m_maximiseButton->setToolTip(tr("Maximise"));
    // Taking no focus, a click on it leaves the focus on whichever control had it.
    m_maximiseButton->setFocusPolicy(Qt::NoFocus);
    connect(m_maximiseButton, &QAbstractButton::clicked, this, [this] { toggleMaximised(); });
    SkinButton* exit =
        button("exitButton", QString(), place(696, 2, 713, 18), skin::Anchor::TitleRight);
    exit->setIcon(skin::glyphIcon(skin::Glyph::Close, 14));
    exit->setToolTip(tr("Exit"));
    // Exit goes through runCommand, like the menu entry and Ctrl+Q, so the logic can refuse it.
    connect(exit, &QAbstractButton::clicked, this, [this] { runCommand(Command::Exit); });

    // Position and length of what the preview plays, on the line of the "Settings" caption.
    m_playTime = new QLabel(this);
    m_playTime->setObjectName("playTime");
    m_playTime->setFont(small);
    m_playTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    placeControl(m_playTime, place(590, 252, 706, 266), skin::Anchor::UnderPreviewStretch);

    // The grip is positioned by layOut rather than by placeControl, since it keeps to the corner.
    m_grip = new QSizeGrip(this);
    m_grip->setObjectName("resizeGrip");
    m_grip->resize(12, 12);
    m_grip->setToolTip(tr("Drag to resize the window"));

    // F10 opens the first menu, as in other programs' menu bars.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // F10 opens menu 0, the File menu.
    connect(f10, &QShortcut::activated, this, [this] { popUpMenu(0); });
}

void MainWindow::buildShortcuts()
{
    const struct
    {
        QKeySequence keys;
        Command command;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), Command::OpenProject},
        {QKeySequence(Qt::CTRL | Qt::Key_S), Command::SaveProject},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), Command::AddFiles},
        {QKeySequence(Qt::Key_F1), Command::Help},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), Command::Exit},
    };
    for (const auto& entry : shortcuts) {
        auto* shortcut = new QShortcut(entry.keys, this);
        // Each shortcut is named after its key text, for example Ctrl+O, so it can be found by
        // name.
        shortcut->setObjectName(entry.keys.toString());
        const Command command = entry.command;
        // Queued: a key that opens a dialog has been let go before the dialog runs.
        connect(
            shortcut, &QShortcut::activated, this, [this, command] { runCommand(command); },
            Qt::QueuedConnection);
    }
    // Space plays and pauses where it has no meaning of its own: in the list, on the
    // preview and its sliders, and on the window itself (a button, a check box or a text box
    // with the focus keeps its Space).
    for (QWidget* on : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_list),
                        static_cast<QWidget*>(m_preview), static_cast<QWidget*>(m_positionSlider),
                        static_cast<QWidget*>(m_clipRange)}) {
        // WidgetShortcut makes each Space shortcut fire only while its own widget has the focus,
        // which leaves Space to any other focused control.
        auto* space =
            new QShortcut(QKeySequence(Qt::Key_Space), on, nullptr, nullptr, Qt::WidgetShortcut);
        connect(
            space, &QShortcut::activated, this, [this] { runCommand(Command::Play); },
            Qt::QueuedConnection);
    }
}

void MainWindow::buildMenus()
{
    using C = Command;
    // The six entry lists follow the menu buttons' order: File, Edit, Settings, Play, Convert,
    // Help. A default MenuEntry, one with no label, stands for a separator.
    const std::vector<MenuEntry> entries[6] = {
        {{"New project", C::NewProject},
         {"Open Project...", C::OpenProject},
         {"Save Project...", C::SaveProject},
         {},
         {"Add File...", C::AddFiles},
         {"Delete Selected File", C::DeleteSelected},
         {"Clear", C::Clear},
         {},
         {"Open DVD...", C::OpenDvd},
         {},
         {"load profile...", C::LoadProfile},
         {},
         {"Exit", C::Exit}},
        {{"Video information...", C::VideoInformation},
         {"Set Output File Name...", C::SetOutputFileName}},
        {{"Set Output Path...", C::SetOutputPath},
         {"Output File Overwrite...", C::OutputFileOverwrite},
         {"DVD Settings...", C::DvdSettings}},
        {{"Play", C::Play}, {"Stop", C::StopPlay}},
        {{"Convert", C::Convert}, {"Stop", C::StopConversion}},
        {{"Help...", C::Help},
         {"Website", C::Website},
         {"Contact us", C::ContactUs},
         {"About...", C::About}},
    };
    const struct
    {
        Command command;
        skin::Glyph glyph;
    } pictures[] = {
        {C::AddFiles, skin::Glyph::Add},         {C::DeleteSelected, skin::Glyph::Remove},
        {C::Clear, skin::Glyph::Clear},          {C::OpenDvd, skin::Glyph::Dvd},
        {C::Exit, skin::Glyph::Close},           {C::Play, skin::Glyph::Play},
        {C::StopPlay, skin::Glyph::StopPlay},    {C::Convert, skin::Glyph::Convert},
        {C::StopConversion, skin::Glyph::Stop},  {C::Website, skin::Glyph::Website},
        {C::SetOutputPath, skin::Glyph::Folder}, {C::SaveProject, skin::Glyph::Save},
    };
    for (int i = 0; i < 6; ++i) {
        auto* menu = new QMenu(this);
        // fileMenuButton becomes fileMenu, and so on for the other five.
        menu->setObjectName(
            m_menuButtons[static_cast<size_t>(i)]->objectName().replace("Button", QString()));
        for (const MenuEntry& entry : entries[i]) {
            if (!entry.label) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(tr(entry.label));
            // The command is stored in the action's data as an int, and popUpMenu casts it back.
            action->setData(static_cast<int>(entry.command));
            // Only commands listed in pictures get an icon; every other entry has none.
            for (const auto& picture : pictures)
                if (picture.command == entry.command)
                    action->setIcon(skin::glyphIcon(picture.glyph, 16));
        }
        // The window filters each menu's keys, so Left and Right can move to the neighbouring
        // menu.
        menu->installEventFilter(this);
        m_menus[static_cast<size_t>(i)] = menu;
    }
}

// --- Commands -----------------------------------------------------------------------------

void MainWindow::popUpMenu(int index)
{
    // Opens menus one after another until one closes without a step. exec blocks until the menu
    // closes and returns the chosen action, or null.
    while (index >= 0 && index < 6) {
        SkinButton* b = m_menuButtons[static_cast<size_t>(index)];
        QMenu* menu = m_menus[static_cast<size_t>(index)];
        b->setDown(true);
        // Reset before every exec, so only a Left or Right that eventFilter sees during this menu
        // counts.
        m_menuStep = 0;
        QAction* chosen = menu->exec(b->mapToGlobal(QPoint(0, b->height())));
        b->setDown(false);
        // A chosen entry ends the walk; its command runs once the menu has closed and the button
        // is up.
        if (chosen) {
            runCommand(static_cast<Command>(chosen->data().toInt()));
            return;
        }
        // Escape or a click elsewhere leaves the step at 0 and ends the walk.
        if (m_menuStep == 0)
            return;
        // Steps wrap round. From File (0), Left gives (0 - 1 + 6) % 6 = 5, Help; from Help, Right
        // gives (5 + 1 + 6) % 6 = 0, File.
        index = (index + m_menuStep + 6) % 6;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on one of the six menus are taken. Returning true keeps the menu from
    // handling the key itself, and closing the menu makes popUpMenu's exec return null with the
    // step already set.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        for (QMenu* menu : m_menus) {
            if (watched == menu && (key == Qt::Key_Left || key == Qt::Key_Right)) {
                m_menuStep = key == Qt::Key_Left ? -1 : 1;
                menu->close();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::runCommand(Command command)
{
    // m_logic is dereferenced without a check, so this must only run once the logic exists. New
    // project and Clear share one handler, and so do Open DVD and DVD Settings.
    MainWindowLogic& logic = *m_logic;
    switch (command) {
    case Command::NewProject:
    case Command::Clear:
        logic.clearList();
        break;
    case Command::OpenProject:
        logic.openProject();
        break;
    case Command::SaveProject:
        logic.saveProject();
        break;
    case Command::AddFiles:
        // The window's own addFiles is called with no files here, so the logic's addFiles opens
        // the chooser.
        addFiles();
        break;
    case Command::DeleteSelected:
        logic.removeSelected();
        break;
    case Command::LoadProfile:
        logic.loadProfile();
        break;
    case Command::SaveProfile:
        logic.saveProfile();
        break;
    case Command::Exit:
        // Exit goes through exitCommand, which asks the logic before closing.
        exitCommand();
        break;
    case Command::VideoInformation:
        logic.videoInformation();
        break;
    case Command::SetOutputFileName:
        logic.setOutputFileName();
        break;
    case Command::SetOutputPath:
        logic.browseOutputFolder();
        break;
    case Command::OutputFileOverwrite:
        logic.outputFileOverwrite();
        break;
    case Command::Play:
        logic.play();
        break;
    case Command::StopPlay:
        logic.stopPlay();
        break;
    case Command::PlayPrevious:
        logic.playPrevious();
        break;
    case Command::PlayNext:
        logic.playNext();
        break;
    case Command::Convert:
        logic.convert();
        break;
    case Command::StopConversion:
        logic.stopConversion();
        break;
    case Command::Help:
        logic.help();
        break;
    case Command::Website:
        logic.website();
        break;
    case Command::ContactUs:
        logic.contactUs();
        break;
    case Command::About:
        logic.about();
        break;
    case Command::OpenDvd:
    case Command::DvdSettings:
        logic.openDvd();
        break;
    }
}

void MainWindow::onListMenuCommand(int command)
{
    // The list's command arrives as an int through the queued signal and is mapped to the window
    // command with the same meaning; File Information opens Video information.
    switch (static_cast<BatchList::MenuCommand>(command)) {
    case BatchList::MenuCommand::Play:
        runCommand(Command::Play);
        break;
    case BatchList::MenuCommand::Stop:
        runCommand(Command::StopPlay);
        break;
    case BatchList::MenuCommand::AddFiles:
        runCommand(Command::AddFiles);
        break;
    case BatchList::MenuCommand::Delete:
        runCommand(Command::DeleteSelected);
        break;
    case BatchList::MenuCommand::Clear:
        runCommand(Command::Clear);
        break;
    case BatchList::MenuCommand::DvdSettings:
        runCommand(Command::DvdSettings);
        break;
    case BatchList::MenuCommand::SetOutputFileName:
        runCommand(Command::SetOutputFileName);
        break;
    case BatchList::MenuCommand::FileInformation:
        runCommand(Command::VideoInformation);
        break;
    }
}

void MainWindow::addFiles(const QStringList& dropped)
{
    // The dropped files are parked for the duration of the logic's addFiles, so chooseFilesToAdd
    // returns them instead of opening a chooser.
    m_droppedFiles = dropped;
    m_logic->addFiles();
    // Cleared afterwards, so a later Add opens the chooser again.
    m_droppedFiles.clear();
    // chooseFilesToAdd turns on the busy cursor for the probes. It is turned off here once the
    // logic has finished, and also when nothing was chosen.
    setBusyCursor(false);
}

void MainWindow::setBusyCursor(bool busy)
{
    // Qt stacks override cursors, so each set must be matched by one restore. The early return
    // keeps repeated calls from pushing or popping twice.
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::exitCommand()
{
    // The logic is asked once. When it agrees, m_exitConfirmed lets closeEvent accept without
    // asking again, and m_exitStatus is set to 1 before the close.
    if (!m_logic->exitRequested())
        return;
    m_exitConfirmed = true;
    m_exitStatus = 1;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close that did not come through exitCommand asks the logic here, and a refusal leaves the
    // window open.
    if (!m_exitConfirmed && !m_logic->exitRequested()) {
        event->ignore();
        return;
    }
    m_exitConfirmed = true;
    // The worker's pending calls are released and the timers stop, so none fires into a closing
    // window. An immediate save then takes the place of a pending placement save.
    m_calls.close();
    m_progressTimer.stop();
    m_countdownTimer.stop();
    m_placementTimer.stop();
    savePlacement();
    event->accept();
}

// --- Window handling ----------------------------------------------------------------------

void MainWindow::paintEvent(QPaintEvent*)
{
    // The skin draws the whole background for the current size. The title is then drawn in bold
    // 12-pixel text in a fixed 200 by 16 box at (260, 5).
    QPainter painter(this);
    skin::paintMainWindowBackground(painter, size());
    QFont title = font();
    title.setBold(true);
    title.setPixelSize(12);
    painter.setFont(title);
    painter.setPen(skin::kTitleColour);
    painter.drawText(QRect(260, 5, 200, 16), Qt::AlignLeft | Qt::AlignTop, windowTitle());
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // The drag strip is the top kDragStripHeight pixels. The logic hears of every left press,
    // together with whether it was in the strip.
    const bool inDragStrip = event->position().y() < skin::kDragStripHeight;
    if (event->button() == Qt::LeftButton)
        m_logic->windowPressed(inDragStrip);
    // Other buttons, and presses below the strip, get the default handling.
    if (event->button() != Qt::LeftButton || !inDragStrip) {
        QWidget::mousePressEvent(event);
        return;
    }
    activateWindow();
    // A maximised window stays where it is.
    if (m_maximised)
        return;
    // The window manager moves the window when it can; otherwise it follows the mouse here.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Fallback drag: the offset from the frame's top left is kept so the window follows the mouse
    // without jumping. A press at global (500, 300) with the frame at (400, 280) gives (100, 20);
    // the mouse at (600, 350) then moves the frame to (500, 330).
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves only during a fallback drag; otherwise the event gets default handling.
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends a fallback drag.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click in the drag strip maximises or restores, and ends any drag that its first
    // press began.
    if (event->button() == Qt::LeftButton && event->position().y() < skin::kDragStripHeight) {
        m_dragging = false;
        toggleMaximised();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed: they never close the window.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MainWindow::focusWindow()
{
    // The window becomes the active one; a control of it that has the focus keeps it.
    if (!isActiveWindow())
        activateWindow();
}

// --- Messages and the worker's calls ------------------------------------------------------

bool MainWindow::fromWorker() const
{
    // True when called on any thread other than the one the window lives in; such calls must not
    // touch the widgets directly.
    return QThread::currentThread() != thread();
}

void MainWindow::message(const std::string& text, const std::string& caption)
{
    // From the worker, the message goes through m_calls.ask, as confirm's does. The lambda
    // re-enters message on the window's thread, where fromWorker is false; its true only gives ask
    // a result.
    if (fromWorker()) {
        m_calls.ask<bool>(
            [this, text, caption] {
                message(text, caption);
                return true;
            },
            false);
        return;
    }
    // The wait cursor is lifted while the box is up and put back as it was afterwards; confirm and
    // showRunComplete do the same.
    const bool busy = m_busyCursor;
    setBusyCursor(false);
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
    setBusyCursor(busy);
}

bool MainWindow::confirm(const std::string& text, const std::string& caption)
{
    if (fromWorker())
        return m_calls.ask<bool>([this, text, caption] { return confirm(text, caption); }, false);
    const bool busy = m_busyCursor;
    setBusyCursor(false);
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, this);
    // OK is the default button, so Enter confirms; Cancel, Escape or closing the box gives false.
    box.setDefaultButton(QMessageBox::Ok);
    const bool ok = box.exec() == QMessageBox::Ok;
    setBusyCursor(busy);
    return ok;
}

void MainWindow::markRow(int row)
{
    if (fromWorker()) {
        // Posted, because no answer is needed; the row is selected later, on the window's thread.
        m_calls.post([this, row] { markRow(row); });
        return;
    }
    m_list->selectRowOnly(row);
}

void MainWindow::setFileProgress(int percent)
{
    if (fromWorker()) {
        m_calls.post([this, percent] { setFileProgress(percent); });
        return;
    }
    m_fileProgress->setValue(percent);
    // The tooltip is updated only while setJobStatus has recorded a converting row that is still
    // in the list; 37 gives "Converting: 37 %".
    if (m_convertingRow >= 0 && m_convertingRow < m_list->rowCount())
        m_list->setRowMark(m_convertingRow, skin::kStatusConverting,
                           tr("Converting: %1 %").arg(percent));
}

void MainWindow::setJobStatus(int row, JobStatus status, const std::string& detail)
{
    if (fromWorker()) {
        m_calls.post([this, row, status, detail] { setJobStatus(row, status, detail); });
        return;
    }
    // Rows outside the list are ignored, so a late report for a deleted row changes nothing.
    if (row < 0 || row >= m_list->rowCount())
        return;
    const QString reason = QString::fromStdString(detail);
    // Converting makes the row the one setFileProgress updates; any other status for that same row
    // clears it to -1, and statuses of other rows leave it. With row 2 converting, Done for row 2
    // gives -1, and Done for row 3 keeps 2.
    m_convertingRow = status == JobStatus::Converting ? row
                      : row == m_convertingRow        ? -1
                                                      : m_convertingRow;
    switch (status) {
    case JobStatus::Waiting:
        m_list->setRowMark(row, skin::kStatusWaiting, tr("Waiting"));
        break;
    case JobStatus::Converting:
        m_list->setRowMark(row, skin::kStatusConverting, tr("Converting: 0 %"));
        break;
    case JobStatus::Done:
        m_list->setRowMark(row, skin::kStatusDone, tr("Done"));
        break;
    case JobStatus::Failed:
        // Failed and Skipped show the detail after their word, as in "Failed: " followed by the
        // detail.
        m_list->setRowMark(row, skin::kStatusFailed, tr("Failed: %1").arg(reason));
        break;
    case JobStatus::Skipped:
        m_list->setRowMark(row, skin::kStatusSkipped, tr("Skipped: %1").arg(reason));
        break;
    case JobStatus::Stopped:
        m_list->setRowMark(row, skin::kStatusStopped, tr("Stopped"));
        break;
    }
}

void MainWindow::setTimeLeft(std::optional<double> fileSeconds, std::optional<double> listSeconds)
{
    if (fromWorker()) {
        m_calls.post([this, fileSeconds, listSeconds] { setTimeLeft(fileSeconds, listSeconds); });
        return;
    }
    // After a run the labels go blank; during one they show "--:--" until the speed is known.
    const bool running = m_progressTimer.isActive();
    m_fileTimeLeft->setText(running ? QString::fromStdString(timeLeftText(fileSeconds))
                                    : QString());
    m_listTimeLeft->setText(running ? QString::fromStdString(timeLeftText(listSeconds))
                                    : QString());
    // The tooltips are set on every call, even when the texts are blank.
    m_fileTimeLeft->setToolTip(tr("Time left for the current file"));
    m_listTimeLeft->setToolTip(tr("Time left for the whole list"));
}

void MainWindow::setListProgress(int percent)
{
    if (fromWorker()) {
        m_calls.post([this, percent] { setListProgress(percent); });
        return;
    }
    m_listProgress->setValue(percent);
}

void MainWindow::startProgressTimer()
{
    if (fromWorker()) {
        m_calls.post([this] { startProgressTimer(); });
        return;
    }
    // The progress timer calls onProgressTimer every 50 ms, and whether it is running also decides
    // whether setTimeLeft shows times.
    m_progressTimer.start();
}

void MainWindow::stopProgressTimer()
{
    if (fromWorker()) {
        m_calls.post([this] { stopProgressTimer(); });
        return;
    }
    m_progressTimer.stop();
}

bool MainWindow::shutDownWhenFinished()
{
    // Asked, because the worker needs the box's state, and Qt widgets are read only on their own
    // thread.
    if (fromWorker())
        return m_calls.ask<bool>([this] { return shutDownWhenFinished(); }, false);
    return m_shutDownBox->isChecked();
}

void MainWindow::conversionFinished()
{
    if (fromWorker()) {
        m_calls.post([this] { conversionFinished(); });
        return;
    }
    // Posted from the worker, so runFinished runs on the window's thread.
    m_logic->runFinished();
}

bool MainWindow::showRunComplete(const std::string& text, const std::string& caption)
{
    if (fromWorker())
        return m_calls.ask<bool>([this, text, caption] { return showRunComplete(text, caption); },
                                 false);
    const bool busy = m_busyCursor;
    setBusyCursor(false);
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, this);
    QPushButton* open = box.addButton(tr("Open output folder"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    setBusyCursor(busy);
    // True only when the Open output folder button closed the box; OK, Escape or closing it gives
    // false.
    return box.clickedButton() == open;
}

void MainWindow::showShutDownCountdown(int secondsLeft)
{
    const QString text = tr("The computer will be switched off in %1 seconds.").arg(secondsLeft);
    // The first call creates a window-modal box and opens it without blocking, so the countdown
    // timer keeps calling shutDownTick each second. Later calls only change the number of seconds
    // shown.
    if (!m_countdownBox) {
        m_countdownBox = new QMessageBox(QMessageBox::Warning, tr("Shut down PC"), text,
                                         QMessageBox::Cancel, this);
        m_countdownBox->setObjectName("shutDownCountdown");
        m_countdownBox->setWindowModality(Qt::WindowModal);
        // The box is deleted later and the pointer cleared before the logic is told, so a new
        // countdown starts with a new box.
        connect(m_countdownBox, &QMessageBox::finished, this, [this] {
            m_countdownTimer.stop();
            m_countdownBox->deleteLater();
            m_countdownBox = nullptr;
            // Cancel, Escape or the box closed: the logic has the last word.
            m_logic->cancelShutDown();
        });
        m_countdownBox->open();
        m_countdownTimer.start();
    }
    m_countdownBox->setText(text);
}

void MainWindow::closeShutDownCountdown()
{
    // The timer stops first, so no further tick reaches the logic. std::exchange leaves
    // m_countdownBox null, and a second call finds no box.
    m_countdownTimer.stop();
    if (QMessageBox* box = std::exchange(m_countdownBox, nullptr)) {
        // Disconnected before the close, so this close does not run the finished handler and
        // report a cancel to the logic.
        box->disconnect(this);
        box->close();
        box->deleteLater();
    }
}

// --- The batch list -----------------------------------------------------------------------

void MainWindow::appendListRow(const ListRow& row)
{
    m_list->appendRow(row);
}

void MainWindow::setListCell(int row, ListColumn column, const std::string& text)
{
    m_list->setCell(row, column, text);
}

void MainWindow::deleteListRow(int row)
{
    m_list->removeRow(row);
}

void MainWindow::deleteAllListRows()
{
    // setRowCount(0) drops every row at once.
    m_list->setRowCount(0);
}

int MainWindow::selectedListRow()
{
    return m_list->selectedRow();
}

void MainWindow::selectListRow(int row)
{
    m_list->selectRowOnly(row);
}

// --- Settings grid, format box, output folder ---------------------------------------------

void MainWindow::showSettingRows(const std::vector<SettingItem*>& rows)
{
    m_grid->setRows(rows);
}

void MainWindow::repaintSettings()
{
    m_grid->repaintRows();
}

void MainWindow::setFormatEntries(const std::vector<std::string>& texts)
{
    // The box's signals are blocked while it is refilled, and the other format-box methods below
    // do the same.
    const QSignalBlocker quiet(m_formatBox);
    m_formatBox->clear();
    for (const std::string& text : texts)
        m_formatBox->addItem(QString::fromStdString(text));
}

void MainWindow::addFormatEntry(const std::string& text)
{
    const QSignalBlocker quiet(m_formatBox);
    m_formatBox->addItem(QString::fromStdString(text));
}

void MainWindow::removeLastFormatEntry()
{
    const QSignalBlocker quiet(m_formatBox);
    // Does nothing on an empty box; otherwise removes the entry at count - 1.
    if (m_formatBox->count() > 0)
        m_formatBox->removeItem(m_formatBox->count() - 1);
}

void MainWindow::selectFormatEntry(int index)
{
    const QSignalBlocker quiet(m_formatBox);
    m_formatBox->setCurrentIndex(index);
}

void MainWindow::setOutputFolderText(const std::string& text)
{
    m_folderBox->setFolderText(QString::fromStdString(text));
}

// --- Choosers and dialogs -----------------------------------------------------------------

std::vector<std::string> MainWindow::chooseFilesToAdd(const std::string& filter)
{
    // Dropped files parked by addFiles take the chooser's place. Only without them does the Add
    // File dialog open; it starts in m_lastSourceFolder and updates it.
    QStringList files = m_droppedFiles;
    if (files.isEmpty())
        files = chooseFiles(this, tr("Add File"), filter, m_lastSourceFolder);
    if (files.isEmpty())
        return {};
    // The probes that follow hold the window until every file is looked at.
    setBusyCursor(true);
    // Lets the busy cursor and the closed chooser show before the probes start. Clicks and keys
    // wait, since user input events are excluded.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(file.toStdString());
    return paths;
}

std::optional<std::string> MainWindow::chooseFileToOpen(const std::string& filter,
                                                        const std::string& defaultExtension)
{
    const QString file =
        chooseFile(this, tr("Open"), filter, defaultExtension, false, m_lastDocumentFolder);
    if (file.isEmpty())
        return std::nullopt;
    return file.toStdString();
}

std::optional<std::string> MainWindow::chooseFileToSave(const std::string& filter,
                                                        const std::string& defaultExtension)
{
    const QString file =
        chooseFile(this, tr("Save As"), filter, defaultExtension, true, m_lastDocumentFolder);
    if (file.isEmpty())
        return std::nullopt;
    return file.toStdString();
}

std::optional<std::string> MainWindow::chooseFolder(const std::string& prompt)
{
    // The chooser starts in the folder the box shows; an empty or missing one opens the home
    // folder instead.
    const QString folder =
        trellum::chooseFolder(this, QString::fromStdString(prompt), m_folderBox->text());
    if (folder.isEmpty())
        return std::nullopt;
    return folder.toStdString();
}

std::optional<std::string> MainWindow::askOutputFileName()
{
    OutputNameDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Cancel gives nullopt; otherwise the dialog's typed name is returned.
    return dialog.typedName();
}

void MainWindow::showOverwriteChoice(OverwriteChoice& choice)
{
    OverwriteDialog dialog(choice, this);
    // choice is handed to the dialog by reference, and this returns once the dialog has closed.
    dialog.exec();
}

void MainWindow::showVideoInformation(const std::vector<ReportLine>& lines)
{
    VideoInformationDialog dialog(lines, this);
    dialog.exec();
}

void MainWindow::showAbout(const std::vector<std::string>& lines)
{
    AboutDialog dialog(lines, this);
    dialog.exec();
}

} // namespace trellum

namespace trellum {

// --- The preview ----------------------------------------------------------------------------

void MainWindow::setPlayButtonPaused(bool paused)
{
    // paused shows the Pause icon set up in buildControls; false brings back the Play icon.
    m_playButton->setAlternate(paused);
}

void MainWindow::setPauseBanner(bool shown)
{
    m_preview->setPauseBanner(shown);
}

void MainWindow::startPlayTimer()
{
    m_playTimer.start();
}

void MainWindow::stopPlayTimer()
{
    m_playTimer.stop();
}

PlayerWindow MainWindow::playerWindow()
{
    // The player gets the preview's native window id and its current size in pixels.
    return {m_preview->nativeId(), m_preview->width(), m_preview->height()};
}

void MainWindow::setPositionRange(double min, double max)
{
    m_positionSlider->setRange(min, max);
}

void MainWindow::setPosition(double seconds)
{
    m_positionSlider->setPos(seconds);
}

double MainWindow::position()
{
    return m_positionSlider->pos();
}

double MainWindow::positionMax()
{
    return m_positionSlider->max();
}

bool MainWindow::positionHeld()
{
    return m_positionSlider->isHeld();
}

void MainWindow::setPlayTime(const std::string& text)
{
    m_playTime->setText(QString::fromStdString(text));
}

void MainWindow::setClipScale(double min, double max)
{
    m_clipRange->setRange(min, max);
}

void MainWindow::setClipHandles(double left, double right)
{
    m_clipRange->setClip(left, right);
}

double MainWindow::clipLeft()
{
    return m_clipRange->left();
}

double MainWindow::clipRight()
{
    return m_clipRange->right();
}

} // namespace trellum

namespace trellum {

std::optional<DvdSelection> MainWindow::showDvdDialog(DvdDialogLogic& logic)
{
    // There are three outcomes. With no drive, the logic's accept is returned at once, as if OK
    // had been pressed; Cancel gives nullopt; OK gives logic.accept().
    DvdDialog dialog(logic, this);
    // The disc of a single drive is probed before the dialog shows.
    setBusyCursor(true);
    const bool drives = dialog.begin();
    // The busy cursor is lifted before the dialog shows or the early accept runs.
    setBusyCursor(false);
    if (!drives)
        return logic.accept();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return logic.accept();
}

} // namespace trellum
