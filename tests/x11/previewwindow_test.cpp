// The preview on a real X server (run under xvfb-run): the engine's player draws into the
// main window's panel, pauses, resumes, stops, seeks, and a clip set on the slider converts
// exactly that range.

#include "ui/mainwindow.h"

#include "app/application.h"
#include "controls/cliprangeslider.h"
#include "controls/positionslider.h"
#include "engine/commandline.h"
#include "jobs/timetext.h"
#include "modalanswers.h"
#include "platform/process.h"
#include "support/testsupport.h"
#include "ui/batchlist.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace trellum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The clip's colour: a green the panel never shows by itself.
const QColor kClipColour(0x30, 0xc0, 0x50);

// The share of pixels of image within 40 of colour in each component.
double shareOf(const QImage& image, const QColor& colour)
{
    // Counts pixels whose red, green and blue each differ from colour by less than 40; for
    // kClipColour (0x30, 0xc0, 0x50) a pixel of (0x40, 0xb0, 0x60) counts, one with green 0x98
    // does not.
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            near += std::abs(c.red() - colour.red()) < 40 &&
                    std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40;
        }
    }
    // An empty image, such as a panel of zero width, gives 0 instead of dividing by zero.
    return image.width() * image.height() == 0
               ? 0.0
               : static_cast<double>(near) / (image.width() * image.height());
}

class PreviewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel is grabbed from the real screen, so only the X platform plugin is accepted.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run me under xvfb-run";
        test::isolateEngine(m_dir);
        m_app = std::make_unique<Application>();
        m_out = m_dir.file("out");
        fs::create_directories(m_out);
        // The output folder is set before the window is made, so conversions started from it land
        // in m_dir's "out".
        m_app->settings().setOutputPath(m_out);
        m_window = std::make_unique<MainWindow>(*m_app);
        m_window->move(20, 20);
        m_window->show();
        m_window->activateWindow();
        // Until the window is exposed, grabbing the screen at the panel's place would catch
        // whatever lies beneath it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override
    {
        // Pending answers are dropped first so none fires on a window opened later; the window
        // goes before any engine still playing is killed.
        m_answers.cancel();
        m_window.reset();
        if (engineRunning())
            killEngines(m_app->engine(), 100);
    }

    const std::string& enginePath() const { return m_app->engine().enginePath; }
    bool engineRunning() const { return isEngineRunning(m_app->engine()); }

    // Looks a child up by object name; a missing one fails the test without stopping it and
    // returns null.
    template <class T = QWidget> T* child(const char* name)
    {
        T* found = m_window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Ten seconds of one colour with a tone.
    std::string greenClip()
    {
        const std::string path = m_dir.file("green.avi");
        int status = -1;
        test::runCapture("ffmpeg -v error -y -f lavfi -i color=c=0x30c050:s=320x240:r=25:d=10 "
                         "-f lavfi -i sine=frequency=440:sample_rate=44100:d=10 -c:v mpeg4 "
                         "-q:v 2 -c:a mp3 " +
                             test::shellQuote(path),
                         &status);
        EXPECT_EQ(status, 0);
        return path;
    }

    void addThroughChooser(const std::string& file)
    {
        // The answer is set up before the click that opens the chooser; it captures file by
        // reference, which stays valid only until addThroughChooser returns, so the chooser must
        // be answered while the click is still running.
        m_answers.onNext([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(chooser, nullptr);
            chooser->setDirectory(QString::fromStdString(fs::path(file).parent_path()));
            auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
            // The name goes into the chooser's own file name box and Return accepts it, as a
            // user's typing would.
            edit->setText(QString::fromStdString(fs::path(file).filename()));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        child<QAbstractButton>("addButton")->click();
    }

    void clickRow(int row)
    {
        auto* list = child<BatchList>("batchList");
        // The centre of the row's column 1 cell is clicked, selecting the row through the mouse.
        const QRect rect = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // What the screen shows inside the preview panel.
    QImage panelPixels()
    {
        QWidget* panel = child("previewPanel");
        // The panel's top left in screen coordinates; grabWindow(0, ...) grabs from the root
        // window, so the player's picture is caught along with Qt's own painting.
        const QPoint at = panel->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), panel->width(), panel->height())
            .toImage();
    }

    int controlCommand() const
    {
        // Reads the first four bytes of vctrl.dat in the engine's application folder as a
        // native-endian 32-bit command; a record shorter than four bytes leaves -1.
        const std::string record = test::readFile(m_app->engine().applicationFolder + "vctrl.dat");
        std::int32_t command = -1;
        if (record.size() >= 4)
            std::memcpy(&command, record.data(), 4);
        return command;
    }

    // Declared first, m_dir is destroyed last, after the window and application that use files in
    // it.
    test::TempDir m_dir;
    test::ModalAnswers m_answers;
    std::string m_out;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(PreviewWindowTest, PlaysInsideThePanelPausesResumesStopsAndSeeks)
{
    addThroughChooser(greenClip());
    ASSERT_EQ(child<BatchList>("batchList")->rowCount(), 1);
    clickRow(0);
    auto* play = child<QAbstractButton>("playButton");
    // Before play the panel must show under 5% of the clip's green.
    EXPECT_LT(shareOf(panelPixels(), kClipColour), 0.05) << "nothing plays yet";

    play->click();
    // Waits up to ten seconds for the engine to be running after play.
    ASSERT_TRUE(QTest::qWaitFor([this] { return engineRunning(); }, 10000));
    // The picture appears inside the panel (not in a window of its own).
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return shareOf(panelPixels(), kClipColour) > 0.5; }, 10000))
        << "share of the clip's colour in the panel: " << shareOf(panelPixels(), kClipColour);
    // The playing panel is saved into m_dir as a picture for inspection.
    panelPixels().save(QString::fromStdString(m_dir.file("playing.png")));

    play->click(); // pause
    // Pause writes command 1 into vctrl.dat while the engine keeps running; resume below writes 0.
    EXPECT_EQ(controlCommand(), 1);
    QTest::qWait(500);
    EXPECT_TRUE(engineRunning());
    // A press on the title strip while paused: the banner covers the player's picture.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(300, 12));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(300, 12));
    EXPECT_TRUE(QTest::qWaitFor([this] { return shareOf(panelPixels(), Qt::white) > 0.005; }, 5000))
        << "the banner's white text";
    EXPECT_LT(shareOf(panelPixels(), kClipColour), 0.05);
    play->click(); // resume
    EXPECT_EQ(controlCommand(), 0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return shareOf(panelPixels(), kClipColour) > 0.5; }, 5000))
        << "the banner goes, the picture is back";

    // Stop: the engine is gone well within a second of the click.
    const auto asked = std::chrono::steady_clock::now();
    child<QAbstractButton>("stopPlayButton")->click();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_FALSE(engineRunning());
    std::printf("stop took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 3s);

    // A seek: the thumb released at about the middle plays from there.
    auto* slider = child<PositionSlider>("positionSlider");
    // The slider's maximum is the clip's length in seconds, 10 within 0.1.
    EXPECT_NEAR(slider->max(), 10.0, 0.1);
    // A click at half the width seeks and plays again; playStart must then be 5 within 0.5.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() / 2, slider->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([this] { return engineRunning(); }, 10000));
    const double from = m_window->logic().preview().playStart();
    EXPECT_NEAR(from, 5.0, 0.5);
    char expected[64];
    // The engine's command line must carry the start with six decimals, as " -ss 5.040000 " for
    // 5.04.
    std::snprintf(expected, sizeof expected, " -ss %.6f ", from);
    EXPECT_NE(test::runningProgramArguments(enginePath()).find(expected), std::string::npos);
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return shareOf(panelPixels(), kClipColour) > 0.5; }, 10000));
    child<QAbstractButton>("stopPlayButton")->click();
    EXPECT_FALSE(engineRunning());
}

