/*
 * Exercises the binary item writer and reader and the whole-file helpers. BinaryWriter appends
 * little-endian numbers and length-prefixed texts to a byte string, and BinaryReader reads them
 * back in the same order. The reader's FileFormatError text names the context given to setContext,
 * the item's name and the byte where that item begins. readWholeFile and writeWholeFileAtomically
 * run on real files in the temporary folder each WholeFileTest owns, and their FileAccessError
 * texts are compared whole or searched.
 */
#include "jobs/binaryfile.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace trellum {
namespace {

// Lets bytes above 0x7F be written as plain numbers; each value is cast to char, so only its low 8
// bits count.
std::string bytesOf(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(BinaryWriterTest, CountedTextUsesTheShortestOfThreeLengthForms)
{
    struct Case
    {
        std::size_t length;
        std::string prefix;
    };
    // The lengths sit on each side of the form boundaries. One byte holds 0 to 254. 255 takes the
    // 0xFF mark and a 16-bit little-endian length (FF 00). The 16-bit form ends at 65533, because
    // FE FF (65534) is refused as reserved and FF FF announces a 32-bit little-endian length. So
    // 70000 = 0x00011170 is written as 70 11 01 00 after FF FF FF.
    const Case cases[] = {
        {0, bytesOf({0x00})},
        {254, bytesOf({0xFE})},
        {255, bytesOf({0xFF, 0xFF, 0x00})},
        {65533, bytesOf({0xFF, 0xFD, 0xFF})},
        {65534, bytesOf({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, bytesOf({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        BinaryWriter out;
        out.writeText(text);
        // The total size shows the body follows the prefix with nothing between them; the
        // substring check then pins the prefix bytes.
        ASSERT_EQ(out.bytes().size(), c.prefix.size() + c.length);
        EXPECT_EQ(out.bytes().substr(0, c.prefix.size()), c.prefix);

        // Reading back must consume exactly the prefix and the body, which leaves the reader at
        // the end.
        BinaryReader in(out.bytes());
        EXPECT_EQ(in.readText("the text"), text);
        EXPECT_TRUE(in.atEnd());
    }
}

TEST(BinaryWriterTest, NumbersAreLittleEndianAndDoublesKeepEveryBit)
{
    BinaryWriter out;
    // -2 is FFFFFFFE in two's complement and is written low byte first; 1.5 is 0x3FF8000000000000,
    // so six zero bytes come before F8 3F.
    out.writeInt32(-2);
    out.writeInt32(0x12345678);
    out.writeDouble(1.5);
    EXPECT_EQ(out.bytes(), bytesOf({0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0,
                                    0, 0xF8, 0x3F}));

    BinaryReader in(out.bytes());
    EXPECT_EQ(in.readInt32("a"), -2);
    EXPECT_EQ(in.readInt32("b"), 0x12345678);
    EXPECT_EQ(in.readDouble("c"), 1.5);

    // These are compared through bit_cast because == calls -0.0 equal to 0.0. The denormal,
    // infinity and 1e308 also show that nothing is rounded or narrowed on the way.
    const double odd[] = {-0.0, std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(), 1e308};
    for (double value : odd) {
        BinaryWriter w;
        w.writeDouble(value);
        BinaryReader r(w.bytes());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.readDouble("d")),
                  std::bit_cast<std::uint64_t>(value));
    }
}

// The reader takes the longer 32-bit form even for a 2-byte text, although the writer would use
// one length byte, so bytes read this way do not write back identically.
TEST(BinaryReaderTest, AcceptsA32BitLengthHoldingASmallText)
{
    const std::string bytes = bytesOf({0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}) + "ab";
    BinaryReader in(bytes);
    EXPECT_EQ(in.readText("the text"), "ab");
    EXPECT_TRUE(in.atEnd());
}

TEST(BinaryReaderTest, RefusesToReadPastTheEndAndSaysWhatAndWhere)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool text; // read a text, else a double
        std::string message;
    };
    // Each expected text is a substring of the message. Most of them name the item and the
    // context. The 16-bit case checks only the offset, and the huge length is reported as given,
    // 4294967295, against the 3 bytes that follow.
    const Case cases[] = {
        {"double cut short", bytesOf({1, 2, 3}), false,
         "ends inside the clip end of job 2 at byte 0 (8 more bytes needed, 3 left)"},
        {"no length byte", "", true, "ends inside the label of job 2 at byte 0"},
        {"16-bit length cut short", bytesOf({0xFF, 0x10}), true, "at byte 0"},
        {"32-bit length cut short", bytesOf({0xFF, 0xFF, 0xFF, 0x10, 0}), true,
         "ends inside the label of job 2 at byte 0"},
        {"body shorter than its length", bytesOf({5}) + "abc", true,
         "ends inside the label of job 2: its length at byte 0 says 5 bytes, but only 3 follow"},
        {"huge 32-bit length", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc", true,
         "says 4294967295 bytes, but only 3 follow"},
        {"reserved 16-bit mark", bytesOf({0xFF, 0xFE, 0xFF, 1, 2}), true,
         "invalid length mark (65534) for the label of job 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryReader in(c.bytes);
        in.setContext("job 2");
        try {
            if (c.text)
                in.readText("the label");
            else
                in.readDouble("the clip end");
            // Reaching this line means the bytes were accepted; ADD_FAILURE, unlike FAIL, lets the
            // loop go on to the remaining cases.
            ADD_FAILURE() << "no error";
        } catch (const FileFormatError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(BinaryReaderTest, ErrorOffsetIsWhereTheItemBegins)
{
    BinaryWriter out;
    out.writeInt32(7);
    out.writeText("abc");
    // The int32 takes bytes 0 to 3 and the text starts at byte 4. Cutting to 6 bytes leaves its
    // length byte (3) and one body byte, so the message must point at byte 4, where the text
    // begins, not at byte 6, where the body runs out.
    const std::string bytes = out.bytes().substr(0, 6);
    BinaryReader in(bytes);
    EXPECT_EQ(in.readInt32("n"), 7);
    try {
        in.readText("the name");
        FAIL() << "no error";
    } catch (const FileFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("at byte 4"), std::string::npos) << error.what();
    }
}

class WholeFileTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;

    // Returns the FileAccessError message, or "no error" when the read succeeds; any other
    // exception goes on to the test. maxBytes defaults to kMaxDataFileBytes.
    static std::string errorOf(const std::string& path, std::size_t maxBytes = kMaxDataFileBytes)
    {
        try {
            readWholeFile(path, maxBytes);
        } catch (const FileAccessError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(WholeFileTest, ReadsAFileWhole)
{
    // NUL and 0xFF bytes must come back unchanged, so a zero byte must not end the read; an empty
    // file gives an empty string, not an error.
    const std::string bytes = bytesOf({0, 1, 0xFF}) + std::string(100000, 'z');
    test::writeFile(m_dir.file("a.bin"), bytes);
    EXPECT_EQ(readWholeFile(m_dir.file("a.bin")), bytes);
    test::writeFile(m_dir.file("empty.bin"), "");
    EXPECT_EQ(readWholeFile(m_dir.file("empty.bin")), "");
}

TEST_F(WholeFileTest, RefusesWhatIsNotAReadableFileOfSensibleSize)
{
    const std::string missing = m_dir.file("missing.vpt");
    EXPECT_EQ(errorOf(missing), missing + ": no such file");

    std::filesystem::create_directory(m_dir.file("folder.vpt"));
    EXPECT_EQ(errorOf(m_dir.file("folder.vpt")),
              m_dir.file("folder.vpt") + " is a folder, not a file");

    // A FIFO without a writer would block a plain open(); it must be refused at once.
    ASSERT_EQ(::mkfifo(m_dir.file("pipe.vpt").c_str(), 0600), 0);
    EXPECT_EQ(errorOf(m_dir.file("pipe.vpt")), m_dir.file("pipe.vpt") + " is not a regular file");

    test::writeFile(m_dir.file("big.vpt"), std::string(101, 'x'));
    // The limit is inclusive: the same 101 bytes are refused at 100 and read at 101.
    EXPECT_NE(errorOf(m_dir.file("big.vpt"), 100).find("too large"), std::string::npos);
    EXPECT_EQ(readWholeFile(m_dir.file("big.vpt"), 101).size(), 101u);

    if (::geteuid() != 0) { // root reads everything
        // Mode 0 blocks opening for any user but root.
        test::writeFile(m_dir.file("locked.vpt"), "x");
        ::chmod(m_dir.file("locked.vpt").c_str(), 0);
        EXPECT_NE(errorOf(m_dir.file("locked.vpt")).find("cannot be opened"), std::string::npos);
    }
}

TEST_F(WholeFileTest, AtomicWriteReplacesTheFileAndLeavesNothingElse)
{
    const std::string path = m_dir.file("list.vpt");
    writeWholeFileAtomically(path, "first");
    ::chmod(path.c_str(), 0640);
    writeWholeFileAtomically(path, "second");
    EXPECT_EQ(test::readFile(path), "second");

    struct stat info
    {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // Saving through a link replaces the file it points to, not the link.
    const std::string link = m_dir.file("link.vpt");
    std::filesystem::create_symlink(path, link);
    writeWholeFileAtomically(link, "third");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::readFile(path), "third");

    // Only list.vpt and link.vpt may remain.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2u); // no temporary file left behind
}

TEST_F(WholeFileTest, FailedAtomicWriteKeepsWhatWasThere)
{
    const std::string folder = m_dir.file("folder.vpt");
    std::filesystem::create_directory(folder);
    test::writeFile(folder + "/inside", "kept");
    // A folder at the target path makes the write fail, and what the folder holds must stay.
    EXPECT_THROW(writeWholeFileAtomically(folder, "x"), FileAccessError);
    EXPECT_EQ(test::readFile(folder + "/inside"), "kept");

    // A missing parent folder must fail as well, with a FileAccessError.
    EXPECT_THROW(writeWholeFileAtomically(m_dir.file("no/such/folder.vpt"), "x"), FileAccessError);

    if (::geteuid() != 0) {
        const std::string locked = m_dir.file("locked");
        std::filesystem::create_directory(locked);
        test::writeFile(locked + "/list.vpt", "previous");
        ::chmod(locked.c_str(), 0555);
        EXPECT_THROW(writeWholeFileAtomically(locked + "/list.vpt", "new"), FileAccessError);
        EXPECT_EQ(test::readFile(locked + "/list.vpt"), "previous");
        ::chmod(locked.c_str(), 0755);
    }
}

} // namespace
} // namespace trellum
