#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trellum {

// One entry of the batch list: a source and every setting that decides how it is
// converted and where the result goes. Settings are text exactly as the settings grid
// shows them; only the clip range, the duration, the source size and the DVD numbers are
// numbers. The field order is the order of the record; project files store it in their
// own order (see projectfile.h).
struct ConversionJob
{
    virtual ~ConversionJob() = default;

    std::string videoDisabled;   // "no": video is encoded; any other text: no video
    std::string videoBitrate;    // kbit/s
    std::string videoFrameRate;  // frames per second, or "default"
    std::string videoSize;       // width "x" height
    std::string videoCodec;      // "h263", "mpeg4" or "h264"
    std::string audioDisabled;   // "no": audio is encoded; any other text: no audio
    std::string audioVolume;     // "default", "-20" ... "+20" (dB) or "normalize"
    std::string audioChannel;    // "default", "left stereo", ... "mixed mono"
    std::string audioBitrate;    // kbit/s ("4.75" ... "12.2" for AMR)
    std::string audioSampleRate; // Hz
    std::string audioCodec;      // "amr_nb", "aac" (also "AAC"), "mp3"
    std::string quantizerMin = "1";
    std::string quantizerMax = "31";
    std::int32_t clipEnabled = 0; // 1: only clipStart ... clipEnd is converted
    double clipEnd = 0.0;         // seconds
    double clipStart = 0.0;       // seconds
    std::string beginTimeText = "00:00:00.00";
    std::string endTimeText = "00:00:00.00";
    std::string outputFormat; // "3gp", "3g2", "mp4" or "mp3"
    std::string split = "Not split";
    std::string sourcePath; // a file, or "DVD_DRIVE_" + drive letter
    std::string outputPath; // full output path, extension included
    double duration = 0.0;  // seconds, as probed
    std::int32_t reservedInt = 0;
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    std::int32_t isDvdSource = 0; // 0 file, 1 DVD title, 2 video CD
    std::int32_t dvdAudioChannel = 0;
    std::int32_t dvdAudioStream = 0; // engine audio id; -1 none
    std::int32_t dvdSubtitle = 0;    // position in the probe's subtitle list; -1 none
    std::int32_t dvdLastChapter = 0;
    std::int32_t dvdFirstChapter = 0;
    std::int32_t dvdTitle = 0;
    std::int32_t formatIndex = 0; // output format box entry the settings were made under

    bool operator==(const ConversionJob&) const = default;
};

// The batch list: owned jobs in list order; row i of the list view shows entry i.
using JobList = std::vector<std::unique_ptr<ConversionJob>>;

} // namespace trellum
