#pragma once

#include "options.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mediaengine {

// The part of the source an encode covers: -ss (seconds from the source's start) and
// -endpos, either a span of output media time or a size the output file stays within.
struct EncodeRange
{
    double start = 0.0;
    std::optional<double> duration;
    std::optional<std::uint64_t> bytes;

    // Throws EngineError naming the option for a value that is neither.
    static EncodeRange fromOptions(const Options& options);
};

using WarningSink = std::function<void(const std::string&)>;

// Runs one encode (-o given): the source's first video stream and its first audio stream
// (or the one -aid names) are decoded from -ss on, filtered, encoded and muxed into the -o
// file, up to -endpos or the end of the source. The exchange files of -currentfolder, when
// given, carry progress out and the run, pause and stop commands in; a stopped run still
// ends as a complete, shorter file. Anything that is not converted as asked throws
// EngineError (one line) and leaves no output file; warn gets the notes that do not end
// the run (a filter this engine does not have, a missing stream that is simply left out).
void runEncode(const Options& options, const WarningSink& warn);

// -check: everything runEncode does before the first frame is read (the whole line's
// options, the source's probe and streams, the filters and both encoders opened, the output
// folder writable), then nothing more: no frame decoded, no file written. Throws
// EngineError (one line) for what runEncode would refuse; warn gets the same notes.
void checkEncode(const Options& options, const WarningSink& warn);

} // namespace mediaengine
