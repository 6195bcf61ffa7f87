// The headless front, run as a user runs it: the built program with arguments.
#include "engine/engineinterface.h"
#include "jobs/projectfile.h"
#include "jobs/timetext.h"
#include "platform/instancelock.h"
#include "platform/process.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace trellum {
namespace {

namespace fs = std::filesystem;

// One run of the program: its exit status, its standard output, and its standard error as read
// back from the file it was redirected to.
struct CliRun
{
    int status;
    std::string out;
    std::string err;
};

class Headless : public ::testing::Test
{
protected:
    // The expected outputs below name m_dir's trellum-engine and home/ paths, so this setup must
    // run before each test.
    void SetUp() override { test::isolateEngine(m_dir); }

    // Runs the built binary through a shell, with stderr sent to a file and stdin from /dev/null,
    // so any question the program asks reads end of input instead of waiting. runCapture returns
    // stdout and fills the status.
    CliRun trellum(const std::string& arguments)
    {
        const std::string errFile = m_dir.file("stderr.txt");
        CliRun run{};
        run.out = test::runCapture(test::shellQuote(test::appBinary()) + " " + arguments + " 2>" +
                                       test::shellQuote(errFile) + " </dev/null",
                                   &run.status);
        run.err = test::readFile(errFile);
        return run;
    }

    // Parses --list output into one row per line, with cells split on tabs. By the checks below,
    // cell 0 is the job number, 1 the source, 2 and 3 times, 4 the output path and 5 the
    // extension.
    std::vector<std::vector<std::string>> listRows(const std::string& project)
    {
        const CliRun run = trellum("--list " + test::shellQuote(project));
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(run.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> cells;
            std::istringstream cellStream(line);
            std::string cell;
            while (std::getline(cellStream, cell, '\t'))
                cells.push_back(cell);
            rows.push_back(cells);
        }
        return rows;
    }

    test::TempDir m_dir;
};

TEST_F(Headless, AddProbesClipsAndNamesOutputsLikeTheAddButton)
{
    // A width of 0 makes an audio-only clip, checked below as sourceWidth 0 and an mp3 output.
    const std::string clip = test::makeClip({.name = "walk.avi", .seconds = 4.0});
    const std::string audio = test::makeClip({.name = "tune.mp3", .seconds = 3.0, .width = 0});
    fs::create_directories(m_dir.file("other dir"));
    // Another folder and extension but the clip's base name, so its output name collides with the
    // first one's.
    const std::string sameName = m_dir.file("other dir/walk.mov");
    fs::copy_file(clip, sameName);
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");

    // The clip is given twice. The third argument is reported on stderr as already in the list,
    // yet the run exits 0 and leaves two rows.
    CliRun run = trellum("--add " + test::shellQuote(clip) + " " + test::shellQuote(sameName) +
                         " " + test::shellQuote(clip) + " --project " + test::shellQuote(project) +
                         " --format 3 --output " + test::shellQuote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("in the list already"), std::string::npos) << run.err;

    // The output folder given with a trailing slash yields the same form of path as without it, as
    // out/tune.mp3 shows.
    run = trellum("--add " + test::shellQuote(audio) + " --project " + test::shellQuote(project) +
                  " --format 4 --output " + test::shellQuote(out + "/"));
    ASSERT_EQ(run.status, 0) << run.err;

    const auto rows = listRows(project);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], clip);
    EXPECT_EQ(rows[0][2], "00:00:00.00");
    EXPECT_EQ(rows[0][4], out + "/walk.mp4");
    EXPECT_EQ(rows[0][5], "mp4");
    EXPECT_EQ(rows[1][1], sameName);
    // The colliding name gets _1 before the extension instead of overwriting walk.mp4.
    EXPECT_EQ(rows[1][4], out + "/walk_1.mp4");
    EXPECT_EQ(rows[2][4], out + "/tune.mp3");
    EXPECT_EQ(rows[2][5], "mp3");

    // Durations and sizes as probed, checked against ffprobe.
    const JobList jobs = loadProjectFile(project);
    ASSERT_EQ(jobs.size(), 3u);
    // The stored duration must match ffprobe's within 0.05 seconds, and the list's fourth column
    // must be that stored duration formatted.
    const double clipSeconds = std::stod(test::probeWithFfprobe(clip)["format.duration"]);
    EXPECT_NEAR(jobs[0]->duration, clipSeconds, 0.05);
    EXPECT_EQ(rows[0][3], formatTime(jobs[0]->duration));
    EXPECT_EQ(jobs[0]->sourceWidth, 320);
    EXPECT_EQ(jobs[0]->sourceHeight, 240);
    EXPECT_EQ(jobs[0]->videoCodec, "h264");
    EXPECT_EQ(jobs[0]->formatIndex, 3);
    EXPECT_NEAR(jobs[2]->duration, 3.0, 0.1);
    EXPECT_EQ(jobs[2]->sourceWidth, 0);
    EXPECT_EQ(jobs[2]->audioBitrate, "128");
}

