/*
 * Draws a two-column grid of SettingItem rows, label and value, split at a divider that fits the
 * longest label until the user drags it. The vertical scroll bar counts rows, not pixels, so
 * topRow() is its value and each row is RowHeight high. A click, Enter or F2 opens one of two
 * shared editors over the row's value cell: a combo box for choice rows (editable unless fixedList
 * is set) or a line edit for text rows. Typing or picking writes straight into the item through
 * the pointers given to setRows and emits signals, so closing an editor only hides it. Focus
 * moving away (watched through QApplication::focusChanged), scrolling, Enter, Escape and Tab all
 * close the editor.
 */
#include "controls/settingsgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

namespace trellum {

namespace {

const QColor OutlineColour(200, 200, 200);
const QColor VideoLabelFill(235, 235, 235);
const QColor OtherLabelFill(250, 250, 250);
const int TextInset = 3;
// The edit box is this much shorter than its row.
const int EditShortfall = 3;

QString toQt(const std::string& text)
{
    return QString::fromStdString(text);
}

// True when widget is root or lies inside it, popup windows of root included.
bool isWithin(const QWidget* widget, const QWidget* root)
{
    // Walks the parentWidget chain, so a widget counts as within root only when root is among its
    // ancestors.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == root) {
            return true;
        }
    }
    return false;
}

// The choices of an option list: each is followed by '|'; text after the last '|' is not a
// choice.
QStringList choices(const std::string& options)
{
    // Example: "a|b|c" gives a and b; "|x|" gives an empty choice and x; text with no '|' gives an
    // empty list.
    QStringList list;
    std::size_t start = 0;
    for (std::size_t bar = options.find('|'); bar != std::string::npos;
         bar = options.find('|', start)) {
        list.append(toQt(options.substr(start, bar - start)));
        start = bar + 1;
    }
    return list;
}

} // namespace

SettingsGrid::SettingsGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);

    // The user scrolling takes the focus (which closes an open editor) before the rows move.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        // The grid takes the focus first, so onFocusChanged closes an open editor before the rows
        // move under it.
        setFocus(Qt::OtherFocusReason);
        if (m_combo != nullptr) {
            m_combo->hide();
        }
    });
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { onFocusChanged(now); });
}

