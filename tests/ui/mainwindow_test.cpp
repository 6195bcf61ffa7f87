// The main window's wiring, offscreen: controls at their places, commands reaching the logic,
// the choosers and message boxes answered as a user would, and a real conversion through the
// window. What the commands do is the logic's, tested headless.

#include "ui/mainwindow.h"

#include "app/application.h"
#include "controls/cliprangeslider.h"
#include "controls/positionslider.h"
#include "controls/settingsgrid.h"
#include "controls/skinbutton.h"
#include "formats/outputformats.h"
#include "jobs/timetext.h"
#include "modalanswers.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "support/testsupport.h"
#include "ui/batchlist.h"
#include "ui/dvddialog.h"
#include "ui/outputfolderedit.h"
#include "ui/windowskin.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace trellum {
namespace {

namespace fs = std::filesystem;

// Finds the first "key=" anywhere in the text and returns the rest of that line, up to CR or LF.
// For example, "OutputPath=/tmp/o\r\n" gives "/tmp/o". A missing key gives an empty string, the
// same as an empty value.
std::string iniValue(const std::string& iniPath, const std::string& key)
{
    const std::string text = test::readFile(iniPath);
    const std::string start = key + "=";
    const std::size_t at = text.find(start);
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find_first_of("\r\n", at);
    return text.substr(at + start.size(), end - at - start.size());
}

// Each test gets a fresh temporary folder, its own engine copy and home, an Application, and a
// shown, active MainWindow. m_answers answers the modal windows and popups that commands open.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This runs before the Application is made, so the environment already names this test's
        // engine and home when it is built.
        test::isolateEngine(m_dir);
        m_app = std::make_unique<Application>();
        m_out = m_dir.file("out");
        fs::create_directories(m_out);
        // The output folder has no trailing separator, so output cells read m_out + "/" + name.
        m_app->settings().setOutputPath(m_out);
        // The first action records each opened target and reports success, and the second counts
        // shutdowns instead of switching the computer off. The third returns an empty list.
        DesktopActions desktop{[this](const std::string& target) {
                                   m_opened.push_back(target);
                                   return true;
                               },
                               [this] { ++m_shutDowns; },
                               [] { return std::vector<std::string>{}; }};
        m_window = std::make_unique<MainWindow>(*m_app, desktop);
        m_window->show();
        m_window->activateWindow();
        // The window must be active for the key presses of later tests to reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    void TearDown() override
    {
        m_answers.cancel();
        m_window.reset();
        // Engines left running by a play or a conversion are stopped so they do not outlive the
        // test.
        if (isEngineRunning(m_app->engine()))
            killEngines(m_app->engine(), 100);
    }

