/*
 * A horizontal slider that picks a sub-range from m_left to m_right inside m_min to m_max. Values
 * map linearly onto a track, the width less two handle widths: the left handle is drawn at its
 * value's pixel, the right handle one handle width further right, and the bar fills the gap
 * between them. A mouse press picks the part under the cursor, and each move turns the pixel back
 * into values and emits rangeChanged with the part moved; arrow keys step by one track pixel.
 * setRange and setClip both pass through normalise, which pulls the ends back inside the range.
 */
#include "controls/cliprangeslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace trellum {

namespace {

const QColor Background(238, 242, 248);
const QColor BarColour(92, 138, 206);
const QColor HandleFace(214, 222, 236);
const QColor HandleLight(255, 255, 255);
const QColor HandleShadow(120, 132, 156);
const QColor HandleDark(64, 72, 92);

// The centre of r as the hit test measures it: halfway across, right and bottom edges
// excluded.
QPoint centreOf(const QRect& r)
{
    // Example: a rect at x 0, 11 wide, centres at (0 + 11) / 2 = 5.
    return QPoint((2 * r.left() + r.width()) / 2, (2 * r.top() + r.height()) / 2);
}

// A filled rectangle with a two-pixel raised edge: light above and left, dark below and right.
void paintRaised(QPainter& painter, const QRect& r)
{
    painter.fillRect(r, HandleFace);
    painter.setPen(HandleLight);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(HandleDark);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    if (r.width() > 4 && r.height() > 4) {
        painter.setPen(HandleShadow);
        painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
        painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    }
}

} // namespace

ClipRangeSlider::ClipRangeSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills every pixel itself, so the background need not be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ClipRangeSlider::normalise()
{
    // Only ends outside the range are moved; a left end above the right inside the range is kept.
    // Example: range 0 to 10 turns a clip of -5 to -2 into 0 to 0.
    if (m_left < m_min) {
        m_left = m_min;
        if (m_right < m_left) {
            m_right = m_min;
        }
    }
    if (m_right > m_max) {
        m_right = m_max;
        if (m_left > m_right) {
            m_left = m_max;
        }
    }
}

void ClipRangeSlider::setRange(double a, double b)
{
    m_min = std::min(a, b);
    m_max = std::max(a, b);
    normalise();
    update();
}

void ClipRangeSlider::setClip(double a, double b)
{
    m_left = a;
    m_right = b;
    normalise();
    update();
}

int ClipRangeSlider::handleWidth() const
{
    return height() * 3 / 4;
}

int ClipRangeSlider::trackWidth() const
{
    return width() - 2 * handleWidth();
}

int ClipRangeSlider::pixelOf(double v) const
{
    // An empty or reversed range puts every value at pixel 0 and avoids dividing by zero.
    if (!(m_max > m_min)) {
        return 0;
    }
    // Example: height 15 gives handles 11 wide, and width 185 a track of 163; with range 0 to 100,
    // value 50 maps to lround(81.5) = 82.
    return static_cast<int>(std::lround(trackWidth() * (v - m_min) / (m_max - m_min)));
}

QRect ClipRangeSlider::leftHandleRect() const
{
    return QRect(pixelOf(m_left), 0, handleWidth(), height());
}

QRect ClipRangeSlider::rightHandleRect() const
{
    return QRect(pixelOf(m_right) + handleWidth(), 0, handleWidth(), height());
}

QRect ClipRangeSlider::barRect() const
{
    // From one pixel past the left handle's right edge to one before the right handle's left
    // edge (edges as the handles' exclusive bounds).
    const int first = leftHandleRect().left() + handleWidth() + 1;
    // With handles 11 wide at pixels 10 and 50, the bar runs from 22 to 59. When both handles
    // share a pixel, last falls below first, the rect is invalid and paintEvent skips the bar.
    const int last = rightHandleRect().left() - 2;
    return QRect(QPoint(first, 0), QPoint(last, height() - 1));
}

QSize ClipRangeSlider::sizeHint() const
{
    return QSize(185, 15);
}

