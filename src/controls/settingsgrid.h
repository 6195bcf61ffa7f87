#pragma once

#include "jobs/settingitem.h"

#include <QAbstractScrollArea>

#include <vector>

class QComboBox;
class QLineEdit;

namespace trellum {

// The two-column settings list: label on the left, value on the right, one 20-pixel row per
// SettingItem, with the value edited in place (a combo box for ChoiceEditor rows, an edit box
// for TextEditor rows). The items belong to the caller and must outlive their rows; the grid
// never frees them.
//
// An edit is written into the item's value at once, then reported. The reports are meant to
// be connected with Qt::QueuedConnection, so that the receiver runs after the grid has
// finished with the change:
//   - a choice picked in the "Output format" row: outputFormatItemChanged, then settingChanged;
//   - a choice picked in the "Clip video" row: clipSwitched, then settingChanged;
//   - a choice picked in any other row, and every keystroke typed into an editable combo box:
//     settingChanged;
//   - every keystroke in the edit box of the "Start time" or "End time" row whose text, with
//     leading and trailing blanks removed, is a well-formed time text "hh:mm:ss.cc"
//     (isClipTimeText): clipTimesTyped. The item keeps the text as typed, blanks included.
// Opening an editor, or the owner changing the items, reports nothing.
//
// How the main window uses it:
//   auto* grid = new SettingsGrid(this);
//   grid->setGeometry(518, 267, 190, 239);
//   connect(grid, &SettingsGrid::settingChanged, this, &X::onSettingChanged,
//           Qt::QueuedConnection);   // and the three others the same way
//   showSettingRows(rows) -> grid->setRows(rows);  repaintSettings() -> grid->repaintRows();
//
// Mouse: a click on a row opens its editor over the value column; a press within 5 pixels of
// the column divider drags the divider, which stays 10 pixels inside the control. A label or
// value too long for its column shows whole in its tooltip. Keyboard:
// Up/Down/Home/End move the current row, Enter or F2 opens its editor, Escape or Enter in an
// editor closes it, Tab leaves the grid. Scrolling hides the combo box.
class SettingsGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 20;
    // How near the divider a press starts a drag, and how far inside the control a drag
    // stays.
    static constexpr int DividerGrip = 5;
    static constexpr int DividerMargin = 10;
    // The least room the fitted label column leaves to the values.
    static constexpr int MinValueWidth = 60;

    explicit SettingsGrid(QWidget* parent = nullptr);
    ~SettingsGrid() override;

    // Replaces all rows; an open editor closes without reporting anything.
    void setRows(std::vector<SettingItem*> rows);
    const std::vector<SettingItem*>& rows() const { return m_rows; }
    // The items' texts changed: redraw, and let an open editor show the new value.
    void repaintRows();

    // The divider's x in the viewport; 0 until the first paint. Until the user drags it, it
    // sits where the longest label of the rows shown fits whole, leaving the values at least
    // MinValueWidth pixels.
    int dividerPosition() const { return m_divider; }
    // Where the divider sits when it fits the labels of the rows shown.
    int fittedDivider() const;
    // The row that Up/Down move and Enter opens; -1 when there are no rows.
    int currentRow() const { return m_current; }
    // The viewport rectangle of row i (partly or wholly outside when scrolled away).
    QRect rowRect(int row) const;
    // Opens the editor of row i, as a click on it does.
    void openEditor(int row);
    void closeEditor();

    // True when text, trimmed of blanks at both ends, is 11 characters with ':' at 2 and 5
    // and '.' at 8 (the other characters are not examined).
    static bool isClipTimeText(const std::string& text);
    // The label cell's fill: darker for labels beginning with "video" in any case.
    static QColor labelFill(const std::string& label);

signals:
    void settingChanged();
    void outputFormatItemChanged();
    void clipSwitched();
    void clipTimesTyped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowAt(int y) const;
    int topRow() const;
    bool nearDivider(int x) const;
    int confineDragX(int viewportX) const;
    void setCurrentRow(int row);
    void updateScrollRange();
    void placeEditor();
    void onComboPicked(int index);
    void onComboTyped(const QString& text);
    void onLineTyped(const QString& text);
    void onFocusChanged(QWidget* now);
    bool editorHasFocus() const;
    void hideEditors();
    QComboBox* combo(bool editable);
    QLineEdit* lineEdit();

    std::vector<SettingItem*> m_rows;
    int m_divider = 0;
    bool m_dividerMoved = false; // dragged by the user: no longer fitted to the labels
    int m_current = -1;
    // The row whose editor is open (or was last open); -1 when none.
    int m_editRow = -1;
    bool m_dragging = false;
    int m_dragX = 0;
    QComboBox* m_combo = nullptr;
    // The line edit of m_combo whose typing is reported (an editable combo box gets a new one
    // each time it turns editable).
    QLineEdit* m_comboLine = nullptr;
    QLineEdit* m_edit = nullptr;
};

} // namespace trellum