    // A missing name is recorded as a failure, but the call still returns, with nullptr.
    template <class T = QWidget> T* child(const char* name)
    {
        T* found = m_window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    BatchList* list() { return child<BatchList>("batchList"); }
    // This is the item's stored text: for the Source column the full path, not the shortened text
    // drawn (see the tooltip test).
    QString cell(int row, int column) { return list()->item(row, column)->text(); }

    // A short clip of its own name, in this test's source folder.
    std::string clip(const std::string& name, double seconds = 1.0)
    {
        // The cached clip is named after its length only: std::to_string(1.0) gives
        // "ui-1.000000.avi". Every name with the same length shares one encode, and copying it
        // gives each test its own file under the requested name.
        const std::string made = test::makeClip({.name = "ui-" + std::to_string(seconds) + ".avi",
                                                 .seconds = seconds,
                                                 .width = 160,
                                                 .height = 120});
        const std::string path = m_dir.file(name);
        fs::copy_file(made, path, fs::copy_options::overwrite_existing);
        return path;
    }

    // Clicks Add and picks files in the file chooser, then waits until the probes are done.
    void addThroughChooser(const std::vector<std::string>& files)
    {
        bool answered = false;
        // The answer runs when Add opens the chooser modally. Each name is quoted and all are
        // joined by blanks so the chooser takes several files. The directory comes from the first
        // file, so all files must share one folder.
        m_answers.onNext([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(chooser, nullptr);
            QStringList names;
            for (const std::string& f : files)
                names.push_back('"' + QString::fromStdString(fs::path(f).filename()) + '"');
            chooser->setDirectory(QString::fromStdString(fs::path(files.front()).parent_path()));
            auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
            edit->setText(names.join(' '));
            // Return accepts the chooser with the names typed into its edit.
            QTest::keyClick(edit, Qt::Key_Return);
            answered = true;
        });
        child<QAbstractButton>("addButton")->click();
        // The flag is checked right after the click returns, so the chooser must have opened and
        // been answered within it.
        EXPECT_TRUE(answered);
    }

    // The value the settings grid shows in the row of this label.
    std::string gridValue(const std::string& label)
    {
        // The first row with this label wins; no such row records a failure and gives an empty
        // string.
        for (const SettingItem* item : child<SettingsGrid>("settingsGrid")->rows())
            if (item->label == label)
                return item->value;
        ADD_FAILURE() << "no grid row " << label;
        return {};
    }

    // Selects a row as a click on it does.
    void clickRow(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        // The centre of the Source cell is clicked, so the click lands inside the row.
        const QRect rect = list()->visualRect(list()->model()->index(row, 1));
        QTest::mouseClick(list()->viewport(), button, {}, rect.center());
    }

    test::TempDir m_dir;
    test::ModalAnswers m_answers;
    std::string m_out;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_window;
    std::vector<std::string> m_opened;
    int m_shutDowns = 0;
};

TEST_F(MainWindowTest, EveryControlSitsAtItsPlaceWithItsLabel)
{
    EXPECT_EQ(m_window->size(), QSize(720, 540));
    EXPECT_EQ(m_window->minimumSize(), QSize(720, 540));
    EXPECT_TRUE(m_window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(m_window->windowTitle(), "Trellum");

    const struct
    {
        const char* name;
        QRect place; // left, top, width, height
        const char* text;
    } controls[] = {
        {"fileMenuButton", {13, 24, 27, 14}, "&File"},
        {"editMenuButton", {48, 24, 29, 14}, "&Edit"},
        {"settingsMenuButton", {84, 24, 50, 14}, "&Settings"},
        {"playMenuButton", {144, 24, 31, 14}, "&Play"},
        {"convertMenuButton", {180, 24, 48, 14}, "&Convert"},
        {"helpMenuButton", {237, 24, 31, 14}, "&Help"},
        {"addButton", {26, 42, 62, 64}, "Add"},
        {"removeButton", {88, 42, 66, 64}, "Remove"},
        {"clearButton", {154, 42, 65, 64}, "Clear"},
        {"convertButton", {219, 42, 65, 64}, "Convert"},
        {"stopButton", {284, 42, 65, 64}, "Stop"},
        {"dvdButton", {349, 42, 66, 64}, "DVD"},
        {"websiteButton", {415, 42, 66, 64}, "Website"},
        {"batchList", {14, 112, 492, 326}, nullptr},
        {"previewPanel", {520, 48, 186, 138}, nullptr},
        {"playButton", {527, 191, 33, 29}, nullptr},
        {"stopPlayButton", {560, 191, 36, 29}, nullptr},
        {"previousButton", {596, 191, 37, 29}, nullptr},
        {"nextButton", {633, 191, 37, 29}, nullptr},
        {"positionSlider", {528, 222, 169, 11}, nullptr},
        {"clipRangeSlider", {520, 236, 185, 15}, nullptr},
        {"settingsGrid", {518, 267, 190, 239}, nullptr},
        {"saveProfileButton", {426, 445, 75, 25}, "Save Profile As"},
        {"outputFolder", {84, 475, 330, 16}, nullptr},
        {"browseButton", {426, 470, 75, 26}, "Browse"},
        {"fileProgress", {81, 510, 297, 6}, nullptr},
        {"listProgress", {81, 520, 297, 6}, nullptr},
        {"fileTimeLeft", {381, 506, 51, 11}, nullptr},
        {"listTimeLeft", {381, 517, 51, 11}, nullptr},
        {"cancelButton", {435, 506, 76, 24}, "Cancel"},
        {"shutDownBox", {520, 514, 189, 12}, "Shut down PC when finished"},
        {"minimiseButton", {656, 3, 19, 15}, nullptr},
        {"maximiseButton", {676, 3, 19, 15}, nullptr},
        {"exitButton", {696, 2, 17, 16}, nullptr},
    };
    for (const auto& c : controls) {
        QWidget* w = child(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_TRUE(w->isVisible()) << c.name;
        // The text is compared only for buttons listed with one. "&" marks the Alt key letter,
        // which the menu test uses with Alt+H.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && c.text) {
            EXPECT_EQ(b->text(), c.text) << c.name;
        }
    }
    // The combo box keeps its left, top and width; its height is one line's.
    EXPECT_EQ(child("formatBox")->geometry().topLeft(), QPoint(81, 449));
    EXPECT_EQ(child("formatBox")->width(), 340);

    for (const char* name : {"playButton", "stopPlayButton", "previousButton", "nextButton",
                             "positionSlider", "clipRangeSlider", "dvdButton"})
        EXPECT_TRUE(child(name)->isEnabled()) << name;
    // The preview panel must have a native window id, which is the value a player command line
    // passes after -wid.
    EXPECT_TRUE(child("previewPanel")->internalWinId() != 0);

    auto* format = child<QComboBox>("formatBox");
    QStringList entries;
    for (const std::string& text : formatEntryTexts())
        entries.push_back(QString::fromStdString(text));
    QStringList shown;
    for (int i = 0; i < format->count(); ++i)
        shown.push_back(format->itemText(i));
    EXPECT_EQ(shown, entries);
    EXPECT_EQ(format->currentIndex(), 0);

    for (const char* bar : {"fileProgress", "listProgress"}) {
        // Both bars show full (100 of 100) while nothing runs.
        EXPECT_EQ(child<QProgressBar>(bar)->value(), 100) << bar;
        EXPECT_EQ(child<QProgressBar>(bar)->maximum(), 100) << bar;
    }
    EXPECT_FALSE(child<QCheckBox>("shutDownBox")->isChecked());
    EXPECT_EQ(child<QLineEdit>("outputFolder")->text().toStdString(), m_out);
    EXPECT_EQ(child<PositionSlider>("positionSlider")->pos(), 40);

    const struct
    {
        const char* title;
        int width; // 0: the two path columns share what the others leave
        Qt::Alignment alignment;
    } columns[] = {
        {"ID", 25, Qt::AlignHCenter},         {"Source", 0, Qt::AlignLeft},
        {"Begin Time", 80, Qt::AlignHCenter}, {"End Time", 80, Qt::AlignHCenter},
        {"Output", 0, Qt::AlignLeft},         {"Format", 60, Qt::AlignHCenter},
    };
    ASSERT_EQ(list()->columnCount(), 6);
    // The fixed columns take 25 + 80 + 80 + 60 = 245 pixels. The rest is split between Source and
    // Output: a 491-pixel viewport leaves 246, so 123 each. The tolerance of one pixel covers an
    // odd remainder.
    const int pathRoom = list()->viewport()->width() - 25 - 80 - 80 - 60;
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list()->horizontalHeaderItem(c)->text(), columns[c].title);
        if (columns[c].width > 0)
            EXPECT_EQ(list()->columnWidth(c), columns[c].width) << columns[c].title;
        else
            EXPECT_NEAR(list()->columnWidth(c), pathRoom / 2, 1) << columns[c].title;
        EXPECT_TRUE(list()->horizontalHeaderItem(c)->textAlignment() & columns[c].alignment);
    }
    EXPECT_EQ(list()->verticalHeader()->defaultSectionSize(), 20);
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list()->showGrid());

    // The title is drawn at (260, 5) in dark blue, on a background of our own.
    const QImage shot = m_window->grab().toImage();
    bool titleInk = false;
    // Any single pixel of exactly (0, 0, 20) within this 60x15 box is taken as the title's ink.
    for (int x = 260; x < 320; ++x)
        for (int y = 5; y < 20; ++y)
            titleInk = titleInk || shot.pixelColor(x, y) == QColor(0, 0, 20);
    EXPECT_TRUE(titleInk);
}

