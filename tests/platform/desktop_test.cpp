/*
 * Tests three desktop helpers. browserCommandFor cuts a browser command at its target placeholder.
 * openDocument tries xdg-open from PATH and, when it is missing or exits non-zero, starts the
 * default browser named in the XDG association files. shutDownComputer runs the command from
 * TRELLUM_SHUTDOWN_COMMAND. The fixture builds a fake desktop whose scripts log their arguments to
 * files, so each test can check what was launched.
 */
#include "platform/desktop.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/scopedenv.h"
#include "support/testsupport.h"

namespace trellum::platform {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

TEST(Desktop, BrowserCommandIsCutBeforeItsPlaceholder)
{
    struct Case
    {
        std::string command, expected;
    };
    // The result is the text before the placeholder, including its blank, then one more blank and
    // the target: "firefox %1" gives "firefox " + " T". Whichever of %u or %U comes first is cut.
    // Without a placeholder, the blank and target go after the whole command.
    const Case cases[] = {
        // The remaining command keeps its blank; one more blank and the target follow.
        {R"("C:\Program Files\IE\iexplore.exe" "%1")", R"("C:\Program Files\IE\iexplore.exe"  T)"},
        {"firefox %1", "firefox  T"},
        {"firefox-esr %u", "firefox-esr  T"},
        {"chromium %U --incognito", "chromium  T"},
        {"browser %U %u", "browser  T"},
        {"browser %u %U", "browser  T"},
        {R"(b %1 "%1")", "b %1  T"}, // the quoted form is looked for first
        {R"(b "%1" %u)", "b  T"},
        {"browser", "browser T"},
        {"", " T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browserCommandFor(c.command, "T"), c.expected) << c.command;
}

void writeScript(const std::string& path, const std::string& body)
{
    test::writeFile(path, "#!/bin/sh\n" + body);
    // Mode 0755 lets the script run as a program.
    chmod(path.c_str(), 0755);
}

bool appears(const std::string& path)
{
    // Polls for up to 300 × 10 ms = 3 s, because the browser script may write its file after
    // openDocument has returned.
    for (int i = 0; i < 300; ++i) {
        if (!test::readFile(path).empty())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A desktop with no real handlers: PATH and the XDG folders all point into dir.
class OpenDocumentTest : public ::testing::Test
{
protected:
    // dir is declared first so it exists when the ScopedEnv members build their paths from it.
    TempDir dir;
    ScopedEnv path{"PATH", dir.file("bin")};
    ScopedEnv home{"HOME", dir.file("home")};
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.file("config")};
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", dir.file("config-dirs")};
    ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", dir.file("data-dirs")};

    void SetUp() override
    {
        for (const char* folder : {"bin", "home", "config", "config-dirs", "data",
                                   "data/applications", "data-dirs", "data-dirs/applications"})
            mkdir(dir.file(folder).c_str(), 0700);
        // Writes its arguments one a line.
        writeScript(dir.file("my browser"),
                    "printf '%s\\n' \"$@\" > " + test::shellQuote(dir.file("browser.out")) + "\n");
        // The browser's path holds a blank, so Exec quotes it. The target goes where %u stands,
        // after --new-window.
        test::writeFile(dir.file("data/applications/web.desktop"),
                        "[Desktop Entry]\nType=Application\nName=Web\nExec=\"" +
                            dir.file("my browser") + "\" --new-window %u\n");
    }
    void installOpener(int exitCode)
    {
        writeScript(dir.file("bin/xdg-open"), "printf '%s\\n' \"$@\" > " +
                                                  test::shellQuote(dir.file("opener.out")) +
                                                  "\nexit " + std::to_string(exitCode) + "\n");
    }
};

TEST_F(OpenDocumentTest, UsesTheDesktopOpener)
{
    installOpener(0);
    // The target, with its blank and quotes, must reach xdg-open as one argument. When the opener
    // succeeds, the browser must not start.
    EXPECT_TRUE(openDocument("/home/u/guide \"new\".html"));
    EXPECT_EQ(test::readFile(dir.file("opener.out")), "/home/u/guide \"new\".html\n");
    EXPECT_FALSE(fileExists(dir.file("browser.out")));
}

TEST_F(OpenDocumentTest, FallsBackToTheDefaultBrowser)
{
    const std::string target = "https://example.org/a b\"c";
    struct Setup
    {
        bool opener;
        std::string associations, contents;
    };
    // In the first setup the opener exits 3 and mimeapps.list lists other entries before
    // web.desktop, yet web.desktop must run. In the second there is no opener, and a defaults.list
    // found through XDG_DATA_DIRS under text/html serves an https target.
    const Setup setups[] = {
        {true, "config/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
         "[Default "
         "Applications]\nx-scheme-handler/http=gone.desktop;../web.desktop;web.desktop;\n"},
        {false, "data-dirs/applications/defaults.list",
         "[Default Applications]\ntext/html=web.desktop\n"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.associations);
        if (setup.opener)
            installOpener(3);
        else
            std::remove(dir.file("bin/xdg-open").c_str());
        // Old output and each setup's list are removed so the next setup sees only its own files.
        std::remove(dir.file("browser.out").c_str());
        test::writeFile(dir.file(setup.associations), setup.contents);

        EXPECT_TRUE(openDocument(target));
        ASSERT_TRUE(appears(dir.file("browser.out")));
        // The browser gets --new-window, then the whole target as one argument.
        EXPECT_EQ(test::readFile(dir.file("browser.out")), "--new-window\n" + target + "\n");
        std::remove(dir.file(setup.associations).c_str());
    }
}

TEST_F(OpenDocumentTest, FailsWhenNothingCanOpen)
{
    // With no opener and no association, opening fails. An opener exiting 4 fails too, and so does
    // an empty target.
    EXPECT_FALSE(openDocument("https://example.org/"));
    installOpener(4);
    EXPECT_FALSE(openDocument("https://example.org/"));
    EXPECT_FALSE(openDocument(""));
}

TEST(Desktop, ShutDownRunsTheConfiguredCommand)
{
    TempDir dir;
    const std::string marker = dir.file("powered off");
    ScopedEnv command("TRELLUM_SHUTDOWN_COMMAND",
                      "/bin/sh -c " +
                          quoteArgument("sleep 0.2; echo off > " + test::shellQuote(marker)));
    // The command sleeps 0.2 s before writing the marker, so finding it right after the return
    // shows the call waited.
    shutDownComputer();
    // The command has finished when the call returns.
    EXPECT_EQ(test::readFile(marker), "off\n");
}

} // namespace
} // namespace trellum::platform
