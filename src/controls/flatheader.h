#pragma once

#include <QHeaderView>

namespace trellum {

// A flat list header of our own drawing: plain sections divided by thin lines, the section
// under the mouse lit (hot tracking), the pressed one darker. Titles and their alignment come
// from the model's header data (Qt::DisplayRole, Qt::TextAlignmentRole), else
// defaultAlignment().
//
// How the batch list uses it:
//   view->setHorizontalHeader(new FlatHeader(Qt::Horizontal, view)); // QTableView
//   view->setHeader(new FlatHeader(Qt::Horizontal, view));           // QTreeView
class FlatHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit FlatHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The section under the mouse and the one held down; -1 when none.
    int hotSection() const { return m_hot; }
    int pressedSection() const { return m_pressed; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHot(int section);

    int m_hot = -1;
    int m_pressed = -1;
};

} // namespace trellum