TEST_F(MainWindowTest, MenusOfTheMenuRowHoldTheirEntries)
{
    const struct
    {
        const char* button;
        QStringList entries;
    } menus[] = {
        {"fileMenuButton",
         {"New project", "Open Project...", "Save Project...", "-", "Add File...",
          "Delete Selected File", "Clear", "-", "Open DVD...", "-", "load profile...", "-",
          "Exit"}},
        {"editMenuButton", {"Video information...", "Set Output File Name..."}},
        {"settingsMenuButton",
         {"Set Output Path...", "Output File Overwrite...", "DVD Settings..."}},
        {"playMenuButton", {"Play", "Stop"}},
        {"convertMenuButton", {"Convert", "Stop"}},
        {"helpMenuButton", {"Help...", "Website", "Contact us", "About..."}},
    };
    for (const auto& m : menus) {
        QStringList seen;
        QPoint at;
        // Each popup is recorded (its entries and position) and closed, so the click that opened
        // it returns.
        m_answers.onNext([&](QWidget* popup) {
            seen = test::menuTexts(popup);
            at = popup->pos();
            popup->close();
        });
        child<QAbstractButton>(m.button)->click();
        EXPECT_EQ(seen, m.entries) << m.button;
        // The popup hangs from the button's lower-left corner.
        QAbstractButton* b = child<QAbstractButton>(m.button);
        // mapToGlobal(0, height) is the button's lower-left corner in screen coordinates.
        EXPECT_EQ(at, b->mapToGlobal(QPoint(0, b->height()))) << m.button;
    }

    // The keyboard: Alt+H opens Help, Left moves on to Convert; Website runs from there.
    QStringList first, second;
    // Each answer registers the next one before pressing the key that opens the next popup. The
    // chain runs: Alt+H opens Help, Left goes to Convert, Right comes back to Help, and Website is
    // chosen there.
    m_answers.onNext([&](QWidget* popup) {
        first = test::menuTexts(popup);
        m_answers.onNext([&](QWidget* next) {
            second = test::menuTexts(next);
            m_answers.onNext([&](QWidget* help) { test::chooseMenuEntry(help, "Website"); });
            QTest::keyClick(next, Qt::Key_Right);
        });
        QTest::keyClick(popup, Qt::Key_Left);
    });
    QTest::keyClick(m_window.get(), Qt::Key_H, Qt::AltModifier);
    // The button shows its press for a moment before its menu opens.
    QTRY_VERIFY(!m_opened.empty());
    EXPECT_EQ(first, menus[5].entries);
    EXPECT_EQ(second, menus[4].entries);
    // The website goes through the desktop action, which the fixture records instead of opening
    // it.
    EXPECT_EQ(m_opened, std::vector<std::string>{kProductWebsite});
}

TEST_F(MainWindowTest, AddedAndDroppedFilesBecomeRows)
{
    const std::string a = clip("first.avi");
    const std::string b = clip("second.avi");
    addThroughChooser({a, b});
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(0, 1).toStdString(), a);
    EXPECT_EQ(cell(1, 0), "2");
    // With format entry 0, the output is the source's stem with "3gp" in the output folder.
    EXPECT_EQ(cell(1, 4).toStdString(), m_out + "/second.3gp");
    EXPECT_EQ(cell(1, 5), "3gp");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is taken back";

    // A drop adds as Add does: folders and files already in the list are left out.
    const std::string c = clip("third.avi");
    // The drop lists a new file, one already in the list and a folder. Only the new file should
    // become a row, which brings the count to 3.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(c)),
                   QUrl::fromLocalFile(QString::fromStdString(a)),
                   QUrl::fromLocalFile(QString::fromStdString(m_dir.path()))});
    const QPoint at = list()->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &enter);
    // The drag is accepted because at least one URL is a file that can be added.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &drop);
    // QTRY_COMPARE waits because the row may appear only after the probe.
    QTRY_COMPARE(list()->rowCount(), 3);
    EXPECT_EQ(cell(2, 1).toStdString(), c);
    delete data;

    // Files of other kinds are left out of a drop, and a drop of nothing else is refused.
    const std::string notes = m_dir.file("notes.txt");
    test::writeFile(notes, "text");
    // The upper-case extension "MKV" is accepted, while the ".txt" file beside it is dropped.
    const std::string d = clip("fourth.MKV");
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes)),
                   QUrl::fromLocalFile(QString::fromStdString(d))});
    QDropEvent mixedDrop(at, Qt::CopyAction, &mixed, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &mixedDrop);
    QTRY_COMPARE(list()->rowCount(), 4);
    EXPECT_EQ(cell(3, 1).toStdString(), d);
    QMimeData onlyNotes;
    onlyNotes.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes))});
    QDragEnterEvent notTaken(at, Qt::CopyAction, &onlyNotes, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &notTaken);
    // With only a text file listed, the drag is refused as soon as it enters.
    EXPECT_FALSE(notTaken.isAccepted());

    // Something that is not a file is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(list()->viewport(), &refused);
    // Data with no URLs, only text, is refused at drag enter.
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(MainWindowTest, TheFormatBoxSwitchesTheSelectedJob)
{
    addThroughChooser({clip("movie.avi")});
    ASSERT_EQ(list()->rowCount(), 1);
    clickRow(0);
    auto* format = child<QComboBox>("formatBox");
    format->setFocus();
    // Down moves the box from entry 0 to entry 1. The selected row's Format cell, output path and
    // the logic's selected format all follow.
    QTest::keyClick(format, Qt::Key_Down); // entry 1, 3G2
    EXPECT_EQ(format->currentIndex(), 1);
    EXPECT_EQ(cell(0, 5), "3g2");
    EXPECT_EQ(cell(0, 4).toStdString(), m_out + "/movie.3g2");
    EXPECT_EQ(m_window->logic().selectedFormat(), 1);
}

