/*
 * Maps pos() linearly from min … max onto a track that starts half a thumb from the left edge and
 * is the width minus one thumb long. Mouse presses and moves go through moveThumbTo, which turns a
 * pixel back into a value and emits dragged only when the thumb's pixel changes, and the mouse
 * release emits released. Keys set the value through setPos and set m_keyStepping, so that letting
 * go of the key emits released. Both signals carry wholePos(), which is pos cut to an int.
 */
#include "controls/positionslider.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace trellum {

PositionSlider::PositionSlider(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void PositionSlider::setMin(double value)
{
    m_min = value;
    update();
}

void PositionSlider::setMax(double value)
{
    m_max = value;
    update();
}

void PositionSlider::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
    update();
}

void PositionSlider::setPos(double value)
{
    if (value > m_max) {
        value = m_max;
    }
    if (value < m_min) {
        value = m_min;
    }
    m_pos = value;
    update();
}

int PositionSlider::trackLength() const
{
    // Kept at least 1 so that the divisions below never divide by zero; a width of 169 gives 160.
    return std::max(1, width() - ThumbWidth);
}

int PositionSlider::thumbCentre() const
{
    // An empty or inverted range (max ≤ min, or a NaN end) puts the thumb at the left end and
    // avoids dividing by zero.
    if (!(m_max > m_min)) {
        return trackLeft();
    }
    const double fraction = std::clamp((m_pos - m_min) / (m_max - m_min), 0.0, 1.0);
    // Example: min 0, max 100, pos 40 and width 169 give a fraction of 0.4 and a track of 160, so
    // 64, plus trackLeft 4, puts the centre at 68.
    return trackLeft() + static_cast<int>(std::lround(fraction * trackLength()));
}

int PositionSlider::wholePos() const
{
    // The clamp comes before the cast so that out-of-range values cannot overflow; the cast then
    // truncates toward zero, so 40.9 gives 40.
    return static_cast<int>(std::clamp(m_pos, double(INT_MIN), double(INT_MAX)));
}

void PositionSlider::moveThumbTo(int x)
{
    const int centre = std::clamp(x, trackLeft(), trackLeft() + trackLength());
    // A target on the thumb's current pixel changes nothing and emits nothing, so small mouse
    // moves inside one pixel do not move pos.
    if (centre == thumbCentre() || !(m_max > m_min)) {
        return;
    }
    // Example: centre 84, trackLeft 4, track 160 and range 0 … 100 give 50.
    m_pos = m_min + double(centre - trackLeft()) / trackLength() * (m_max - m_min);
    update();
    emit dragged(wholePos());
}

QSize PositionSlider::sizeHint() const
{
    return QSize(169, 11);
}

void PositionSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = event->position().toPoint().x();
    m_dragging = true;
    // Farther than half a thumb from its centre the thumb jumps there; on the thumb it is
    // held at the point where it was taken.
    if (2 * std::abs(x - thumbCentre()) > ThumbWidth) {
        m_grabOffset = 0;
        moveThumbTo(x);
    } else {
        // The later moves subtract this offset, so the point where the thumb was taken stays under
        // the cursor.
        m_grabOffset = x - thumbCentre();
    }
    update();
}

void PositionSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        moveThumbTo(event->position().toPoint().x() - m_grabOffset);
    }
}

void PositionSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a drag that began here goes to the base class.
    if (event->button() != Qt::LeftButton || !m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    update();
    emit released(wholePos());
}

void PositionSlider::keyPressEvent(QKeyEvent* event)
{
    const double range = m_max - m_min;
    double target = m_pos;
    switch (event->key()) {
    case Qt::Key_Left:
        // Example: with the range 0 … 100 a Left step is 2, and a Page step below is 10; setPos
        // keeps the result inside the range.
        target -= range / 50;
        break;
    case Qt::Key_Right:
        target += range / 50;
        break;
    case Qt::Key_PageUp:
        target -= range / 10;
        break;
    case Qt::Key_PageDown:
        target += range / 10;
        break;
    case Qt::Key_Home:
        target = m_min;
        break;
    case Qt::Key_End:
        target = m_max;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // While the mouse holds the thumb, a step key is taken without moving anything.
    if (m_dragging) {
        return;
    }
    const double before = m_pos;
    setPos(target);
    // This is set even when the step was stopped at an end, so letting go of the key still emits
    // released.
    m_keyStepping = true;
    if (m_pos != before) {
        emit dragged(wholePos());
    }
}

void PositionSlider::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat sends releases between the repeated presses, so only the real release ends the
    // stepping.
    if (m_keyStepping && !event->isAutoRepeat()) {
        m_keyStepping = false;
        emit released(wholePos());
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PositionSlider::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void PositionSlider::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void PositionSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const int centre = thumbCentre();

    // The groove, and the part before the thumb filled.
    const QRectF groove(trackLeft() - 1.5, middle - 2, trackLength() + 3, 4);
    painter.setPen(QColor(70, 82, 104));
    painter.setBrush(QColor(150, 160, 178));
    painter.drawRoundedRect(groove, 2, 2);
    QLinearGradient played(0, groove.top(), 0, groove.bottom());
    played.setColorAt(0, QColor(118, 170, 238));
    played.setColorAt(1, QColor(38, 92, 178));
    painter.setPen(Qt::NoPen);
    painter.setBrush(played);
    // The played fill runs from the groove's left edge to the thumb's centre.
    painter.drawRoundedRect(QRectF(groove.left() + 0.5, groove.top() + 0.5, centre - groove.left(),
                                   groove.height() - 1),
                            1.5, 1.5);

    // The thumb: lighter under the mouse, darker while held.
    const QRectF thumb(centre - ThumbWidth / 2 + 0.5, 0.5, ThumbWidth - 1, height() - 1);
    QColor top(252, 253, 255);
    QColor bottom(190, 204, 228);
    // A held thumb gets a reversed, darker gradient, and hovering only lightens the bottom colour.
    if (m_dragging) {
        top = QColor(170, 192, 226);
        bottom = QColor(214, 226, 244);
    } else if (m_hover) {
        bottom = QColor(214, 230, 252);
    }
    QLinearGradient face(0, 0, 0, height());
    face.setColorAt(0, top);
    face.setColorAt(1, bottom);
    painter.setPen(hasFocus() ? QColor(22, 84, 196) : QColor(62, 82, 122));
    painter.setBrush(face);
    painter.drawRoundedRect(thumb, 2, 2);
}

} // namespace trellum
