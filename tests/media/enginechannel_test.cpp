/*
 * Tests EngineChannel, which talks to the engine through files in one folder set by prepare: a
 * control record it writes, and a media-info record and a progress value it reads. Each read must
 * take only a complete, sane record and otherwise keep the last good values. The free functions
 * deleteUntilGone and probeCommandLine are checked alongside.
 */
#include "media/enginechannel.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace trellum {
namespace {

// Copies the struct's raw bytes, which gives exactly the file that readMediaInfo loads.
std::string recordBytes(const MediaInfo& info)
{
    return std::string(reinterpret_cast<const char*>(&info), sizeof info);
}

TEST(EngineChannel, PrepareSetsPathsAndTheControlRecord)
{
    test::TempDir dir;
    EngineChannel channel;
    // The folder is passed with its trailing slash, and the three file names are appended to it.
    channel.prepare(dir.path() + "/");
    EXPECT_EQ(channel.mediaInfoPath(), dir.file("videoinfo.dat"));
    EXPECT_EQ(channel.controlPath(), dir.file("vctrl.dat"));
    EXPECT_EQ(channel.progressPath(), dir.file("vprog.dat"));
    // No media info has been read yet, so the duration is 0.
    EXPECT_EQ(channel.duration(), 0.0);

    ASSERT_TRUE(channel.writeCommand(EngineStop));
    const std::string bytes = test::readFile(channel.controlPath());
    // The control record is a fixed 32 bytes: the command as a 32-bit value at offset 0, twelve
    // zero bytes, a float at 16, and 32-bit values at 20, 24 and 28.
    ASSERT_EQ(bytes.size(), 32u);
    std::int32_t command, i20, i24, i28;
    float scale;
    std::memcpy(&command, bytes.data(), 4);
    std::memcpy(&scale, bytes.data() + 16, 4);
    std::memcpy(&i20, bytes.data() + 20, 4);
    std::memcpy(&i24, bytes.data() + 24, 4);
    std::memcpy(&i28, bytes.data() + 28, 4);
    EXPECT_EQ(command, 2);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(i20, 0);
    EXPECT_EQ(i24, 1);
    EXPECT_EQ(i28, 0);
    EXPECT_EQ(bytes.substr(4, 12), std::string(12, '\0'));
}

TEST(EngineChannel, ReadsWholeRecordsAndRefusesDamagedOnes)
{
    test::TempDir dir;
    EngineChannel channel;
    channel.prepare(dir.path() + "/");
    // prepare does not create the media-info file, so the first read fails.
    EXPECT_FALSE(channel.readMediaInfo()) << "missing file";

    // Kept on the heap. The record is longer than the 1000 bytes that the short case keeps.
    auto good = std::make_unique<MediaInfo>(MediaInfo::empty());
    good->duration = 12.5;
    good->width = 640;
    good->height = 360;
    test::writeFile(channel.mediaInfoPath(), recordBytes(*good));
    ASSERT_TRUE(channel.readMediaInfo());
    EXPECT_EQ(channel.duration(), 12.5);
    EXPECT_EQ(channel.mediaInfo().width, 640);

    auto nan = std::make_unique<MediaInfo>(*good);
    nan->duration = std::nan("");
    const struct
    {
        const char* caseName;
        std::string bytes;
    } damaged[] = {
        {"empty", ""},
        {"short", recordBytes(*good).substr(0, 1000)},
        {"duration not a number", recordBytes(*nan)},
    };
    for (const auto& c : damaged) {
        test::writeFile(channel.mediaInfoPath(), c.bytes);
        EXPECT_FALSE(channel.readMediaInfo()) << c.caseName;
        // A failed read leaves mediaInfo() as the last good read left it, here with width 640.
        EXPECT_EQ(channel.mediaInfo().width, 640) << c.caseName << ": last good values stay";
    }
    std::filesystem::remove(channel.mediaInfoPath());
    std::filesystem::create_directory(channel.mediaInfoPath());
    EXPECT_FALSE(channel.readMediaInfo()) << "a directory in place of the file";

    EngineChannel unprepared;
    // Without prepare there is no path, and the read returns false instead of throwing.
    EXPECT_FALSE(unprepared.readMediaInfo());
}

TEST(EngineChannel, TextSlotsWithoutNulAreCut)
{
    auto info = std::make_unique<MediaInfo>(MediaInfo::empty());
    info->audio_ids[0] = 128;
    info->audio_ids[1] = -1;
    // The name slot is filled with no terminating NUL, which forces audioListText to cut it. 511
    // of its characters remain.
    std::memset(info->audio_names[0], 'x', sizeof info->audio_names[0]);
    MediaInfo::setSlotText(info->audio_details[0], "ac3");
    // The id -1 after the first entry ends the list, so one audio stream counts.
    EXPECT_EQ(info->audioCount(), 1);
    // The list text is the index, a colon, the name, and the details in brackets.
    EXPECT_EQ(info->audioListText(0), "0:" + std::string(511, 'x') + "(ac3)");
    EXPECT_EQ(info->subtitleCount(), 0);

    // With no -1 anywhere, counting stops at kMaxStreams, 128.
    for (int k = 0; k < MediaInfo::kMaxStreams; ++k)
        info->audio_ids[k] = k;
    EXPECT_EQ(info->audioCount(), 128) << "no terminator: the list stops after 128";
}

TEST(EngineChannel, ProgressIsMinusOneWithoutAFile)
{
    test::TempDir dir;
    EngineChannel channel;
    channel.prepare(dir.path() + "/");
    // -1.0 means no position. A progress file that is not 8 bytes gives the same value.
    EXPECT_EQ(channel.readProgress(), -1.0);
    const double position = 42.25;
    // The progress file holds one raw 8-byte double.
    test::writeFile(channel.progressPath(),
                    std::string(reinterpret_cast<const char*>(&position), 8));
    EXPECT_EQ(channel.readProgress(), 42.25);
    test::writeFile(channel.progressPath(), "abc");
    EXPECT_EQ(channel.readProgress(), -1.0);
}

TEST(EngineChannel, DeleteUntilGoneGivesUpInsteadOfHanging)
{
    test::TempDir dir;
    const std::string file = dir.file("videoinfo.dat");
    test::writeFile(file, "old");
    EXPECT_TRUE(deleteUntilGone(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A path that is already absent counts as deleted.
    EXPECT_TRUE(deleteUntilGone(file)) << "nothing to delete";

    // A non-empty directory of that name cannot be deleted: the call must return.
    std::filesystem::create_directories(dir.file("stuck/inner"));
    const auto started = std::chrono::steady_clock::now();
    // The timeout bounds the retries, and the five-second limit shows the call gave up instead of
    // hanging.
    EXPECT_FALSE(deleteUntilGone(dir.file("stuck"), std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(EngineChannel, ProbeCommandLineQuotesFilesAndKeepsDvdTextAsGiven)
{
    const EngineLocation engine{"/opt/trellum/bin/trellum-engine", "/home/u/My Stuff/trellum/"};
    // File sources are quoted and followed by two spaces. The engine path is quoted only when it
    // contains a space, as the third case shows.
    EXPECT_EQ(probeCommandLine(engine, "/v/a b.avi", false),
              "/opt/trellum/bin/trellum-engine \"/v/a b.avi\"  -vo null -nosound -identify "
              "-currentfolder \"/home/u/My Stuff/trellum/\" ");
    // For a DVD the source text is inserted verbatim and unquoted, leading and trailing spaces
    // included.
    EXPECT_EQ(probeCommandLine(engine, " dvd://1 -dvd-device D:/ ", true),
              "/opt/trellum/bin/trellum-engine  dvd://1 -dvd-device D:/   -vo null -nosound "
              "-identify -currentfolder \"/home/u/My Stuff/trellum/\" ");
    const EngineLocation spaced{"/opt/my apps/trellum-engine", "/h/"};
    EXPECT_EQ(probeCommandLine(spaced, "/v/a.avi", false),
              "\"/opt/my apps/trellum-engine\" \"/v/a.avi\"  -vo null -nosound -identify "
              "-currentfolder \"/h/\" ");
}

} // namespace
} // namespace trellum