TEST_F(MainWindowTest, TheSettingsGridShowsTheJobAndWritesItsEditsBack)
{
    addThroughChooser({clip("movie.avi")});
    clickRow(0);
    auto* grid = child<SettingsGrid>("settingsGrid");
    int sizeRow = -1;
    for (std::size_t i = 0; i < grid->rows().size(); ++i)
        if (grid->rows()[i]->label == "Video size")
            sizeRow = static_cast<int>(i);
    ASSERT_GE(sizeRow, 0);
    // This is a reference to the grid's own row item, so its value can be compared again after the
    // edit.
    const SettingItem& size = *grid->rows()[static_cast<std::size_t>(sizeRow)];
    const std::string before = m_window->logic().jobs()[0]->videoSize;
    EXPECT_EQ(size.value, before);

    grid->openEditor(sizeRow);
    QComboBox* combo = nullptr;
    // The last visible combo box among the grid's children is the editor just opened.
    for (QComboBox* editor : grid->findChildren<QComboBox*>())
        if (editor->isVisible())
            combo = editor;
    ASSERT_NE(combo, nullptr);
    // The key moves away from the current entry in whichever direction one exists: Up unless it is
    // the first entry, else Down. Either way the value changes.
    QTest::keyClick(combo, combo->currentIndex() > 0 ? Qt::Key_Up : Qt::Key_Down);
    ASSERT_NE(size.value, before);
    // QTRY_COMPARE waits until the edit has been written back into the job.
    QTRY_COMPARE(m_window->logic().jobs()[0]->videoSize, size.value);
}

TEST_F(MainWindowTest, ThePreviewControlsAndTheClipReachTheLogic)
{
    addThroughChooser({clip("movie.avi", 30.0)});
    MainWindowLogic& logic = m_window->logic();
    // Null outputs let the player run without sound or video devices, like the " -ao null -vo null
    // " piece of the command line.
    logic.preview().setOutputs("null", "null");
    // This is a reference into the logic's job, so later reads see the changes the controls make.
    const ConversionJob& job = *logic.jobs()[0];
    clickRow(0);

    // A double click plays the row; Play pauses; Stop ends the player.
    auto* list = child<BatchList>("batchList");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualRect(list->model()->index(0, 1)).center());
    // The engine may take up to 10 s to start.
    QTRY_VERIFY_WITH_TIMEOUT(isEngineRunning(m_app->engine()), 10000);
    auto* play = child<SkinButton>("playButton");
    // The alternate face of the play button is its pause face, shown while playing.
    EXPECT_TRUE(play->isAlternate()) << "the pause face while playing";
    play->click();
    EXPECT_FALSE(play->isAlternate());
    EXPECT_TRUE(isEngineRunning(m_app->engine()));
    child<QAbstractButton>("stopPlayButton")->click();
    EXPECT_FALSE(isEngineRunning(m_app->engine()));

    // Shift+Left on the clip slider pulls the clip's end in by one step.
    auto* slider = child<ClipRangeSlider>("clipRangeSlider");
    EXPECT_DOUBLE_EQ(slider->right(), job.duration);
    slider->setFocus();
    // Shift+Left turns clipping on and moves the clip's end in. The End Time cell (column 3) then
    // shows the new end in formatTime's form.
    QTest::keyClick(slider, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(job.clipEnabled, 1);
    EXPECT_LT(job.clipEnd, job.duration);
    EXPECT_DOUBLE_EQ(job.clipEnd, slider->right());
    EXPECT_EQ(cell(0, 3).toStdString(), formatTime(job.clipEnd));
    EXPECT_EQ(m_window->focusWidget(), slider) << "the keys keep working";

    // A start time typed into the grid.
    auto* grid = child<SettingsGrid>("settingsGrid");
    int startRow = -1;
    for (std::size_t i = 0; i < grid->rows().size(); ++i)
        if (grid->rows()[i]->label == "Start time")
            startRow = static_cast<int>(i);
    ASSERT_GE(startRow, 0);
    grid->openEditor(startRow);
    QLineEdit* edit = nullptr;
    for (QLineEdit* editor : grid->findChildren<QLineEdit*>())
        if (editor->isVisible())
            edit = editor;
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // Typing replaces the selected text, so the field holds exactly "00:00:12.50". The job, the
    // Begin Time cell and the slider's left end all follow as 12.5.
    QTest::keyClicks(edit, "00:00:12.50");
    QTRY_COMPARE(job.clipStart, 12.5);
    EXPECT_EQ(cell(0, 2).toStdString(), "00:00:12.50");
    EXPECT_DOUBLE_EQ(slider->left(), 12.5);
}

TEST_F(MainWindowTest, TheDvdDialogAddsATitleOrSaysThereIsNoDrive)
{
    // An empty drive list makes the DVD button report that there is no drive.
    setenv("TRELLUM_DVD_DRIVES", "", 1);
    QString said;
    m_answers.onNext([&](QWidget* box) {
        said = qobject_cast<QMessageBox*>(box)->text();
        test::pressButton(box, "OK");
    });
    child<QAbstractButton>("dvdButton")->click();
    EXPECT_EQ(said, "No CD/DVD drive exists.");
    EXPECT_EQ(list()->rowCount(), 0);

    // The variable now names the test DVD's folder, so the dialog reads its titles from there.
    setenv("TRELLUM_DVD_DRIVES", test::makeTestDvd().c_str(), 1);
    QStringList titles;
    m_answers.onNext([&](QWidget* modal) {
        auto* dialog = qobject_cast<DvdDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "DVD Disc");
        for (int i = 0; i < dialog->list(DvdList::Title)->count(); ++i)
            titles << dialog->list(DvdList::Title)->itemText(i);
        // The second audio track, picked with the keyboard.
        QComboBox* audio = dialog->list(DvdList::AudioStream);
        audio->setFocus();
        // Down moves from the first audio track to the second; the job must then store stream 129
        // for it.
        QTest::keyClick(audio, Qt::Key_Down);
        EXPECT_EQ(audio->currentText(), "1:de(ac3)");
        test::pressButton(dialog, "OK");
    });
    m_window->runCommand(MainWindow::Command::DvdSettings);
    EXPECT_EQ(titles, (QStringList{"1", "2"}));
    ASSERT_EQ(list()->rowCount(), 1);
    EXPECT_EQ(cell(0, 1), "DVD_DRIVE_D");
    EXPECT_EQ(cell(0, 3), "00:00:06");
    EXPECT_EQ(m_window->logic().jobs()[0]->dvdAudioStream, 129);
    // The variable is cleared so later tests in the same program do not see it.
    unsetenv("TRELLUM_DVD_DRIVES");
}

