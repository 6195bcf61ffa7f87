/*
 * Builds the one string that starts the engine as a preview player inside the panel.
 * buildPlayerCommandLine joins, in order, the program, a source piece chosen by the job's
 * isDvdSource, the start and length, the job's audio filters, a scale-and-pad video filter sized
 * to the panel, and fixed player options with the window id and outputs. The pieces built here
 * carry their own surrounding spaces, so they are appended without separators.
 */
#include "preview/playercommandline.h"

#include "engine/commandline.h"
#include "platform/process.h"

namespace trellum {

namespace {

std::string sourcePiece(const ConversionJob& job)
{
    // 0 is a quoted file, 1 a DVD title, 2 a fixed piece; any other value adds no source to the
    // line.
    switch (job.isDvdSource) {
    case 0:
        return " " + platform::quoteArgument(job.sourcePath) + " ";
    case 1: {
        // "DVD_DRIVE_E" plays from drive E, which the engine finds in its drive table as "E:/".
        const std::string device =
            job.sourcePath.empty() ? std::string(":/") : job.sourcePath.back() + std::string(":/");
        std::string piece = " -dvd-device  " + device + " dvd://" + std::to_string(job.dvdTitle) +
                            " -chapter " + std::to_string(job.dvdFirstChapter) + "-" +
                            std::to_string(job.dvdLastChapter) + " ";
        // -1 leaves the option out of the line.
        if (job.dvdAudioStream != -1)
            piece += " -aid " + std::to_string(job.dvdAudioStream) + " ";
        if (job.dvdSubtitle != -1)
            piece += " -sid " + std::to_string(job.dvdSubtitle) + " ";
        return piece;
    }
    case 2:
        return " vcd://2 -cdrom-device l:/ ";
    default:
        return {};
    }
}

// Example: a 720x576 source (ratio 1.25) in a 186x138 panel (about 1.35) is not wide, so it
// becomes scale=-2:138, then expand=186:138.
std::string fitFilter(const ConversionJob& job, const PlayerWindow& window)
{
    const std::string w = std::to_string(window.width);
    const std::string h = std::to_string(window.height);
    const std::string pad = ",harddup,expand=" + w + ":" + h + ":-1:-1:1 ";
    // A source of unknown size (0 x 0) is fitted to the height.
    const bool wide = job.sourceHeight > 0 && window.height > 0 &&
                      static_cast<double>(job.sourceWidth) / job.sourceHeight >=
                          static_cast<double>(window.width) / window.height;
    return wide ? " -vf scale=" + w + ":-2" + pad : " -vf scale=-2:" + h + pad;
}

} // namespace

std::string buildPlayerCommandLine(const ConversionJob& job, const PlayRequest& request,
                                   const std::string& enginePath,
                                   const std::string& applicationFolder)
{
    std::string line = platform::commandLineProgram(enginePath);
    line += sourcePiece(job);
    // -endpos takes the length, not the end: start 10, end 25 gives -endpos 15.
    line += " -ss " + formatSeconds(request.start) + " -endpos " +
            formatSeconds(request.end - request.start) + " ";
    line += audioFilterOption(job);
    line += fitFilter(job, request.window);
    line += " -framedrop -slave -wid " + std::to_string(request.window.id) +
            " -colorkey 0x000102 -keepaspect -priority abovenormal -ao " + request.audioOutput +
            " -vo " + request.videoOutput + "  -currentfolder " +
            platform::quoteArgument(applicationFolder) + " ";
    return line;
}

} // namespace trellum
