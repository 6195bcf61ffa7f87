#include "controls/previewpanel.h"

#include <QPainter>

namespace trellum {

const QColor PreviewPanel::ColourKey(2, 1, 0);

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent)
{
    // The player draws into a window of its own inside this one; a native window keeps its
    // ancestors non-native and gives the player an id to draw into.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPanel::setPauseBanner(bool shown)
{
    m_banner = shown;
    repaint();
}

quint64 PreviewPanel::nativeId()
{
    return static_cast<quint64>(winId());
}

QSize PreviewPanel::sizeHint() const
{
    return {186, 138};
}

void PreviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_banner) {
        painter.fillRect(rect(), ColourKey);
        return;
    }
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    painter.drawText(45, 40 + metrics.ascent(), QStringLiteral("----- PAUSE -----"));
    painter.drawText(15, 70 + metrics.ascent(), QStringLiteral("Press \"Play\" to continue"));
}

} // namespace trellum