TEST_F(MainWindowTest, TheFolderBoxIgnoresTypingButTakesAPaste)
{
    addThroughChooser({clip("movie.avi")});
    auto* box = child<OutputFolderEdit>("outputFolder");
    box->setFocus();
    // Typed keys, Backspace and Ctrl+V all leave the box unchanged, and the setting too; only the
    // context menu's Paste is taken.
    QTest::keyClicks(box, "abc");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text().toStdString(), m_out);
    EXPECT_EQ(m_app->settings().values().outputPath, m_out);

    // Paste from the box's context menu replaces the selected text.
    const std::string pasted = m_dir.file("elsewhere/");
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    box->selectAll();
    m_answers.onNext([](QWidget* popup) {
        for (QAction* action : qobject_cast<QMenu*>(popup)->actions())
            if (action->text().remove('&').startsWith("Paste"))
                test::chooseMenuEntry(popup, action->text());
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, box->rect().center(),
                           box->mapToGlobal(box->rect().center()));
    QApplication::sendEvent(box, &menu); // the menu opens without waiting for a choice
    QTRY_COMPARE(box->text().toStdString(), pasted);
    // The pasted folder is written to the ini file at once.
    EXPECT_EQ(iniValue(m_app->iniPath(), "OutputPath"), pasted);
    EXPECT_EQ(cell(0, 4).toStdString(), pasted + "movie.3gp") << "no doubled separator";
}

TEST_F(MainWindowTest, DeleteRemovesTheSelectedEntryAndEscapeEnterDoNothing)
{
    // Three lengths give three different end times and durations, which shows which job the grid
    // and the sliders follow. Each length is also its own cached clip.
    addThroughChooser({clip("a.avi", 1.0), clip("b.avi", 2.0), clip("c.avi", 3.0)});
    ASSERT_EQ(list()->rowCount(), 3);
    clickRow(1);
    EXPECT_EQ(gridValue("End time"), m_window->logic().jobs()[1]->endTimeText);
    // Removing "b" renumbers the rows, so the IDs read 1 and 2, and "c" moves up to row 1.
    QTest::keyClick(list(), Qt::Key_Delete);
    ASSERT_EQ(list()->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "1");
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_TRUE(cell(1, 1).endsWith("c.avi"));
    // The row now selected is the one the grid, the sliders and the play range show.
    ASSERT_EQ(list()->selectedRow(), 1);
    const ConversionJob& c = *m_window->logic().jobs()[1];
    EXPECT_EQ(gridValue("End time"), c.endTimeText);
    EXPECT_DOUBLE_EQ(m_window->logic().preview().playEnd(), c.clipEnd);
    EXPECT_DOUBLE_EQ(child<PositionSlider>("positionSlider")->max(), c.duration);

    // Escape, Return and Enter go both to the window and to the list. After a 50 ms wait, the
    // window must still show and no row may be gone.
    for (QWidget* target : {static_cast<QWidget*>(m_window.get()), static_cast<QWidget*>(list())}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(target, key);
    }
    QTest::qWait(50);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(list()->rowCount(), 2);

    // Delete with nothing selected says so.
    list()->clearSelection();
    QString said;
    m_answers.onNext([&](QWidget* box) {
        said = qobject_cast<QMessageBox*>(box)->text();
        test::pressButton(box, "OK");
    });
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(said, "Please select a video in the list first!");
    EXPECT_EQ(list()->rowCount(), 2);
}

TEST_F(MainWindowTest, TheListsContextMenusAndTheirCommands)
{
    addThroughChooser({clip("movie.avi")});
    list()->clearSelection();

    // Nothing selected: Add and Clear alone.
    QStringList entries;
    m_answers.onNext([&](QWidget* popup) {
        entries = test::menuTexts(popup);
        popup->close();
    });
    // A point 5 pixels above the viewport's bottom lies below the single row, so the menu is the
    // one for no entry.
    const QPoint below(40, list()->viewport()->height() - 5);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below,
                            list()->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list()->viewport(), &empty);
    EXPECT_EQ(entries, (QStringList{"Add File...", "Clear"}));

    // A right click selects the row; the menu offers the entry's commands.
    QString report;
    m_answers.onNext([&](QWidget* popup) {
        entries = test::menuTexts(popup);
        m_answers.onNext([&](QWidget* dialog) {
            report = dialog->windowTitle();
            test::pressButton(dialog, "OK");
        });
        test::chooseMenuEntry(popup, "File Information...");
    });
    const QPoint onRow = list()->visualRect(list()->model()->index(0, 1)).center();
    // The right-button press selects the row first, as a real right click does before its context
    // menu event.
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, onRow);
    QContextMenuEvent onEntry(QContextMenuEvent::Mouse, onRow,
                              list()->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(list()->viewport(), &onEntry);
    // Choosing File Information opens a dialog titled "Video information", which the nested answer
    // closes with OK.
    QTRY_COMPARE(report, QString("Video information"));
    EXPECT_EQ(entries,
              (QStringList{"Play", "Stop", "-", "Add File...", "Delete Video File", "Clear", "-",
                           "DVD Settings", "Set Output File Name...", "-", "File Information..."}));
    EXPECT_EQ(list()->selectedRow(), 0);

    // Set Output File Name: the typed name gets the job's extension.
    m_answers.onNext([&](QWidget* popup) {
        m_answers.onNext([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Set Output File Name");
            auto* name = dialog->findChild<QLineEdit*>("outputName");
            QTest::keyClicks(name, "clip");
            QTest::keyClick(name, Qt::Key_Return);
        });
        test::chooseMenuEntry(popup, "Set Output File Name...");
    });
    QApplication::sendEvent(list()->viewport(), &onEntry);
    QTRY_COMPARE(cell(0, 4).toStdString(), m_out + "/clip.3gp");
}

