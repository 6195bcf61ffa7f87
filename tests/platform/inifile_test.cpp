/*
 * Tests readIniString and writeIniString against files in a temporary folder. Each case writes raw
 * bytes, calls the function, and compares the returned value or the whole file read back byte for
 * byte. The read cases cover case-blind matching, trimming, quoting, line-end styles, duplicate
 * keys, length limits and files that must give the default. The write cases cover where a value is
 * replaced or added, refusal of text the reader would split differently, failed writes that leave
 * the disk as it was, and keeping file mode and symbolic links.
 */
#include "platform/inifile.h"

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "support/testsupport.h"

namespace trellum::platform {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A literal that may hold NUL bytes.
template <std::size_t N> std::string bytes(const char (&text)[N])
{
    // N counts the literal's terminating NUL, so dropping one keeps every byte before it, embedded
    // NULs included; bytes("nul\0") has N = 5 and gives a 4-byte string, where the const char*
    // constructor would stop at the first NUL.
    return std::string(text, N - 1);
}

// Gives a folder's entries other than "." and ".." in readdir order, or an empty list when the
// folder cannot be opened; the write tests use it to prove that no temporary file is left beside
// the target.
std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

TEST(IniRead, ValuesAsTheProfileFunctionsGiveThem)
{
    struct Case
    {
        std::string content, section, key, expected;
    };
    // These cases pin the reading rules. Blanks around the brackets, the section name, the key and
    // the value are dropped, but inner blanks stay. Only a value enclosed in a pair of double
    // quotes loses them. A lone or unclosed double quote and single quotes stay as written. The
    // first '=' splits key from value, and the first of two case-blind duplicate keys wins. A key
    // before any section, in another section, behind ';', without '=' or under a header lacking
    // ']' is not found.
    const Case cases[] = {
        {"[GENERAL]\nOutputPath=/tmp/out\n", "GENERAL", "OutputPath", "/tmp/out"},
        {"[general]\noutputpath=v\n", "GENERAL", "OutputPath", "v"},
        {"  [ GENERAL ]  \n  key  =   spaced  value \t\n", "GENERAL", "key", "spaced  value"},
        {"[GENERAL]\nkey=\"  quoted  \"\n", "GENERAL", "key", "  quoted  "},
        {"[GENERAL]\nkey=\"\n", "GENERAL", "key", "\""},
        {"[GENERAL]\nkey=\"open\n", "GENERAL", "key", "\"open"},
        {"[GENERAL]\nkey='single'\n", "GENERAL", "key", "'single'"},
        {"[GENERAL]\nkey=\n", "GENERAL", "key", ""},
        {"[GENERAL]\nkey=a=b\n", "GENERAL", "key", "a=b"},
        {"[GENERAL]\r\nkey=crlf\r\n", "GENERAL", "key", "crlf"},
        {"[GENERAL]\nkey=first\nKEY=second\n", "GENERAL", "key", "first"},
        {"[GENERAL]\nkey=no newline at end", "GENERAL", "key", "no newline at end"},
        {bytes("[GENERAL]\nkey=\x01\xff\0z\n"), "GENERAL", "key", bytes("\x01\xff\0z")},
        // Not found: the default comes back.
        {"key=before any section\n[GENERAL]\n", "GENERAL", "key", "default"},
        {"[Other]\nkey=elsewhere\n", "GENERAL", "key", "default"},
        {"[GENERAL]\n[Other]\nkey=next section\n", "GENERAL", "key", "default"},
        {"[GENERAL]\n;key=comment\n", "GENERAL", "key", "default"},
        {"[GENERAL]\nkey\n", "GENERAL", "key", "default"},
        {"[GENERAL\nkey=broken header\n", "GENERAL", "key", "default"},
        {"", "GENERAL", "key", "default"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Every case overwrites the same file, so nothing from an earlier case is left in it.
        writeFile(dir.file("t.ini"), c.content);
        EXPECT_EQ(readIniString(dir.file("t.ini"), c.section, c.key, "default"), c.expected);
    }
}

TEST(IniRead, LimitsTheValueLength)
{
    TempDir dir;
    const std::string longValue(300, 'p');
    writeFile(dir.file("t.ini"), "[GENERAL]\nOutputPath=" + longValue + "\n");
    // With no limit given, the 300-byte value comes back cut to 255 bytes; 511 lets all 300
    // through, and 0 gives an empty text. The limit also cuts the default: "default" with 3 gives
    // "def".
    EXPECT_EQ(readIniString(dir.file("t.ini"), "GENERAL", "OutputPath", "d"),
              longValue.substr(0, 255));
    EXPECT_EQ(readIniString(dir.file("t.ini"), "GENERAL", "OutputPath", "d", 511), longValue);
    EXPECT_EQ(readIniString(dir.file("t.ini"), "GENERAL", "OutputPath", "d", 0), "");
    EXPECT_EQ(readIniString(dir.file("t.ini"), "GENERAL", "Missing", "default", 3), "def");
}

TEST(IniRead, UntrustedFilesGiveTheDefault)
{
    TempDir dir;
    // A missing file, a folder, a FIFO with no writer and a 64 MiB file must all give the default
    // rather than a value or a hang.
    mkdir(dir.file("folder.ini").c_str(), 0700);
    ASSERT_EQ(mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    // Larger than any settings file: sparse, so the test costs no disk.
    const int fd = open(dir.file("huge.ini").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "[GENERAL]\nkey=huge\n";
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Extends the file from its 19 written bytes to 64 MiB; the rest is a hole that reads as zeros
    // and takes no disk blocks.
    ASSERT_EQ(ftruncate(fd, 64 * 1024 * 1024), 0);
    close(fd);

    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"missing.ini", "folder.ini", "fifo.ini", "huge.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readIniString(dir.file(name), "GENERAL", "key", "default"), "default");
    }
    // Bounds the time the four reads take together, so reading through the whole huge file instead
    // of refusing it shows up as a failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A long line of binary junk before the section does not hide it.
    std::string junk(1 << 20, '\x7f');
    // The NUL and the '[' inside the megabyte line must neither end the input nor make the line a
    // header; the line ends at its newline, and [GENERAL] after it is still found.
    junk[1000] = '\0';
    junk[2000] = '[';
    writeFile(dir.file("junk.ini"), junk + "\n[GENERAL]\nkey=found\n");
    EXPECT_EQ(readIniString(dir.file("junk.ini"), "GENERAL", "key", "default"), "found");
}

TEST(IniWrite, KeepsEveryOtherLineByteForByte)
{
    struct Case
    {
        std::string before, section, key, value, after;
    };
    // In the first case the header [general] matches GENERAL, and "  OUTPUTPATH = old " is
    // rewritten whole as "OutputPath=/new", losing its blanks and taking the caller's spelling;
    // [Other]'s OutputPath stays. A new key goes after the section's last non-blank line. A file
    // without a final newline gets one before the added key, yet still ends without one. The
    // file's own line end is used for written lines.
    const Case cases[] = {
        // Replaced in place, matched without regard to case, under the caller's spelling.
        {"; settings\n[Other]\nOutputPath=other\n\n[general]\n  OUTPUTPATH = old \nx=1\n",
         "GENERAL", "OutputPath", "/new",
         "; settings\n[Other]\nOutputPath=other\n\n[general]\nOutputPath=/new\nx=1\n"},
        // Added after the section's last line, before the blank line that separates sections.
        {"[GENERAL]\na=1\n; note\n\n[Next]\nb=2\n", "GENERAL", "c", "3",
         "[GENERAL]\na=1\n; note\nc=3\n\n[Next]\nb=2\n"},
        {"[GENERAL]\n", "GENERAL", "a", "1", "[GENERAL]\na=1\n"},
        {"[GENERAL]\na=1", "GENERAL", "b", "2", "[GENERAL]\na=1\nb=2"},
        {"[GENERAL]\na=1", "GENERAL", "a", "9", "[GENERAL]\na=9"},
        // A missing section goes at the end, after a line break the file lacked.
        {"[A]\nx=1", "GENERAL", "k", "v", "[A]\nx=1\n[GENERAL]\nk=v\n"},
        {"", "GENERAL", "k", "v", "[GENERAL]\nk=v\n"},
        // Windows line ends stay Windows line ends.
        {"[GENERAL]\r\na=1\r\n", "GENERAL", "b", "2", "[GENERAL]\r\na=1\r\nb=2\r\n"},
        {"[GENERAL]\r\na=1\r\n", "GENERAL", "A", "9", "[GENERAL]\r\nA=9\r\n"},
        // Only the first of duplicate keys is the key.
        {"[GENERAL]\nk=1\nk=2\n", "GENERAL", "k", "3", "[GENERAL]\nk=3\nk=2\n"},
        // Junk and unknown lines pass through.
        {bytes("\xff\0junk\n[GENERAL]\nnot a key\nk=1\n"), "GENERAL", "k", "2",
         bytes("\xff\0junk\n[GENERAL]\nnot a key\nk=2\n")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        writeFile(dir.file("t.ini"), c.before);
        // ASSERT ends the test at the first refused write, since later comparisons would then say
        // nothing.
        ASSERT_TRUE(writeIniString(dir.file("t.ini"), c.section, c.key, c.value));
        EXPECT_EQ(readFile(dir.file("t.ini")), c.after);
    }
    // After every case has rewritten t.ini, it is the only entry, so no temporary file survives a
    // successful write.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"t.ini"}); // no temporaries
}

TEST(IniWrite, CreatesTheFileAndReadsBack)
{
    TempDir dir;
    // The file does not exist yet, so the first write must create it together with the section
    // header.
    const std::string file = dir.file("Trellum.ini");
    const std::pair<const char*, std::string> values[] = {
        {"OverWriteType", "1"}, {"OutputPath", "/home/u/My Videos"},    {"ShowDeviceDlg", "0"},
        {"device_brand", ""},   {"device_model", "Nokia N95 \xc3\xa9"},
    };
    for (const auto& [key, value] : values)
        ASSERT_TRUE(writeIniString(file, "GENERAL", key, value));
    // Each write after the first adds its key at the section's end, so the keys appear in call
    // order; the empty value is written as "device_brand=".
    EXPECT_EQ(readFile(file), "[GENERAL]\nOverWriteType=1\nOutputPath=/home/u/My Videos\n"
                              "ShowDeviceDlg=0\ndevice_brand=\ndevice_model=Nokia N95 \xc3\xa9\n");
    for (const auto& [key, value] : values)
        EXPECT_EQ(readIniString(file, "general", key, "default"), value);
}

TEST(IniWrite, RefusesTextThatWouldReadBackAsSomethingElse)
{
    TempDir dir;
    const std::string file = dir.file("t.ini");
    const std::string before = "[GENERAL]\nk=1\n";
    writeFile(file, before);
    struct Case
    {
        std::string section, key, value;
    };
    // Each case puts structural text in the value, key or section: a line break, CR or NUL in the
    // value, an '=' in the key, an empty key or section, a key starting with ';' or '[', or a ']'
    // or line break in the section name. The line-break value would put "injected=1" on a line of
    // its own, read as another key. Every case must return false.
    const Case cases[] = {
        {"GENERAL", "k", "line\ninjected=1"},
        {"GENERAL", "k", "cr\r"},
        {"GENERAL", "k", bytes("nul\0")},
        {"GENERAL", "a=b", "v"},
        {"GENERAL", "", "v"},
        {"GENERAL", ";k", "v"},
        {"GENERAL", "[k", "v"},
        {"GEN]ERAL", "k", "v"},
        {"GEN\nERAL", "k", "v"},
        {"", "k", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + "/" + c.key + "/" + c.value);
        EXPECT_FALSE(writeIniString(file, c.section, c.key, c.value));
    }
    // Refused writes must leave the file byte for byte as it was.
    EXPECT_EQ(readFile(file), before);
}

TEST(IniWrite, FailsWithoutHarmWhenTheFileCannotBeWritten)
{
    TempDir dir;
    // A missing parent folder and a folder standing where the file should be both make the write
    // fail, and the folder must survive it.
    EXPECT_FALSE(writeIniString(dir.file("missing/t.ini"), "GENERAL", "k", "v"));
    mkdir(dir.file("folder.ini").c_str(), 0700);
    EXPECT_FALSE(writeIniString(dir.file("folder.ini"), "GENERAL", "k", "v"));
    EXPECT_TRUE(directoryExists(dir.file("folder.ini")));

    // An oversized file is not ours to rewrite: it stays as it is.
    const int fd = open(dir.file("huge.ini").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64 * 1024 * 1024), 0);
    close(fd);
    // A 64 MiB file is refused, and its size afterwards shows it was neither truncated nor
    // replaced.
    EXPECT_FALSE(writeIniString(dir.file("huge.ini"), "GENERAL", "k", "v"));
    struct stat info
    {};
    ASSERT_EQ(stat(dir.file("huge.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 64 * 1024 * 1024);

    // Root passes directory permission checks, so the read-only case cannot fail for it and is
    // skipped.
    if (geteuid() != 0) { // root writes anywhere
        mkdir(dir.file("readonly").c_str(), 0700);
        writeFile(dir.file("readonly/t.ini"), "[GENERAL]\nk=1\n");
        // With mode 0500 the folder's entries can be read but not created, renamed or deleted,
        // while t.ini itself stays writable; the write must still fail, keep the old content and
        // leave no extra entry.
        chmod(dir.file("readonly").c_str(), 0500);
        EXPECT_FALSE(writeIniString(dir.file("readonly/t.ini"), "GENERAL", "k", "2"));
        EXPECT_EQ(readFile(dir.file("readonly/t.ini")), "[GENERAL]\nk=1\n");
        EXPECT_EQ(folderEntries(dir.file("readonly")), std::vector<std::string>{"t.ini"});
        // Gives the folder its write bit back; without it, the entries in it could not be deleted
        // afterwards.
        chmod(dir.file("readonly").c_str(), 0700);
    }
}

// Writing through a symbolic link must change the file it points to, keep the link a link and keep
// the target's mode 0600.
TEST(IniWrite, KeepsModeAndSymbolicLink)
{
    TempDir dir;
    writeFile(dir.file("real.ini"), "[GENERAL]\nk=1\n");
    chmod(dir.file("real.ini").c_str(), 0600);
    ASSERT_EQ(symlink("real.ini", dir.file("link.ini").c_str()), 0);
    ASSERT_TRUE(writeIniString(dir.file("link.ini"), "GENERAL", "k", "2"));

    struct stat info
    {};
    ASSERT_EQ(lstat(dir.file("link.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(dir.file("real.ini").c_str(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(dir.file("real.ini")), "[GENERAL]\nk=2\n");
}

} // namespace
} // namespace trellum::platform
