/*
 * Checks the settings store and its INI file. A first start of the application writes the five
 * GENERAL keys in a fixed order, and the window placement lives in its own section without
 * disturbing them. It also covers how values pass through length limits and integer parsing, that
 * the overwrite dialog stores only when accepted, and that an unreadable file falls back to
 * defaults.
 */
#include "app/settings.h"

#include "app/application.h"
#include "platform/inifile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace trellum {
namespace {

TEST(Settings, FirstStartWritesAllFiveKeysWithDefaultsInOrder)
{
    test::TempDir dir;
    // Constructing the application is all this test needs: it writes the INI into the temporary
    // folder given as the second field, and the engine path there does not exist.
    Application app(EngineLocation{"/nowhere/trellum-engine", dir.path() + "/"});
    const std::string ini = test::readFile(dir.file("Trellum.ini"));
    // The whole file text is compared, so the capitalised section name, the key order and each
    // default are all checked. The output path is taken from the store rather than fixed here.
    const std::string expected = "[GENERAL]\n"
                                 "OverWriteType=1\n"
                                 "OutputPath=" +
                                 app.settings().values().outputPath +
                                 "\n"
                                 "ShowDeviceDlg=0\n"
                                 "device_brand=Nokia\n"
                                 "device_model=Nokia N95\n";
    EXPECT_EQ(ini, expected);
    EXPECT_FALSE(app.settings().values().outputPath.empty());
}

TEST(Settings, TheWindowsPlacementLivesInItsOwnSection)
{
    test::TempDir dir;
    Application app(EngineLocation{"/nowhere/trellum-engine", dir.path() + "/"});
    const std::string ini = app.iniPath();
    const std::string general = test::readFile(ini);
    EXPECT_FALSE(loadWindowPlacement(ini).known()) << "a window never seen";

    const WindowPlacement placement{40, -8, 1000, 700, true, {25, 300, 80, 80, 280, 60}};
    ASSERT_TRUE(saveWindowPlacement(ini, placement));
    EXPECT_EQ(loadWindowPlacement(ini), placement);
    // GENERAL keeps its five keys as they were; the window's come after them.
    EXPECT_EQ(test::readFile(ini).rfind(general, 0), 0u);
    // A GENERAL value changed after the placement was saved must leave the placement readable as
    // before.
    app.settings().setOverWriteType(2);
    EXPECT_EQ(loadWindowPlacement(ini), placement);

    // Values that are no placement.
    test::writeFile(ini, "[WINDOW]\nWidth=800\nHeight=600\nListColumns=25,abc,80\n");
    const WindowPlacement odd = loadWindowPlacement(ini);
    // A width and height alone make the placement known, while a column list holding a non-number
    // is dropped whole rather than partly kept.
    EXPECT_TRUE(odd.known());
    EXPECT_TRUE(odd.listColumns.empty());
    test::writeFile(ini, "[WINDOW]\nWidth=-800\nHeight=600\n");
    // A negative width makes the placement unknown.
    EXPECT_FALSE(loadWindowPlacement(ini).known());
}

TEST(Settings, ValuesReadThroughTheLimitsAndBack)
{
    test::TempDir dir;
    const std::string ini = dir.file("Trellum.ini");
    const std::string longPath(300, 'p');
    // Section and key names are lower case here, yet overwritetype reads as 3, so lookup ignores
    // case. ShowDeviceDlg reads 0 from a non-number, device_model is absent and takes its default,
    // and the Other section must survive the save.
    test::writeFile(ini, "[general]\noverwritetype=3\nOutputPath=" + longPath +
                             "\nShowDeviceDlg=abc\ndevice_brand=Acme\n[Other]\nkeep=me\n");
    SettingsStore store(ini, "/videos");
    store.load();
    EXPECT_EQ(store.values().overWriteType, 3);
    // Reading keeps only the first 255 of the 300 characters.
    EXPECT_EQ(store.values().outputPath, longPath.substr(0, 255));
    EXPECT_EQ(store.values().showDeviceDlg, 0);
    EXPECT_EQ(store.values().deviceBrand, "Acme");
    EXPECT_EQ(store.values().deviceModel, "Nokia N95");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(platform::readIniString(ini, "Other", "keep", ""), "me");

    // The output folder box stores up to 511 characters; the next start reads 255 of them.
    store.setOutputPath(std::string(600, 'q'));
    // Setting the path keeps 511 of the 600 characters, and the file holds all 511 too, read back
    // with a larger buffer of 1000.
    EXPECT_EQ(store.values().outputPath.size(), 511u);
    EXPECT_EQ(platform::readIniString(ini, "GENERAL", "OutputPath", "", 1000).size(), 511u);
    SettingsStore again(ini, "/videos");
    again.load();
    EXPECT_EQ(again.values().outputPath, std::string(255, 'q'));
}

TEST(Settings, IntegersReadAsPlainDecimals)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {{"2", 2},
                 {" 3", 3},
                 {"-1", -1},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"+7", 7},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    // Leading blanks and a plus sign are accepted, and digits stop at the first non-digit, so
    // 12abc gives 12. No digits give 0, and values past the int range clamp to its ends.
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInt(c.text), c.value) << c.text;
}

TEST(Settings, OverwriteChoiceStoresOnlyOnOk)
{
    test::TempDir dir;
    SettingsStore store(dir.file("Trellum.ini"), "/videos");
    store.load();
    {
        OverwriteChoice dialog(store);
        EXPECT_EQ(dialog.pending(), 1);
        // Leaving the block destroys the dialog without accept, which counts as Cancel, so the
        // pick of 3 is never stored.
        dialog.pick(3); // then Cancel
    }
    EXPECT_EQ(store.values().overWriteType, 1);
    OverwriteChoice dialog(store);
    dialog.pick(2);
    dialog.accept();
    // A fresh store reading the same file shows that accept wrote the value to disk, not only to
    // memory.
    SettingsStore reread(dir.file("Trellum.ini"), "/videos");
    reread.load();
    EXPECT_EQ(reread.values().overWriteType, 2);
}

TEST(Settings, UnreadableIniGivesDefaults)
{
    test::TempDir dir;
    // A folder at the INI's path makes the file unreadable and unwritable.
    std::filesystem::create_directory(dir.file("Trellum.ini"));
    SettingsStore store(dir.file("Trellum.ini"), "/videos");
    store.load();
    EXPECT_EQ(store.values().overWriteType, 1);
    EXPECT_EQ(store.values().outputPath, "/videos");
    // save reports the failure rather than succeeding.
    EXPECT_FALSE(store.save());
}

} // namespace
} // namespace trellum