SettingsGrid::~SettingsGrid()
{
    // Deleting a focused editor moves the focus; this half-destroyed grid must not hear it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void SettingsGrid::setRows(std::vector<SettingItem*> rows)
{
    // The editor is closed before the rows are replaced, because m_editRow indexes the old vector.
    closeEditor();
    m_rows = std::move(rows);
    const int count = static_cast<int>(m_rows.size());
    if (count == 0) {
        m_current = -1;
    } else {
        // The current row is kept in range for a shorter list; an empty list has no current row
        // (-1).
        m_current = std::clamp(m_current, 0, count - 1);
    }
    updateScrollRange();
    viewport()->update();
}

void SettingsGrid::repaintRows()
{
    viewport()->update();
    // Without an open editor on a valid row there is only the repaint.
    if (m_editRow < 0 || m_editRow >= static_cast<int>(m_rows.size())) {
        return;
    }
    // Only a changed text is put back, so that a caret in the middle of typing stays put.
    const QString value = toQt(m_rows[m_editRow]->value);
    if (m_combo != nullptr && m_combo->isVisible()) {
        if (m_combo->isEditable()) {
            if (m_combo->currentText() != value) {
                // findText gives -1 for a value that is not a choice, which clears the selection;
                // setEditText then puts the typed text back.
                m_combo->setCurrentIndex(m_combo->findText(value, Qt::MatchExactly));
                m_combo->setEditText(value);
            }
        } else if (m_combo->currentText() != value) {
            m_combo->setCurrentIndex(m_combo->findText(value, Qt::MatchExactly));
        }
    }
    if (m_edit != nullptr && m_edit->isVisible() && m_edit->text() != value) {
        m_edit->setText(value);
    }
}

QRect SettingsGrid::rowRect(int row) const
{
    // Rows above the top row get a negative y and fall outside the viewport.
    return QRect(0, (row - topRow()) * RowHeight, viewport()->width(), RowHeight);
}

int SettingsGrid::topRow() const
{
    return verticalScrollBar()->value();
}

int SettingsGrid::rowAt(int y) const
{
    if (y < 0) {
        return -1;
    }
    // y is counted in whole rows below the top row; a point below the last row gives -1.
    const int row = topRow() + y / RowHeight;
    return row < static_cast<int>(m_rows.size()) ? row : -1;
}

bool SettingsGrid::nearDivider(int x) const
{
    // m_divider is 0 until the first paint sets it, so there is no grip before the grid has been
    // drawn.
    return m_divider > 0 && std::abs(x - m_divider) <= DividerGrip;
}

int SettingsGrid::confineDragX(int viewportX) const
{
    // The drag stays inside the control's own rectangle narrowed by the margin on each side.
    const int offset = viewport()->x();
    const int low = DividerMargin;
    // Converts to control coordinates, keeps x between DividerMargin and width − 1 −
    // DividerMargin, and converts back; high is never below low on a narrow control.
    const int high = std::max(low, width() - 1 - DividerMargin);
    return std::clamp(viewportX + offset, low, high) - offset;
}

bool SettingsGrid::isClipTimeText(const std::string& text)
{
    const char* blanks = " \t\r\n\v\f";
    // Surrounding whitespace is ignored, and an all-blank text is not a clip time. The trimmed
    // text must be 11 characters long with ':' at 2 and 5 and '.' at 8, as in "00:01:23.45"; only
    // these three separators are checked.
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return false;
    }
    const std::string trimmed = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    return trimmed.size() == 11 && trimmed[2] == ':' && trimmed[5] == ':' && trimmed[8] == '.';
}

QColor SettingsGrid::labelFill(const std::string& label)
{
    // Labels starting with "video" in any ASCII case get the video fill; shorter labels and all
    // other labels get the other fill.
    if (label.size() < 5) {
        return OtherLabelFill;
    }
    std::string head = label.substr(0, 5);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return head == "video" ? VideoLabelFill : OtherLabelFill;
}

void SettingsGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The divider follows the fitted width on each paint until the user has dragged it once.
    if (!m_dividerMoved) {
        m_divider = fittedDivider();
    }
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setFont(font());

    const int count = static_cast<int>(m_rows.size());
    // One extra row covers the partly visible row at the bottom.
    const int visible = viewport()->height() / RowHeight + 1;
    for (int row = topRow(); row < count && row <= topRow() + visible; ++row) {
        const SettingItem& item = *m_rows[row];
        const QRect bounds = rowRect(row);
        // The label cell ends one pixel before the divider; the value cell starts on it.
        const QRect labelCell(QPoint(bounds.left(), bounds.top()),
                              QPoint(m_divider - 2, bounds.bottom()));
        const QRect valueCell(QPoint(m_divider, bounds.top()),
                              QPoint(bounds.right(), bounds.bottom()));

        painter.fillRect(labelCell, labelFill(item.label));
        painter.setPen(OutlineColour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(labelCell.adjusted(0, 0, -1, -1));
        painter.drawRect(valueCell.adjusted(0, 0, -1, -1));

        painter.setPen(palette().color(QPalette::Text));
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        painter.save();
        painter.setClipRect(labelCell);
        painter.drawText(labelCell.adjusted(TextInset, 0, -TextInset, 0), flags, toQt(item.label));
        painter.setClipRect(valueCell);
        painter.drawText(valueCell.adjusted(TextInset, 0, -TextInset, 0), flags, toQt(item.value));
        painter.restore();

        // The focus frame marks the current row only while the grid itself has the focus.
        if (row == m_current && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = bounds.adjusted(2, 2, -2, -2);
            option.backgroundColor = palette().color(QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

    if (m_dragging) {
        // The divider being dragged: an inverted line, as in a splitter.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.fillRect(QRect(m_dragX, 0, 1, viewport()->height()), Qt::black);
    }
}

bool SettingsGrid::viewportEvent(QEvent* event)
{
    // A tooltip shows the full text of the cell under the mouse only when that text is wider than
    // the cell's room between its insets.
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int row = rowAt(help->pos().y());
    if (row < 0) {
        QToolTip::hideText();
        return true;
    }
    const SettingItem& item = *m_rows[static_cast<std::size_t>(row)];
    const bool onLabel = help->pos().x() < m_divider;
    const QString text = toQt(onLabel ? item.label : item.value);
    // The room uses the same bounds as painting: the label cell ends at m_divider − 2, the value
    // cell runs to the viewport's right edge.
    const int room = (onLabel ? m_divider - 2 : viewport()->width() - m_divider) - 2 * TextInset;
    if (fontMetrics().horizontalAdvance(text) > room)
        QToolTip::showText(help->globalPos(), text, viewport());
    else
        QToolTip::hideText();
    return true;
}

int SettingsGrid::fittedDivider() const
{
    const int width = viewport()->width();
    int longest = 0;
    for (const SettingItem* item : m_rows)
        longest = std::max(longest, fontMetrics().horizontalAdvance(toQt(item->label)));
    // The label, its insets and the cell's edge; the value column keeps room for a value.
    const int fitted = longest + 2 * TextInset + 3;
    // The value column keeps at least MinValueWidth (and at least DividerMargin); on a viewport
    // too narrow for that, the upper bound falls back to DividerMargin.
    const int most = std::max(DividerMargin, width - 1 - std::max(DividerMargin, MinValueWidth));
    return std::clamp(fitted, DividerMargin, most);
}

void SettingsGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeEditor();
}

void SettingsGrid::updateScrollRange()
{
    // A page is the number of whole rows that fit, at least one; the range stops where the last
    // page ends on the last row.
    const int visible = std::max(1, viewport()->height() / RowHeight);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setRange(0, std::max(0, static_cast<int>(m_rows.size()) - visible));
}

void SettingsGrid::scrollContentsBy(int, int)
{
    // The combo box is hidden on every scroll, while a line edit is moved along with its row.
    if (m_combo != nullptr) {
        m_combo->hide();
    }
    placeEditor();
    viewport()->update();
}

void SettingsGrid::placeEditor()
{
    if (m_editRow < 0) {
        return;
    }
    const QRect bounds = rowRect(m_editRow);
    // The editor covers the value cell from the divider to the right edge, at least one pixel
    // wide.
    const QRect value(m_divider, bounds.top(), std::max(1, bounds.width() - m_divider), RowHeight);
    if (m_combo != nullptr && m_combo->isVisible()) {
        m_combo->setGeometry(value);
    }
    if (m_edit != nullptr && m_edit->isVisible()) {
        m_edit->setGeometry(value.adjusted(0, 0, 0, -EditShortfall));
    }
}

void SettingsGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A press near the divider starts a divider drag instead of a row click, and closes the editor
    // that would cover the line.
    if (nearDivider(pos.x())) {
        closeEditor();
        m_dragging = true;
        m_dragX = confineDragX(pos.x());
        viewport()->setCursor(Qt::SizeHorCursor);
        viewport()->update();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(pos.y());
    if (row >= 0) {
        openEditor(row);
    }
}

void SettingsGrid::mouseMoveEvent(QMouseEvent* event)
{
    const int x = event->position().toPoint().x();
    if (m_dragging) {
        const int next = confineDragX(x);
        if (next != m_dragX) {
            viewport()->update(QRect(m_dragX, 0, 1, viewport()->height()));
            m_dragX = next;
            viewport()->update(QRect(m_dragX, 0, 1, viewport()->height()));
        }
        return;
    }
    if (nearDivider(x)) {
        viewport()->setCursor(Qt::SizeHorCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void SettingsGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    // The divider takes the confined release position and from then on no longer follows the
    // fitted width.
    m_divider = confineDragX(event->position().toPoint().x());
    m_dividerMoved = true;
    if (!nearDivider(event->position().toPoint().x())) {
        viewport()->unsetCursor();
    }
    viewport()->update();
}

void SettingsGrid::setCurrentRow(int row)
{
    const int count = static_cast<int>(m_rows.size());
    if (count == 0) {
        return;
    }
    m_current = std::clamp(row, 0, count - 1);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls only as far as needed: up to put the row at the top, or down to put it on the last
    // full row of the page.
    if (m_current < bar->value()) {
        bar->setValue(m_current);
    } else if (m_current >= bar->value() + bar->pageStep()) {
        bar->setValue(m_current - bar->pageStep() + 1);
    }
    viewport()->update();
}

void SettingsGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentRow(m_current - 1);
        break;
    case Qt::Key_Down:
        setCurrentRow(m_current + 1);
        break;
    case Qt::Key_PageUp:
        setCurrentRow(m_current - verticalScrollBar()->pageStep());
        break;
    case Qt::Key_PageDown:
        setCurrentRow(m_current + verticalScrollBar()->pageStep());
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(static_cast<int>(m_rows.size()) - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        openEditor(m_current);
        break;
    default:
        // Escape and the rest go on to the window.
        event->ignore();
        return;
    }
    event->accept();
}

void SettingsGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SettingsGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

QComboBox* SettingsGrid::combo(bool editable)
{
    if (m_combo == nullptr) {
        m_combo = new QComboBox(viewport());
        m_combo->hide();
        m_combo->setMaxVisibleItems(15);
        m_combo->setInsertPolicy(QComboBox::NoInsert);
        m_combo->installEventFilter(this);
        connect(m_combo, &QComboBox::activated, this, &SettingsGrid::onComboPicked);
    }
    // Each ChoiceEditor row sets whether the one shared box is editable; the pointer comparison
    // wires any line edit not seen before.
    m_combo->setEditable(editable);
    if (editable && m_combo->lineEdit() != m_comboLine) {
        // A typed value is stored as typed: no completion filling in a longer choice.
        m_comboLine = m_combo->lineEdit();
        m_combo->setCompleter(nullptr);
        m_comboLine->installEventFilter(this);
        connect(m_comboLine, &QLineEdit::textEdited, this, &SettingsGrid::onComboTyped);
    }
    return m_combo;
}

QLineEdit* SettingsGrid::lineEdit()
{
    if (m_edit == nullptr) {
        // The line edit is created once on the viewport and reused for every text row.
        m_edit = new QLineEdit(viewport());
        m_edit->hide();
        m_edit->setFrame(true);
        m_edit->installEventFilter(this);
        connect(m_edit, &QLineEdit::textEdited, this, &SettingsGrid::onLineTyped);
    }
    return m_edit;
}

void SettingsGrid::openEditor(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) {
        return;
    }
    // Moving the focus off an open editor first lets onFocusChanged close it before the new row is
    // set up.
    if (editorHasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
    // This is remembered so that a row with no editor can give the focus back to the grid.
    const bool hadFocus = hasFocus();
    setCurrentRow(row);
    hideEditors();
    m_editRow = row;
    const SettingItem& item = *m_rows[row];
    const QString value = toQt(item.value);

    QWidget* editor = nullptr;
    if (item.kind == ChoiceEditor) {
        // fixedList 0 makes the box editable, so values outside the list can be typed.
        QComboBox* box = combo(item.fixedList == 0);
        box->clear();
        box->addItems(choices(item.options));
        // A stored value that is not among the choices leaves no item selected.
        box->setCurrentIndex(box->findText(value, Qt::MatchExactly));
        if (box->isEditable()) {
            // Selected, so that typing replaces the old value.
            box->setEditText(value);
            box->lineEdit()->selectAll();
        }
        editor = box;
    } else if (item.kind == TextEditor) {
        QLineEdit* edit = lineEdit();
        edit->setText(value);
        edit->selectAll();
        editor = edit;
    } else {
        // Colour, font and file rows have no editor here: no setting uses them.
        m_editRow = -1;
        // Only restores the focus the grid had before; no editor is open afterwards.
        if (hadFocus) {
            setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    editor->setFont(font());
    editor->show();
    editor->raise();
    // Placement comes after show, because placeEditor moves only visible editors.
    placeEditor();
    editor->setFocus(Qt::OtherFocusReason);
}

void SettingsGrid::hideEditors()
{
    if (m_combo != nullptr) {
        m_combo->hide();
    }
    if (m_edit != nullptr) {
        m_edit->hide();
    }
    viewport()->update();
}

bool SettingsGrid::editorHasFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && ((m_combo != nullptr && isWithin(focus, m_combo)) ||
                                (m_edit != nullptr && isWithin(focus, m_edit)));
}

void SettingsGrid::closeEditor()
{
    // Keep the focus in the grid rather than let it wander to the next control.
    if (editorHasFocus()) {
        // Taking the focus back to the grid also runs onFocusChanged, and hideEditors below covers
        // the case where no editor had the focus.
        setFocus(Qt::OtherFocusReason);
    }
    hideEditors();
    m_editRow = -1;
}

void SettingsGrid::onFocusChanged(QWidget* now)
{
    // With no editor open, a focus change has nothing to close.
    const bool comboOpen = m_combo != nullptr && m_combo->isVisible();
    const bool editOpen = m_edit != nullptr && m_edit->isVisible();
    if (!comboOpen && !editOpen) {
        return;
    }
    if (now == nullptr) {
        // The combo box's own list taking the keyboard is not a loss of focus.
        const QWidget* popup = QApplication::activePopupWidget();
        // While the combo box's popup list is open, focus reported as lost is kept as it is.
        if (comboOpen && popup != nullptr && isWithin(popup, m_combo)) {
            return;
        }
        // The window lost the activation: come back to the grid, not to a hidden editor.
        setFocus(Qt::OtherFocusReason);
    } else if ((comboOpen && isWithin(now, m_combo)) || (editOpen && isWithin(now, m_edit))) {
        // Focus moving between widgets inside the open editor keeps it open.
        return;
    }
    hideEditors();
    m_editRow = -1;
}

bool SettingsGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The value is already stored; leaving the editor only hides it.
            closeEditor();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            closeEditor();
            // Tab without Shift moves to the next control; Backtab or Shift+Tab moves to the
            // previous one.
            focusNextPrevChild(key->key() == Qt::Key_Tab &&
                               !(key->modifiers() & Qt::ShiftModifier));
            return true;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void SettingsGrid::onComboPicked(int index)
{
    if (m_editRow < 0 || m_editRow >= static_cast<int>(m_rows.size()) || m_combo == nullptr) {
        return;
    }
    SettingItem& item = *m_rows[m_editRow];
    item.value = m_combo->itemText(index).toStdString();
    viewport()->update();
    // The labels are compared exactly, so only these two row labels send the extra signals, each
    // ahead of settingChanged.
    if (item.label == "Output format") {
        emit outputFormatItemChanged();
    } else if (item.label == "Clip video") {
        emit clipSwitched();
    }
    emit settingChanged();
}

void SettingsGrid::onComboTyped(const QString& text)
{
    if (m_editRow < 0 || m_editRow >= static_cast<int>(m_rows.size())) {
        return;
    }
    // Each keystroke in an editable combo box is stored at once and emits settingChanged.
    m_rows[m_editRow]->value = text.toStdString();
    viewport()->update();
    emit settingChanged();
}

void SettingsGrid::onLineTyped(const QString& text)
{
    if (m_editRow < 0 || m_editRow >= static_cast<int>(m_rows.size())) {
        return;
    }
    SettingItem& item = *m_rows[m_editRow];
    item.value = text.toStdString();
    viewport()->update();
    // Line-edit typing emits only clipTimesTyped, and only on the Start time and End time rows
    // once the text has the clip-time shape.
    if ((item.label == "Start time" || item.label == "End time") && isClipTimeText(item.value)) {
        emit clipTimesTyped();
    }
}

} // namespace trellum
