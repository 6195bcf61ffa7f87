/*
 * Shows the batch entries in a six-column table that the main window fills row by row and hears
 * from only through signals. Clicks, keyboard moves, double clicks, Delete, context menu choices
 * and dropped files become signals rather than being acted on here. A delegate paints only the
 * file name in the Source column and a coloured dot in an ID cell whose data holds a mark. The
 * tooltip handler shows a mark's tip or a cell's full text, and each viewport resize shares the
 * free width out between the two path columns.
 */
#include "ui/batchlist.h"

#include "controls/flatheader.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace trellum {

namespace {

// One column's header title, starting width in pixels, and the alignment used for both its header
// and its cells.
struct ColumnLook
{
    const char* title;
    int width;
    Qt::Alignment alignment;
};

constexpr Qt::Alignment kCentre = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// Indexed by column number in the constructor and appendRow, so entry c describes column c.
const ColumnLook kColumns[] = {
    {"ID", 25, kCentre},       {"Source", 130, kLeft}, {"Begin Time", 80, kCentre},
    {"End Time", 80, kCentre}, {"Output", 130, kLeft}, {"Format", 60, kCentre},
};

// The path columns give up some of their width before a column is cut off at the right.
constexpr int kLeastPathWidth = 100;

// Where a row's mark and its tip are kept, in the row's ID cell.
constexpr int kMarkRole = Qt::UserRole + 1;
constexpr int kMarkTipRole = Qt::UserRole + 2;
// Diameter in pixels of the mark's dot.
constexpr int kMarkSize = 6;

} // namespace

// Draws a cell's shown text (the Source column's file name) in place of its whole text.
class BatchList::CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the cell as usual, then a dot in the mark's colour with a darker outline over the ID
    // cell's left edge.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant mark = index.data(kMarkRole);
        if (index.column() != ColumnId || !mark.isValid())
            return;
        // save and restore keep this pen, brush and antialiasing from reaching the next cell's
        // painting.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(mark.value<QColor>().darker(140));
        painter->setBrush(mark.value<QColor>());
        // Example: a cell whose rect starts at x 0 with its centre at y 10 gets the dot at (2.5,
        // 7.5), 6 by 6.
        painter->drawEllipse(QRectF(option.rect.left() + 2.5,
                                    option.rect.center().y() - kMarkSize / 2.0 + 0.5, kMarkSize,
                                    kMarkSize));
        painter->restore();
    }

protected:
    // Swapping the text here makes painting and eliding use the short text, while the item keeps
    // its full text for tooltips and callers.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownText(index.column(), option->text);
    }
};

// An invalid colour clears both the mark and its tip; a row with no ID cell is left alone.
void BatchList::setRowMark(int row, const QColor& colour, const QString& tip)
{
    QTableWidgetItem* cell = item(row, ColumnId);
    if (!cell)
        return;
    cell->setData(kMarkRole, colour.isValid() ? QVariant(colour) : QVariant());
    cell->setData(kMarkTipRole, colour.isValid() ? QVariant(tip) : QVariant());
}

// An invalid QColor when the row has no cell or no mark.
QColor BatchList::rowMark(int row) const
{
    const QTableWidgetItem* cell = item(row, ColumnId);
    return cell ? cell->data(kMarkRole).value<QColor>() : QColor();
}

QString BatchList::rowMarkTip(int row) const
{
    const QTableWidgetItem* cell = item(row, ColumnId);
    return cell ? cell->data(kMarkTipRole).toString() : QString();
}

// Example: "/videos/a.avi" shows as "a.avi"; text with no slash, or ending in one, is shown whole.
QString BatchList::shownText(int column, const QString& text)
{
    if (column != ColumnSource)
        return text;
    // A DVD entry's source names the drive, not a file.
    const int slash = text.lastIndexOf('/');
    return slash >= 0 && slash + 1 < text.size() ? text.mid(slash + 1) : text;
}

