/*
 * Builds the engine's command line for one job, or for one piece of a split job, by joining text
 * sections: the source (a quoted file path, or a DVD drive marker), the stream options chosen by
 * the output format's family, the time range for the piece kind, then the quoted output path and
 * application folder. Each section starts and ends with blanks, so joining them keeps the options
 * apart. The format family decides the codec text: MP3 becomes a raw LAME stream; 3GP, 3G2 and MP4
 * get scaling, padding and lavc codec options, or audio only in a container. The helpers hold no
 * state and read only the job they are given.
 */
#include "engine/commandline.h"

#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>
#include <string_view>
#include <system_error>

namespace trellum {

namespace {

// Output formats that share the same shape of options; 3gp and 3g2 fall into one family.
enum class Family
{
    ThreeGp,
    Mp4,
    Mp3
};

// Added after the container format in every lavf "-lavfopts" text that this file builds.
constexpr std::string_view kCertifyNoBFrames =
    "i_certify_that_my_video_stream_does_not_use_b_frames";

// Compares exactly and with case, so "MP4" gets nullopt, and buildEncoderCommandLine then returns
// an empty line.
std::optional<Family> familyOf(const std::string& outputFormat)
{
    if (outputFormat == "3gp" || outputFormat == "3g2")
        return Family::ThreeGp;
    if (outputFormat == "mp4")
        return Family::Mp4;
    if (outputFormat == "mp3")
        return Family::Mp3;
    return std::nullopt;
}

// ASCII only, whatever the process locale: the texts compared are ASCII keywords, and the
// bytes of a UTF-8 name must stay as they are.
std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Only the space character counts as a blank; text made only of spaces becomes empty.
std::string trimmedBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // Example: "  a b " has first 2 and last 4, so the length is 3 and the result is "a b".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string withoutChar(std::string text, char removed)
{
    text.erase(std::remove(text.begin(), text.end(), removed), text.end());
    return text;
}

// The integer value atoi would read: leading white space and one sign skipped, then decimal
// digits up to the first other character; 0 when there are none. Saturates instead of
// overflowing on a long run of digits.
int leadingInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX));
    return static_cast<int>(negative ? -value : value);
}

std::string sourceSection(const ConversionJob& job)
{
    // The DVD marker is recognised in any case; the file path itself is passed unchanged.
    const std::string marker = lowered(job.sourcePath);
    // A marker such as "DVD_Drive_E" lowers to "dvd_drive_e", 11 characters, and its last
    // character becomes the device "e:" in quotes; any other source is passed on as a quoted path.
    if (marker.size() == 11 && marker.compare(0, 10, "dvd_drive_") == 0) {
        const std::string device = std::string("\"") + marker[10] + ":\"";
        std::string section = " dvd://" + std::to_string(job.dvdTitle) + " -dvd-device " + device +
                              " -chapter " + std::to_string(job.dvdFirstChapter) + "-" +
                              std::to_string(job.dvdLastChapter) + " ";
        // A negative stream or subtitle number means none is chosen, so the option is left off.
        if (job.dvdAudioStream >= 0)
            section += " -aid " + std::to_string(job.dvdAudioStream) + " ";
        if (job.dvdSubtitle >= 0)
            section += " -sid " + std::to_string(job.dvdSubtitle) + " ";
        return section;
    }
    return " " + platform::quoteArgument(job.sourcePath) + " ";
}

bool audioEnabled(const ConversionJob& job)
{
    // Only the exact text "no" turns the stream on; any other value, empty included, turns it off.
    return job.audioDisabled == "no";
}

bool videoEnabled(const ConversionJob& job)
{
    return job.videoDisabled == "no";
}

std::string audioChain(const ConversionJob& job)
{
    if (!audioEnabled(job))
        return " -nosound ";
    const std::string filters = audioFilterOption(job);
    // With no filters a single blank takes the place of the -af text, so -srate stays apart from
    // what comes before it.
    return (filters.empty() ? std::string(" ") : filters) + " -srate " + job.audioSampleRate + " ";
}

std::string mp3StreamSection(const ConversionJob& job)
{
    if (!audioEnabled(job))
        return " -nosound ";
    // An MP3 job writes raw audio: no video is encoded, and the audio is constant-bitrate LAME at
    // the stored bitrate.
    return audioChain(job) + "  -ovc frameno -oac mp3lame -lameopts " +
           " cbr:br=" + job.audioBitrate + ":mode=0 -of rawaudio ";
}

// Audio only into a real container: AMR-NB in 3GP/3G2, AAC in MP4. A bare "-of rawaudio"
// stream would be named .3gp or .mp4 and play nowhere.
std::string audioOnlyOptions(const ConversionJob& job, Family family)
{
    // AMR-NB takes the bitrate with its dots removed ("12.2" becomes "122"); the AAC bitrate for
    // MP4 is used as stored.
    if (family == Family::ThreeGp)
        return " -oac lavc -lavcopts acodec=amr_nb:abitrate=" + withoutChar(job.audioBitrate, '.') +
               " -ovc frameno -of lavf -lavfopts format=" + job.outputFormat + ":" +
               std::string(kCertifyNoBFrames) + " ";
    return " -oac lavc -lavcopts acodec=aac:abitrate=" + job.audioBitrate +
           " -ffourcc mp4v -ovc frameno -of lavf -lavfopts format=mp4:" +
           std::string(kCertifyNoBFrames) + " ";
}