void ClipRangeSlider::paintEvent(QPaintEvent*)
{
    // Drawn whole into a buffer, then shown at once, so that a drag does not flicker.
    QPixmap buffer(size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    {
        QPainter painter(&buffer);
        painter.fillRect(rect(), Background);
        const QRect bar = barRect();
        if (bar.isValid()) {
            painter.fillRect(bar.adjusted(0, 3, 0, -3), BarColour);
        }
        paintRaised(painter, leftHandleRect());
        paintRaised(painter, rightHandleRect());
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rect();
            option.backgroundColor = Background;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
    // The inner block ends the buffer's painter before the buffer is drawn onto the widget.
    QPainter(this).drawPixmap(0, 0, buffer);
}

void ClipRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Taking focus and repainting shows the focus frame as soon as the slider is clicked.
    setFocus(Qt::MouseFocusReason);
    update();
    if (m_dragging) {
        return;
    }
    const QPoint point = event->position().toPoint();
    const QRect parts[] = {leftHandleRect(), rightHandleRect(), barRect()};
    // parts is indexed by the part value, so LeftHandle, RightHandle and Bar must number 0, 1 and
    // 2; where rects overlap, the left handle is found first.
    for (int part = LeftHandle; part <= Bar; ++part) {
        if (parts[part].contains(point)) {
            m_dragging = true;
            m_dragPart = part;
            // Measuring from the part's centre keeps the cursor where it grabbed, without a jump
            // on the first move.
            m_grabOffset = point - centreOf(parts[part]);
            return;
        }
    }
}

void ClipRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    const int track = trackWidth();
    // A widget narrower than two handles has no track, and the step below would divide by zero.
    if (!m_dragging || track <= 0) {
        return;
    }
    const int p = event->position().toPoint().x() - m_grabOffset.x();
    const int handle = handleWidth();
    const double step = (m_max - m_min) / track;
    int part = m_dragPart;
    if (m_dragPart == LeftHandle) {
        // Inverts pixelOf for the handle's centre, handle / 2 right of its pixel: with handles 11
        // wide and step 1, a centre at 30 gives m_left = m_min + 25.
        m_left = m_min + (p - handle / 2) * step;
        if (m_left >= m_right) {
            m_left = m_right;
        }
        if (m_left <= m_min) {
            m_left = m_min;
        }
    } else if (m_dragPart == RightHandle) {
        const double before = m_right;
        m_right = m_min + (p - (3 * handle) / 2) * step;
        if (m_right <= m_left) {
            m_right = m_left;
        }
        if (m_right >= m_max) {
            m_right = m_max;
        }
        // RightHandle is reported only when m_right really moved; a clamped drag reports
        // LeftHandle.
        part = m_right != before ? RightHandle : LeftHandle;
    } else {
        // The bar keeps the clip's width.
        const double width = m_right - m_left;
        const double at = (p - handle) * step;
        m_left = m_min + at - width / 2;
        m_right = m_min + at + width / 2;
        // Both clamps keep the width: in range 0 to 100, width 20 at 5 gives -5 to 15, moved to 0
        // to 20.
        if (m_left <= m_min) {
            m_left = m_min;
            m_right = m_min + width;
        }
        if (m_right >= m_max) {
            m_right = m_max;
            m_left = m_max - width;
        }
    }
    emit rangeChanged(part);
    update();
}

void ClipRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    update();
}

void ClipRangeSlider::keyPressEvent(QKeyEvent* event)
{
    const bool toRight = event->key() == Qt::Key_Right;
    if ((!toRight && event->key() != Qt::Key_Left) || (event->modifiers() & Qt::ControlModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int track = trackWidth();
    const double step = track > 0 ? (m_max - m_min) / track : 0.0;
    if (step == 0.0) {
        return;
    }
    const bool endOnly = event->modifiers() & Qt::ShiftModifier;
    // Whole pixel steps on the track.
    int lp = static_cast<int>((m_left - m_min) / step + 0.5);
    int rp = static_cast<int>((m_right - m_min) / step + 0.5);
    const int delta = toRight ? 1 : -1;
    rp += delta;
    if (!endOnly) {
        lp += delta;
    } else if (rp < lp) {
        rp = lp;
    }
    // A step that would leave the track changes nothing, though rangeChanged is still emitted: a
    // clip starting at pixel 0 stays put on a Left arrow.
    if (lp >= 0 && rp <= track) {
        m_left = lp * step + m_min;
        m_right = rp * step + m_min;
    }
    emit rangeChanged(endOnly ? LeftHandle : Bar);
    update();
}

void ClipRangeSlider::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints to show or hide the focus frame drawn in paintEvent.
    update();
}

void ClipRangeSlider::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace trellum