// Starts with no rows and six columns.
BatchList::BatchList(QWidget* parent) : QTableWidget(0, 6, parent)
{
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Tab leaves the list instead of walking its cells.
    setTabKeyNavigation(false);
    setAcceptDrops(true);
    // Files can be dropped onto the list, but rows cannot be dragged out of it.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // The header is replaced before the settings below, so they apply to the new one.
    setHorizontalHeader(new FlatHeader(Qt::Horizontal, this));
    verticalHeader()->hide();
    // Every row keeps the height RowHeight and cannot be resized.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setMinimumSectionSize(RowHeight);

    QHeaderView* header = horizontalHeader();
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(20);
    // Header clicks do nothing, so a click never selects a column.
    header->setSectionsClickable(false);
    for (int c = 0; c < 6; ++c) {
        auto* title = new QTableWidgetItem(QString::fromLatin1(kColumns[c].title));
        title->setTextAlignment(kColumns[c].alignment);
        setHorizontalHeaderItem(c, title);
        setColumnWidth(c, kColumns[c].width);
    }
}

// Adds one row at the end from texts[0] to texts[5]; its cells can be selected but have no
// editable flag.
void BatchList::appendRow(const ListRow& texts)
{
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < 6; ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(texts[static_cast<size_t>(c)]));
        item->setTextAlignment(kColumns[c].alignment);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, c, item);
    }
}

// A row or column with no item is ignored.
void BatchList::setCell(int row, ListColumn column, const std::string& text)
{
    if (QTableWidgetItem* cell = item(row, column))
        cell->setText(QString::fromStdString(text));
}

// Returns the first selected row from the top, or -1 when none is selected.
int BatchList::selectedRow() const
{
    for (int row = 0; row < rowCount(); ++row)
        if (selectionModel()->isRowSelected(row, QModelIndex()))
            return row;
    return -1;
}

// An out-of-range row, -1 included, clears the selection instead.
void BatchList::selectRowOnly(int row)
{
    if (row < 0 || row >= rowCount()) {
        clearSelection();
        return;
    }
    selectRow(row);
    scrollTo(model()->index(row, 0));
}

// The base handler runs first, so the selection has already moved to the pressed row when the
// signal goes out.
void BatchList::mousePressEvent(QMouseEvent* event)
{
    QTableWidget::mousePressEvent(event);
    // The context menu follows a right press at once: report the click before it opens.
    if (event->button() == Qt::RightButton)
        emit entryClicked();
}

// A left click is reported on release, after the base handler has updated the selection.
void BatchList::mouseReleaseEvent(QMouseEvent* event)
{
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit entryClicked();
}

void BatchList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    // A double click below the last row hits no index and is not reported.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit entryDoubleClicked();
}

void BatchList::keyPressEvent(QKeyEvent* event)
{
    // Delete is reported and accepted, so the base table never handles it.
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        emit deletePressed();
        event->accept();
        return;
    }
    // Enter and Escape are the window's to swallow, not the list's.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Example: Down on row 2 selects row 3 and emits entryClicked; Down on the last row changes
    // nothing and emits nothing.
    const int before = selectedRow();
    QTableWidget::keyPressEvent(event);
    // A keyboard move shows the newly selected entry as a click on it would.
    if (selectedRow() != before)
        emit entryClicked();
}