struct FrameSize
{
    int width;
    int height;
};

// Width and height of videoSize, "x" or ":" between them. A size without a separator, or
// whose height reads as 0 or less (no target aspect exists then), takes the family's
// fallback.
FrameSize frameSize(const ConversionJob& job, Family family)
{
    const FrameSize fallback =
        family == Family::ThreeGp ? FrameSize{176, 144} : FrameSize{320, 240};
    const std::string size = trimmedBlanks(lowered(job.videoSize));
    // 'x' is looked for first, then ':'. "320x240" gives {320, 240}, "640" has no separator and
    // takes the fallback, and "320x0" takes it too; the width itself is not checked.
    auto separator = size.find('x');
    if (separator == std::string::npos)
        separator = size.find(':');
    if (separator == std::string::npos)
        return fallback;
    const std::string_view text(size);
    const FrameSize result{leadingInt(text.substr(0, separator)),
                           leadingInt(text.substr(separator + 1))};
    return result.height > 0 ? result : fallback;
}

std::string scaleAndPad(const ConversionJob& job, const FrameSize& size)
{
    const double sourceAspect =
        static_cast<double>(job.sourceWidth) / static_cast<double>(job.sourceHeight);
    const double targetAspect = static_cast<double>(size.width) / size.height;
    const std::string w = std::to_string(size.width);
    const std::string h = std::to_string(size.height);
    // A 0x0 source gives NaN: the comparison fails and the height-fitting form is taken.
    if (targetAspect <= sourceAspect)
        return " -vf scale=" + w + ":-2,harddup,expand=" + w + ":" + h + ":-1:-1:1 ";
    return " -vf scale=-2:" + h + ",harddup,expand=" + w + ":" + h + ":-1:-1:1 ";
}

std::string codecOptions(const ConversionJob& job, Family family)
{
    const std::string certify(kCertifyNoBFrames);
    // 3GP and 3G2 take both codecs from the job; the audio bitrate loses its dots here as well.
    if (family == Family::ThreeGp) {
        if (!audioEnabled(job))
            return "  -nosound  -ovc lavc -lavcopts vcodec=" + job.videoCodec +
                   ":vbitrate=" + job.videoBitrate +
                   " -of lavf -lavfopts format=" + job.outputFormat + ":" + certify;
        return " -oac lavc -ovc lavc -lavcopts acodec=" + job.audioCodec +
               ":abitrate=" + withoutChar(job.audioBitrate, '.') + ":vcodec=" + job.videoCodec +
               ":vbitrate=" + job.videoBitrate + " -of lavf -lavfopts format=" + job.outputFormat +
               ":" + certify;
    }
    // Only "h264" gets the H.264 options; every other videoCodec value in the MP4 family is
    // encoded as MPEG-4.
    if (job.videoCodec == "h264") {
        const std::string head =
            " -oac lavc -ovc lavc -lavcopts keyint=500:level=13:vqmin=" + job.quantizerMin +
            ":vqmax=" + job.quantizerMax + ":vrc_maxrate=" + job.videoBitrate +
            ":vratetol=10:bit_exact:coder=0:aglobal=1:vglobal=1:vcodec=h264:";
        const std::string tail = ":v4mv:qpel:trell=lambda:mbd=1:vme=1";
        if (!audioEnabled(job))
            return head + "vbitrate=" + job.videoBitrate + tail +
                   " -of lavf -lavfopts format=mp4:" + certify + " ";
        return head + "acodec=aac:vbitrate=" + job.videoBitrate + ":abitrate=" + job.audioBitrate +
               tail + "  -of lavf -lavfopts format=mp4:" + certify + " ";
    }
    const std::string mpeg4 = "vcodec=mpeg4:vbitrate=" + job.videoBitrate +
                              ":mbd=2:cmp=2:subcmp=2:trell=yes:v4mv=yes:aic=2:vglobal=1:aglobal=1"
                              " -ffourcc mp4v -of lavf -lavfopts format=mp4:" +
                              certify;
    if (!audioEnabled(job))
        return " -ovc lavc -lavcopts " + mpeg4;
    return " -oac lavc -ovc lavc -lavcopts acodec=aac:abitrate=" + job.audioBitrate + ":" + mpeg4;
}

std::string videoStreamSection(const ConversionJob& job, Family family)
{
    // The audio text comes first in every case, and it is " -nosound " when audio is off.
    std::string section = audioChain(job);
    if (!videoEnabled(job)) {
        // With neither stream the bare word XXX stays on the line: the engine refuses it
        // by name instead of writing an empty file.
        if (!audioEnabled(job))
            return section + " XXX " + " -ovc frameno -of rawaudio ";
        return section + audioOnlyOptions(job, family);
    }
    section += scaleAndPad(job, frameSize(job, family));
    // "default" leaves the frame rate to the engine.
    if (job.videoFrameRate != "default")
        section += " -ofps " + job.videoFrameRate;
    return section + codecOptions(job, family);
}

