/*
 * Exercises the two slider widgets through their geometry, setters and real Qt mouse and key
 * events, without ever showing them. The clip range slider's rangeChanged signal is recorded as a
 * list of part numbers, so each test checks both the resulting values and which part was reported.
 * The position slider's dragged and released signals are recorded as name and value pairs, in
 * order. Fixtures fix the widget sizes so the pixel arithmetic in the expected values holds.
 */
#include "controls/cliprangeslider.h"
#include "controls/positionslider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace trellum {
namespace {

// Sends one left-button mouse event straight to the widget, so it is handled before the call
// returns. A move carries no button of its own but holds the left one, and a release holds none,
// matching how Qt fills button() and buttons() during a drag.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos)
{
    const bool move = type == QEvent::MouseMove;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), move ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class ClipRangeSliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 185 pixels less two 11-pixel handles leaves the 163-pixel track the geometry test
        // expects.
        m_slider.resize(185, 15);
        // Each notification appends the part number it carries; tests clear the vector before the
        // step they check.
        QObject::connect(&m_slider, &ClipRangeSlider::rangeChanged,
                         [this](int part) { m_parts.push_back(part); });
    }

    // Takes part at its centre and moves the mouse to x.
    void drag(const QRect& part, int x)
    {
        // Integer centre of the part: for the left handle at 33 with width 11, (66 + 11) / 2 = 38.
        // Row 7 is the middle of the 15-pixel-high widget.
        const QPoint centre((2 * part.left() + part.width()) / 2, 7);
        sendMouse(&m_slider, QEvent::MouseButtonPress, centre);
        sendMouse(&m_slider, QEvent::MouseMove, QPoint(x, 7));
        sendMouse(&m_slider, QEvent::MouseButtonRelease, QPoint(x, 7));
    }

    ClipRangeSlider m_slider;
    std::vector<int> m_parts;
};

TEST_F(ClipRangeSliderTest, GeometryOfTheMainWindowSlider)
{
    EXPECT_EQ(m_slider.handleWidth(), 11);
    EXPECT_EQ(m_slider.trackWidth(), 163);

    m_slider.setRange(0, 100);
    m_slider.setClip(20, 50);
    // 163 × 0.2 = 32.6 and 163 × 0.5 = 81.5, rounded to the nearest pixel.
    EXPECT_EQ(m_slider.leftHandleRect(), QRect(33, 0, 11, 15));
    // The right handle is offset by one handle width, so it starts at 82 + 11 = 93.
    EXPECT_EQ(m_slider.rightHandleRect(), QRect(82 + 11, 0, 11, 15));
    // The bar spans 45 to 91, leaving pixel 44 free after the left handle's last column 43 and
    // pixel 92 free before the right handle.
    EXPECT_EQ(m_slider.barRect(), QRect(QPoint(45, 0), QPoint(91, 14)));

    // A scale of zero width puts both handles at the start.
    m_slider.setRange(5, 5);
    EXPECT_EQ(m_slider.leftHandleRect().left(), 0);
    // Even then the right handle sits one handle width after the left one.
    EXPECT_EQ(m_slider.rightHandleRect().left(), 11);
}

TEST_F(ClipRangeSliderTest, RangeAndClipAreNormalised)
{
    struct Case
    {
        double rangeA, rangeB, clipA, clipB;
        double min, max, left, right;
    };
    const std::vector<Case> cases = {
        {10, 0, 2, 8, 0, 10, 2, 8},     // the range's ends in either order
        {0, 10, -5, 3, 0, 10, 0, 3},    // left raised to min
        {0, 10, -5, -2, 0, 10, 0, 0},   // right follows left up to min
        {0, 10, 5, 20, 0, 10, 5, 10},   // right lowered to max
        {0, 10, 12, 20, 0, 10, 10, 10}, // left follows right down to max
        {0, 10, 6, 4, 0, 10, 6, 4},     // an inverted clip inside the range is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clipA << ".." << c.clipB);
        // Resetting to 0..1 first keeps one case's range and clip from shaping the next.
        m_slider.setRange(0, 1);
        m_slider.setClip(0, 1);
        m_slider.setRange(c.rangeA, c.rangeB);
        m_slider.setClip(c.clipA, c.clipB);
        EXPECT_EQ(m_slider.min(), c.min);
        EXPECT_EQ(m_slider.max(), c.max);
        EXPECT_EQ(m_slider.left(), c.left);
        EXPECT_EQ(m_slider.right(), c.right);
    }
    // A narrower range pulls the clip in.
    m_slider.setRange(0, 100);
    m_slider.setClip(20, 90);
    // Shrinking the range to 0..50 lowers a right end of 90 to the new maximum.
    m_slider.setRange(0, 50);
    EXPECT_EQ(m_slider.right(), 50);
    EXPECT_TRUE(m_parts.empty()) << "programmatic changes notify nothing";
}