TEST_F(MainWindowTest, TheOverwriteDialogStoresTheChoice)
{
    // A fresh Application starts with overwrite type 1, which is why the first radio button must
    // be checked.
    ASSERT_EQ(m_app->settings().values().overWriteType, 1);
    bool checkedFirst = false;
    QString group;
    m_answers.onNext([&](QWidget* popup) {
        m_answers.onNext([&](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Output File Overwrite");
            group = dialog->findChild<QGroupBox*>()->title();
            checkedFirst = dialog->findChild<QRadioButton*>("overwrite1")->isChecked();
            QStringList labels;
            for (auto* radio : dialog->findChildren<QRadioButton*>())
                labels.push_back(radio->text());
            EXPECT_EQ(labels, (QStringList{"Overwrite", "Not overwrite(remind me)",
                                           "Not overwrite(ignore the selected file)"}));
            // Choosing the third button and OK must store 3 both in the settings and in the ini
            // file.
            dialog->findChild<QRadioButton*>("overwrite3")->click();
            test::pressButton(dialog, "OK");
        });
        test::chooseMenuEntry(popup, "Output File Overwrite...");
    });
    child<QAbstractButton>("settingsMenuButton")->click();
    EXPECT_EQ(group, "Output file overwtite type");
    EXPECT_TRUE(checkedFirst);
    EXPECT_EQ(m_app->settings().values().overWriteType, 3);
    EXPECT_EQ(iniValue(m_app->iniPath(), "OverWriteType"), "3");
}

// Through a run, each row shows where its job stands, and the time left comes to show a time
// once the run's speed is known.
TEST_F(MainWindowTest, RowsShowWhereEachJobStandsAndTheTimeLeftIsShown)
{
    const std::string gone = clip("gone.avi", 1.0);
    // Long enough to convert for some seconds, so that the run's speed becomes known.
    const std::string longer = m_dir.file("long.avi");
    // The 180 s clip uses the default 320x240 size with sound. Its name marks its length, so it is
    // made once and then reused.
    fs::copy_file(test::makeClip({.name = "ui-status-180s.avi", .seconds = 180.0}), longer);
    addThroughChooser({longer, gone});
    ASSERT_EQ(list()->rowCount(), 2);
    // The second file is removed after it was added, so its job fails both at the pre-run check
    // and in the run.
    fs::remove(gone);

    QString checked, finished;
    // The first box lists the jobs that would fail, and OK converts the others. The finish box is
    // registered from inside that answer, with 120 s allowed, because it comes only at the end of
    // the run.
    m_answers.onNext([&](QWidget* box) {
        checked = qobject_cast<QMessageBox*>(box)->text();
        m_answers.onNext(
            [&](QWidget* done) {
                finished = qobject_cast<QMessageBox*>(done)->text();
                test::pressButton(done, "OK");
            },
            120000);
        test::pressButton(box, "OK"); // convert the others
    });
    QStringList timesShown;
    QTimer watch;
    // Every 50 ms while QTRY waits, the timer records the time-left text and checks the tip of row
    // 0 while that row converts.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        timesShown << child<QLabel>("listTimeLeft")->text();
        if (list()->rowMark(0) == skin::kStatusConverting) {
            EXPECT_TRUE(list()->rowMarkTip(0).startsWith("Converting: "));
        }
    });
    watch.start(50);
    child<QAbstractButton>("convertButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
    watch.stop();

    EXPECT_TRUE(checked.startsWith("These jobs would fail:")) << checked.toStdString();
    EXPECT_EQ(list()->rowMark(0), skin::kStatusDone);
    EXPECT_EQ(list()->rowMarkTip(0), "Done");
    EXPECT_EQ(list()->rowMark(1), skin::kStatusFailed);
    EXPECT_TRUE(
        list()->rowMarkTip(1).startsWith("Failed: cannot open " + QString::fromStdString(gone)))
        << list()->rowMarkTip(1).toStdString();
    // "--:--" shows before the speed is known, a MM:SS time once it is, and an empty label after
    // the run.
    EXPECT_TRUE(timesShown.contains("--:--")) << "unknown at first";
    EXPECT_FALSE(timesShown.filter(QRegularExpression("^\\d\\d:\\d\\d$")).isEmpty())
        << timesShown.join(' ').toStdString();
    EXPECT_EQ(child<QLabel>("listTimeLeft")->text(), "") << "no time is left after the run";
}

TEST_F(MainWindowTest, AConversionRunsThroughTheWindowToComplete)
{
    addThroughChooser({clip("movie.avi", 2.0), clip("short.avi", 1.0)});
    ASSERT_EQ(list()->rowCount(), 2);
    clickRow(0);

    QString finished;
    // The answer waits up to 120 s for the finish box. "Open output folder" goes through the
    // desktop action, which records the output folder in m_opened.
    m_answers.onNext(
        [&](QWidget* box) {
            finished = qobject_cast<QMessageBox*>(box)->text();
            EXPECT_TRUE(test::pressButton(box, "Open output folder"));
        },
        120000);
    child<QAbstractButton>("convertButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
    EXPECT_TRUE(finished.startsWith("Complete!")) << finished.toStdString();
    QTRY_COMPARE(m_opened, std::vector<std::string>{m_out});
    EXPECT_TRUE(fs::exists(m_out + "/movie.3gp"));
    // The selection follows the worker. After the two jobs, row 1 is selected and the grid shows
    // the 1 s clip's end time, which begins "00:00:01.".
    EXPECT_EQ(list()->selectedRow(), 1) << "the worker marked the row it converted last";
    // The grid followed the marks: it shows, and edits, the job of the marked row.
    EXPECT_EQ(gridValue("End time"), m_window->logic().jobs()[1]->endTimeText);
    EXPECT_EQ(gridValue("End time").rfind("00:00:01.", 0), 0u) << "the shorter clip's";
    EXPECT_EQ(child<QProgressBar>("fileProgress")->value(), 100);
    EXPECT_EQ(child<QProgressBar>("listProgress")->value(), 100);
    // The engine state must drop back to 0 once the run is over.
    QTRY_COMPARE(m_window->logic().engineState(), 0);
}

TEST_F(MainWindowTest, WhileConvertingAPasteIsRefusedAndExitStopsTheRun)
{
    addThroughChooser({clip("long.avi", 30.0)});

    // Cancel keeps everything.
    QString question, caption;
    m_answers.onNext([&](QWidget* box) {
        question = qobject_cast<QMessageBox*>(box)->text();
        caption = box->windowTitle();
        // Cancel on the exit question keeps the window open and the list as it was.
        test::pressButton(box, "Cancel");
    });
    child<QAbstractButton>("exitButton")->click();
    EXPECT_EQ(question, "Exit anyway?");
    EXPECT_EQ(caption, "Dorvane");
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(list()->rowCount(), 1);

    child<QAbstractButton>("convertButton")->click();
    // An engine state of 1 shows the conversion is running; the test allows up to 20 s for it.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->logic().engineState(), 1, 20000);

    // A paste into the folder box while converting: refused, and the box shows the folder
    // the run writes into.
    auto* box = child<OutputFolderEdit>("outputFolder");
    QApplication::clipboard()->setText("/somewhere/else");
    box->selectAll();
    QString refusal;
    m_answers.onNext([&](QWidget* popup) {
        // The paste from the menu must bring up the refusal message, and the box must go back to
        // the folder the run writes into.
        m_answers.onNext([&](QWidget* message) {
            refusal = qobject_cast<QMessageBox*>(message)->text();
            test::pressButton(message, "OK");
        });
        for (QAction* action : qobject_cast<QMenu*>(popup)->actions())
            if (action->text().remove('&').startsWith("Paste"))
                test::chooseMenuEntry(popup, action->text());
    });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, box->rect().center(),
                           box->mapToGlobal(box->rect().center()));
    QApplication::sendEvent(box, &menu);
    QTRY_COMPARE(refusal, QString(kStopConvertingFirst));
    QTRY_COMPARE(box->text().toStdString(), m_out);
    EXPECT_EQ(m_app->settings().values().outputPath, m_out);

    // OK while converting: the run stops and the window closes, without waiting for ever.
    m_answers.onNext([](QWidget* exitBox) { test::pressButton(exitBox, "OK"); });
    child<QAbstractButton>("exitButton")->click();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->exitStatus(), 1);
    m_window.reset();
    EXPECT_FALSE(isEngineRunning(m_app->engine()));
}

