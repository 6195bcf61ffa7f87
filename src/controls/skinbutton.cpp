/*
 * Paints a QAbstractButton with faces of its own and tracks hover, focus, Enter and enabled
 * changes. face() picks the state from the base class's down and checked flags and from the hover
 * flag that enterEvent, leaveEvent and changeEvent keep. paintEvent draws the raised gradient, or
 * the flat highlight, for that face. It then hands an inset box to paintContent, which lays out
 * the icon or pause sign above the label. The alternate flag swaps icon and text in both sizeHint
 * and paintContent, and every setter schedules a repaint.
 */
#include "controls/skinbutton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace trellum {

namespace {

// Gradient stops from the top to the bottom of the face, and the pen of its rounded border.
struct FaceColours
{
    QColor top;
    QColor bottom;
    QColor border;
};

// Raised faces: a light gradient at rest, brighter under the mouse, inverted and darker when
// pressed.
FaceColours raisedColours(SkinButton::Face face)
{
    switch (face) {
    case SkinButton::Face::Hover:
        return {QColor(255, 255, 255), QColor(214, 230, 252), QColor(70, 112, 178)};
    case SkinButton::Face::Pressed:
        return {QColor(168, 192, 228), QColor(214, 226, 244), QColor(52, 82, 138)};
    case SkinButton::Face::Normal:
        break;
    }
    return {QColor(250, 252, 255), QColor(206, 219, 240), QColor(127, 152, 196)};
}

// The pause sign of the alternate face: two upright bars.
void paintPauseSign(QPainter& painter, const QRect& box, const QColor& colour)
{
    // The sign is drawn in the largest square centred in box. At side 20 each bar is 5.6 wide and
    // the gap 3.2, so left lies 7.2 pixels left of the centre and the pair spans 14.4 pixels, 16
    // tall and starting 2 below the top.
    const int side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2.0 + 0.5, box.center().y() - side / 2.0 + 0.5,
                        side, side);
    const double bar = side * 0.28;
    const double gap = side * 0.16;
    const double left = square.center().x() - gap / 2 - bar;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(left, square.top() + side * 0.1, bar, side * 0.8), 1, 1);
    painter.drawRoundedRect(QRectF(left + bar + gap, square.top() + side * 0.1, bar, side * 0.8), 1,
                            1);
    painter.restore();
}

} // namespace

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent)
{
    // Strong focus takes the focus by both Tab and click, so Enter and Space reach keyPressEvent;
    // WA_Hover has Qt repaint the widget when the mouse enters or leaves.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void SkinButton::setFlat(bool flat)
{
    m_flat = flat;
    update();
}

void SkinButton::setAlternateIcon(const QIcon& icon)
{
    m_alternateIcon = icon;
    update();
}

void SkinButton::setAlternateText(const QString& text)
{
    m_alternateText = text;
    update();
}

void SkinButton::setAlternate(bool alternate)
{
    m_alternate = alternate;
    update();
}

SkinButton::Face SkinButton::face() const
{
    // Pressed wins over hover: a held button, or a checkable one that is checked, shows Pressed
    // even with the mouse over it, and hover counts only while enabled.
    if (isDown() || (isCheckable() && isChecked())) {
        return Face::Pressed;
    }
    return m_hover && isEnabled() ? Face::Hover : Face::Normal;
}

QSize SkinButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QString label = m_alternate ? m_alternateText : text();
    // With a 32x32 icon and a 30x14 text, the hint is max(30, 32) + 12 = 44 wide and 14 + 32 + 2 +
    // 8 = 56 tall; an empty label adds neither height nor gap.
    const QSize textSize = label.isEmpty() ? QSize() : metrics.size(Qt::TextSingleLine, label);
    const bool hasIcon = !icon().isNull() || (m_alternate && !m_alternateIcon.isNull());
    const QSize picture = hasIcon ? iconSize() : QSize();
    const int gap = hasIcon && !label.isEmpty() ? 2 : 0;
    return QSize(std::max(textSize.width(), picture.width()) + 12,
                 textSize.height() + picture.height() + gap + 8);
}

void SkinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Face current = face();
    // The half-pixel inset puts the 1-pixel border on pixel centres, so the antialiased outline
    // stays inside rect().
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    if (!m_flat) {
        const FaceColours colours = raisedColours(current);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, colours.top);
        gradient.setColorAt(1, colours.bottom);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(isEnabled() ? colours.border : QColor(170, 178, 190));
        painter.setBrush(gradient);
        painter.drawRoundedRect(outline, 3, 3);
        if (current != Face::Pressed) {
            // A highlight along the upper half gives the face its glassy edge.
            painter.setPen(QColor(255, 255, 255, 170));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(outline.adjusted(1, 1, -1, -1), 2, 2);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else if (current != Face::Normal) {
        const bool pressed = current == Face::Pressed;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pressed ? QColor(52, 82, 138) : QColor(112, 146, 200));
        painter.setBrush(pressed ? QColor(176, 198, 232) : QColor(222, 233, 250, 220));
        painter.drawRoundedRect(outline, 3, 3);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // The content sinks by a pixel when pressed.
    const bool hasPicture = !icon().isNull() || m_alternate;
    // Content with a picture sits 3 pixels in from the edge, text-only content 1 pixel.
    const int inset = hasPicture ? 3 : 1;
    QRect area = rect().adjusted(inset, inset, -inset, -inset);
    if (current == Face::Pressed) {
        area.translate(1, 1);
    }
    paintContent(painter, area, current);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void SkinButton::paintContent(QPainter& painter, const QRect& area, Face current) const
{
    const QIcon& picture = m_alternate ? m_alternateIcon : icon();
    const QString label = m_alternate ? m_alternateText : text();
    // In alternate mode with no alternate icon the pause sign is drawn instead, so it counts as a
    // picture.
    const bool pauseSign = m_alternate && m_alternateIcon.isNull();
    const bool hasPicture = !picture.isNull() || pauseSign;
    const QColor ink =
        isEnabled()
            ? (current == Face::Hover ? QColor(16, 40, 92) : palette().color(QPalette::ButtonText))
            : QColor(138, 148, 166);

    QRect pictureBox = area;
    QRect textBox = area;
    if (hasPicture && !label.isEmpty()) {
        const int textHeight = QFontMetrics(font()).height();
        // Icon and label are stacked and centred as one block. With a 58-pixel area, a 16-pixel
        // text line and a 32-pixel icon, the block starts 5 pixels down, the icon takes 32 and the
        // label the next 16. The icon shrinks when the area cannot hold both.
        const int pictureHeight = std::min(iconSize().height(), area.height() - textHeight);
        const int top = area.top() + (area.height() - pictureHeight - textHeight) / 2;
        pictureBox = QRect(area.left(), top, area.width(), pictureHeight);
        textBox = QRect(area.left(), top + pictureHeight, area.width(), textHeight);
    }
    if (hasPicture) {
        const QSize size = iconSize().boundedTo(pictureBox.size());
        // The picture is centred in its box, one pixel right of and below the exact centre, and
        // never larger than the box.
        const QRect box(pictureBox.center().x() - size.width() / 2 + 1,
                        pictureBox.center().y() - size.height() / 2 + 1, size.width(),
                        size.height());
        if (pauseSign) {
            paintPauseSign(painter, box, ink);
        } else {
            const QIcon::Mode mode = !isEnabled()              ? QIcon::Disabled
                                     : current == Face::Normal ? QIcon::Normal
                                                               : QIcon::Active;
            picture.paint(&painter, box, Qt::AlignCenter, mode);
        }
    }
    if (!label.isEmpty()) {
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                         label);
    }
}

void SkinButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SkinButton::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter click with the visual press, as Space does; auto-repeat is ignored, so a
    // held key clicks once. Other keys, Space included, go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SkinButton::changeEvent(QEvent* event)
{
    // face() already ignores hover while disabled; clearing the flag here means that, after
    // re-enabling, the hover face waits for the mouse to enter again.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_hover = false;
    }
    QAbstractButton::changeEvent(event);
}

} // namespace trellum
