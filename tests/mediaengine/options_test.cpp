/*
 * Checks how an engine command line becomes Options. splitLine cuts the text into words,
 * parseOptions reads them into fields, a mode and warnings, and parseFilterChain and
 * SubOptions::parse take apart the string fields that hold lists. The lines follow the shapes the
 * application writes for probing, encoding and playing. Malformed lines must throw an OptionError
 * that names the offending word on a single line. parseTime and parseEndPosition are tested on
 * their own for the time forms, byte sizes and upper limits they accept.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mediaengine;

namespace {

// Splits a command line the way the application's process start does for these lines:
// blanks separate words, double quotes group them.
std::vector<std::string> splitLine(const std::string& line)
{
    // A quote sets inWord before any character arrives, so an empty pair still yields a word. For
    // a "" b the loop pushes "a", then "" at the second blank, then "b". A run of blanks pushes
    // nothing because inWord is already false.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        // Quote characters only toggle grouping and are dropped, so "/v/a b.avi" becomes the
        // single word /v/a b.avi.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to push it, so it is pushed here.
    if (inWord)
        words.push_back(word);
    return words;
}

Options parseLine(const std::string& line)
{
    const std::vector<std::string> words = splitLine(line);
    return parseOptions(words);
}

} // namespace

TEST(EngineOptions, ProbeLine)
{
    // The source comes first, quoted because it holds a blank. An identify line with no output
    // must parse without warnings.
    const Options options = parseLine(
        R"( "/v/a b.avi"  -vo null -nosound -identify -currentfolder "/home/u/.config/trellum/" )");
    EXPECT_EQ(options.mode(), Mode::Identify);
    EXPECT_EQ(options.source, "/v/a b.avi");
    EXPECT_EQ(options.videoOut, "null");
    EXPECT_TRUE(options.noSound);
    EXPECT_EQ(options.currentFolder, "/home/u/.config/trellum/");
    EXPECT_TRUE(options.warnings.empty());
    EXPECT_FALSE(options.isDvdSource());
}

TEST(EngineOptions, EncodeLineFromTheApplication)
{
    const Options options = parseLine(
        R"( "/v/a b.avi"  -af pan=1:0.5:0.5 -srate 8000  -vf scale=176:-2,harddup,expand=176:144:-1:-1:1  -ofps 10 -oac lavc -ovc lavc -lavcopts acodec=amr_nb:abitrate=122:vcodec=h263:vbitrate=100 -of lavf -lavfopts format=3gp:i_certify_that_my_video_stream_does_not_use_b_frames -o "/out/a.3gp" -currentfolder "/home/u/.config/trellum/" )");
    EXPECT_EQ(options.mode(), Mode::Encode);
    EXPECT_EQ(options.source, "/v/a b.avi");
    EXPECT_EQ(options.output, "/out/a.3gp");
    EXPECT_EQ(options.sampleRate, "8000");
    EXPECT_EQ(options.outputFps, "10");
    EXPECT_EQ(options.audioCodec, "lavc");
    EXPECT_EQ(options.videoCodec, "lavc");
    EXPECT_EQ(options.outputFormat, "lavf");
    EXPECT_EQ(options.currentFolder, "/home/u/.config/trellum/");
    EXPECT_FALSE(options.noSound);
    EXPECT_TRUE(options.warnings.empty());

    // value() presumes -vf was given. Commas split the chain into filters, and colons split each
    // filter's parameters.
    const std::vector<FilterSpec> video = parseFilterChain(options.videoFilters.value());
    const std::vector<FilterSpec> expectedVideo = {
        {"scale", {"176", "-2"}}, {"harddup", {}}, {"expand", {"176", "144", "-1", "-1", "1"}}};
    EXPECT_EQ(video, expectedVideo);
    EXPECT_EQ(parseFilterChain(options.audioFilters.value()),
              (std::vector<FilterSpec>{{"pan", {"1", "0.5", "0.5"}}}));

    // -lavcopts arrives as one word of colon-separated key=value pairs. A bare key, like the last
    // entry of -lavfopts, counts as present.
    const SubOptions lavc = SubOptions::parse(options.lavcOptions.value());
    EXPECT_EQ(lavc.value("acodec"), "amr_nb");
    EXPECT_EQ(lavc.value("abitrate"), "122");
    EXPECT_EQ(lavc.value("vcodec"), "h263");
    EXPECT_EQ(lavc.value("vbitrate"), "100");
    const SubOptions lavf = SubOptions::parse(options.lavfOptions.value());
    EXPECT_EQ(lavf.value("format"), "3gp");
    EXPECT_TRUE(lavf.has("i_certify_that_my_video_stream_does_not_use_b_frames"));
}

TEST(EngineOptions, PlayLine)
{
    const Options options = parseLine(
        R"( "/v/clip.mp4" -framedrop -slave -wid 88080391 -colorkey 0x000102 -keepaspect -priority abovenormal -ao dsound -vo directx:noaccel -ss 00:00:10.00 -endpos 5 -aid 128 -sid 1 -currentfolder "/h/" )");
    EXPECT_EQ(options.mode(), Mode::Play);
    EXPECT_TRUE(options.frameDrop && options.slave && options.keepAspect);
    EXPECT_EQ(options.windowId, "88080391");
    EXPECT_EQ(options.colorKey, "0x000102");
    EXPECT_EQ(options.priority, "abovenormal");
    EXPECT_EQ(options.audioOut, "dsound");
    EXPECT_EQ(options.videoOut, "directx:noaccel");
    EXPECT_EQ(options.startPosition, "00:00:10.00");
    EXPECT_EQ(options.endPosition, "5");
    EXPECT_EQ(options.audioId, "128");
    EXPECT_EQ(options.subtitleId, "1");
    EXPECT_TRUE(options.warnings.empty());
}

TEST(EngineOptions, DvdSourceWithDeviceAndChapters)
{
    const Options options =
        parseLine(R"( dvd://2 -dvd-device D:/ -chapter 2-4 -identify -currentfolder "/h/" )");
    EXPECT_TRUE(options.isDvdSource());
    EXPECT_EQ(options.source, "dvd://2");
    EXPECT_EQ(options.dvdDevice, "D:/");
    EXPECT_EQ(options.chapter, "2-4");
    EXPECT_TRUE(parseLine("DVD://1 -identify").isDvdSource());
}

TEST(EngineOptions, IdentifyWinsOverOutput)
{
    // -identify chooses the mode even when an output file is named.
    EXPECT_EQ(parseLine("a.avi -o b.3gp -identify").mode(), Mode::Identify);
}

TEST(EngineOptions, NegativeStreamNumbersMeanNone)
{
    // "-1" is taken as the value of -aid and -sid here, unlike the "-aid -o" case below, where the
    // dash word is refused.
    const Options options = parseLine("dvd://1 -aid -1 -sid -1 -o b.mp4");
    EXPECT_EQ(options.audioId, "-1");
    EXPECT_EQ(options.subtitleId, "-1");
}

TEST(EngineOptions, UnknownOptionWarnsAndTakesNoValue)
{
    // The unknown option gives exactly one warning, and the words after it are still read as
    // options.
    const Options options = parseLine("a.avi -fancy -identify -nosound");
    ASSERT_EQ(options.warnings.size(), 1u);
    EXPECT_NE(options.warnings[0].find("-fancy"), std::string::npos);
    EXPECT_TRUE(options.identify);
    EXPECT_TRUE(options.noSound);
}

TEST(EngineOptions, ErrorsNameTheProblem)
{
    const struct
    {
        const char* line;
        const char* mentions;
    } cases[] = {
        {"a.avi -o", "-o"},
        {"a.avi -identify -currentfolder", "-currentfolder"},
        // The application's line for a job with neither video nor audio.
        {R"( "/v/a.avi" XXX -o "/out/a.3gp" )", "XXX"},
        {"a.avi b.avi -identify", "b.avi"},
        // An unknown option takes no value, so its value becomes a second source word.
        {"a.avi -fancy 3 -identify", "3"},
        {"-identify -vo null", "source"},
        // A value with a leading dash where a number belongs: another option slipped into
        // its place, or a negative number.
        {R"( a.avi -ofps -o "/home/u/thesis.mp4" -o b.mp4 )", "-ofps"},
        {"a.avi -ss -5 -o b.mp4", "-ss"},
        {"a.avi -srate -lavcopts -o b.mp4", "-srate"},
        {"a.avi -aid -o b.mp4", "-aid"},
        {"dvd://1 -chapter -2 -o b.mp4", "-chapter"},
        // Times that are not finite or that no source reaches.
        {"a.avi -ss nan -o b.mp4", "-ss nan"},
        {"a.avi -ss 9223372036854 -o b.mp4", "-ss 9223372036854"},
        {"a.avi -endpos inf -o b.mp4", "-endpos inf"},
        {"a.avi -endpos 1e300 -o b.mp4", "-endpos 1e300"},
    };
    // Each line must throw OptionError whose message contains the mentions text and no line break.
    // A line that parses fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parseLine(c.line);
            ADD_FAILURE() << "no error";
        } catch (const OptionError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

TEST(EngineOptions, SubOptionLists)
{
    // The empty entry between the two colons is dropped, leaving five entries with both br pairs
    // kept. value() returns the later br, and it splits x=a=b at its first equals sign only.
    const SubOptions lame = SubOptions::parse("cbr:br=128:mode=3::br=64:x=a=b");
    EXPECT_TRUE(lame.has("cbr"));
    EXPECT_EQ(lame.value("cbr"), std::nullopt);
    EXPECT_EQ(lame.value("br"), "64"); // the last one counts
    EXPECT_EQ(lame.value("mode"), "3");
    EXPECT_EQ(lame.value("x"), "a=b");
    EXPECT_FALSE(lame.has("vbr"));
    EXPECT_EQ(lame.entries().size(), 5u);

    // Empty filters from doubled or trailing commas are skipped, and an empty chain gives no
    // filters.
    EXPECT_EQ(parseFilterChain("volume=5dB:sc,,volnorm,"),
              (std::vector<FilterSpec>{{"volume", {"5dB", "sc"}}, {"volnorm", {}}}));
    EXPECT_TRUE(parseFilterChain("").empty());
}

TEST(EngineOptions, Times)
{
    const struct
    {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"10", 10.0},
        {"12.5", 12.5},
        {"01:02:03.25", 3723.25},
        {"02:03", 123.0},
        {"00:00:00.00", 0.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"-1", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1.5:00", std::nullopt},
        {"10s", std::nullopt},
        {"1::2", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e9", 1e9},
        {"1000000001", std::nullopt},
        {"9223372036854", std::nullopt},
        {"99999999:00:00", std::nullopt},
    };
    // A time is seconds, mm:ss or hh:mm:ss; 01:02:03.25 gives 3600 + 120 + 3.25 = 3723.25. The
    // cases put the limit at 1e9 seconds: 1e9 passes while 1000000001 and 99999999 hours fail.
    // Negative, non-finite or suffixed numbers fail, as do fractional minutes, empty parts and
    // more than three parts.
    for (const auto& c : cases)
        EXPECT_EQ(parseTime(c.text), c.seconds) << c.text;
}

TEST(EngineOptions, EndPositions)
{
    const struct
    {
        const char* text;
        std::optional<double> seconds;
        std::optional<std::uint64_t> bytes;
        bool valid;
    } cases[] = {
        {"30", 30.0, std::nullopt, true},
        {"00:01:30", 90.0, std::nullopt, true},
        {"100b", std::nullopt, 100, true},
        {"700kb", std::nullopt, 700 * 1024, true},
        {"10MB", std::nullopt, 10ull << 20, true},
        {"1.5mb", std::nullopt, 3ull << 19, true},
        {"2gb", std::nullopt, 2ull << 30, true},
        {"mb", std::nullopt, std::nullopt, false},
        {"5xb", std::nullopt, std::nullopt, false},
        {"-5mb", std::nullopt, std::nullopt, false},
        {"99999999999999gb", std::nullopt, std::nullopt, false},
    };
    // A plain number or a time gives seconds. A b, kb, mb or gb suffix in any case gives bytes in
    // powers of 1024, so 1.5mb is 1.5 × 1048576 = 1572864 = 3 << 19. A bare unit, an unknown unit,
    // a negative count or an oversized count gives no value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<EndPosition> end = parseEndPosition(c.text);
        ASSERT_EQ(end.has_value(), c.valid);
        if (end) {
            EXPECT_EQ(end->seconds, c.seconds);
            EXPECT_EQ(end->bytes, c.bytes);
        }
    }
}