TEST_F(MainWindowTest, TheWindowGrowsNothingIsCutAndItsPlaceIsKept)
{
    const QSize list0 = list()->size();
    m_window->resize(1100, 800);
    QApplication::processEvents();
    // Growing the window by 380x260 gives the list 228 of the 380 extra pixels of width (0.6) and
    // all 260 of the height.
    EXPECT_EQ(list()->width(), list0.width() + 228);
    EXPECT_EQ(list()->height(), list0.height() + 260);
    // The preview keeps the panel's shape, and the player is told its new size.
    QWidget* preview = child("previewPanel");
    EXPECT_GT(preview->width(), 186);
    // The preview keeps within 0.02 of 186:138, about 1.348.
    EXPECT_NEAR(double(preview->width()) / preview->height(), 186.0 / 138.0, 0.02);
    // playerWindow must report the preview's new size.
    EXPECT_EQ(m_window->playerWindow().width, preview->width());
    EXPECT_EQ(m_window->playerWindow().height, preview->height());

    // Nothing is cut, at this size nor at the least: every control lies inside the window,
    // the column titles and the settings' labels and values are drawn whole, and the columns
    // fill the list without scrolling.
    for (const QSize size : {QSize(1100, 800), QSize(720, 540)}) {
        SCOPED_TRACE(size.width());
        m_window->resize(size);
        QApplication::processEvents();
        // Only direct children are checked, and each visible one must lie inside the window's
        // rectangle.
        for (QWidget* w : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible() && !w->isWindow()) {
                EXPECT_TRUE(m_window->rect().contains(w->geometry()))
                    << w->objectName().toStdString();
            }
        }
        const QHeaderView* header = list()->horizontalHeader();
        int columns = 0;
        for (int c = 0; c < 6; ++c) {
            const QString title = list()->horizontalHeaderItem(c)->text();
            // Each column title's drawn width plus 2 pixels must fit its column.
            EXPECT_LE(header->fontMetrics().horizontalAdvance(title) + 2, list()->columnWidth(c))
                << title.toStdString();
            columns += list()->columnWidth(c);
        }
        // The columns add up exactly to the viewport's width, so there is no horizontal scrolling.
        EXPECT_EQ(columns, list()->viewport()->width());
        auto* grid = child<SettingsGrid>("settingsGrid");
        // A value may use the viewport's width minus the divider position and 6 pixels; a label
        // must fit within the divider position minus 4.
        const int valueRoom = grid->viewport()->width() - grid->dividerPosition() - 6;
        for (const SettingItem* item : grid->rows()) {
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(QString::fromStdString(item->label)),
                      grid->dividerPosition() - 4)
                << item->label;
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(QString::fromStdString(item->value)),
                      valueRoom)
                << item->value;
        }
    }

    // Smaller than the least size it does not go.
    m_window->resize(500, 300);
    // A request below the minimum is clamped to 720x540.
    EXPECT_EQ(m_window->size(), QSize(720, 540));

    // Maximise by a double click on the title strip, and back.
    m_window->resize(1000, 700);
    m_window->move(30, 40);
    const QRect normal = m_window->geometry();
    // A double click at (400, 10) on the title strip toggles maximising. A second double click
    // restores the geometry saved just before.
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_TRUE(m_window->isMaximisedByUs());
    EXPECT_EQ(m_window->geometry(), m_window->screen()->availableGeometry());
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(400, 10));
    EXPECT_EQ(m_window->geometry(), normal);

    // Size, place and a column's width come back at the next start.
    list()->setColumnWidth(ColumnBegin, 95);
    // Closing asks the exit question, which is answered with OK.
    m_answers.onNext([](QWidget* box) { test::pressButton(box, "OK"); });
    m_window->close();
    ASSERT_FALSE(m_window->isVisible());
    // The new window is built without desktop actions and must restore the saved geometry and the
    // column width. At 1000x700 the list is 168 pixels wider, 0.6 of the 280 extra width.
    m_window = std::make_unique<MainWindow>(*m_app);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    EXPECT_EQ(m_window->geometry(), normal);
    EXPECT_EQ(list()->columnWidth(ColumnBegin), 95);
    EXPECT_EQ(list()->width(), list0.width() + 168);
    // The GENERAL section keeps its five keys.
    EXPECT_EQ(iniValue(m_app->iniPath(), "OutputPath"), m_out);
}