TEST_F(Headless, CommandsAndInfoOfAProject)
{
    const std::string clip = test::makeClip({.name = "walk.avi", .seconds = 4.0});
    const std::string project = m_dir.file("list.vpt");
    // No --format is given, so the job takes the default format, whose engine command below writes
    // a 3gp file.
    CliRun run = trellum("--add " + test::shellQuote(clip) + " --project " +
                         test::shellQuote(project) + " --output /out");
    ASSERT_EQ(run.status, 0) << run.err;

    run = trellum("--commands " + test::shellQuote(project));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string engine = m_dir.file("trellum-engine");
    const std::string home = m_dir.file("home") + "/";
    // The line is the engine path, the quoted source, its options, the quoted output and
    // -currentfolder with the home folder, ending in a space and newline. Comparing it whole pins
    // each option and every spacing.
    EXPECT_EQ(run.out, engine + " \"" + clip +
                           "\"  -af pan=1:0.5:0.5 -srate 8000  -vf "
                           "scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc "
                           "lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of "
                           "lavf -lavfopts "
                           "format=3gp:i_certify_that_my_video_stream_does_not_use_b_frames -o "
                           "\"/out/walk.3gp\" -currentfolder \"" +
                           home + "\" \n");

    // Job numbers given to --info count from 1.
    run = trellum("--info " + test::shellQuote(project) + " 1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Source file name: walk.avi");
    EXPECT_NE(run.out.find("Destination path: /out/walk.3gp\n"), std::string::npos);
    EXPECT_NE(run.out.find("Clip Source file: no\n"), std::string::npos);
}

TEST_F(Headless, BadArgumentsAndFilesGiveOneLineAndWriteNothing)
{
    const std::string project = m_dir.file("p.vpt");
    // A project file that --list, --add and --info must each refuse; the check after the loop
    // shows none of them rewrote it.
    test::writeFile(m_dir.file("bad.vpt"), std::string("\x05\x00\x00\x00\x02no", 7));
    // A folder named like a project, to be refused like an unreadable file.
    fs::create_directories(m_dir.file("folder.vpt"));
    const struct
    {
        const char* caseName;
        std::string arguments;
        std::string mentions;
    } cases[] = {
        {"unknown command", "--frobnicate", "--frobnicate"},
        {"add without project", "--add /v/a.avi", "--project"},
        {"format out of range", "--add /v/a.avi --project " + project + " --format 7", "--format"},
        {"format not a number", "--add --project " + project + " --format x", "--format"},
        {"list of a missing project", "--list " + m_dir.file("none.vpt"), "none.vpt"},
        {"list of a truncated project", "--list " + m_dir.file("bad.vpt"), "bad.vpt"},
        {"list of a folder", "--list " + m_dir.file("folder.vpt"), "folder.vpt"},
        {"add to a truncated project", "--add --project " + m_dir.file("bad.vpt"), "bad.vpt"},
        {"info past the end", "--info " + m_dir.file("bad.vpt") + " 1", "bad.vpt"},
        {"list with two projects", "--list a.vpt b.vpt", "--list"},
    };
    // Every bad case must exit 1 with exactly one line on stderr, and that line names the
    // offending argument or file.
    for (const auto& c : cases) {
        const CliRun run = trellum(c.arguments);
        EXPECT_EQ(run.status, 1) << c.caseName;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.caseName << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.caseName << ": " << run.err;
    }
    // Two cases named p.vpt as their project, yet the refused arguments created no file there.
    EXPECT_FALSE(fs::exists(project));
    EXPECT_EQ(test::readFile(m_dir.file("bad.vpt")), std::string("\x05\x00\x00\x00\x02no", 7));

    // An empty project file holds no jobs; a job number past the end is refused.
    CliRun run = trellum("--add --project " + project);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(project), std::string(4, '\0'));
    // Job 1 of that empty project is past the end and is refused with a has no job message.
    run = trellum("--info " + project + " 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has no job"), std::string::npos) << run.err;
}