TEST_F(PreviewWindowTest, AClipDraggedOnTheSliderConvertsExactlyThatRange)
{
    addThroughChooser(greenClip());
    clickRow(0);
    auto* clip = child<ClipRangeSlider>("clipRangeSlider");
    // The right handle dragged to the left by a third of the track, the bar then to the right.
    const QPoint right = clip->rightHandleRect().center();
    QTest::mousePress(clip, Qt::LeftButton, {}, right);
    // The right handle dragged a third of the track leftwards brings the end well under 9 s; the
    // bar dragged 20 pixels right then moves both ends, pushing the start past 0.5 s.
    QTest::mouseMove(clip, right - QPoint(clip->trackWidth() / 3, 0));
    QTest::mouseRelease(clip, Qt::LeftButton, {}, right - QPoint(clip->trackWidth() / 3, 0));
    const QPoint bar = clip->barRect().center();
    QTest::mousePress(clip, Qt::LeftButton, {}, bar);
    QTest::mouseMove(clip, bar + QPoint(20, 0));
    QTest::mouseRelease(clip, Qt::LeftButton, {}, bar + QPoint(20, 0));
    // Lets the slider's changes reach the job before it is read.
    QApplication::processEvents();

    // The job must carry exactly the slider's left and right values, and the list's columns 2 and
    // 3 show them through formatTime.
    const ConversionJob& job = *m_window->logic().jobs()[0];
    EXPECT_EQ(job.clipEnabled, 1);
    EXPECT_DOUBLE_EQ(job.clipStart, clip->left());
    EXPECT_DOUBLE_EQ(job.clipEnd, clip->right());
    EXPECT_GT(job.clipStart, 0.5);
    EXPECT_LT(job.clipEnd, 9.0);
    auto* list = child<BatchList>("batchList");
    EXPECT_EQ(list->item(0, 2)->text().toStdString(), formatTime(job.clipStart));
    EXPECT_EQ(list->item(0, 3)->text().toStdString(), formatTime(job.clipEnd));

    bool finished = false;
    // The next modal box is taken as the end of the conversion, hence 120 s both here and in the
    // wait; OK closes it.
    m_answers.onNext(
        [&](QWidget* box) {
            finished = true;
            test::pressButton(box, "OK");
        },
        120000);
    child<QAbstractButton>("convertButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
    // The default PieceRequest names the output file; ffprobe's duration must match the clip's
    // length within 0.15 s.
    const std::string output = pieceOutputPath(job, PieceRequest{});
    const auto probe = test::probeWithFfprobe(output);
    ASSERT_TRUE(probe.count("format.duration")) << output;
    EXPECT_NEAR(std::stod(probe.at("format.duration")), job.clipEnd - job.clipStart, 0.15);
}

} // namespace
} // namespace trellum
