/*
 * Tests how the program finds DVD drives. parseCdromInfo turns the kernel's CD-ROM text into
 * sorted /dev paths. opticalDrives takes TRELLUM_DVD_DRIVES instead when it is set and gives each
 * entry a drive letter from D on. resolveDriveText maps a drive text such as "E:/" back to that
 * entry's path.
 */
#include "platform/opticaldrives.h"

#include <gtest/gtest.h>

#include "platform/scopedenv.h"

namespace trellum::platform {
namespace {

using Paths = std::vector<std::string>;
using test::ScopedEnv;

TEST(OpticalDrives, ParsesTheKernelList)
{
    const std::string header = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n";
    // Only the "drive name:" line counts. Names listed in descending order come back ascending by
    // number, so sr10 sorts after sr9. Entries containing '/' or equal to ".." are dropped. Empty
    // lists, a bare header and an unrelated line give no drives.
    const std::pair<std::string, Paths> cases[] = {
        {header + "drive name:\t\tsr1\tsr0\ndrive speed:\t\t24\t24\n", {"/dev/sr0", "/dev/sr1"}},
        {header + "drive name:\t\tsr0\ndrive speed:\t\t1\n", {"/dev/sr0"}},
        {header + "drive name:\t\tsr10\tsr9\tsr1\tsr0",
         {"/dev/sr0", "/dev/sr1", "/dev/sr9", "/dev/sr10"}},
        {header + "drive name:\t\t\ndrive speed:\t\t\n", {}},
        {header, {}},
        {"", {}},
        {"not a drive name:\tsr0\n", {}},
        {"drive name:\t../etc/passwd\tsr0\t/x\t..\n", {"/dev/sr0"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseCdromInfo(text), expected);
    }
}

TEST(OpticalDrives, EnvironmentListReplacesTheKernelList)
{
    // The list is split at ':'; the empty entry between "::" is skipped without using a letter,
    // and the space in "disc one.iso" is kept. D, E and F go to the three paths, and text() is the
    // letter followed by ":/".
    ScopedEnv drives("TRELLUM_DVD_DRIVES", "/dev/sr0:/tmp/disc one.iso::/tmp/dvd");
    const std::vector<OpticalDrive> found = opticalDrives();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].letter, 'D');
    EXPECT_EQ(found[0].path, "/dev/sr0");
    EXPECT_EQ(found[0].text(), "D:/");
    EXPECT_EQ(found[1].text(), "E:/");
    EXPECT_EQ(found[1].path, "/tmp/disc one.iso");
    EXPECT_EQ(found[2].text(), "F:/");
    EXPECT_EQ(found[2].path, "/tmp/dvd");
}

TEST(OpticalDrives, LettersEndAtZ)
{
    std::string list;
    // Thirty entries and a trailing ':' are given, but D to Z are only 23 letters, so /tmp/d0 to
    // /tmp/d22 are kept and the rest dropped.
    for (int i = 0; i < 30; ++i)
        list += "/tmp/d" + std::to_string(i) + ":";
    ScopedEnv drives("TRELLUM_DVD_DRIVES", list);
    const std::vector<OpticalDrive> found = opticalDrives();
    ASSERT_EQ(found.size(), 23u);
    EXPECT_EQ(found.back().letter, 'Z');
    EXPECT_EQ(found.back().path, "/tmp/d22");

    // A variable that is set but empty gives no drives at all.
    ScopedEnv none("TRELLUM_DVD_DRIVES", "");
    EXPECT_TRUE(opticalDrives().empty());
}

TEST(OpticalDrives, ResolvesDriveTexts)
{
    ScopedEnv drives("TRELLUM_DVD_DRIVES", "/dev/sr0:/tmp/image.iso");
    // A letter and colon, with an optional single '/' or '\', resolves in either case to the
    // entry's path. A letter beyond the list (F) or before D (C) gives nullopt. Any other text
    // passes through unchanged, including a drive text followed by more path.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"d:", "/dev/sr0"},
        {"D:", "/dev/sr0"},
        {"D:/", "/dev/sr0"},
        {"d:\\", "/dev/sr0"},
        {"E:\\", "/tmp/image.iso"},
        {"e:/", "/tmp/image.iso"},
        {"F:/", std::nullopt},
        {"C:", std::nullopt},
        {"/home/u/VIDEO_TS", "/home/u/VIDEO_TS"},
        {"D:/VIDEO_TS", "D:/VIDEO_TS"},
        {"D:x", "D:x"},
        {"1:/", "1:/"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(resolveDriveText(text), expected);
    }
}

} // namespace
} // namespace trellum::platform
