/*
 * Drives SettingsGrid as a user would, by clicking rows, pressing keys and dragging the divider,
 * and checks both the values it writes into the shared SettingItem rows and the reports it emits.
 * The fixture owns the items in a vector and hands the grid pointers into it, so the vector must
 * not be resized while the grid holds them. Reports reach recorders on the window through queued
 * connections, so they appear only once takeLog processes pending events, and each one captures
 * the value of the row last clicked as of delivery. The static time-text check, divider geometry,
 * label shading, keyboard navigation, scrolling and row replacement are covered by their own
 * tests.
 */
#include "controls/settingsgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace trellum {
namespace {

// The grid in a window with one more control after it, its reports recorded through queued
// connections as the main window receives them.
class SettingsGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each entry gives label, value, editor kind, choices separated by "|", and a last number
        // that is 0 only for "Video bitrate", the one combo the tests find editable.
        m_items = {
            {"Clip video", "no", ChoiceEditor, "no|yes|", 1},
            {"Start time", "00:00:00.00", TextEditor, "", 1},
            {"End time", "00:00:00.00", TextEditor, "", 1},
            {"Output format", "3gp", ChoiceEditor, "3gp|3g2|mp4|", 1},
            {"Video size", "176x144", ChoiceEditor, "128x96|176x144|352x288|", 1},
            {"Video bitrate", "100", ChoiceEditor, "50|100|200|", 0},
            {"Audio codec", "amr_nb", ChoiceEditor, "amr_nb|aac|", 1},
            {"Comment", "", TextEditor, "", 1},
        };
        m_window = std::make_unique<QWidget>();
        m_grid = new SettingsGrid(m_window.get());
        // With eight rows, this height leaves rows out of view, which the keyboard and scrolling
        // tests rely on.
        m_grid->setGeometry(0, 0, 190, 120); // six rows visible
        // A second focusable widget, so Tab out of a grid editor has somewhere to land.
        m_other = new QLineEdit(m_window.get());
        m_other->setGeometry(0, 130, 190, 20);
        m_window->resize(200, 160);

        // Pointers into m_items; adding items after this would leave the grid holding dangling
        // pointers.
        std::vector<SettingItem*> rows;
        for (SettingItem& item : m_items) {
            rows.push_back(&item);
        }
        m_grid->setRows(rows);

        // Each slot reads m_watched when the queued call is delivered, not when the grid emits, so
        // the log shows what a receiver sees after the grid has finished; clickRow must have set
        // m_watched before any report is delivered.
        auto record = [this](const char* report) {
            return [this, report] { m_log.push_back({report, m_watched->value}); };
        };
        // Using the window as context ties the slots' lifetime to it, and the queued connection
        // defers every report to the next event processing.
        QObject::connect(m_grid, &SettingsGrid::settingChanged, m_window.get(),
                         record("settingChanged"), Qt::QueuedConnection);
        QObject::connect(m_grid, &SettingsGrid::outputFormatItemChanged, m_window.get(),
                         record("outputFormatItemChanged"), Qt::QueuedConnection);
        QObject::connect(m_grid, &SettingsGrid::clipSwitched, m_window.get(),
                         record("clipSwitched"), Qt::QueuedConnection);
        QObject::connect(m_grid, &SettingsGrid::clipTimesTyped, m_window.get(),
                         record("clipTimesTyped"), Qt::QueuedConnection);

        m_window->show();
        m_window->activateWindow();
        // Focus calls only take effect in an active window; failing here aborts the test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_grid->setFocus();
    }

    // Linear search returning the first match, so a misspelled label throws instead of silently
    // picking a row.
    SettingItem& item(const std::string& label)
    {
        for (SettingItem& candidate : m_items) {
            if (candidate.label == label) {
                return candidate;
            }
        }
        throw std::runtime_error("no item " + label);
    }
    // Row index by pointer difference, e.g. "Video size" gives 4; this equals the grid row only
    // while setRows was given all of m_items in order.
    int rowOf(const std::string& label) { return static_cast<int>(&item(label) - &m_items[0]); }

    // Clicks the value cell of the row, as a user opening its editor does.
    QWidget* clickRow(const std::string& label)
    {
        // Later reports will record this row's value.
        m_watched = &item(label);
        const QRect row = m_grid->rowRect(rowOf(label));
        // 10 px left of the row's right edge lies in the value cell, right of the divider.
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                          QPoint(row.right() - 10, row.center().y()));
        // The opened editor takes focus, so this is the editor or whatever else has focus; callers
        // cast and check for null.
        return QApplication::focusWidget();
    }

    void sendMouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
    {
        QWidget* viewport = m_grid->viewport();
        // Built by hand so moves can carry held buttons; the changing button is NoButton for moves
        // and LeftButton for presses and releases, and sendEvent delivers it at once.
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    std::vector<std::pair<std::string, std::string>> takeLog()
    {
        // Delivers the queued reports first, then hands back the log and leaves it empty.
        QCoreApplication::processEvents();
        return std::exchange(m_log, {});
    }

    std::vector<SettingItem> m_items;
    std::unique_ptr<QWidget> m_window;
    SettingsGrid* m_grid = nullptr;
    QLineEdit* m_other = nullptr;
    SettingItem* m_watched = nullptr;
    // Each report with the watched item's value as the receiver sees it.
    std::vector<std::pair<std::string, std::string>> m_log;
};