TEST_F(MainWindowTest, TheListShowsFileNamesAndLongTextsInTooltips)
{
    const std::string a = clip("a rather long name for a source file.avi");
    addThroughChooser({a});
    EXPECT_EQ(cell(0, 1).toStdString(), a) << "the cell holds the path";
    // The Source column shows only the file name of a path, while a DVD name and an output path
    // are shown as they are.
    EXPECT_EQ(BatchList::shownText(ColumnSource, cell(0, 1)),
              "a rather long name for a source file.avi");
    EXPECT_EQ(BatchList::shownText(ColumnSource, "DVD_DRIVE_D"), "DVD_DRIVE_D");
    EXPECT_EQ(BatchList::shownText(ColumnOutput, "/x/y.3gp"), "/x/y.3gp");

    // This sends a tooltip event at a cell's centre and returns the tip it shows, or an empty
    // string if none shows.
    auto tipAt = [&](int column) {
        const QRect rect = list()->visualRect(list()->model()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, rect.center(),
                        list()->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(ColumnSource).toStdString(), a);
    EXPECT_EQ(tipAt(ColumnOutput).toStdString(),
              m_out + "/a rather long name for a source file.3gp");
    // The earlier tip is hidden and waited out, so it cannot be mistaken for the Format cell's
    // tip.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    EXPECT_EQ(tipAt(ColumnFormat), QString()) << "a text shown whole has no tooltip";

    // A row's mark: drawn in the ID cell, its tip there, the cell's text unchanged.
    const QRect idCell = list()->visualRect(list()->model()->index(0, ColumnId));
    // This counts strongly red pixels (red above 200, green below 80) in the first 10 pixels of
    // the ID cell. The mark colour (230, 30, 30) passes that test, while the plain cell has none.
    auto markInk = [&] {
        const QImage shot = list()->viewport()->grab().toImage();
        int ink = 0;
        for (int x = idCell.left(); x < idCell.left() + 10; ++x)
            for (int y = idCell.top(); y <= idCell.bottom(); ++y)
                ink += shot.pixelColor(x, y).red() > 200 && shot.pixelColor(x, y).green() < 80;
        return ink;
    };
    EXPECT_EQ(markInk(), 0);
    list()->setRowMark(0, QColor(230, 30, 30), "failed: the reason");
    EXPECT_GT(markInk(), 10);
    EXPECT_EQ(tipAt(ColumnId), "failed: the reason");
    EXPECT_EQ(cell(0, 0), "1");
    // An invalid colour and an empty tip clear the mark.
    list()->setRowMark(0, QColor(), QString());
    EXPECT_EQ(markInk(), 0);
}

TEST_F(MainWindowTest, TheKeyboardReachesTheCommands)
{
    const struct
    {
        QKeySequence keys;
        const char* opens; // the title of the window that opens, or a message's text
    } cases[] = {
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), "Add File"},
        {QKeySequence(Qt::CTRL | Qt::Key_O), "Open"},
        {QKeySequence(Qt::CTRL | Qt::Key_S), "Save As"},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), "Exit anyway?"},
        {QKeySequence(Qt::Key_F1), "The user guide is not installed."},
        {QKeySequence(Qt::Key_Space), "Please select a video in the list first!"},
    };
    for (const auto& c : cases) {
        QString seen;
        m_answers.onNext([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A message box is identified by its text, and any other modal window by its title.
            seen = box ? box->text() : modal->windowTitle();
            modal->close();
        });
        // The list has the focus when each key sequence is sent to the window.
        list()->setFocus();
        QTest::keySequence(m_window.get(), c.keys);
        QTRY_VERIFY(!seen.isEmpty());
        EXPECT_EQ(seen, c.opens) << c.keys.toString().toStdString();
    }
    EXPECT_TRUE(m_window->isVisible());

    // A check box with the focus keeps its Space.
    auto* box = child<QCheckBox>("shutDownBox");
    // With the check box focused, Space toggles it and does not reach the play command, so no
    // message opens.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message: nothing played";
}

TEST_F(MainWindowTest, TheSwitchOffCountdownIsCancelled)
{
    child<QCheckBox>("shutDownBox")->setChecked(true);
    QString counting;
    m_answers.onNext([&](QWidget* box) {
        counting = qobject_cast<QMessageBox*>(box)->text();
        // Waiting 1.1 s inside the answer lets one tick pass, which changes the text from 60 to 59
        // seconds.
        QTest::qWait(1100); // a tick of the countdown
        counting += " | " + qobject_cast<QMessageBox*>(box)->text();
        test::pressButton(box, "Cancel");
    });
    // The checked box makes the end of the run start the countdown.
    child<QAbstractButton>("convertButton")->click(); // an empty list ends at once
    QTRY_VERIFY(!counting.isEmpty());
    EXPECT_EQ(counting, "The computer will be switched off in 60 seconds. | The computer will "
                        "be switched off in 59 seconds.");
    // Cancel sets the seconds left to 0, and the fixture's shutdown action is never called.
    EXPECT_EQ(m_window->logic().shutDownSecondsLeft(), 0);
    EXPECT_EQ(m_shutDowns, 0);
}

TEST_F(MainWindowTest, AStartOffersTheListOfASessionThatDidNotEnd)
{
    const std::string a = clip("a.avi");
    addThroughChooser({a});
    // Adding a file writes the recovery file.
    ASSERT_TRUE(fs::exists(m_app->recoveryPath()));
    // The window goes without Exit, as when the program is killed.
    m_window.reset();
    QString question;
    m_answers.onNext([&](QWidget* box) {
        question = qobject_cast<QMessageBox*>(box)->text();
        test::pressButton(box, "OK");
    });
    // The new window asks about the saved list; OK brings back the row with the same source path.
    m_window = std::make_unique<MainWindow>(*m_app);
    m_window->show();
    QTRY_COMPARE(question, QString("Restore the list from the last session?"));
    QTRY_COMPARE(list()->rowCount(), 1);
    EXPECT_EQ(cell(0, 1).toStdString(), a);
}

} // namespace
} // namespace trellum
