#pragma once

#include "jobs/conversionjob.h"
#include "preview/previewview.h"

#include <string>

namespace trellum {

// What to play and where: the job's source from start for (end - start) seconds, into
// window.
struct PlayRequest
{
    double start = 0.0;
    double end = 0.0;
    PlayerWindow window;
    // The outputs named to the engine; tests ask for "null" to play without a display or
    // a sound device.
    std::string videoOutput = "directx:noaccel";
    std::string audioOutput = "dsound";
};

// The engine command line that plays job in the preview panel: the engine path, the source
// (a quoted file, or a DVD title with its device, chapters, audio stream and subtitle),
// -ss and -endpos with six decimals, the job's audio filters, a -vf that fits the picture
// into the panel (scaled to its width when the source is at least as wide as the panel,
// else to its height, then padded to the panel's size), and the player options with the
// window id and the per-user folder. Numbers are written without regard to the locale.
std::string buildPlayerCommandLine(const ConversionJob& job, const PlayRequest& request,
                                   const std::string& enginePath,
                                   const std::string& applicationFolder);

} // namespace trellum
