/*
 * Draws every header section itself and tracks two sections: the one under the mouse (hot) and the
 * one held down with the left button (pressed). Mouse moves and leaving the header set the hot
 * section through setHot, a left press records the pressed section and the release clears it, and
 * each change updates the viewport so that paintSection repaints. Each event is then passed on to
 * QHeaderView so that its own click and resize handling still runs. paintSection reads the title
 * and alignment from the model's header data and narrows its side insets before it cuts the title
 * short.
 */
#include "controls/flatheader.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace trellum {

namespace {

const QColor RestFill(246, 248, 252);
const QColor HotFill(222, 234, 252);
const QColor PressedFill(196, 214, 242);
const QColor LineColour(190, 200, 216);
const int TextInset = 6;

} // namespace

FlatHeader::FlatHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setMouseTracking(true);
    setHighlightSections(false);
    setSectionsClickable(true);
}

void FlatHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) {
        return;
    }
    // Pressed wins over hot when the mouse is over the section it holds down.
    const QColor fill = logicalIndex == m_pressed ? PressedFill
                        : logicalIndex == m_hot   ? HotFill
                                                  : RestFill;
    painter->save();
    painter->fillRect(rect, fill);
    painter->setPen(LineColour);
    // A line at the section's far edge and one along the bottom of the header.
    if (orientation() == Qt::Horizontal) {
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    } else {
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->drawLine(rect.topRight(), rect.bottomRight());
    }

    if (model() != nullptr) {
        const QString title = model()->headerData(logicalIndex, orientation()).toString();
        const QVariant aligned =
            model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole);
        const Qt::Alignment alignment =
            aligned.isValid() ? Qt::Alignment(aligned.toInt()) : defaultAlignment();
        // The insets give way before the title is cut.
        const int spare = rect.width() - painter->fontMetrics().horizontalAdvance(title);
        // The inset is half the spare width, kept between 1 and 6 pixels. For example, an 80-pixel
        // section with a 76-pixel title gives an inset of 2, a 100-pixel title gives −10, which
        // becomes 1, and a wide section gives 6.
        const int inset = std::clamp(spare / 2, 1, TextInset);
        const QRect textBox = rect.adjusted(inset, 0, -inset, 0);
        const QString shown =
            painter->fontMetrics().elidedText(title, Qt::ElideRight, textBox.width());
        painter->setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                                    : palette().color(QPalette::Disabled, QPalette::ButtonText));
        // A pressed title is moved one pixel to the right, so the section looks pushed in.
        painter->drawText(textBox.translated(logicalIndex == m_pressed ? 1 : 0, 0),
                          int(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    }
    painter->restore();
}

QSize FlatHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Sections are at least the font height plus 6 pixels tall.
    size.setHeight(std::max(size.height(), fontMetrics().height() + 6));
    return size;
}

void FlatHeader::setHot(int section)
{
    // Mouse tracking sends a move for every pixel, so the header repaints only when the section
    // under the mouse changes.
    if (section != m_hot) {
        m_hot = section;
        viewport()->update();
    }
}

void FlatHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // logicalIndexAt returns -1 off every section, which clears the highlight.
    setHot(logicalIndexAt(orientation() == Qt::Horizontal ? pos.x() : pos.y()));
    QHeaderView::mouseMoveEvent(event);
}

void FlatHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        // A press off every section stores -1, so no section is drawn pressed.
        m_pressed = logicalIndexAt(orientation() == Qt::Horizontal ? pos.x() : pos.y());
        viewport()->update();
    }
    QHeaderView::mousePressEvent(event);
}

void FlatHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that ends a recorded press repaints.
    if (event->button() == Qt::LeftButton && m_pressed >= 0) {
        m_pressed = -1;
        viewport()->update();
    }
    QHeaderView::mouseReleaseEvent(event);
}

void FlatHeader::leaveEvent(QEvent* event)
{
    setHot(-1);
    QHeaderView::leaveEvent(event);
}

} // namespace trellum
