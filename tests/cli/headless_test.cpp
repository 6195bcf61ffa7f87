// The headless front, run as a user runs it: the built program with arguments.
#include "jobs/projectfile.h"
#include "jobs/timetext.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace trellum {
namespace {

namespace fs = std::filesystem;

struct CliRun
{
    int status;
    std::string out;
    std::string err;
};

class Headless : public ::testing::Test
{
protected:
    void SetUp() override { test::isolateEngine(m_dir); }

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
    const std::string clip = test::makeClip({.name = "walk.avi", .seconds = 4.0});
    const std::string audio = test::makeClip({.name = "tune.mp3", .seconds = 3.0, .width = 0});
    fs::create_directories(m_dir.file("other dir"));
    const std::string sameName = m_dir.file("other dir/walk.mov");
    fs::copy_file(clip, sameName);
    const std::string project = m_dir.file("list.vpt");
    const std::string out = m_dir.file("out");

    CliRun run = trellum("--add " + test::shellQuote(clip) + " " + test::shellQuote(sameName) +
                         " " + test::shellQuote(clip) + " --project " + test::shellQuote(project) +
                         " --format 3 --output " + test::shellQuote(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("in the list already"), std::string::npos) << run.err;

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
    EXPECT_EQ(rows[1][4], out + "/walk_1.mp4");
    EXPECT_EQ(rows[2][4], out + "/tune.mp3");
    EXPECT_EQ(rows[2][5], "mp3");

    // Durations and sizes as probed, checked against ffprobe.
    const JobList jobs = loadProjectFile(project);
    ASSERT_EQ(jobs.size(), 3u);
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
    CliRun run = trellum("--add " + test::shellQuote(clip) + " --project " +
                         test::shellQuote(project) + " --output /out");
    ASSERT_EQ(run.status, 0) << run.err;

    run = trellum("--commands " + test::shellQuote(project));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string engine = m_dir.file("trellum-engine");
    const std::string home = m_dir.file("home") + "/";
    EXPECT_EQ(run.out, engine + " \"" + clip +
                           "\"  -af pan=1:0.5:0.5 -srate 8000  -vf "
                           "scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc "
                           "lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of "
                           "lavf -lavfopts "
                           "format=3gp:i_certify_that_my_video_stream_does_not_use_b_frames -o "
                           "\"/out/walk.3gp\" -currentfolder \"" +
                           home + "\" \n");

    run = trellum("--info " + test::shellQuote(project) + " 1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Source file name: walk.avi");
    EXPECT_NE(run.out.find("Destination path: /out/walk.3gp\n"), std::string::npos);
    EXPECT_NE(run.out.find("Clip Source file: no\n"), std::string::npos);
}

TEST_F(Headless, BadArgumentsAndFilesGiveOneLineAndWriteNothing)
{
    const std::string project = m_dir.file("p.vpt");
    test::writeFile(m_dir.file("bad.vpt"), std::string("\x05\x00\x00\x00\x02no", 7));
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
    for (const auto& c : cases) {
        const CliRun run = trellum(c.arguments);
        EXPECT_EQ(run.status, 1) << c.caseName;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.caseName << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.caseName << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(project));
    EXPECT_EQ(test::readFile(m_dir.file("bad.vpt")), std::string("\x05\x00\x00\x00\x02no", 7));

    // An empty project file holds no jobs; a job number past the end is refused.
    CliRun run = trellum("--add --project " + project);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(project), std::string(4, '\0'));
    run = trellum("--info " + project + " 1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has no job"), std::string::npos) << run.err;
}

TEST_F(Headless, EveryStartWritesTheSettingsBack)
{
    const CliRun run = trellum("--help");
    EXPECT_EQ(run.status, 0);
    const std::string ini = test::readFile(m_dir.file("home/Trellum.ini"));
    for (const char* key : {"OverWriteType=1", "OutputPath=", "ShowDeviceDlg=0",
                            "device_brand=Nokia", "device_model=Nokia N95"})
        EXPECT_NE(ini.find(key), std::string::npos) << key;
}

} // namespace
} // namespace trellum
