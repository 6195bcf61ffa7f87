#pragma once

#include "jobs/joboperations.h"

#include <QStringList>
#include <QTableWidget>

#include <functional>

namespace trellum {

// The batch list: one 20-pixel row per job with the six columns ID, Source, Begin Time,
// End Time, Output and Format, grid lines, full-row single selection that stays visible
// without the focus. It only shows rows and reports what the user does; the main window
// passes the reports on.
//
// The cells hold the texts they are given (item(row, column)->text()); what is drawn may be
// shorter: the Source column shows the file name alone, and a cell whose text is not drawn
// whole shows it whole in its tooltip.
class BatchList : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 20;

    // The commands of the two context menus: the first set while a row is selected, Add and
    // Clear alone when none is.
    enum class MenuCommand
    {
        Play,
        Stop,
        AddFiles,
        Delete,
        Clear,
        DvdSettings,
        SetOutputFileName,
        FileInformation,
    };
    Q_ENUM(MenuCommand)

    explicit BatchList(QWidget* parent = nullptr);

    void appendRow(const ListRow& texts);
    void setCell(int row, ListColumn column, const std::string& text);
    // The first selected row, -1 when none is.
    int selectedRow() const;
    void selectRowOnly(int row);

    // Whether the menu entries of the player and the DVD are offered (they come with the
    // preview and the DVD dialog).
    void setPlayerEnabled(bool enabled) { m_playerEnabled = enabled; }
    void setDvdEnabled(bool enabled) { m_dvdEnabled = enabled; }
    // Which dropped files are taken (all when unset); a drop of none of them is refused.
    void setDropFilter(std::function<bool(const QString& path)> accepts)
    {
        m_dropFilter = std::move(accepts);
    }

    // The Source and Output columns share the width the other columns leave, in the
    // proportion they have, each at least 100 pixels wide (then the list scrolls sideways).
    // Done whenever the list's visible width changes.
    void fitPathColumns();

    // A mark drawn at the left end of a row's ID cell, in colour, with tip as the cell's
    // tooltip: where the window shows the state of a row's job. An invalid colour takes the
    // mark away. The cells' texts do not change.
    void setRowMark(int row, const QColor& colour, const QString& tip);
    QColor rowMark(int row) const;
    QString rowMarkTip(int row) const;

    // The text drawn in a cell holding text: the file name for the Source column.
    static QString shownText(int column, const QString& text);

signals:
    // A left or right click on the list, after the selection followed it; also a keyboard
    // move of the current row.
    void entryClicked();
    void entryDoubleClicked();
    // A context menu entry was chosen. Meant for a queued connection: the menu has closed.
    void menuCommand(trellum::BatchList::MenuCommand command);
    // Delete pressed while the list has the focus.
    void deletePressed();
    // Local files dropped onto the list, in the order given.
    void filesDropped(const QStringList& paths);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    class CellDelegate;

    QStringList droppedFiles(const QMimeData* dropped) const;

    std::function<bool(const QString&)> m_dropFilter;
    bool m_playerEnabled = false;
    bool m_dvdEnabled = false;
};

} // namespace trellum
