#include "controls/previewpanel.h"

#include <QPainter>
#include <QWindow>

namespace trellum {

const QColor PreviewPanel::ColourKey(2, 1, 0);

namespace {

void paintBanner(QWidget& widget)
{
    QPainter painter(&widget);
    painter.fillRect(widget.rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(widget.font());
    const int ascent = QFontMetrics(widget.font()).ascent();
    painter.drawText(45, 40 + ascent, QStringLiteral("----- PAUSE -----"));
    painter.drawText(15, 70 + ascent, QStringLiteral("Press \"Play\" to continue"));
}

} // namespace

// The banner over the player's picture: a native window of its own, so that it can be
// raised above the player's.
class PreviewPanel::Banner : public QWidget
{
public:
    explicit Banner(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { paintBanner(*this); }
};

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent)
{
    // A native window keeps its ancestors non-native and gives the player an id to draw into.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bannerWindow = new Banner(this);
    m_bannerWindow->hide();
}

void PreviewPanel::setPauseBanner(bool shown)
{
    m_banner = shown;
    m_bannerWindow->setGeometry(rect());
    m_bannerWindow->setVisible(shown);
    if (shown) {
        // Above the player's window too, which Qt does not know of: restack the native
        // window itself.
        m_bannerWindow->raise();
        if (QWindow* native = m_bannerWindow->windowHandle())
            native->raise();
        m_bannerWindow->repaint();
    }
    repaint();
}

void PreviewPanel::resizeEvent(QResizeEvent*)
{
    m_bannerWindow->setGeometry(rect());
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
    if (m_banner) {
        paintBanner(*this);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), ColourKey);
}

} // namespace trellum