TEST_F(ClipRangeSliderTest, DraggingFollowsTheFormulas)
{
    // Scale units per track pixel: 100 over 163 pixels, about 0.613.
    const double step = 100.0 / 163;
    struct Case
    {
        const char* what;
        int part; // which to take
        int toX;
        double left, right;
        std::vector<int> parts;
    };
    const std::vector<Case> cases = {
        {"bar far left keeps the width", ClipRangeSlider::Bar, -100, 0, 30, {2}},
        {"bar far right keeps the width", ClipRangeSlider::Bar, 400, 70, 100, {2}},
        {"left handle past the right one", ClipRangeSlider::LeftHandle, 150, 50, 50, {0}},
        {"left handle far left", ClipRangeSlider::LeftHandle, -30, 0, 50, {0}},
        {"right handle past the end", ClipRangeSlider::RightHandle, 400, 20, 100, {1}},
        {"right handle below the left one", ClipRangeSlider::RightHandle, 0, 20, 20, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_slider.setRange(0, 100);
        m_slider.setClip(20, 50);
        m_parts.clear();
        // Indexed by the part constants, so this order must match their numbering; the rectangles
        // are read after setClip so they show the 20..50 clip.
        const QRect parts[] = {m_slider.leftHandleRect(), m_slider.rightHandleRect(),
                               m_slider.barRect()};
        drag(parts[c.part], c.toX);
        EXPECT_NEAR(m_slider.left(), c.left, 1e-9);
        EXPECT_NEAR(m_slider.right(), c.right, 1e-9);
        EXPECT_EQ(m_parts, c.parts);
    }

    // A handle moved by whole pixels moves by whole steps of the scale: the left handle
    // taken at its centre and moved 10 pixels right lands on pixel 33 + 10.
    m_slider.setClip(20, 50);
    const QRect left = m_slider.leftHandleRect();
    // The centre is (66 + 11) / 2 = 38, so the drag ends at 48 and the handle moves from pixel 33
    // to 43.
    drag(left, (2 * left.left() + left.width()) / 2 + 10);
    EXPECT_NEAR(m_slider.left(), 43 * step, 1e-9);

    // A right handle that cannot move reports as part 0; a press outside every part does
    // nothing.
    m_slider.setClip(20, 100);
    m_parts.clear();
    drag(m_slider.rightHandleRect(), 400);
    EXPECT_EQ(m_parts, std::vector<int>{0});
    m_parts.clear();
    m_slider.setClip(50, 60);
    // With clip 50..60 the left handle starts near pixel 82, so pixel 2 lies on no part and the
    // move must change nothing.
    sendMouse(&m_slider, QEvent::MouseButtonPress, QPoint(2, 7));
    sendMouse(&m_slider, QEvent::MouseMove, QPoint(150, 7));
    EXPECT_TRUE(m_parts.empty());
    EXPECT_EQ(m_slider.left(), 50);
}

TEST_F(ClipRangeSliderTest, ArrowKeysStepByPixels)
{
    const double step = 100.0 / 163;
    struct Case
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double left, right;       // before
        double newLeft, newRight; // after
        std::vector<int> parts;
    };
    // Results are whole pixels times step, so even Shift+Left with both ends at 10 leaves them
    // snapped to 16 × step, about 9.82. Clips already at an end keep their exact values.
    const std::vector<Case> cases = {
        // 10 and 20 lie at pixels 16.3 and 32.6, taken as 16 and 33.
        {"Right moves both", Qt::Key_Right, Qt::NoModifier, 10, 20, 17 * step, 34 * step, {2}},
        {"Shift+Right moves the end",
         Qt::Key_Right,
         Qt::ShiftModifier,
         10,
         20,
         16 * step,
         34 * step,
         {0}},
        {"Left moves both", Qt::Key_Left, Qt::NoModifier, 10, 20, 15 * step, 32 * step, {2}},
        {"Shift+Left stops at the start",
         Qt::Key_Left,
         Qt::ShiftModifier,
         10,
         10,
         16 * step,
         16 * step,
         {0}},
        {"Right beyond the track changes nothing but notifies",
         Qt::Key_Right,
         Qt::NoModifier,
         90,
         100,
         90,
         100,
         {2}},
        {"Left beyond the start changes nothing but notifies",
         Qt::Key_Left,
         Qt::NoModifier,
         0,
         10,
         0,
         10,
         {2}},
        {"Ctrl is ignored", Qt::Key_Right, Qt::ControlModifier, 10, 20, 10, 20, {}},
    };
    // Each case starts from range 0..100 and its own clip, with the record cleared, so only this
    // key's notification is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_slider.setRange(0, 100);
        m_slider.setClip(c.left, c.right);
        m_parts.clear();
        QTest::keyClick(&m_slider, c.key, c.modifiers);
        EXPECT_NEAR(m_slider.left(), c.newLeft, 1e-9);
        EXPECT_NEAR(m_slider.right(), c.newRight, 1e-9);
        EXPECT_EQ(m_parts, c.parts);
    }

    // A scale of zero width: keys do nothing at all.
    m_slider.setRange(0, 0);
    m_parts.clear();
    QTest::keyClick(&m_slider, Qt::Key_Right);
    EXPECT_TRUE(m_parts.empty());
}

class PositionSliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With the thumb's margins taken off, the thumb centre travels 160 pixels over 0..100, so
        // one pixel is 0.625.
        m_slider.resize(169, 11);
        m_slider.setRange(0, 100);
        QObject::connect(&m_slider, &PositionSlider::dragged, [this](int pos) {
            m_reports.push_back({"dragged", pos});
        });
        QObject::connect(&m_slider, &PositionSlider::released, [this](int pos) {
            m_reports.push_back({"released", pos});
        });
    }

    PositionSlider m_slider;
    std::vector<std::pair<std::string, int>> m_reports;
};

TEST_F(PositionSliderTest, SetPosClamps)
{
    // Pairs of value set and value read: out-of-range values clamp to 0 or 100, and fractions
    // inside the range are kept.
    const std::vector<std::pair<double, double>> cases = {
        {40, 40}, {150, 100}, {-5, 0}, {100, 100}, {0.5, 0.5}};
    for (const auto& [set, got] : cases) {
        m_slider.setPos(set);
        EXPECT_EQ(m_slider.pos(), got) << set;
    }
    // The thumb runs between margins of half a thumb.
    const int half = PositionSlider::ThumbWidth / 2;
    m_slider.setPos(0);
    EXPECT_EQ(m_slider.thumbCentre(), half);
    m_slider.setPos(100);
    EXPECT_EQ(m_slider.thumbCentre(), 169 - PositionSlider::ThumbWidth + half);
    // setPos is programmatic, so neither signal fired.
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(PositionSliderTest, MouseJumpsOrHoldsAndReportsWholeSeconds)
{
    // 160 pixels of track over 0 … 100: 80 pixels in, the value is 50.
    const int half = PositionSlider::ThumbWidth / 2;
    m_slider.setPos(0);
    // A press off the thumb jumps it to the pointer: 80 pixels in is 80 × 0.625 = 50.
    sendMouse(&m_slider, QEvent::MouseButtonPress, QPoint(half + 80, 5));
    EXPECT_DOUBLE_EQ(m_slider.pos(), 50);
    sendMouse(&m_slider, QEvent::MouseMove, QPoint(half + 80, 5)); // no pixel change
    // One pixel more is 50.625, reported as the whole second 50.
    sendMouse(&m_slider, QEvent::MouseMove, QPoint(half + 81, 5));
    // Beyond the widget the value stops at the range's end, 100.
    sendMouse(&m_slider, QEvent::MouseMove, QPoint(1000, 5)); // kept on the track
    sendMouse(&m_slider, QEvent::MouseButtonRelease, QPoint(1000, 5));
    EXPECT_EQ(m_reports,
              (std::vector<std::pair<std::string, int>>{
                  {"dragged", 50}, {"dragged", 50}, {"dragged", 100}, {"released", 100}}));

    // Taken 3 pixels right of its centre, the thumb keeps that offset.
    m_reports.clear();
    m_slider.setPos(50);
    // The thumb's centre is at half + 80, so this press lands on the thumb and does not jump.
    sendMouse(&m_slider, QEvent::MouseButtonPress, QPoint(half + 83, 5));
    EXPECT_EQ(m_slider.pos(), 50);
    // 16 pixels is 16 × 0.625 = 10, so the thumb ends on 60 whatever the grab offset.
    sendMouse(&m_slider, QEvent::MouseMove, QPoint(half + 83 + 16, 5));
    sendMouse(&m_slider, QEvent::MouseButtonRelease, QPoint(half + 83 + 16, 5));
    EXPECT_DOUBLE_EQ(m_slider.pos(), 60);
    EXPECT_EQ(m_reports,
              (std::vector<std::pair<std::string, int>>{{"dragged", 60}, {"released", 60}}));
}

TEST_F(PositionSliderTest, KeysStepAndReleaseLikeTheMouse)
{
    m_slider.setPos(50);
    // Right steps 50 to 52 on press and reports released only on the key release; End and Home
    // jump to the ends, each click giving both reports.
    QTest::keyPress(&m_slider, Qt::Key_Right);
    QTest::keyRelease(&m_slider, Qt::Key_Right);
    QTest::keyClick(&m_slider, Qt::Key_End);
    QTest::keyClick(&m_slider, Qt::Key_Home);
    EXPECT_EQ(m_reports, (std::vector<std::pair<std::string, int>>{{"dragged", 52},
                                                                   {"released", 52},
                                                                   {"dragged", 100},
                                                                   {"released", 100},
                                                                   {"dragged", 0},
                                                                   {"released", 0}}));
}

} // namespace
} // namespace trellum
