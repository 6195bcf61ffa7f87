// Setting texts that could change the shape of an engine command line are refused where
// they enter; with them gone, no text can move or add the output path.
#include "formats/settingtexts.h"

#include "engine/commandline.h"
#include "formats/profilefile.h"
#include "formats/settingsdefaults.h"
#include "jobs/binaryfile.h"
#include "jobs/projectfile.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace trellum {
namespace {

ConversionJob mp4Job()
{
    // Every setting here passes the check, so each case below changes exactly one text from a
    // known good job.
    ConversionJob job;
    job.outputFormat = "mp4";
    job.videoCodec = "h264";
    job.videoSize = "320x240";
    job.videoFrameRate = "25";
    job.videoBitrate = "100";
    job.videoDisabled = "no";
    job.audioCodec = "aac";
    job.audioSampleRate = "44100";
    job.audioBitrate = "64";
    job.audioChannel = "default";
    job.audioVolume = "default";
    job.audioDisabled = "no";
    job.quantizerMin = "1";
    job.quantizerMax = "31";
    job.split = "Not split";
    job.sourcePath = "/videos/clip.avi";
    job.outputPath = "/out/clip.mp4";
    job.sourceWidth = 640;
    job.sourceHeight = 480;
    job.duration = job.clipEnd = 100.0;
    return job;
}

TEST(SettingTexts, RefusesWhatCouldChangeTheCommandLineAndKeepsTheRest)
{
    // Each case gives a text for one row and either the reason it is refused or nullptr when it is
    // accepted.
    const struct
    {
        SettingRow row;
        std::string text;
        const char* problem; // nullptr: accepted
    } cases[] = {
        {RowVideoBitrate, "100", nullptr},
        {RowVideoBitrate, "  100 ", nullptr}, // outer blanks are trimmed
        {RowVideoSize, "huge", nullptr},      // odd, but the builder's fallback takes it
        {RowVideoFrameRate, "29,97", nullptr},
        {RowAudioChannel, "Left Stereo", nullptr}, // list choices the builder maps
        {RowSplit, "650 MB", nullptr},
        {RowAudioVolume, "-10", nullptr},
        {RowVideoBitrate, "100 -o /home/u/thesis.mp4", "it holds a blank"},
        {RowAudioBitrate, "64\t32", "it holds a blank"},
        {RowVideoCodec, "h264\"", "it holds a double quote"},
        {RowAudioSample, "44100\\", "it holds a backslash"},
        {RowQuantizerMax, "31\n", "it holds a control character"},
        {RowAudioVolume, "-7", "it starts with \"-\""},
        {RowVideoBitrate, "-o", "it starts with \"-\""},
        {RowSplit, "10 MB", "it holds a blank"},
    };
    for (const auto& c : cases) {
        ConversionJob job = mp4Job();
        SettingItems items = defaultSettingItems();
        items[c.row].value = c.text;
        // The check returns a message for the first refused text. When it accepts, it has trimmed
        // the values in the items, which the else branch tests.
        const auto fromItems = checkItemSettingTexts(items);
        EXPECT_EQ(fromItems.has_value(), c.problem != nullptr) << c.text;
        if (c.problem) {
            EXPECT_NE(fromItems->find(c.problem), std::string::npos) << *fromItems;
            // The message must name the field, checked through the first eight characters of its
            // label.
            EXPECT_NE(fromItems->find(items[c.row].label.substr(0, 8)), std::string::npos)
                << "the field is named: " << *fromItems;
        } else {
            EXPECT_EQ(items[c.row].value, trimmedSettingText(c.text));
        }
    }
    EXPECT_EQ(*settingTextProblem(RowVideoBitrate, "100 -o x"),
              "Video bitrate \"100 -o x\" cannot be used: it holds a blank.");
}

TEST(SettingTexts, SharedProjectsAndProfilesWithSuchTextsAreRefusedWhole)
{
    JobList jobs;
    jobs.push_back(std::make_unique<ConversionJob>(mp4Job()));
    jobs.push_back(std::make_unique<ConversionJob>(mp4Job()));
    // The second job holds a refused text, so decoding the encoded project must throw and name job
    // 2, counting from one.
    jobs[1]->videoBitrate = "100 -o /home/u/thesis.mp4 \"";
    try {
        decodeProject(encodeProject(jobs));
        ADD_FAILURE() << "an injected project was read";
    } catch (const FileFormatError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "has a setting in job 2 that cannot be used. Video bitrate \"100 -o "
                  "/home/u/thesis.mp4 \"\" cannot be used: it holds a blank.");
    }

    SettingItems items = defaultSettingItems();
    items[RowAudioCodec].value = "aac -o x";
    // A profile with such a text is refused whole, while outer blanks are trimmed on load, as for
    // grid edits.
    EXPECT_THROW(decodeProfile(encodeProfile(items)), FileFormatError);
    items[RowAudioCodec].value = " aac ";
    EXPECT_EQ(decodeProfile(encodeProfile(items))[RowAudioCodec].value, "aac");
}

// Random setting texts, built from the characters that matter to the line's split: every
// job whose texts pass the check gives a line with one -o, followed by the job's own
// output path, and one -currentfolder.
TEST(SettingTexts, NoAcceptedTextMovesTheOutputPath)
{
    // The alphabet is made of blanks, quotes, backslashes, dashes and the letters of "-o", plus a
    // few separators that could split or join arguments.
    const std::string alphabet = " \t\"\\-o:=,/x1.";
    // A fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    const auto randomText = [&] {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += alphabet[pick(random)];
        return text;
    };
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        ConversionJob job = mp4Job();
        for (std::string* field :
             {&job.videoBitrate, &job.audioBitrate, &job.videoFrameRate, &job.audioSampleRate,
              &job.audioVolume, &job.quantizerMin, &job.quantizerMax, &job.split, &job.videoSize})
            if (random() % 3 == 0)
                *field = randomText();
        job.videoCodec = random() % 2 ? "h264" : "mpeg4";
        job.outputFormat = random() % 2 ? "mp4" : "mp3";
        // A job with any refused text is skipped; only jobs the check accepts must give a
        // well-formed line.
        if (checkJobSettingTexts(job))
            continue;
        ++accepted;
        for (const auto kind : {PieceRequest::Whole, PieceRequest::First}) {
            PieceRequest piece;
            piece.kind = kind;
            // The line is split the same way platform::splitCommandLine splits it for the process.
            // The count and the position of "-o" then reflect what the engine would see.
            const std::vector<std::string> args = platform::splitCommandLine(
                buildEncoderCommandLine(job, piece, "/bin/engine", "/home/u/.config/trellum/"));
            ASSERT_EQ(std::count(args.begin(), args.end(), "-o"), 1) << job.videoBitrate;
            const auto o = std::find(args.begin(), args.end(), "-o");
            ASSERT_NE(o + 1, args.end());
            EXPECT_EQ(*(o + 1), pieceOutputPath(job, piece));
            EXPECT_EQ(std::count(args.begin(), args.end(), "-currentfolder"), 1);
            EXPECT_EQ(args.back(), "/home/u/.config/trellum/");
        }
    }
    // Without enough accepted jobs the loop would prove nothing about the builder.
    EXPECT_GT(accepted, 1000) << "the random texts must reach the builder";
}

} // namespace
} // namespace trellum
