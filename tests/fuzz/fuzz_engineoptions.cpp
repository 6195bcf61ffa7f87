// The engine's option parser and the value parsers behind it on arbitrary words: every
// refusal is an EngineError (the run ends with its message), every time taken is one the
// pipeline can compute with, every video plan has a size and a rate, every decoder choice
// stays within what the codec and -lavdopts allow.
//
// Input: the words of a command line, separated by NUL bytes.

#include "audiochain.h"
#include "audiofilters.h"
#include "decodeshortcuts.h"
#include "dvdsource.h"
#include "encoder.h"
#include "filters.h"
#include "muxer.h"
#include "options.h"
#include "pipeline.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Runs one parse; a refusal must be an EngineError, which ends the run with its message on
// one line (main() puts any line break of a quoted value on that line).
template <typename Step> void refusedOrDone(Step step)
{
    try {
        step();
    } catch (const mediaengine::EngineError&) {
    }
}

void checkTime(const std::optional<double>& seconds, const std::string& text)
{
    if (seconds && !(*seconds >= 0 && *seconds <= mediaengine::kLongestTime))
        fail("time taken out of range: " + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin <= input.size()) {
        auto end = input.find('\0', begin);
        if (end == std::string::npos)
            end = input.size();
        words.push_back(input.substr(begin, end - begin));
        begin = end + 1;
    }
    for (const std::string& word : words) {
        checkTime(mediaengine::parseTime(word), word);
        if (const auto end = mediaengine::parseEndPosition(word))
            checkTime(end->seconds, word);
        (void)mediaengine::parseFrameRate(word);
        refusedOrDone([&] { (void)mediaengine::translateAudioFilters(word, 1); });
        refusedOrDone([&] { (void)mediaengine::translateAudioFilters(word, 2); });
    }

    mediaengine::Options options;
    try {
        options = mediaengine::parseOptions(words);
    } catch (const mediaengine::OptionError&) {
        return 0;
    }
    // A number where the parser wants one never starts with a dash (but "-1" for -aid, -sid).
    for (const auto* value : {&options.startPosition, &options.endPosition, &options.outputFps,
                              &options.sampleRate, &options.chapter}) {
        if (*value && !(*value)->empty() && (*value)->front() == '-')
            fail("a number option took " + **value);
    }
    refusedOrDone([&] {
        const mediaengine::EncodeRange range = mediaengine::EncodeRange::fromOptions(options);
        if (!(range.start >= 0 && range.start <= mediaengine::kLongestTime))
            fail("a start out of range was taken");
    });
    refusedOrDone([&] { (void)mediaengine::ContainerTarget::fromOptions(options); });
    refusedOrDone([&] { (void)mediaengine::VideoTarget::fromOptions(options); });
    refusedOrDone([&] { (void)mediaengine::AudioTarget::fromOptions(options); });
    refusedOrDone([&] {
        const auto request = mediaengine::VideoFrameRequest::fromOptions(options);
        for (const auto& [width, height] :
             {std::pair{320, 240}, std::pair{720, 576}, std::pair{2, 2}, std::pair{4096, 2160}}) {
            const mediaengine::VideoPlan plan =
                mediaengine::planVideo(request, width, height, AVRational{0, 1}, AVRational{25, 1});
            if (plan.frameWidth <= 0 || plan.frameHeight <= 0 || plan.pictureWidth <= 0 ||
                plan.pictureHeight <= 0 || plan.frameRate.num <= 0 || plan.frameRate.den <= 0)
                fail("a video plan without a size or rate");
            (void)mediaengine::videoFilterDescription(plan);
        }
    });
    refusedOrDone([&] {
        const mediaengine::DecoderOptions decoding =
            mediaengine::DecoderOptions::fromOptions(options);
        if (decoding.lowres && (*decoding.lowres < 0 || *decoding.lowres > 3))
            fail("a lowres out of range was taken");
        mediaengine::VideoPlan plan;
        plan.pictureWidth = 176;
        plan.pictureHeight = 144;
        for (const AVCodecID codec : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4}) {
            const int maxLowres = codec == AV_CODEC_ID_H264 ? 0 : 3;
            const mediaengine::DecodeChoice choice =
                mediaengine::chooseDecoding(decoding, {codec, 1920, 1080, maxLowres}, plan, false);
            if (choice.settings.lowres < 0 || choice.settings.lowres > 3 ||
                (codec == AV_CODEC_ID_H264 && choice.settings.lowres != 0) ||
                (decoding.skipFrame && choice.skipUnneededFrames))
                fail("a decoding choice the options do not allow");
        }
    });
    if (options.isDvdSource()) {
        refusedOrDone([&] { (void)mediaengine::parseDvdTitle(options.source); });
        refusedOrDone([&] { (void)mediaengine::parseChapterRange(options.chapter); });
    }
    return 0;
}
