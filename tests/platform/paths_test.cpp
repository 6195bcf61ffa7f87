/*
 * Tests the path helpers. The separator helpers split and extend paths at '/'. applicationFolder
 * picks TRELLUM_HOME, else an absolute XDG_CONFIG_HOME plus "trellum", else HOME/.config/trellum,
 * creates it and ends it with '/'. enginePath takes TRELLUM_ENGINE or the program's own folder.
 * defaultOutputFolder reads the videos folder from user-dirs.dirs. fileExists and directoryExists
 * check what is on disk. ScopedEnv changes one variable for its scope, and std::nullopt is passed
 * where a variable must be absent.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/scopedenv.h"
#include "support/testsupport.h"

namespace trellum::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Paths, SeparatorHelpers)
{
    struct Case
    {
        std::string path, withSeparator, after, before;
    };
    // Only '/' separates, so "C:\\temp" has no separator and gets '/' appended. "/" gives empty
    // text on both sides. A trailing '/' gives an empty last part, and the part before it is the
    // path without it.
    const Case cases[] = {
        {"", "", "", ""},
        {"/", "/", "", ""},
        {"/home/u/Videos", "/home/u/Videos/", "Videos", "/home/u"},
        {"/home/u/Videos/", "/home/u/Videos/", "", "/home/u/Videos"},
        {"clip.mp4", "clip.mp4/", "clip.mp4", ""},
        {"C:\\temp", "C:\\temp/", "C:\\temp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(withTrailingSeparator(c.path), c.withSeparator);
        EXPECT_EQ(afterLastSeparator(c.path), c.after);
        EXPECT_EQ(beforeLastSeparator(c.path), c.before);
    }
}

TEST(Paths, ApplicationFolderIsCreatedAndEndsWithSeparator)
{
    TempDir dir;
    {
        ScopedEnv home("TRELLUM_HOME", dir.file("own/nested"));
        // TRELLUM_HOME is used as given: both missing levels are created and a '/' is appended.
        EXPECT_EQ(applicationFolder(), dir.file("own/nested/"));
        EXPECT_TRUE(directoryExists(dir.file("own/nested")));
    }
    ScopedEnv noHome("TRELLUM_HOME", std::nullopt);
    {
        ScopedEnv config("XDG_CONFIG_HOME", dir.file("cfg"));
        EXPECT_EQ(applicationFolder(), dir.file("cfg/trellum/"));
        EXPECT_TRUE(directoryExists(dir.file("cfg/trellum")));
    }
    // A relative XDG_CONFIG_HOME is not a base directory; ~/.config is used instead.
    for (const std::optional<std::string>& config :
         {std::optional<std::string>(), std::optional<std::string>("relative/cfg")}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", config);
        ScopedEnv user("HOME", dir.file("user"));
        // An absent and a relative XDG_CONFIG_HOME both fall back to $HOME/.config/trellum/.
        EXPECT_EQ(applicationFolder(), dir.file("user/.config/trellum/"));
        EXPECT_TRUE(directoryExists(dir.file("user/.config/trellum")));
    }
}

TEST(Paths, ApplicationFolderThatCannotBeCreatedStillEndsWithSeparator)
{
    TempDir dir;
    test::writeFile(dir.file("plainfile"), "x");
    ScopedEnv home("TRELLUM_HOME", dir.file("plainfile/sub"));
    // "plainfile" is a regular file, so "sub" cannot be created under it, yet the path still comes
    // back ending in '/'.
    EXPECT_EQ(applicationFolder(), dir.file("plainfile/sub/"));
}

TEST(Paths, EnginePath)
{
    {
        ScopedEnv engine("TRELLUM_ENGINE", "/opt/x y/engine");
        EXPECT_EQ(enginePath(), "/opt/x y/engine");
    }
    ScopedEnv engine("TRELLUM_ENGINE", std::nullopt);
    // The test program runs from the build's tests folder.
    char self[4096] = {};
    // readlink does not add a terminating NUL; the zeroed buffer and the size one short of it
    // leave one in place.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(programFolder(), beforeLastSeparator(self));
    // programFolder has no trailing separator, so enginePath adds "/trellum-engine" to it.
    EXPECT_EQ(enginePath(), programFolder() + "/trellum-engine");
}

TEST(Paths, DefaultOutputFolderFollowsUserDirs)
{
    TempDir dir;
    ScopedEnv home("HOME", dir.file("home"));
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("cfg"));
    mkdir(dir.file("cfg").c_str(), 0700);
    struct Case
    {
        const char* userDirs; // nullptr: no file
        std::string expected;
    };
    // Only a double-quoted XDG_VIDEOS_DIR counts. A leading $HOME is replaced by HOME, a trailing
    // '/' is dropped and escaped quotes are unescaped. Commented, unquoted, relative and
    // unterminated values fall back to HOME/Videos, as does a missing file.
    const Case cases[] = {
        {nullptr, dir.file("home/Videos")},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
         dir.file("home/Filme")},
        {"XDG_VIDEOS_DIR=\"/media/films/\"\n", "/media/films"},
        {"XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n", dir.file("home/My \"Clips\"")},
        {"# XDG_VIDEOS_DIR=\"$HOME/commented\"\n", dir.file("home/Videos")},
        {"XDG_VIDEOS_DIR=$HOME/unquoted\n", dir.file("home/Videos")},
        {"XDG_VIDEOS_DIR=\"relative/path\"\n", dir.file("home/Videos")},
        {"XDG_VIDEOS_DIR=\"$HOME/unterminated\n", dir.file("home/Videos")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userDirs ? c.userDirs : "(no file)");
        // The file is removed before every case, so a "no file" case really has none; unlink
        // failing on a missing file is ignored.
        unlink(dir.file("cfg/user-dirs.dirs").c_str());
        if (c.userDirs)
            test::writeFile(dir.file("cfg/user-dirs.dirs"), c.userDirs);
        EXPECT_EQ(defaultOutputFolder(), c.expected);
    }
}

TEST(Paths, FileAndDirectoryTests)
{
    TempDir dir;
    test::writeFile(dir.file("f"), "x");
    ASSERT_EQ(symlink(dir.file("f").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
    // fileExists follows symbolic links, so a link to a file counts and a dangling link does not.
    // A folder and an empty path are not files, and directoryExists is false for a regular file
    // and for a missing path.
    EXPECT_TRUE(fileExists(dir.file("f")));
    EXPECT_TRUE(fileExists(dir.file("link")));
    EXPECT_FALSE(fileExists(dir.file("dangling")));
    EXPECT_FALSE(fileExists(dir.path()));
    EXPECT_FALSE(fileExists(""));
    EXPECT_TRUE(directoryExists(dir.path()));
    EXPECT_FALSE(directoryExists(dir.file("f")));
    EXPECT_FALSE(directoryExists(dir.file("missing")));
}

} // namespace
} // namespace trellum::platform
