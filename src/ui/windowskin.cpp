/*
 * Paints the main window's background and the button pictures in code rather than from image
 * files. growthFor shares out the room a window has beyond its least size; anchored moves or
 * stretches a least-size rectangle by that Growth according to its Anchor.
 * paintMainWindowBackground uses the same two functions, so its panels stay under controls placed
 * by the same rules. Glyphs are strokes in a size-by-size square, which glyphIcon renders once in
 * the given colour and once in grey.
 */
#include "ui/windowskin.h"

#include <QFont>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace trellum::skin {

namespace {

const QColor kFrame{90, 110, 150};
const QColor kPanelEdge{150, 170, 205};
const QColor kCaption{30, 45, 80};

// Fills rect with a vertical gradient, from top at its upper edge to bottom at its lower edge, and
// outlines it with a 1-pixel edge and 4-pixel rounded corners; the pen and brush stay set
// afterwards.
void panel(QPainter& painter, const QRectF& rect, const QColor& top, const QColor& bottom)
{
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.setPen(QPen(kPanelEdge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, 4, 4);
}

// Sets the painter's font to a pixel size and leaves it set; the save and restore in
// paintMainWindowBackground undo this for the caller.
void caption(QPainter& painter, const QRect& rect, const QString& text, int pixelSize,
             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(kCaption);
    painter.drawText(rect, static_cast<int>(alignment), text);
}

} // namespace

// A window smaller than the least size gets zero growth. For example, at 820 x 640: wider = 100,
// down = 100, side = min(40, 134) = 40, list = 60, preview = 40 * 138 / 186 = 29. At 1020 x 560
// the height is the limit: wider = 300, down = 20, side = min(120, 26) = 26, list = 274, preview =
// 19.
Growth growthFor(QSize windowSize)
{
    Growth growth;
    const int wider = std::max(0, windowSize.width() - kWindowWidth);
    growth.down = std::max(0, windowSize.height() - kWindowHeight);
    // The right column takes two fifths of the extra width, as far as the preview's height
    // can follow (186 x 138 is the panel's shape).
    growth.side = std::min(wider * 2 / 5, growth.down * 186 / 138);
    // The list takes the rest, so list + side always equals the extra width.
    growth.list = wider - growth.side;
    // Because side is at most down * 186 / 138, preview never exceeds down. This keeps the
    // Settings anchor's height change, down - preview, at zero or more.
    growth.preview = growth.side * 138 / 186;
    return growth;
}

QRect anchored(const QRect& place, Anchor anchor, const Growth& g)
{
    switch (anchor) {
    case Anchor::Fixed:
        return place;
    case Anchor::TitleRight:
        return place.translated(g.list + g.side, 0);
    case Anchor::List:
        return place.adjusted(0, 0, g.list, g.down);
    case Anchor::Bottom:
        return place.translated(0, g.down);
    case Anchor::BottomStretch:
        return place.translated(0, g.down).adjusted(0, 0, g.list, 0);
    case Anchor::BottomRight:
        return place.translated(g.list, g.down);
    case Anchor::Preview:
        return place.translated(g.list, 0).adjusted(0, 0, g.side, g.preview);
    case Anchor::UnderPreview:
        // Moved by half the side's growth, so the buttons stay centred under a preview that
        // widened by side.
        return place.translated(g.list + g.side / 2, g.preview);
    case Anchor::UnderPreviewStretch:
        return place.translated(g.list, g.preview).adjusted(0, 0, g.side, 0);
    case Anchor::Settings:
        // The settings start below the grown preview, and their height grows by down - preview, so
        // their bottom edge moves by down in all, just as the bottom strip does.
        return place.translated(g.list, g.preview).adjusted(0, 0, g.side, g.down - g.preview);
    case Anchor::SideBottom:
        return place.translated(g.list, g.down);
    }
    // Reached only by an Anchor value outside the listed ones; such a value keeps its place.
    return place;
}

void paintMainWindowBackground(QPainter& painter, QSize windowSize)
{
    const Growth g = growthFor(windowSize);
    const int width = windowSize.width();
    const int height = windowSize.height();
    // anchored works on whole-pixel rectangles, so this takes the shift and growth it gives for
    // the aligned rectangle and adds them to the fractional one. That keeps the .5 offsets, which
    // put 1-pixel edges on pixel centres. For (10.5, 109.5, 499, 332) the aligned rectangle is
    // (10, 109, 500, 333).
    auto at = [&](const QRectF& place, Anchor anchor) {
        const QRect moved = anchored(place.toAlignedRect(), anchor, g);
        return QRectF(place.topLeft() + QPointF(moved.topLeft() - place.toAlignedRect().topLeft()),
                      place.size() + QSizeF(moved.size() - place.toAlignedRect().size()));
    };

    // panel and caption change the pen, brush, font and antialiasing; the restore at the end hands
    // the painter back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);

    QLinearGradient body(0, 0, 0, height);
    body.setColorAt(0, QColor(226, 234, 247));
    body.setColorAt(1, kDialogBackground);
    // The body's bottom colour is kDialogBackground, so the window ends in the dialogs' colour.
    painter.fillRect(0, 0, width, height, body);

    // Title strip and the menu row below it.
    QLinearGradient title(0, 0, 0, kDragStripHeight);
    title.setColorAt(0, QColor(198, 216, 242));
    title.setColorAt(1, QColor(160, 187, 228));
    painter.fillRect(QRect(0, 0, width, kDragStripHeight), title);
    // The menu row is 18 pixels tall under the 22-pixel strip, so the line at y = 40 is its lower
    // edge.
    painter.fillRect(QRect(0, kDragStripHeight, width, 18), QColor(236, 242, 251));
    painter.setPen(QColor(120, 145, 190));
    painter.drawLine(0, kDragStripHeight, width, kDragStripHeight);
    painter.setPen(QColor(190, 204, 228));
    painter.drawLine(0, 40, width, 40);

    painter.setRenderHint(QPainter::Antialiasing, true);
    // The button row, the batch list, the preview and settings column, the bottom strip.
    panel(painter, QRectF(20.5, 42.5, 468, 66), QColor(250, 252, 255), QColor(222, 232, 248));
    panel(painter, at(QRectF(10.5, 109.5, 499, 332), Anchor::List), QColor(236, 242, 251),
          QColor(226, 234, 247));
    // Built by hand because no Anchor fits this column: it moves right with the list, widens by
    // side and grows by the whole extra height.
    QRectF side(513.5 + g.list, 43.5, 198 + g.side, 487 + g.down);
    panel(painter, side, QColor(232, 239, 250), QColor(214, 225, 242));
    panel(painter, at(QRectF(10.5, 443.5, 499, 89), Anchor::BottomStretch), QColor(236, 242, 251),
          QColor(220, 230, 246));
    // The preview's bezel.
    painter.setPen(QPen(QColor(60, 70, 90), 1));
    painter.setBrush(Qt::NoBrush);
    // Anchored like the preview itself, so the bezel frames it at any window size.
    painter.drawRect(at(QRectF(518.5, 46.5, 189, 141), Anchor::Preview));
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Text needs no half-pixel offset, so the captions use whole-pixel rectangles; Bottom moves
    // them down with the strip.
    caption(painter, anchored(QRect(18, 447, 60, 18), Anchor::Bottom, g), QStringLiteral("Format:"),
            11);
    caption(painter, anchored(QRect(18, 474, 60, 18), Anchor::Bottom, g), QStringLiteral("Output:"),
            11);
    caption(painter, anchored(QRect(18, 506, 60, 12), Anchor::Bottom, g), QStringLiteral("Current"),
            9);
    caption(painter, anchored(QRect(18, 517, 60, 12), Anchor::Bottom, g),
            QStringLiteral("All files"), 9);
    caption(painter, anchored(QRect(520, 252, 80, 14), Anchor::UnderPreviewStretch, g),
            QStringLiteral("Settings"), 11);

    // The outer frame.
    painter.setPen(kFrame);
    painter.setBrush(Qt::NoBrush);
    // width - 1 and height - 1 keep the frame's right and bottom lines inside the window; a
    // rectangle of the full size would put them one pixel beyond it.
    painter.drawRect(0, 0, width - 1, height - 1);
    painter.restore();
}

namespace {

// Every length is a share of s, so one drawing serves any size. At s = 16 the pen is 1.6 wide and
// the box spans 3.2 to 12.8 on both axes.
void drawGlyph(QPainter& p, Glyph glyph, qreal s, const QColor& colour)
{
    const QPen line(colour, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    const qreal m = s * 0.2; // margin
    const QRectF box(m, m, s - 2 * m, s - 2 * m);
    const QPointF c = box.center();
    switch (glyph) {
    case Glyph::Add:
        p.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()));
        p.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        break;
    case Glyph::Remove:
        p.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        break;
    case Glyph::Clear:
    case Glyph::Close:
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    // Angles are in sixteenths of a degree: the arcs run from 30 to 180 degrees and from 210 to
    // 360 degrees. Each arrowhead sits at the start of a gap, at the box's right and left middle.
    case Glyph::Convert: {
        // Two arrows chasing each other: one thing turned into another.
        p.drawArc(box, 30 * 16, 150 * 16);
        p.drawArc(box, 210 * 16, 150 * 16);
        p.setBrush(colour);
        const qreal a = s * 0.12;
        p.drawPolygon(QPolygonF{QPointF(box.right() - a, c.y() - a * 1.6),
                                QPointF(box.right() + a, c.y() - a * 1.6),
                                QPointF(box.right(), c.y())});
        p.drawPolygon(QPolygonF{QPointF(box.left() - a, c.y() + a * 1.6),
                                QPointF(box.left() + a, c.y() + a * 1.6),
                                QPointF(box.left(), c.y())});
        break;
    }
    case Glyph::Stop:
    case Glyph::StopPlay:
        p.setBrush(colour);
        p.drawRect(box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08));
        break;
    case Glyph::Play:
        p.setBrush(colour);
        p.drawPolygon(QPolygonF{box.topLeft() + QPointF(s * 0.08, 0),
                                box.bottomLeft() + QPointF(s * 0.08, 0),
                                QPointF(box.right(), c.y())});
        break;
    case Glyph::Pause: {
        // Two bars with a gap as wide as each.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The pen is off, so the round-capped outline does not widen the filled bars.
        const qreal bar = box.width() * 0.3;
        p.drawRect(QRectF(box.left() + box.width() * 0.05, box.top(), bar, box.height()));
        p.drawRect(QRectF(box.right() - box.width() * 0.05 - bar, box.top(), bar, box.height()));
        break;
    }
    case Glyph::Previous:
    case Glyph::Next: {
        const bool next = glyph == Glyph::Next;
        // The tip stands 10% of s in from the side it points to; the glyph is a triangle from the
        // far edge to the tip, plus a bar at the tip.
        const qreal tip = next ? box.right() - s * 0.1 : box.left() + s * 0.1;
        const qreal back = next ? box.left() : box.right();
        p.setBrush(colour);
        p.drawPolygon(
            QPolygonF{QPointF(back, box.top()), QPointF(back, box.bottom()), QPointF(tip, c.y())});
        p.drawLine(QPointF(tip, box.top()), QPointF(tip, box.bottom()));
        break;
    }
    case Glyph::Dvd:
        p.drawEllipse(box);
        p.drawEllipse(QRectF(c.x() - s * 0.08, c.y() - s * 0.08, s * 0.16, s * 0.16));
        break;
    case Glyph::Website:
        p.drawEllipse(box);
        p.drawEllipse(
            QRectF(c.x() - box.width() * 0.22, box.top(), box.width() * 0.44, box.height()));
        p.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        break;
    case Glyph::Minimise:
        p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        break;
    case Glyph::Maximise:
        p.drawRect(box);
        p.drawLine(box.topLeft() + QPointF(0, s * 0.08), box.topRight() + QPointF(0, s * 0.08));
        break;
    case Glyph::Restore: {
        // Two windows, one behind the other.
        const qreal shift = box.width() * 0.3;
        // The front window is the box less shift at the right and at the top; the polyline draws
        // only the back window's edges that show above it and to its right.
        const QRectF front = box.adjusted(0, shift, -shift, 0);
        p.drawRect(front);
        p.drawPolyline(QPolygonF{QPointF(front.left() + shift, front.top()),
                                 QPointF(front.left() + shift, box.top()), box.topRight(),
                                 QPointF(box.right(), front.bottom() - shift),
                                 QPointF(front.right(), front.bottom() - shift)});
        break;
    }
    case Glyph::Folder: {
        QPainterPath path;
        // The outline runs up the left side and along a tab 0.08 s below the top, to just before
        // the centre. It then steps down to 0.2 s and runs on to the right and back.
        path.moveTo(box.left(), box.bottom());
        path.lineTo(box.left(), box.top() + s * 0.08);
        path.lineTo(c.x() - s * 0.08, box.top() + s * 0.08);
        path.lineTo(c.x(), box.top() + s * 0.2);
        path.lineTo(box.right(), box.top() + s * 0.2);
        path.lineTo(box.right(), box.bottom());
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Save:
        p.drawRect(box);
        p.drawRect(QRectF(box.left() + s * 0.15, box.top(), box.width() - s * 0.3, s * 0.2));
        break;
    // Fixed colours replace the pen and brush set above, so the colour argument has no effect here
    // and this glyph's disabled icon looks like its normal one.
    case Glyph::Application: {
        // A phone with a play sign on its screen.
        p.setBrush(QColor(40, 60, 90));
        p.setPen(QPen(QColor(20, 30, 45), s / 32.0));
        const QRectF phone(s * 0.25, s * 0.06, s * 0.5, s * 0.88);
        p.drawRoundedRect(phone, s * 0.08, s * 0.08);
        const QRectF screen = phone.adjusted(s * 0.05, s * 0.1, -s * 0.05, -s * 0.14);
        p.setBrush(QColor(79, 179, 246));
        p.setPen(Qt::NoPen);
        p.drawRect(screen);
        p.setBrush(Qt::white);
        const QPointF sc = screen.center();
        p.drawPolygon(QPolygonF{sc + QPointF(-s * 0.07, -s * 0.1), sc + QPointF(-s * 0.07, s * 0.1),
                                sc + QPointF(s * 0.1, 0)});
        break;
    }
    }
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& colour)
{
    QPixmap pixmap(size, size);
    // The fill leaves everything outside the strokes transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawGlyph(painter, glyph, size, colour);
    return pixmap;
}

} // namespace

QIcon glyphIcon(Glyph glyph, int size, const QColor& colour)
{
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, size, colour), QIcon::Normal);
    // The disabled picture is the same drawing in a fixed grey; Qt shows it on disabled buttons.
    icon.addPixmap(glyphPixmap(glyph, size, QColor(150, 160, 175)), QIcon::Disabled);
    return icon;
}

} // namespace trellum::skin
