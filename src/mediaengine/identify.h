#pragma once

#include "media/mediainfo.h"
#include "options.h"

#include <memory>
#include <string>
#include <vector>

namespace mediaengine {

// What a probe of a file found: the record for videoinfo.dat and MPlayer's ID_ lines.
struct Identification
{
    // duration, width and height filled; both id lists empty (negative first entries).
    std::unique_ptr<trellum::MediaInfo> info;
    // "ID_NAME=value" lines in MPlayer's order and formats, without line ends.
    std::vector<std::string> lines;
};

// Probes the file at path. Throws EngineError naming the file when it cannot be read as
// media or holds neither video nor audio. The duration is the container's, else the longest
// stream's, else the span of the packet timestamps found by reading the file (bounded; beyond the
// bound it is extrapolated from the file size). The size is that of the first video stream that is
// not an attached picture (cover art), 0 x 0 when there is none.
Identification identifyFile(const std::string& path);

// Probes title N of dvd://N on the -dvd-device disc from its IFO files: the title's length
// and picture size, the disc's title count and the chapters of each title, the title's
// audio streams (MPlayer's ids, language, format) and subtitles (stream number, language).
// Throws EngineError for a disc that cannot be read or a title it does not have.
Identification identifyDvd(const Options& options);

} // namespace mediaengine