TEST_F(Headless, ConvertRunsTheListAndAsksBeforeOverwriting)
{
    const std::string clip = test::makeClip({.name = "convert-2s.avi",
                                             .seconds = 2.0,
                                             .width = 160,
                                             .height = 120,
                                             .sampleRate = 8000,
                                             .channels = 1});
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");
    CliRun run =
        trellum("--add " + test::shellQuote(clip) + " --project " + test::shellQuote(project) +
                " --format 2 --output " + test::shellQuote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    fs::create_directories(out);

    run = trellum("--convert " + test::shellQuote(project));
    EXPECT_EQ(run.status, 0) << run.err;
    // On success stdout holds only Complete!, while the progress bar goes to stderr and ends at
    // 100%.
    EXPECT_EQ(run.out, "Complete!\n");
    EXPECT_NE(run.err.find("[####################] 100%"), std::string::npos) << run.err;
    const auto probed = test::probeWithFfprobe(out + "/convert-2s.mp4");
    EXPECT_EQ(probed.at("v.codec_name"), "mpeg4");
    EXPECT_EQ(probed.at("a.codec_name"), "aac");

    // "Not overwrite(remind me)": Cancel on the terminal leaves the file alone, OK converts.
    test::writeFile(m_dir.file("home/Trellum.ini"), "[GENERAL]\nOverWriteType=2\n");
    test::writeFile(out + "/convert-2s.mp4", "keep me");
    const std::string convert = test::shellQuote(test::appBinary()) + " --convert " +
                                test::shellQuote(project) + " 2>/dev/null";
    int status = 0;
    // c answers Cancel: the file still holds the text the test put there.
    test::runCapture("echo c | " + convert, &status);
    EXPECT_EQ(test::readFile(out + "/convert-2s.mp4"), "keep me");
    // o answers OK: the run exits 0 and the file is replaced by an mpeg4 video.
    test::runCapture("echo o | " + convert, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::probeWithFfprobe(out + "/convert-2s.mp4").at("v.codec_name"), "mpeg4");
}

// Every job that does not convert is named with the reason, the one the check before the
// run finds and the one whose engine run fails over an older file of its name alike; the
// exit status is 1.
TEST_F(Headless, ConvertNamesEachFailedJobWithItsReasonAndFails)
{
    const std::string clip = test::makeClip(
        {.name = "long-6s.mkv", .seconds = 6.0, .width = 160, .height = 120, .sampleRate = 0});
    const std::string source = m_dir.file("long.mkv");
    fs::copy_file(clip, source);
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");
    // The second job's output "folder" is a file: no output can be written there.
    test::writeFile(m_dir.file("missing"), "a file, not a folder");
    ASSERT_EQ(trellum("--add " + test::shellQuote(source) + " --project " +
                      test::shellQuote(project) + " --output " + test::shellQuote(out))
                  .status,
              0);
    ASSERT_EQ(trellum("--add " + test::shellQuote(clip) + " --project " +
                      test::shellQuote(project) + " --output " +
                      test::shellQuote(m_dir.file("missing")))
                  .status,
              0);
    {
        JobList jobs = loadProjectFile(project);
        // Job 1 is clipped to seconds 4 to 5, past where the truncated source's pictures end, so
        // its engine run yields nothing.
        jobs[0]->clipEnabled = 1;
        jobs[0]->clipStart = 4.0;
        jobs[0]->clipEnd = 5.0;
        saveProjectFile(project, jobs);
    }
    // The header still promises six seconds, but the pictures end after the first.
    test::writeFile(source, test::readFile(clip).substr(0, 20000));
    fs::create_directories(out);
    // An older file at job 1's output path must survive the failed engine run unchanged.
    test::writeFile(out + "/long.3gp", "older");

    const CliRun run = trellum("--convert " + test::shellQuote(project));
    EXPECT_EQ(run.status, 1);
    // Job 2's reason comes from the check before the run: it appears on stderr under These jobs
    // would fail and again in stdout's list of jobs with no output.
    const std::string unwritable = m_dir.file("missing") + "/long-6s.3gp: cannot write " +
                                   m_dir.file("missing") +
                                   "/long-6s.3gp: " + m_dir.file("missing") + " is not a folder";
    EXPECT_NE(run.err.find("These jobs would fail:\n  job 2: " + unwritable), std::string::npos)
        << run.err;
    // Stdout still opens with Complete! though both jobs failed. It then lists the failed jobs,
    // the warnings and the log path, while the exit status is 1.
    EXPECT_EQ(run.out, "Complete!\n\nThese jobs produced no output:\n  job 1: " + out +
                           "/long.3gp: nothing to convert: " + source +
                           " has no frames from -ss 4.000000 on\n  job 2: " + unwritable +
                           "\n\nWarnings:\n  job 1: " + source +
                           " has no audio stream: the output holds the video alone"
                           "\n\nThe log of this run: " +
                           m_dir.file("home/conversion.log") + "\n");
    EXPECT_EQ(test::readFile(out + "/long.3gp"), "older");
}

// --check runs the engine's check of every job and converts nothing.
TEST_F(Headless, CheckListsTheJobsThatWouldFail)
{
    const std::string clip = test::makeClip(
        {.name = "check-1s.avi", .seconds = 1.0, .width = 160, .height = 120, .sampleRate = 0});
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");
    ASSERT_EQ(trellum("--add " + test::shellQuote(clip) + " --project " +
                      test::shellQuote(project) + " --format 4 --output " + test::shellQuote(out))
                  .status,
              0);
    // --check exits 1 because a job would fail, and it never creates the output folder.
    CliRun run = trellum("--check " + test::shellQuote(project));
    EXPECT_EQ(run.status, 1);
    // Format 4 asks for an mp3, which a clip without audio cannot give, so the check fails that
    // job.
    EXPECT_EQ(run.out, "job 1: " + out + "/check-1s.mp3: " + clip +
                           " has no audio stream to convert\n0 of 1 jobs would convert\n");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Headless, InterruptStopsTheRunLikeTheStopButton)
{
    // A 40-second clip, set below to 704x576 at 25 frames a second so that the run is long.
    const std::string longClip = test::makeClip(
        {.name = "stop-40s.avi", .seconds = 40.0, .width = 640, .height = 480, .sampleRate = 0});
    const std::string shortClip = test::makeClip({.name = "convert-2s.avi",
                                                  .seconds = 2.0,
                                                  .width = 160,
                                                  .height = 120,
                                                  .sampleRate = 8000,
                                                  .channels = 1});
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");
    fs::create_directories(out);
    CliRun run = trellum("--add " + test::shellQuote(longClip) + " " + test::shellQuote(shortClip) +
                         " --project " + test::shellQuote(project) + " --format 3 --output " +
                         test::shellQuote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    {
        JobList jobs = loadProjectFile(project);
        jobs[0]->videoSize = "704x576";
        jobs[0]->videoFrameRate = "25";
        saveProjectFile(project, jobs);
    }

    // Start the run in the background; once the engine reports progress, hold it with the
    // pause command (so that it cannot finish first), then interrupt the run.
    const std::string home = m_dir.file("home/");
    // The script polls up to 600 times, 0.05 seconds apart, until vprog.dat in the home folder is
    // non-empty. It then writes the pause command into vctrl.dat, waits 0.3 seconds, sends SIGINT
    // and prints the program's exit status.
    const std::string script =
        test::shellQuote(test::appBinary()) + " --convert " + test::shellQuote(project) + " >" +
        test::shellQuote(m_dir.file("out.txt")) +
        " 2>/dev/null & pid=$!; "
        "for i in $(seq 600); do "
        "  [ -s " +
        test::shellQuote(home + "vprog.dat") +
        " ] && break; sleep 0.05; "
        "done; { printf '\\001'; head -c 31 /dev/zero; } > " +
        test::shellQuote(home + "vctrl.dat") + "; sleep 0.3; kill -INT $pid; wait $pid; echo $?";
    const std::string status = test::runCapture("bash -c " + test::shellQuote(script));
    // 130 is 128 plus SIGINT's signal number 2.
    EXPECT_EQ(status, "130\n") << "as a shell reports an interrupted command";
    // Only the first job is named as left incomplete. The second never starts, as the missing
    // convert-2s.mp4 below confirms.
    EXPECT_EQ(test::readFile(m_dir.file("out.txt")),
              "Stopped!\n\nThe run was stopped. Left incomplete:\n  " + out +
                  "/stop-40s.mp4\n\nWarnings:\n  job 1: " + longClip +
                  " has no audio stream: the output holds the video alone\n\nThe log of this "
                  "run: " +
                  home + "conversion.log\n");
    const auto probed = test::probeWithFfprobe(out + "/stop-40s.mp4");
    ASSERT_TRUE(probed.count("format.duration")) << "the stopped output plays";
    // The stopped output must still be readable by ffprobe, with a duration short of the full 40
    // seconds.
    EXPECT_LT(std::stod(probed.at("format.duration")), 39.0);
    EXPECT_FALSE(fs::exists(out + "/convert-2s.mp4"));
}

// The commands that run the engine and the window exclude each other on one per-user
// folder; those that only read stay free, and other folders are not concerned.
TEST_F(Headless, EngineCommandsRefuseWhileTheFolderIsInUseAndOtherFoldersRunFree)
{
    const std::string clip = test::makeClip({.name = "lock-1s.avi", .seconds = 1.0});
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");
    ASSERT_EQ(
        trellum("--add " + test::shellQuote(clip) + " --project " + project + " --output " + out)
            .status,
        0);
    // The project's bytes before the refused commands, to show that they change nothing.
    const std::string bytes = test::readFile(project);

    {
        // What the window (or another --convert) holds while it runs.
        const platform::InstanceLock window(m_dir.file("home/Trellum.lock"));
        ASSERT_TRUE(window.acquired());
        for (const std::string& command :
             {"--convert " + project,
              "--add " + test::shellQuote(clip) + " --project " + project}) {
            const CliRun run = trellum(command);
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_EQ(run.err, "Already running!\n") << command;
        }
        EXPECT_EQ(test::readFile(project), bytes) << "a refused command touches nothing";
        EXPECT_FALSE(fs::exists(out + "/lock-1s.3gp"));
        // --list and --commands only read the project, so they run while the lock is held.
        for (const std::string& command : {"--list " + project, "--commands " + project})
            EXPECT_EQ(trellum(command).status, 0) << command;

        // Another per-user folder converts meanwhile.
        fs::create_directories(m_dir.file("home2"));
        int status = -1;
        // TRELLUM_HOME points this run at another per-user folder whose lock is free, so it
        // converts the same project and writes the output.
        test::runCapture("TRELLUM_HOME=" + test::shellQuote(m_dir.file("home2/")) + " " +
                             test::shellQuote(test::appBinary()) + " --convert " + project +
                             " </dev/null >/dev/null 2>&1",
                         &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(fs::exists(out + "/lock-1s.3gp"));
    }
}

// Two runs of one project started at the same moment: a real lock, not a look at the
// process list, lets exactly one of them use the folder.
TEST_F(Headless, TwoConvertsStartedTogetherRunOneAtATime)
{
    const std::string clip = test::makeClip({.name = "together-20s.avi", .seconds = 20.0});
    const std::string project = m_dir.file("list.vpt");
    ASSERT_EQ(trellum("--add " + test::shellQuote(clip) + " --project " + project + " --output " +
                      m_dir.file("out"))
                  .status,
              0);
    const std::string app = test::shellQuote(test::appBinary());
    // Both runs start in the background from one shell. Each subshell writes its exit status to
    // its own file, and wait returns after both have finished.
    const std::string out = test::runCapture(
        "(" + app + " --convert " + project + " </dev/null >/dev/null 2>" +
        test::shellQuote(m_dir.file("err1")) + "; echo $? >" + test::shellQuote(m_dir.file("st1")) +
        ") & (" + app + " --convert " + project + " </dev/null >/dev/null 2>" +
        test::shellQuote(m_dir.file("err2")) + "; echo $? >" + test::shellQuote(m_dir.file("st2")) +
        ") & wait");
    (void)out;
    const std::string st1 = test::readFile(m_dir.file("st1"));
    const std::string st2 = test::readFile(m_dir.file("st2"));
    std::vector<std::string> statuses{st1, st2};
    // Sorting removes any dependence on which run got the lock: one must exit 0, the other 1.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"0\n", "1\n"}));
    const std::string refused = st1 == "1\n" ? m_dir.file("err1") : m_dir.file("err2");
    EXPECT_EQ(test::readFile(refused), "Already running!\n");
    // The winner's output covers nearly all 20 seconds, so the refused run did not cut it short.
    EXPECT_GT(
        std::stod(test::probeWithFfprobe(m_dir.file("out/together-20s.3gp"))["format.duration"]),
        19.9);
}

// --add tells why each file is not in the list, and succeeds only when all of them are.
TEST_F(Headless, AddNamesTheReasonOfEverySkippedFile)
{
    const std::string clip = test::makeClip({.name = "add-1s.avi", .seconds = 1.0});
    test::writeFile(m_dir.file("notes.avi"), "not a video");
    const std::string project = m_dir.file("list.vpt");
    const std::string add = "--add " + test::shellQuote(clip) + " " +
                            test::shellQuote(m_dir.file("notes.avi")) + " --project " + project +
                            " --output " + m_dir.file("out");
    // notes.avi holds text, so it is skipped and the command exits 1, though the clip itself was
    // added.
    CliRun run = trellum(add);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(m_dir.file("notes.avi") +
                           ": skipped, the engine found no playable video or audio"),
              std::string::npos)
        << run.err;
    // Adding a file that is already in the list counts as success.
    run = trellum("--add " + test::shellQuote(clip) + " --project " + project);
    EXPECT_EQ(run.status, 0) << "a file already in the list is in the list: " << run.err;

    // An engine at work in our folder (a stand-in: sleep holding the folder's lock).
    const std::string sleeper = m_dir.file("sleeper");
    // A copy of sleep, started through runEngine for the home folder and stopped with killEngines
    // after the add.
    fs::copy_file("/bin/sleep", sleeper);
    const EngineLocation ours{sleeper, m_dir.file("home/")};
    ASSERT_TRUE(runEngine(ours, platform::commandLineProgram(sleeper) + " 30", false));
    const std::string second = test::makeClip({.name = "add-2-1s.avi", .seconds = 1.0});
    // While that engine runs, --add skips the new file with a reason naming the home folder, and
    // the list keeps its one row.
    run = trellum("--add " + test::shellQuote(second) + " --project " + project);
    // The engine is stopped before the checks, so a failing expectation does not leave it running.
    killEngines(ours, 100);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(second + ": skipped, an engine is already converting or playing in " +
                           m_dir.file("home/")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(listRows(project).size(), 1u);
}

// Entries whose source file is gone are left out of every command's list, by name.
TEST_F(Headless, EntriesWithoutTheirSourceAreNamedOnStandardError)
{
    const std::string clip = test::makeClip({.name = "kept-1s.avi", .seconds = 1.0});
    const std::string gone = m_dir.file("gone.avi");
    fs::copy_file(clip, gone);
    const std::string project = m_dir.file("list.vpt");
    ASSERT_EQ(trellum("--add " + test::shellQuote(gone) + " " + test::shellQuote(clip) +
                      " --project " + project + " --output " + m_dir.file("out"))
                  .status,
              0);
    // Removing gone.avi after the add leaves entry 1 without its source.
    fs::remove(gone);
    // Each command, --convert included, must begin its stderr with the same notice naming the
    // project and entry 1.
    for (const char* command : {"--list", "--commands", "--convert"}) {
        const CliRun run = trellum(std::string(command) + " " + project);
        EXPECT_EQ(run.err.rfind(project +
                                    ": This entry of the project was left out: its source "
                                    "file is missing.\n  entry 1: " +
                                    gone + "\n",
                                0),
                  0u)
            << command << ": " << run.err;
    }
    // The list shows only the remaining clip.
    EXPECT_EQ(listRows(project).size(), 1u);
}

TEST_F(Headless, EveryStartWritesTheSettingsBack)
{
    // Even --help, which touches no project, writes the five keys to the per-user INI.
    const CliRun run = trellum("--help");
    EXPECT_EQ(run.status, 0);
    const std::string ini = test::readFile(m_dir.file("home/Trellum.ini"));
    for (const char* key : {"OverWriteType=1", "OutputPath=", "ShowDeviceDlg=0",
                            "device_brand=Nokia", "device_model=Nokia N95"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
}

} // namespace
} // namespace trellum
