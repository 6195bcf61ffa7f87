// The encoder command line with arbitrary setting texts, as a shared project or profile
// can hold them: every text the application lets in (formats/settingtexts.h, checked where a
// text enters) gives a line that the engine, parsing it, writes to the job's output path
// and to no other, or refuses.
//
// Input: the job's texts one after another (FuzzedDataProvider), then its numbers.

#include "engine/commandline.h"
#include "formats/settingtexts.h"
#include "options.h"
#include "platform/process.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    trellum::ConversionJob job;
    for (std::string* text : {&job.videoDisabled, &job.videoBitrate, &job.videoFrameRate,
                              &job.videoSize, &job.videoCodec, &job.audioDisabled, &job.audioVolume,
                              &job.audioChannel, &job.audioBitrate, &job.audioSampleRate,
                              &job.audioCodec, &job.quantizerMin, &job.quantizerMax, &job.split})
        *text = in.ConsumeRandomLengthString(64);
    static const std::array<const char*, 4> formats = {"3gp", "3g2", "mp4", "mp3"};
    job.outputFormat = formats[in.ConsumeIntegralInRange<std::size_t>(0, formats.size() - 1)];
    // Paths as a file dialog gives them, with the characters quoting must carry.
    static const std::array<const char*, 3> sources = {"/home/u/clip.avi", "/home/u/my clip.avi",
                                                       "/home/u/a \"b\" \\c\\.avi"};
    static const std::array<const char*, 3> outputs = {
        "/home/u/out/clip.3gp", "/home/u/my out/clip x.mp4", "/home/u/out \"q\"\\/c.mp4"};
    job.sourcePath = sources[in.ConsumeIntegralInRange<std::size_t>(0, sources.size() - 1)];
    job.outputPath = outputs[in.ConsumeIntegralInRange<std::size_t>(0, outputs.size() - 1)];
    job.clipEnabled = in.ConsumeBool() ? 1 : 0;
    job.clipStart = in.ConsumeFloatingPoint<double>();
    job.clipEnd = in.ConsumeFloatingPoint<double>();
    job.sourceWidth = in.ConsumeIntegral<std::int32_t>();
    job.sourceHeight = in.ConsumeIntegral<std::int32_t>();
    trellum::PieceRequest piece;
    piece.kind = static_cast<trellum::PieceRequest::Kind>(in.ConsumeIntegralInRange<int>(0, 3));
    piece.number = in.ConsumeIntegralInRange<int>(2, 1000);
    piece.start = in.ConsumeFloatingPoint<double>();

    // What a project, a profile or the grid refuses never reaches the builder.
    if (trellum::checkJobSettingTexts(job))
        return 0;
    const std::string line = trellum::buildEncoderCommandLine(job, piece, "/usr/bin/trellum-engine",
                                                              "/home/u/.config/trellum/");
    if (line.empty())
        return 0;
    std::vector<std::string> words = trellum::platform::splitCommandLine(line);
    if (words.empty()) {
        std::fprintf(stderr, "the command line splits into nothing\n");
        std::abort();
    }
    words.erase(words.begin());
    mediaengine::Options options;
    try {
        options = mediaengine::parseOptions(words);
    } catch (const mediaengine::OptionError&) {
        return 0; // refused: the engine writes nothing
    }
    const std::string expected = trellum::pieceOutputPath(job, piece);
    if (options.output != expected || options.source != job.sourcePath) {
        std::fprintf(stderr,
                     "the engine would convert \"%s\" into \"%s\", not \"%s\" into \"%s\"\n",
                     options.source.c_str(), options.output.value_or("").c_str(),
                     job.sourcePath.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
