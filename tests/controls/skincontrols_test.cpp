/*
 * Tests SkinButton and FlatHeader by sending made-up enter, leave and mouse events straight to the
 * widgets and comparing grabbed images or pixels between states. The two helpers deliver events
 * synchronously with sendEvent, so each state is checked right after the call with no event loop
 * running. The button tests require Normal, Hover and Pressed faces and the alternate face to
 * render differently, and keys to click; the header test follows the hot and pressed sections.
 */
#include "controls/flatheader.h"
#include "controls/skinbutton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace trellum {
namespace {

// Enter is sent at local point (3, 3); leave is a bare Leave event with no position.
void sendEnter(QWidget* widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos)
{
    // Moves change no button, a press holds LeftButton, and a release holds none, as just after
    // letting go.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(SkinButton, ThreeFacesDifferForRaisedAndFlatButtons)
{
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "raised");
        SkinButton button;
        button.setFocusPolicy(Qt::NoFocus);
        button.setFlat(flat);
        button.setText("Add");
        button.resize(62, 64);

        EXPECT_EQ(button.face(), SkinButton::Face::Normal);
        const QImage normal = button.grab().toImage();
        sendEnter(&button, true);
        EXPECT_EQ(button.face(), SkinButton::Face::Hover);
        const QImage hover = button.grab().toImage();
        sendMouse(&button, QEvent::MouseButtonPress, QPoint(30, 30));
        // Leaving out the hover step would not show that the pressed face differs from the hover
        // face.
        EXPECT_EQ(button.face(), SkinButton::Face::Pressed);
        const QImage pressed = button.grab().toImage();
        EXPECT_NE(normal, hover);
        EXPECT_NE(hover, pressed);
        EXPECT_NE(normal, pressed);

        // Releasing over it clicks, and the mouse leaving brings the normal face back.
        int clicks = 0;
        QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        sendMouse(&button, QEvent::MouseButtonRelease, QPoint(30, 30));
        EXPECT_EQ(clicks, 1);
        sendEnter(&button, false);
        // The leave restores the normal face pixel for pixel.
        EXPECT_EQ(button.grab().toImage(), normal);
    }
}

TEST(SkinButton, AlternateFaceAndKeyboard)
{
    QWidget window;
    auto* play = new SkinButton(&window);
    play->resize(33, 29);
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    play->setIcon(QIcon(picture));
    const QImage playFace = play->grab().toImage();
    // Switching the alternate face on changes the image, and switching it off restores it exactly.
    play->setAlternate(true);
    EXPECT_TRUE(play->isAlternate());
    const QImage pauseFace = play->grab().toImage();
    EXPECT_NE(playFace, pauseFace);
    play->setAlternate(false);
    EXPECT_EQ(play->grab().toImage(), playFace);

    // Space, Enter and Return click it.
    int clicks = 0;
    QObject::connect(play, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    window.show();
    play->setFocus();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        const int before = clicks;
        QTest::keyClick(play, key);
        // Waits because the click may arrive after keyClick returns; each key must add exactly one
        // click.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == before + 1; })) << key;
    }
}

TEST(FlatHeader, HotTrackingLightsTheSectionUnderTheMouse)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"ID", "Source", "Begin Time"});
    QTableView view;
    // Installed before the model is set, with three 60 px columns so section positions are
    // predictable.
    auto* header = new FlatHeader(Qt::Horizontal, &view);
    view.setHorizontalHeader(header);
    view.setModel(&model);
    for (int column = 0; column < 3; ++column) {
        view.setColumnWidth(column, 60);
    }
    view.resize(240, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto sectionPixel = [&](int section) {
        const QImage image = header->viewport()->grab().toImage();
        // Samples 3 px into the section and 2 px down, inside its fill.
        return image.pixelColor(header->sectionViewportPosition(section) + 3, 2);
    };
    const QColor rest = sectionPixel(1);
    EXPECT_EQ(sectionPixel(0), rest);

    // Moving over section 1 lights only that section.
    sendMouse(header->viewport(), QEvent::MouseMove,
              QPoint(header->sectionViewportPosition(1) + 20, 5));
    EXPECT_EQ(header->hotSection(), 1);
    const QColor hot = sectionPixel(1);
    EXPECT_NE(hot, rest);
    EXPECT_EQ(sectionPixel(0), rest);

    sendMouse(header->viewport(), QEvent::MouseButtonPress,
              QPoint(header->sectionViewportPosition(1) + 20, 5));
    EXPECT_EQ(header->pressedSection(), 1);
    // The pressed section is drawn unlike the hot one, and releasing clears pressedSection to -1.
    EXPECT_NE(sectionPixel(1), hot);
    sendMouse(header->viewport(), QEvent::MouseButtonRelease,
              QPoint(header->sectionViewportPosition(1) + 20, 5));
    EXPECT_EQ(header->pressedSection(), -1);

    // Leaving the header clears the hot section and its colour returns to rest.
    sendEnter(header, false);
    EXPECT_EQ(header->hotSection(), -1);
    EXPECT_EQ(sectionPixel(1), rest);
}

} // namespace
} // namespace trellum