using Log = std::vector<std::pair<std::string, std::string>>;

TEST_F(SettingsGridTest, PickReportsAfterTheGridFinishedWithTheValueStored)
{
    // Each case opens a combo, presses one arrow key and expects the neighbouring choice, e.g.
    // "Output format" at "3gp" with Down gives "3g2", and "Video size" at "176x144" with Up gives
    // "128x96".
    struct Case
    {
        std::string label;
        Qt::Key key;
        std::string value;
        Log reports;
    };
    const std::vector<Case> cases = {
        {"Output format",
         Qt::Key_Down,
         "3g2",
         {{"outputFormatItemChanged", "3g2"}, {"settingChanged", "3g2"}}},
        {"Clip video", Qt::Key_Down, "yes", {{"clipSwitched", "yes"}, {"settingChanged", "yes"}}},
        {"Video size", Qt::Key_Up, "128x96", {{"settingChanged", "128x96"}}},
        {"Video bitrate", Qt::Key_Down, "200", {{"settingChanged", "200"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto* box = qobject_cast<QComboBox*>(clickRow(c.label));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        QTest::keyClick(box, c.key);
        // The value is written synchronously during the key press.
        EXPECT_EQ(m_watched->value, c.value);
        // m_log is read directly, so no events have been processed yet.
        EXPECT_TRUE(m_log.empty()) << "a queued receiver runs only after the grid is done";
        EXPECT_EQ(takeLog(), c.reports);
    }
}

TEST_F(SettingsGridTest, OpeningAnEditorShowsTheValueAndReportsNothing)
{
    auto* box = qobject_cast<QComboBox*>(clickRow("Video size"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isEditable());
    // The editor opens at the stored value.
    EXPECT_EQ(box->currentText(), "176x144");
    // Three choices from "128x96|176x144|352x288|": the trailing separator adds no empty entry.
    EXPECT_EQ(box->count(), 3);

    auto* edit = qobject_cast<QLineEdit*>(clickRow("Start time"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "00:00:00.00");
    // Opening the "Start time" editor hides the combo of the row opened before.
    EXPECT_FALSE(box->isVisible()) << "one editor at a time";
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(SettingsGridTest, TypingIntoAnEditableComboReportsEveryKeystroke)
{
    auto* box = qobject_cast<QComboBox*>(clickRow("Video bitrate"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isEditable());
    // typed.back() is the key just pressed, e.g. '5' when the text becomes "25"; each keystroke
    // gives exactly one settingChanged with the whole text.
    for (const std::string typed : {"2", "25", "250"}) {
        QTest::keyClick(box->lineEdit(), typed.back());
        EXPECT_EQ(takeLog(), (Log{{"settingChanged", typed}}));
    }
    // Typed values are stored as typed, even when a choice begins the same way.
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(item("Video bitrate").value, "2");
}

TEST_F(SettingsGridTest, FixedListRefusesTypedValues)
{
    // A fixed list has no line edit, so keys can only pick among the choices, never store "12:34".
    auto* box = qobject_cast<QComboBox*>(clickRow("Video size"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->lineEdit(), nullptr);
    QTest::keyClicks(box, "12:34");
    const std::string value = item("Video size").value;
    EXPECT_TRUE(value == "128x96" || value == "176x144" || value == "352x288") << value;
}

TEST_F(SettingsGridTest, ClipTimesTypedOnlyForWellFormedTimes)
{
    struct Case
    {
        std::string label;
        std::string typed;
        // Each keystroke is checked on its own, so this counts the prefixes that pass:
        // "00:01:30.50  " passes at 11, 12 and 13 characters, while " 00:01:30.50" passes only
        // when complete.
        int reports; // clipTimesTyped over the whole typing
    };
    const std::vector<Case> cases = {
        {"Start time", "00:01:30.50", 1},   {"End time", "00:02:00.00", 1},
        {"Start time", " 00:01:30.50", 1},  // trimmed for the test
        {"Start time", "00:01:30.50  ", 3}, // each trailing blank passes again
        {"Start time", "1:30", 0},          {"Start time", "00-01-30.50", 0},
        {"Start time", "00:01:30,50", 0},   {"End time", "0:01:30.5", 0},
        {"Comment", "00:01:30.50", 0}, // only the two time rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + " '" + c.typed + "'");
        auto* edit = qobject_cast<QLineEdit*>(clickRow(c.label));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QString::fromStdString(c.typed));
        EXPECT_EQ(m_watched->value, c.typed) << "stored as typed, blanks included";
        const Log log = takeLog();
        // Log(n, entry) makes n copies; every entry carries the full text because all reports are
        // delivered after the typing is done.
        EXPECT_EQ(log, Log(c.reports, {"clipTimesTyped", c.typed}));
    }
}

TEST(SettingsGridText, ClipTimeTest)
{
    EXPECT_TRUE(SettingsGrid::isClipTimeText("12:34:56.78"));
    // Surrounding tabs and spaces are ignored.
    EXPECT_TRUE(SettingsGrid::isClipTimeText("\t12:34:56.78 "));
    EXPECT_TRUE(SettingsGrid::isClipTimeText("ab:cd:ef.gh")); // digits are not examined
    EXPECT_FALSE(SettingsGrid::isClipTimeText(""));
    EXPECT_FALSE(SettingsGrid::isClipTimeText("           "));
    // A third fraction digit fails, so the length is fixed.
    EXPECT_FALSE(SettingsGrid::isClipTimeText("12:34:56.789"));
    // A space where a colon belongs fails.
    EXPECT_FALSE(SettingsGrid::isClipTimeText("12:34 56.78"));
    EXPECT_FALSE(SettingsGrid::isClipTimeText("12:34:56:78"));
}

TEST_F(SettingsGridTest, DividerFitsTheLabelsAndDragsWithinTheMargins)
{
    const int width = m_grid->viewport()->width();
    // Every label is drawn whole, and the values keep their least room.
    const int fitted = m_grid->dividerPosition();
    // Before any drag, the divider is the fitted position.
    EXPECT_EQ(fitted, m_grid->fittedDivider());
    for (const SettingItem* item : m_grid->rows())
        EXPECT_LE(m_grid->fontMetrics().horizontalAdvance(QString::fromStdString(item->label)),
                  fitted - 4)
            << item->label;
    EXPECT_LE(fitted, width - 1 - SettingsGrid::MinValueWidth);

    struct Case
    {
        int grabOffset; // from the divider
        int releaseX;
        bool drags;
        int divider; // afterwards
    };
    const int half = width / 2;
    // Grabbing 5 px either side of the divider drags, 6 px does not; releases beyond the edges
    // clamp to DividerMargin on the left and to the grid width minus 1 minus DividerMargin on the
    // right, e.g. -50 gives DividerMargin.
    const std::vector<Case> cases = {
        {5, -50, true, SettingsGrid::DividerMargin},
        {-5, 1000, true, m_grid->width() - 1 - SettingsGrid::DividerMargin},
        {0, half, true, half},
        {6, 20, false, half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grabOffset);
        const int start = m_grid->dividerPosition();
        // Hovering shows the size cursor where a press would drag.
        sendMouse(QEvent::MouseMove, QPoint(start + c.grabOffset, 5), Qt::NoButton);
        EXPECT_EQ(m_grid->viewport()->cursor().shape(),
                  c.drags ? Qt::SizeHorCursor : Qt::ArrowCursor);
        sendMouse(QEvent::MouseButtonPress, QPoint(start + c.grabOffset, 5), Qt::LeftButton);
        sendMouse(QEvent::MouseMove, QPoint(c.releaseX, 5), Qt::LeftButton);
        sendMouse(QEvent::MouseButtonRelease, QPoint(c.releaseX, 5), Qt::NoButton);
        EXPECT_EQ(m_grid->dividerPosition(), c.divider);
        // Each case then starts with no editor open.
        m_grid->closeEditor();
    }
    EXPECT_TRUE(takeLog().empty());
    // Once dragged, new rows leave it where the user put it.
    m_grid->setRows(m_grid->rows());
    m_grid->repaint();
    EXPECT_EQ(m_grid->dividerPosition(), half);
}

TEST_F(SettingsGridTest, DividerDragClosesTheEditor)
{
    QWidget* editor = clickRow("Video size");
    ASSERT_TRUE(editor->isVisible());
    const int divider = m_grid->dividerPosition();
    // The press alone hides the editor, before any move or release.
    sendMouse(QEvent::MouseButtonPress, QPoint(divider, 5), Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    sendMouse(QEvent::MouseButtonRelease, QPoint(divider + 20, 5), Qt::NoButton);
    // Releasing 20 px to the right moves the divider by exactly 20.
    EXPECT_EQ(m_grid->dividerPosition(), divider + 20);
}

TEST_F(SettingsGridTest, LabelCellsAreShadedForVideoRows)
{
    // Labels change in place; the grid reads them through its pointers on repaintRows.
    m_items[0].label = "VIDEO disabled";
    m_items[1].label = "Audio codec";
    m_grid->repaintRows();
    const QImage image = m_grid->grab().toImage();
    // Sample points: the middle of the label cell and 20 px into the value cell, 2 px below each
    // cell's top outline.
    const int labelX = m_grid->dividerPosition() / 2;
    const int valueX = m_grid->dividerPosition() + 20;
    const auto pixel = [&](int x, int row, int dy) {
        return QColor(image.pixel(x, m_grid->rowRect(row).top() + dy));
    };
    // Labels beginning with "video" in any case, such as "Video size", "VIDEO disabled" and
    // "videos", are shaded 235 grey; others, such as "Vide", get 250.
    EXPECT_EQ(pixel(labelX, rowOf("Video size"), 2), QColor(235, 235, 235));
    EXPECT_EQ(pixel(labelX, 0, 2), QColor(235, 235, 235));
    EXPECT_EQ(pixel(labelX, 1, 2), QColor(250, 250, 250));
    EXPECT_EQ(pixel(labelX, rowOf("Output format"), 2), QColor(250, 250, 250));
    // Outlines at the top and bottom of each cell; the value cell is not filled.
    EXPECT_EQ(pixel(labelX, 1, 0), QColor(200, 200, 200));
    // dy 0 is the top outline and RowHeight - 1 the bottom one.
    EXPECT_EQ(pixel(valueX, 1, SettingsGrid::RowHeight - 1), QColor(200, 200, 200));
    EXPECT_EQ(pixel(valueX, 1, 2), m_grid->palette().color(QPalette::Base));

    EXPECT_EQ(SettingsGrid::labelFill("Vide"), QColor(250, 250, 250));
    EXPECT_EQ(SettingsGrid::labelFill("videos"), QColor(235, 235, 235));
}

TEST_F(SettingsGridTest, KeyboardMovesOpensAndLeaves)
{
    ASSERT_TRUE(m_grid->hasFocus());
    EXPECT_EQ(m_grid->currentRow(), 0);
    QTest::keyClick(m_grid, Qt::Key_Down);
    EXPECT_EQ(m_grid->currentRow(), 1);
    QTest::keyClick(m_grid, Qt::Key_Up);
    QTest::keyClick(m_grid, Qt::Key_Up);
    EXPECT_EQ(m_grid->currentRow(), 0);

    // Enter opens the combo box of "Clip video"; Escape closes it, back to the grid.
    QTest::keyClick(m_grid, Qt::Key_Return);
    auto* box = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(m_grid->hasFocus());

    // F2 opens the edit box of "Start time"; Tab leaves the grid.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QTest::keyClick(m_grid, Qt::Key_F2);
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(edit, nullptr);
    EXPECT_NE(edit, m_other);
    // Tab closes the editor and moves focus to m_other, the next widget.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(m_other->hasFocus());

    // Moving past the visible rows scrolls.
    m_grid->setFocus();
    // End jumps to the last row, index 7, which lies below the visible rows and so scrolls.
    QTest::keyClick(m_grid, Qt::Key_End);
    EXPECT_EQ(m_grid->currentRow(), static_cast<int>(m_items.size()) - 1);
    EXPECT_GT(m_grid->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(SettingsGridTest, ScrollingHidesTheCombo)
{
    QWidget* box = clickRow("Clip video");
    ASSERT_TRUE(box->isVisible());
    // One single step scrolls by one row; the open combo is hidden and focus returns to the grid.
    m_grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(m_grid->verticalScrollBar()->value(), 1);
    EXPECT_TRUE(m_grid->hasFocus());
}

TEST_F(SettingsGridTest, NewRowsCloseTheEditorAndRepaintShowsNewValues)
{
    auto* edit = qobject_cast<QLineEdit*>(clickRow("Start time"));
    ASSERT_NE(edit, nullptr);
    item("Start time").value = "00:00:05.00";
    // repaintRows also refreshes an open editor from its item.
    m_grid->repaintRows();
    EXPECT_EQ(edit->text(), "00:00:05.00");

    // Replacing the rows closes the editor, refocuses the grid and resets the current row to 0, or
    // to -1 when there are no rows.
    m_grid->setRows({&m_items[0]});
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(m_grid->hasFocus());
    EXPECT_EQ(m_grid->currentRow(), 0);
    m_grid->setRows({});
    EXPECT_EQ(m_grid->currentRow(), -1);
    EXPECT_TRUE(takeLog().empty());
}

} // namespace
} // namespace trellum
