#pragma once

#include <QWidget>

namespace trellum {

// The two-handle slider that chooses a job's clip: min() … max() is the scale (0 … the job's
// duration), left() … right() the clip. Every programmatic change keeps
// min <= left <= right <= max.
//
// Geometry, from the control's size at any moment: handleWidth = height × 3 / 4, track =
// width − 2 × handleWidth; the left handle starts at track × (left − min) / (max − min),
// rounded, the right handle one handle width further right at the position of right; the bar
// lies strictly between them.
//
// The user drags a handle or the bar with the mouse, or steps with the arrow keys (Shift:
// only the end moves; Ctrl: nothing). Each move emits rangeChanged at once, before the control
// goes on: part 0 the left handle (or a Shift step), 1 the right handle when its value
// changed, 2 the bar (or a plain step). The main window connects it directly (the default
// connection) and reads left() and right().
//
// How the main window uses it:
//   auto* clip = new ClipRangeSlider(this);
//   clip->setGeometry(520, 236, 185, 15);
//   connect(clip, &ClipRangeSlider::rangeChanged, this, &X::onClipRangeChanged);
//   on a list click: clip->setRange(0, duration); clip->setClip(start, end);
class ClipRangeSlider : public QWidget
{
    Q_OBJECT

public:
    enum Part
    {
        LeftHandle = 0,
        RightHandle = 1,
        Bar = 2,
    };

    explicit ClipRangeSlider(QWidget* parent = nullptr);

    // min = the smaller, max = the larger of a and b; normalises and repaints.
    void setRange(double a, double b);
    // left = a, right = b; normalises and repaints.
    void setClip(double a, double b);

    double min() const { return m_min; }
    double max() const { return m_max; }
    double left() const { return m_left; }
    double right() const { return m_right; }

    int handleWidth() const;
    int trackWidth() const;
    QRect leftHandleRect() const;
    QRect rightHandleRect() const;
    QRect barRect() const;

    QSize sizeHint() const override;

signals:
    void rangeChanged(int part);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Raises left to min (right with it when below), then lowers right to max (left with it
    // when above). A left beyond right is left as it is.
    void normalise();
    // The pixel at which value v lies on the track.
    int pixelOf(double v) const;

    double m_min = 0.0;
    double m_max = 1.0;
    double m_left = 0.0;
    double m_right = 1.0;
    bool m_dragging = false;
    int m_dragPart = LeftHandle;
    QPoint m_grabOffset;
};

} // namespace trellum