void BatchList::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at = event->globalPos();
    // A menu opened from the keyboard appears at the centre of the selected row's Source cell, or
    // at (10, 10) in the viewport when no row is selected.
    if (event->reason() != QContextMenuEvent::Mouse) {
        const int row = selectedRow();
        const QRect rowRect = row >= 0 ? visualRect(model()->index(row, 1)) : QRect();
        at = viewport()->mapToGlobal(rowRect.isValid() ? rowRect.center() : QPoint(10, 10));
    }

    QMenu menu(this);
    // The command is stored as the action's data so the chosen action maps back to its
    // MenuCommand.
    auto add = [&](const char* label, MenuCommand command, bool enabled = true) {
        QAction* action = menu.addAction(QString::fromLatin1(label));
        action->setData(static_cast<int>(command));
        action->setEnabled(enabled);
    };
    // With an entry selected the full menu is shown; Play depends on m_playerEnabled and DVD
    // Settings on m_dvdEnabled.
    if (selectedRow() >= 0) {
        add("Play", MenuCommand::Play, m_playerEnabled);
        add("Stop", MenuCommand::Stop);
        menu.addSeparator();
        add("Add File...", MenuCommand::AddFiles);
        add("Delete Video File", MenuCommand::Delete);
        add("Clear", MenuCommand::Clear);
        menu.addSeparator();
        add("DVD Settings", MenuCommand::DvdSettings, m_dvdEnabled);
        add("Set Output File Name...", MenuCommand::SetOutputFileName);
        menu.addSeparator();
        add("File Information...", MenuCommand::FileInformation);
    } else {
        add("Add File...", MenuCommand::AddFiles);
        add("Clear", MenuCommand::Clear);
    }
    // exec blocks until the menu closes; a dismissed menu returns null and emits nothing.
    if (QAction* chosen = menu.exec(at))
        emit menuCommand(static_cast<MenuCommand>(chosen->data().toInt()));
    event->accept();
}

// Example: a 600 px viewport less 25+80+80+60 leaves 355; Source and Output at 130 each get 177
// and 178. With 150 left both floor at 100 and the table scrolls sideways.
void BatchList::fitPathColumns()
{
    const int least = kLeastPathWidth;
    const int room = viewport()->width() - columnWidth(ColumnId) - columnWidth(ColumnBegin) -
                     columnWidth(ColumnEnd) - columnWidth(ColumnFormat);
    const int source = columnWidth(ColumnSource);
    const int output = columnWidth(ColumnOutput);
    // Columns of zero total width split the room evenly.
    const int sourceShare = source + output > 0 ? room * source / (source + output) : room / 2;
    setColumnWidth(ColumnSource, std::max(least, sourceShare));
    setColumnWidth(ColumnOutput, std::max(least, room - sourceShare));
}

bool BatchList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const bool handled = QTableWidget::viewportEvent(event);
        fitPathColumns();
        return handled;
    }
    // Any event other than a resize or a tooltip goes to the base handler unchanged.
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QTableWidgetItem* cell = index.isValid() ? item(index.row(), index.column()) : nullptr;
    // No cell under the pointer: any tip is hidden and the event is consumed.
    if (!cell) {
        QToolTip::hideText();
        return true;
    }
    const QString markTip = cell->data(kMarkTipRole).toString();
    if (index.column() == ColumnId && !markTip.isEmpty()) {
        // Passing the cell's rect makes Qt hide the tip once the pointer leaves that cell.
        QToolTip::showText(help->globalPos(), markTip, viewport(), visualRect(index));
        return true;
    }
    const QString text = cell->text();
    const QString shown = shownText(index.column(), text);
    // The cell's room for text: its width less the style's margins on both sides.
    const int room = visualRect(index).width() -
                     2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // The full text is shown when the cell shows a shortened name or the text is wider than the
    // cell's room.
    if (shown != text || fontMetrics().horizontalAdvance(shown) > room)
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}

// Keeps only local URLs naming existing regular files that pass m_dropFilter when one is set, as
// absolute paths; null or URL-less data gives an empty list.
QStringList BatchList::droppedFiles(const QMimeData* dropped) const
{
    QStringList files;
    if (!dropped || !dropped->hasUrls())
        return files;
    for (const QUrl& url : dropped->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() && (!m_dropFilter || m_dropFilter(info.absoluteFilePath())))
            files.push_back(info.absoluteFilePath());
    }
    return files;
}

void BatchList::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is accepted, as a copy, only when at least one of its files would be added.
    if (droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BatchList::dragMoveEvent(QDragMoveEvent* event)
{
    // Repeating the check on each move keeps the refusal cursor over drags that add nothing.
    if (droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BatchList::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The signal carries only the files that passed droppedFiles.
    emit filesDropped(files);
}

} // namespace trellum
