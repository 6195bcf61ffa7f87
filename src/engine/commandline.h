#pragma once

#include "jobs/conversionjob.h"

#include <string>

namespace trellum {

// Which part of a job one engine run produces. A job that is not split is one Whole run; a
// split job is a First piece, then Middle pieces, and for a clip range a Final piece that
// ends at the clip's end.
struct PieceRequest
{
    enum Kind
    {
        Whole,
        First,
        Middle,
        Final
    };
    Kind kind = Whole;
    int number = 0;     // k, from 2, for Middle and Final
    double start = 0.0; // s, seconds, for Middle and Final
};

// Split choice text for -endpos: lower case, trimmed, blanks removed ("650 MB" -> "650mb",
// "00:10:00" unchanged).
std::string splitText(const std::string& split);

// A number of seconds as printf's "%f" writes it in the C locale (six decimals). The desktop
// program runs under the user's locale, where printf could write a decimal comma the engine
// would not read.
std::string formatSeconds(double value);

// The job's audio filters in MPlayer's -af syntax: " -af " followed by the channel route
// (when audioChannel, in lower case, is not "default"), a "," and the volume filter (when
// audioVolume is not "default"); empty when both are "default". The encoder and the
// preview player both pass it on.
std::string audioFilterOption(const ConversionJob& job);

// The engine command line for one job and one piece; empty when outputFormat is none of
// "3gp", "3g2", "mp4", "mp3" (compared exactly). enginePath is put first (quoted only when
// it holds a blank); applicationFolder ends with '/'. Job settings are inserted as stored;
// the source and output paths are quoted and keep their case. Numbers are formatted
// without regard to the process locale.
std::string buildEncoderCommandLine(const ConversionJob& job, const PieceRequest& piece,
                                    const std::string& enginePath,
                                    const std::string& applicationFolder);

// Output file name of a piece, as the builder puts it after -o (unquoted): the stored
// outputPath for a whole clip job; otherwise the stored path without its extension plus
// ".<format>", "_clip_1.<format>" or "_clip_<k>.<format>". The extension is looked for in
// the file name only, so a dot in a folder name is never taken for one.
std::string pieceOutputPath(const ConversionJob& job, const PieceRequest& piece);

} // namespace trellum
