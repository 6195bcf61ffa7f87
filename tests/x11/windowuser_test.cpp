// The window on a real X server (run under xvfb-run), used as a user does: resized by its
// grip, maximised by a double click on its title strip, the preview's player filling the
// larger panel; and the built program, driven by key presses through xdotool, killed with
// SIGKILL and started again, offering the list it had.

#include "ui/mainwindow.h"

#include "app/application.h"
#include "jobs/projectfile.h"
#include "modalanswers.h"
#include "platform/process.h"
#include "support/testsupport.h"
#include "ui/batchlist.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace trellum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Runs xdotool with these arguments; its standard output.
std::string xdotool(const std::string& arguments)
{
    return test::runCapture("xdotool " + arguments + " 2>/dev/null");
}

// The share of pixels of image within 40 of colour in each component.
double shareOf(const QImage& image, const QColor& colour)
{
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            near += std::abs(c.red() - colour.red()) < 40 &&
                    std::abs(c.green() - colour.green()) < 40 &&
                    std::abs(c.blue() - colour.blue()) < 40;
        }
    }
    return image.width() * image.height() == 0
               ? 0.0
               : static_cast<double>(near) / (image.width() * image.height());
}

class WindowUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run me under xvfb-run";
        ASSERT_FALSE(test::runCapture("command -v xdotool").empty()) << "xdotool is needed";
        test::isolateEngine(m_dir);
        m_app = std::make_unique<Application>();
        m_out = m_dir.file("out");
        fs::create_directories(m_out);
        m_app->settings().setOutputPath(m_out);
    }

    void TearDown() override
    {
        m_answers.cancel();
        m_window.reset();
        if (isEngineRunning(m_app->engine()))
            killEngines(m_app->engine(), 100);
    }

    test::TempDir m_dir;
    test::ModalAnswers m_answers;
    std::string m_out;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(WindowUserTest, TheGripResizesTheTitleStripMaximisesAndThePlayerFillsTheLargerPanel)
{
    m_window = std::make_unique<MainWindow>(*m_app);
    m_window->move(10, 10);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    auto* list = m_window->findChild<BatchList*>("batchList");
    const QSize list0 = list->size();

    // The grip dragged 250 to the right and 150 down with the real mouse (the screen of the
    // test is 1024 x 768).
    auto* grip = m_window->findChild<QSizeGrip*>("resizeGrip");
    ASSERT_NE(grip, nullptr);
    ASSERT_TRUE(grip->isVisible());
    const QPoint from = grip->mapToGlobal(grip->rect().center());
    const QPoint to = from + QPoint(250, 150);
    xdotool("mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
            " mousedown 1 mousemove " + std::to_string(from.x() + 150) + " " +
            std::to_string(from.y() + 100) + " mousemove " + std::to_string(to.x()) + " " +
            std::to_string(to.y()) + " mouseup 1");
    // The window follows the mouse to where the button is let go.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(m_window->width() - 970) <= 3 &&
                   std::abs(m_window->height() - 690) <= 3;
        },
        5000))
        << m_window->width() << "x" << m_window->height();
    EXPECT_GT(list->width(), list0.width() + 120);
    EXPECT_EQ(list->height(), list0.height() + m_window->height() - 540);
    m_window->grab().save(QString::fromStdString(m_dir.file("resized.png")));

    // The player fits its picture to the larger panel: the clip's colour fills it.
    const std::string green = m_dir.file("green.avi");
    int status = -1;
    test::runCapture("ffmpeg -v error -y -f lavfi -i color=c=0x30c050:s=320x240:r=25:d=10 "
                     "-c:v mpeg4 -q:v 2 " +
                         test::shellQuote(green),
                     &status);
    ASSERT_EQ(status, 0);
    m_answers.onNext([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        chooser->setDirectory(QString::fromStdString(m_dir.path()));
        auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
        edit->setText("green.avi");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    m_window->runCommand(MainWindow::Command::AddFiles);
    ASSERT_EQ(list->rowCount(), 1);
    list->selectRowOnly(0);
    QWidget* panel = m_window->findChild<QWidget*>("previewPanel");
    EXPECT_GT(panel->width(), 250);
    auto panelPixels = [&] {
        const QPoint at = panel->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), panel->width(), panel->height())
            .toImage();
    };
    m_window->runCommand(MainWindow::Command::Play);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shareOf(panelPixels(), QColor(0x30, 0xc0, 0x50)) > 0.9; }, 15000))
        << "share of the clip's colour in the panel: "
        << shareOf(panelPixels(), QColor(0x30, 0xc0, 0x50));
    m_window->runCommand(MainWindow::Command::StopPlay);

    // A double click on the title strip maximises; another one gives the size back.
    const QRect normal = m_window->geometry();
    const QPoint title = m_window->mapToGlobal(QPoint(400, 10));
    xdotool("mousemove " + std::to_string(title.x()) + " " + std::to_string(title.y()) +
            " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->isMaximisedByUs(); }, 5000));
    EXPECT_EQ(m_window->geometry(), m_window->screen()->availableGeometry());
    QTest::qWait(300); // past the double-click interval: the next clicks are a new pair
    const QPoint again = m_window->mapToGlobal(QPoint(400, 10));
    xdotool("mousemove " + std::to_string(again.x()) + " " + std::to_string(again.y()) +
            " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->isMaximisedByUs(); }, 5000));
    EXPECT_EQ(m_window->geometry(), normal);
}

// The built program in a folder of its own, driven through the keyboard.
class Program
{
public:
    Program(std::string home, std::string log) : m_home(std::move(home)), m_log(std::move(log)) {}
    ~Program()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    void start()
    {
        const std::string pid =
            test::runCapture("TRELLUM_HOME=" + test::shellQuote(m_home) + " QT_QPA_PLATFORM=xcb " +
                             test::shellQuote(test::appBinary()) + " >>" + test::shellQuote(m_log) +
                             " 2>&1 & echo $!");
        m_pid = std::stoi(pid);
    }

    // The ids of the program's visible top-level windows named title (the main window's
    // controls are native windows of their own, below it).
    std::vector<std::string> windows(const std::string& title) const
    {
        std::vector<std::string> ids;
        std::istringstream lines(xdotool("search --maxdepth 1 --onlyvisible --pid " +
                                         std::to_string(m_pid) + " --name " +
                                         test::shellQuote("^" + title + "$")));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }
    bool waitForWindows(const std::string& title, std::size_t count) const
    {
        return waitUntil([&] { return windows(title).size() >= count; }, 30s);
    }
    // Keys for the window that has the focus.
    void keys(const std::string& keys) const { xdotool("key --delay 60 " + keys); }
    // Waits for a window named title other than those of before and gives it the keyboard
    // focus (a file chooser takes it by itself, and keeps it in its file name box only so);
    // returns its id (empty when none came).
    std::string waitForNew(const std::string& title, const std::vector<std::string>& before,
                           bool giveFocus = true) const
    {
        std::string found;
        waitUntil(
            [&] {
                for (const std::string& id : windows(title))
                    if (std::find(before.begin(), before.end(), id) == before.end())
                        found = id;
                return !found.empty();
            },
            30s);
        if (found.empty())
            return found;
        // Without a window manager a new window is not always given the keyboard focus (it
        // can stay in the main window's preview panel): a click on it gives it, once the
        // dialog has put its own focus on its file name box or its default button.
        std::this_thread::sleep_for(500ms);
        if (giveFocus)
            clickInto(found);
        return found;
    }
    void type(const std::string& text) const
    {
        xdotool("type --delay 20 " + test::shellQuote(text));
    }
    void focus(const std::string& id) const { xdotool("windowfocus --sync " + id); }
    // A click near the window's top left corner (on a message box: beside its icon), which
    // makes it the window the keys go to.
    void clickInto(const std::string& id) const
    {
        xdotool("mousemove --window " + id + " 8 8 click 1");
    }

    bool waitGone(const std::string& id) const
    {
        return waitUntil(
            [&] {
                const auto now = windows("Trellum");
                return std::find(now.begin(), now.end(), id) == now.end();
            },
            30s);
    }

    bool running() const { return m_pid > 0 && fs::exists("/proc/" + std::to_string(m_pid)); }
    void killHard()
    {
        ::kill(m_pid, SIGKILL);
        waitUntil([&] { return !running(); }, 10s);
        m_pid = -1;
    }
    bool waitForEnd()
    {
        const bool ended = waitUntil([&] { return !running(); }, 30s);
        if (ended)
            m_pid = -1;
        return ended;
    }

private:
    std::string m_home;
    std::string m_log;
    int m_pid = -1;
};

std::vector<std::string> sourcesIn(const std::string& project)
{
    std::vector<std::string> sources;
    if (!fs::exists(project))
        return sources;
    try {
        for (const auto& job : loadProjectFile(project))
            sources.push_back(job->sourcePath);
    } catch (const std::exception&) {
    }
    return sources;
}

TEST_F(WindowUserTest, TheListComesBackAfterTheProgramIsKilled)
{
    const std::string home = m_app->engine().applicationFolder;
    const std::string recovery = m_app->recoveryPath();
    const std::string log = m_dir.file("trellum.log");
    const std::string a = m_dir.file("first.avi");
    const std::string b = m_dir.file("second.mkv");
    fs::copy_file(test::makeClip({.name = "x11-user.avi", .width = 160, .height = 120}), a);
    int status = -1;
    test::runCapture("ffmpeg -v error -y -i " + test::shellQuote(a) + " -c copy " +
                         test::shellQuote(b),
                     &status);
    ASSERT_EQ(status, 0);

    // Ctrl+Shift+O, two files typed into the chooser: each change is kept at once.
    Program program(home, log);
    program.start();
    ASSERT_TRUE(program.waitForWindows("Trellum", 1)) << test::readFile(log);
    program.focus(program.windows("Trellum").front());
    program.keys("ctrl+shift+o");
    ASSERT_FALSE(program.waitForNew("Add File", {}, false).empty());
    program.type('"' + a + "\" \"" + b + '"');
    program.keys("Return");
    ASSERT_TRUE(waitUntil([&] { return sourcesIn(recovery).size() == 2; }, 30s));
    EXPECT_EQ(sourcesIn(recovery), (std::vector<std::string>{a, b}));

    // Killed: the file stays. The next start asks, and OK brings the list back.
    program.killHard();
    ASSERT_TRUE(fs::exists(recovery));
    program.start();
    // The question shows at once with the window; the window is the wide one.
    ASSERT_TRUE(program.waitForWindows("Trellum", 2)) << "the window and the question";
    std::vector<std::string> mainWindow;
    for (const std::string& id : program.windows("Trellum"))
        if (xdotool("getwindowgeometry --shell " + id).find("WIDTH=720") != std::string::npos)
            mainWindow.push_back(id);
    ASSERT_EQ(mainWindow.size(), 1u);
    const std::string question = program.waitForNew("Trellum", mainWindow);
    ASSERT_FALSE(question.empty()) << "the question";
    program.keys("Return");
    ASSERT_TRUE(program.waitGone(question));

    // What the window holds now, saved through Ctrl+S.
    program.clickInto(mainWindow.front());
    const std::string saved = m_dir.file("restored.vpt");
    program.keys("ctrl+s");
    ASSERT_FALSE(program.waitForNew("Save As", {}, false).empty());
    program.type(saved);
    program.keys("Return");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(saved); }, 30s));
    EXPECT_EQ(sourcesIn(saved), (std::vector<std::string>{a, b}));
    const std::string savedBox = program.waitForNew("Trellum", mainWindow);
    ASSERT_FALSE(savedBox.empty()) << "Project saved!";
    program.keys("Return");
    ASSERT_TRUE(program.waitGone(savedBox));

    // Ctrl+Q and OK: a normal end leaves nothing to restore.
    program.clickInto(mainWindow.front());
    program.keys("ctrl+q");
    ASSERT_FALSE(program.waitForNew("Dorvane", {}).empty());
    program.keys("Return");
    ASSERT_TRUE(program.waitForEnd());
    EXPECT_FALSE(fs::exists(recovery));
}

} // namespace
} // namespace trellum
