#pragma once

#include <QWidget>

namespace trellum {

// The horizontal slider under the preview that chooses where playback starts: a track and a
// thumb of our own drawing over the values min() … max() (seconds once an entry is
// selected), mapped linearly onto the track between margins of half a thumb at each end.
//
// Mouse: a press more than half a thumb width from the thumb's centre moves the centre to the
// press point, a press on the thumb holds it where it was taken; while the button is held,
// every change of the thumb's pixel position sets pos() and emits dragged; the release emits
// released. Keyboard (with the focus): Left/Right step a fiftieth of the range, Page Up/Down a
// tenth, Home/End go to the ends; each step emits dragged, and letting go of the key emits
// released, as the mouse does. Both carry pos() cut to a whole number.
//
// How the main window uses it:
//   auto* slider = new PositionSlider(this);
//   slider->setGeometry(528, 222, 169, 11);
//   slider->setRange(0, 100); slider->setPos(40);
//   connect(slider, &PositionSlider::released, this, &X::onPositionReleased,
//           Qt::QueuedConnection); // and dragged the same way
class PositionSlider : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ThumbWidth = 9;

    explicit PositionSlider(QWidget* parent = nullptr);

    double min() const { return m_min; }
    double max() const { return m_max; }
    double pos() const { return m_pos; }
    // The ends change nothing else (pos keeps its value); each repaints.
    void setMin(double value);
    void setMax(double value);
    void setRange(double min, double max);
    // Clamps into min … max and repaints.
    void setPos(double value);

    // The x of the thumb's centre for the current pos.
    int thumbCentre() const;
    // True while the user holds the thumb with the mouse or steps it with a key.
    bool isHeld() const { return m_dragging || m_keyStepping; }

    QSize sizeHint() const override;

signals:
    void dragged(int pos);
    void released(int pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int trackLeft() const { return ThumbWidth / 2; }
    int trackLength() const;
    // Puts the thumb's centre at x (kept on the track); a change of pixel emits dragged.
    void moveThumbTo(int x);
    int wholePos() const;

    double m_min = 0.0;
    double m_max = 100.0;
    double m_pos = 40.0;
    bool m_dragging = false;
    bool m_hover = false;
    bool m_keyStepping = false;
    int m_grabOffset = 0;
};

} // namespace trellum
