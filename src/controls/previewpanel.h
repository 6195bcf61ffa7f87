#pragma once

#include <QWidget>

namespace trellum {

// The black panel the player draws into: a native window of its own (its id goes to the
// player), filled with the player's colour key (red 2, green 1, blue 0) so that the picture
// shows through, or, while a paused player's picture may have been lost (the window was
// dragged), black with the pause banner:
//     ----- PAUSE -----
//     Press "Play" to continue
// The player draws into a window of its own inside the panel, so the banner is a native
// child raised above it while shown.
//
// How the main window uses it:
//   auto* panel = new PreviewPanel(this);
//   panel->setGeometry(520, 48, 186, 138);
//   panel->nativeId() -> the player's -wid;  panel->setPauseBanner(true / false);
class PreviewPanel : public QWidget
{
    Q_OBJECT

public:
    static const QColor ColourKey;

    explicit PreviewPanel(QWidget* parent = nullptr);

    // Shows or hides the banner; repaints at once either way.
    void setPauseBanner(bool shown);
    bool pauseBanner() const { return m_banner; }
    // The native window's id (created on the first call).
    quint64 nativeId();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Banner;

    bool m_banner = false;
    Banner* m_bannerWindow = nullptr;
};

} // namespace trellum