std::string rangeSection(const ConversionJob& job, const PieceRequest& piece)
{
    // Example: a clip from 10 to 100 with a Final piece starting at 70 gives " -ss 70.000000
    // -endpos 30.000000 ". A First piece starts at the clip's start, or at 0 without a clip, and
    // lasts for the split text.
    switch (piece.kind) {
    case PieceRequest::Whole:
        // A whole job without a clip gets no range, so the whole source is converted.
        if (job.clipEnabled == 0)
            return {};
        return " -ss " + formatSeconds(job.clipStart) + " -endpos " +
               formatSeconds(job.clipEnd - job.clipStart) + " ";
    case PieceRequest::First:
        return " -ss " + (job.clipEnabled == 0 ? std::string("0") : formatSeconds(job.clipStart)) +
               " -endpos " + splitText(job.split) + " ";
    case PieceRequest::Middle:
        return " -ss " + formatSeconds(piece.start) + " -endpos " + splitText(job.split) + " ";
    case PieceRequest::Final:
        return " -ss " + formatSeconds(piece.start) + " -endpos " +
               formatSeconds(job.clipEnd - piece.start) + " ";
    }
    // Reached only for a kind that none of the cases list; no range is added then.
    return {};
}

} // namespace

std::string splitText(const std::string& split)
{
    // Lowering comes first, then trimming, then removing inner blanks, so "650 MB" becomes
    // "650mb".
    return withoutChar(trimmedBlanks(lowered(split)), ' ');
}

std::string pieceOutputPath(const ConversionJob& job, const PieceRequest& piece)
{
    // Only a whole job with a clip keeps the stored path as it is; a whole job without a clip has
    // its extension replaced by the format.
    if (piece.kind == PieceRequest::Whole && job.clipEnabled != 0)
        return job.outputPath;
    // Only '/' separates folders. Example: "/v/movie.avi", Middle piece 3, mp4 gives
    // "/v/movie_clip_3.mp4", and "/v/a.b/movie" has no extension, so its whole path is the base.
    const auto nameStart = job.outputPath.rfind('/');
    const auto dot = job.outputPath.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
    const std::string base = hasExtension ? job.outputPath.substr(0, dot) : job.outputPath;
    switch (piece.kind) {
    case PieceRequest::Whole:
        break;
    case PieceRequest::First:
        return base + "_clip_1." + job.outputFormat;
    case PieceRequest::Middle:
    case PieceRequest::Final:
        return base + "_clip_" + std::to_string(piece.number) + "." + job.outputFormat;
    }
    return base + "." + job.outputFormat;
}

std::string formatSeconds(double value)
{
    // With fixed notation and six decimals, the largest double needs 309 integer digits, the sign,
    // the point and the decimals, which fits in 400 bytes.
    char text[400]; // holds the widest double, 309 integer digits, with its decimals
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    // If the conversion fails, the same text that zero gives is returned.
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(text, result.ptr);
}

std::string audioFilterOption(const ConversionJob& job)
{
    const bool channel = job.audioChannel != "default";
    const bool volume = job.audioVolume != "default";
    if (!channel && !volume)
        return {};
    std::string chain = " -af ";
    if (channel) {
        const std::string layout = lowered(job.audioChannel);
        // A layout not listed here adds no channel filter.
        if (layout == "left stereo")
            chain += "channels=2:2:0:0:0:1";
        else if (layout == "right stereo")
            chain += "channels=2:2:1:0:1:1";
        else if (layout == "left mono")
            chain += "channels=1:1:0:0";
        else if (layout == "right mono")
            chain += "channels=1:1:1:0";
        else if (layout == "mixed mono")
            chain += "pan=1:0.5:0.5";
    }
    if (volume) {
        if (channel)
            chain += ",";
        // Example: audioVolume "5" gives "volume=5db:sc"; "normalize" gives volnorm.
        chain += job.audioVolume == "normalize" ? std::string("volnorm")
                                                : "volume=" + job.audioVolume + "db:sc";
    }
    return chain;
}

std::string buildEncoderCommandLine(const ConversionJob& job, const PieceRequest& piece,
                                    const std::string& enginePath,
                                    const std::string& applicationFolder)
{
    // An unknown format stops here before any section is built.
    const auto family = familyOf(job.outputFormat);
    if (!family)
        return {};
    const std::string stream =
        *family == Family::Mp3 ? mp3StreamSection(job) : videoStreamSection(job, *family);
    // The order is fixed: program, source, streams, range, output and folder; the range comes
    // after the stream options and before -o.
    return platform::commandLineProgram(enginePath) + sourceSection(job) + stream +
           rangeSection(job, piece) + " -o " +
           platform::quoteArgument(pieceOutputPath(job, piece)) + " -currentfolder " +
           platform::quoteArgument(applicationFolder) + " ";
}

} // namespace trellum
