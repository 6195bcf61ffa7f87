/*
 * Tests the process helpers. They split and quote command lines by the Windows rules, start
 * programs with or without waiting for them, capture standard error up to a bound, and hand
 * children only the standard descriptors. Children not waited for are reaped, waits can be
 * bounded, and running programs are found and ended by their executable path through /proc. The
 * helpers zombieChildren, becomes and spawnDirectly inspect /proc, poll for a condition and start
 * a child that only the test itself waits for.
 */
#include "platform/process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/testsupport.h"

// Declared for posix_spawn in spawnDirectly, which hands the child this process's environment.
extern char** environ;

namespace trellum::platform {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using test::TempDir;

TEST(CommandLine, SplitsByTheWindowsRules)
{
    struct Case
    {
        std::string line;
        Args expected;
    };
    // The program word ends at its closing quote and treats backslashes literally, so "a"b c gives
    // a, b and c. Later words keep backslashes literally unless a quote follows. 2n backslashes
    // before a quote give n backslashes, and the quote opens or closes quoting; 2n+1 give n
    // backslashes and a literal quote. Example: a\\"b c" gives a\b c. Inside quotes, "" gives a
    // literal quote, a lone "" gives an empty word, and an unclosed quote runs to the end.
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog \t a\tb  ", {"prog", "a", "b"}},
        {"", {}},
        {" \t ", {}},
        {R"("C:\Program Files\x.exe" -o out)", {R"(C:\Program Files\x.exe)", "-o", "out"}},
        // The program word has no backslash rules and ends at its closing quote.
        {R"("C:\dir\" x)", {R"(C:\dir\)", "x"}},
        {R"("a"b c)", {"a", "b", "c"}},
        {R"(prog -currentfolder "C:\app\\")", {"prog", "-currentfolder", R"(C:\app\)"}},
        {R"(prog "/home/u/.config/trellum/")", {"prog", "/home/u/.config/trellum/"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog a\b\\c\)", {"prog", R"(a\b\\c\)"}},
        {R"(prog a\"b)", {"prog", R"(a"b)"}},
        {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
        {R"(prog a\\\\"b c")", {"prog", R"(a\\b c)"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog "a""b" c)", {"prog", R"(a"b)", "c"}},
        {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
        {R"(prog "say \"hi\".mp4")", {"prog", R"(say "hi".mp4)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitCommandLine(c.line), c.expected);
    }
}

TEST(CommandLine, QuotesArguments)
{
    // Every argument is wrapped in quotes. Backslashes before a quote or before the closing quote
    // are doubled, and each quote gets one backslash. Example: a\"b gives "a\\\"b", with two
    // backslashes for the one before the quote and \" for the quote itself. The backslash in a\b
    // stays single.
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\app\)", R"("C:\app\\")"},
        {"/home/u/.config/trellum/", R"("/home/u/.config/trellum/")"},
        {"/home/u/My Videos/a b.mp4", R"("/home/u/My Videos/a b.mp4")"},
        {R"(say "hi".mp4)", R"("say \"hi\".mp4")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\b)", R"("a\b")"},
        {"", R"("")"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quoteArgument(argument), quoted) << argument;
}

// Every text of up to five characters drawn from the awkward ones survives quoting, alone
// and beside others on one line.
TEST(CommandLine, QuotedArgumentsSplitBackUnchanged)
{
    // The five characters are a, space, backslash, double quote and tab.
    const std::string alphabet = "a \\\"\t";
    std::vector<std::string> texts{""};
    // Each round extends the texts of the current length, texts[begin, end), by every character;
    // after five rounds texts holds 1 + 5 + 25 + 125 + 625 + 3125 = 3906 texts of lengths 0 to 5.
    for (std::size_t begin = 0, length = 0; length < 5; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    std::string line = "prog";
    Args expected{"prog"};
    for (const std::string& text : texts) {
        ASSERT_EQ(splitCommandLine("prog " + quoteArgument(text)), (Args{"prog", text}))
            << "[" << text << "] as " << quoteArgument(text);
        // expected starts with "prog", so only the first 199 texts go on the shared line, which
        // still checks each against its neighbours.
        if (expected.size() < 200) {
            line += " " + quoteArgument(text);
            expected.push_back(text);
        }
    }
    EXPECT_EQ(splitCommandLine(line), expected);
}

TEST(CommandLine, ProgramWordIsQuotedOnlyWithBlanks)
{
    // Only a blank (space or tab) makes the program word quoted; since that word has no backslash
    // rules, backslashes survive unescaped.
    EXPECT_EQ(commandLineProgram("/usr/bin/trellum-engine"), "/usr/bin/trellum-engine");
    EXPECT_EQ(commandLineProgram("/opt/my apps/trellum-engine"), "\"/opt/my apps/trellum-engine\"");
    for (const std::string path : {"/usr/bin/trellum-engine", "/opt/my apps/engine",
                                   R"(/odd\dir\engine)", "/tab\tdir/engine"})
        EXPECT_EQ(splitCommandLine(commandLineProgram(path) + " -identify"),
                  (Args{path, "-identify"}));
}

TEST(StartProcess, ReportsExitStatusAndStartFailures)
{
    TempDir dir;
    test::writeFile(dir.file("not-executable"), "#!/bin/sh\n");
    struct Case
    {
        std::string line;
        bool started;
        int status;
    };
    // The status is the exit code, or 128 plus the signal number when the child is killed, as
    // "kill -9 $$" does to the shell itself. A file that is not executable, a folder, an empty
    // line and an empty program word fail to start.
    const Case cases[] = {
        {"/bin/true", true, 0},
        {"/bin/false", true, 1},
        {"true", true, 0}, // found through PATH
        {R"(/bin/sh -c "exit 7")", true, 7},
        {R"(/bin/sh -c "kill -9 $$")", true, 128 + SIGKILL},
        {"/nonexistent/program", false, -5},
        {test::shellQuote(dir.file("not-executable")), false, -5},
        {dir.path(), false, -5},
        {"", false, -5},
        {R"("" x)", false, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // -5 is preset so that a failed start leaving the status untouched can be told apart from
        // any real status.
        int status = -5;
        EXPECT_EQ(startProcess(c.line, true, &status), c.started);
        EXPECT_EQ(status, c.status);
    }
    // An empty argument list starts nothing.
    EXPECT_FALSE(startProcessArgs({}, true));
}

// A child's standard error is kept for its caller: all of a short message; of a flood, the
// head and the tail within the bound, while the child runs to its end unblocked.
TEST(StartProcess, CapturesStandardErrorBounded)
{
    int status = -5;
    std::string errors;
    ASSERT_TRUE(startProcessCapturingErrors(R"(/bin/sh -c "echo one >&2; echo two >&2; exit 3")",
                                            &status, &errors));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(errors, "one\ntwo\n");

    // Two megabytes: far more than a pipe holds, so a reader that stopped would hang it.
    ASSERT_TRUE(startProcessCapturingErrors(
        R"(/bin/sh -c "echo first >&2; head -c 2000000 /dev/zero >&2; echo last >&2")", &status,
        &errors));
    EXPECT_EQ(status, 0);
    // The 100 bytes of slack over kCapturedErrorLimit leave room for the marker that says how many
    // bytes were left out between the kept head and tail.
    EXPECT_LE(errors.size(), kCapturedErrorLimit + 100);
    EXPECT_EQ(errors.substr(0, 6), "first\n");
    EXPECT_EQ(errors.substr(errors.size() - 5), "last\n");
    EXPECT_NE(errors.find("bytes left out"), std::string::npos);

    EXPECT_FALSE(startProcessCapturingErrors("/nonexistent/program", &status, &errors));
}

TEST(StartProcess, ChildGetsDevNullAndNoDescriptorOfOurs)
{
    TempDir dir;
    // Descriptors opened without close-on-exec, as a careless library might.
    const int leakyFile = open("/etc/hostname", O_RDONLY);
    int leakyPipe[2];
    ASSERT_GE(leakyFile, 0);
    ASSERT_EQ(pipe(leakyPipe), 0);

    // find, a child of the shell, lists the shell's descriptors and writes the list itself
    // (a shell redirection would add descriptors of its own); the trailing "true" keeps the
    // shell from replacing itself with find.
    const std::string script = "find /proc/$$/fd -mindepth 1 -fprintf " +
                               test::shellQuote(dir.file("fds")) + " '%f %l\\n'; true";
    int status = -1;
    ASSERT_TRUE(startProcessArgs({"/bin/sh", "-c", script}, true, &status));
    EXPECT_EQ(status, 0);
    std::istringstream listed(test::readFile(dir.file("fds")));
    std::map<int, std::string> fds;
    int fd = -1;
    std::string target;
    while (listed >> fd >> target)
        fds[fd] = target;
    // The shell must see only descriptors 0, 1 and 2: standard input and output on /dev/null and
    // standard error inherited; either leaked descriptor would make the count larger.
    ASSERT_EQ(fds.size(), 3u) << test::readFile(dir.file("fds"));
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_EQ(fds[1], "/dev/null");
    EXPECT_TRUE(fds.count(2)); // standard error is inherited
    close(leakyFile);
    close(leakyPipe[0]);
    close(leakyPipe[1]);
}

// Children of this process that are zombies now.
std::vector<pid_t> zombieChildren()
{
    // Walks every /proc entry; entries whose stat text holds no ')' are skipped, so non-process
    // entries drop out.
    std::vector<pid_t> zombies;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string stat = test::readFile(std::string("/proc/") + entry->d_name + "/stat");
        // The command name in parentheses may contain spaces or ')', so the state and parent
        // fields are read after the last ')'.
        const auto paren = stat.rfind(')');
        if (paren == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        // A process counts only if its state is 'Z' and its parent is this process.
        if (sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) == 2 && state == 'Z' &&
            parent == getpid())
            zombies.push_back(std::atoi(entry->d_name));
    }
    if (proc)
        closedir(proc);
    return zombies;
}

TEST(StartProcess, ChildrenNotWaitedForAreReaped)
{
    // Five quick children and one sleep are started without waiting, and the 250 ms bound shows
    // that no wait covered the 0.3 s sleep.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(startProcess("/bin/true", false));
    ASSERT_TRUE(startProcess("/bin/sleep 0.3", false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms); // did not wait for sleep

    // After 400 ms every child has ended; polling for up to 100 × 20 ms = 2 s gives reaping time
    // before the final check.
    std::this_thread::sleep_for(400ms);
    for (int i = 0; i < 100 && !zombieChildren().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(zombieChildren().empty());
}

TEST(StartProcess, BoundedWait)
{
    bool finished = true;
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    // The 100 ms bound against a 0.5 s sleep must return true for a started process with finished
    // false, well before the sleep ends.
    ASSERT_TRUE(startProcessArgsFor({"/bin/sleep", "0.5"}, 100, &finished, &status));
    EXPECT_FALSE(finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 450ms);

    ASSERT_TRUE(startProcessArgsFor({"/bin/false"}, 5000, &finished, &status));
    EXPECT_TRUE(finished);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(startProcessArgsFor({"/nonexistent/program"}, 100, &finished, &status));

    // The sleep left behind by the bounded wait must still be reaped after it ends.
    std::this_thread::sleep_for(600ms); // the sleep ends and is collected
    for (int i = 0; i < 100 && !zombieChildren().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(zombieChildren().empty());
}

// A copy of a system program under a path of the test's own, so that other tests and other
// users' processes cannot match it.
std::string copyProgram(const TempDir& dir, const std::string& program, const std::string& name)
{
    // copy_file fails if the target exists; it copies the permission bits, so the copy stays
    // executable.
    const std::string copy = dir.file(name);
    std::filesystem::copy_file(program, copy);
    return copy;
}

// Polls every 10 ms until the condition holds or the limit has passed; the condition is checked at
// least once, so one that already holds returns true at once.
bool becomes(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The deadline is checked only after a failed check, so the condition gets one last try at the
    // limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Starts a child outside the process helpers, so nothing reaps it and the test decides when to
// wait for it; the child stays a zombie after it dies until waitpid.
pid_t spawnDirectly(const Args& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as the path with no PATH search; the pointers stay valid while
    // args lives, and -1 means the spawn failed.
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

TEST(ProgramList, FindsAndEndsARunningProgram)
{
    TempDir dir;
    const std::string engine = copyProgram(dir, "/bin/sleep", "fake engine");
    ASSERT_EQ(symlink(engine.c_str(), dir.file("engine-link").c_str()), 0);
    EXPECT_FALSE(isProgramRunning(engine));

    // The name holds a space, so commandLineProgram quotes it for the command line.
    ASSERT_TRUE(startProcess(commandLineProgram(engine) + " 30", false));
    EXPECT_TRUE(isProgramRunning(engine));
    EXPECT_TRUE(isProgramRunning(dir.file("engine-link"))); // the kernel shows the real file
    // Matches are by the whole path: a longer name, a shorter prefix and an empty path find
    // nothing.
    EXPECT_FALSE(isProgramRunning(engine + "2"));
    EXPECT_FALSE(isProgramRunning(dir.file("fake")));
    EXPECT_FALSE(isProgramRunning(""));

    const auto start = std::chrono::steady_clock::now();
    killProgram(engine, 5000);
    // With a 5000 ms grace, a return within 2 s shows killProgram stops waiting as soon as the
    // program has ended.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s); // SIGTERM sufficed
    EXPECT_FALSE(isProgramRunning(engine));
}

TEST(ProgramList, KillsAProgramThatIgnoresTerminationAfterTheGrace)
{
    TempDir dir;
    const std::string shell = copyProgram(dir, "/bin/sh", "stubborn");
    ASSERT_TRUE(
        startProcessArgs({shell, "-c", "trap '' TERM; while :; do sleep 0.1; done"}, false));
    ASSERT_TRUE(becomes([&] { return isProgramRunning(shell); }));
    // The trap makes the shell ignore SIGTERM, so killProgram must fall back on a harder signal.
    std::this_thread::sleep_for(100ms); // let the trap be set

    const auto start = std::chrono::steady_clock::now();
    killProgram(shell, 300);
    // killProgram waits out the full 300 ms grace before ending the program that ignored SIGTERM.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(isProgramRunning(shell));
}

TEST(ProgramList, ZombiesAndDeletedExecutablesDoNotCount)
{
    TempDir dir;
    const std::string engine = copyProgram(dir, "/bin/sleep", "engine");

    // The child is killed but not yet waited for, so its /proc stat shows state Z after ") ".
    const pid_t zombie = spawnDirectly({engine, "30"});
    ASSERT_GT(zombie, 0);
    ASSERT_TRUE(becomes([&] { return isProgramRunning(engine); }));
    kill(zombie, SIGKILL);
    ASSERT_TRUE(becomes([&] {
        const std::string stat = test::readFile("/proc/" + std::to_string(zombie) + "/stat");
        return stat.find(") Z ") != std::string::npos;
    }));
    // A zombie still has a /proc entry, yet it must not count as running; waitpid then reaps it.
    EXPECT_FALSE(isProgramRunning(engine));
    waitpid(zombie, nullptr, 0);

    const pid_t orphaned = spawnDirectly({engine, "30"});
    ASSERT_GT(orphaned, 0);
    ASSERT_TRUE(becomes([&] { return isProgramRunning(engine); }));
    // Once the file is unlinked, the kernel shows the executable as its path plus " (deleted)",
    // which must not match the path.
    ASSERT_EQ(unlink(engine.c_str()), 0); // now shows as "engine (deleted)"
    EXPECT_FALSE(isProgramRunning(engine));
    kill(orphaned, SIGKILL);
    waitpid(orphaned, nullptr, 0);
}

} // namespace
} // namespace trellum::platform
