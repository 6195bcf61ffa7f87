/*
 * Reads and writes profiles: the settings grid items in row order, each stored as fixed-list flag,
 * option list, value, editor kind and label, through BinaryWriter and BinaryReader. decodeProfile
 * demands exactly SettingRowCount items with no bytes after them, then checks their texts.
 * loadProfileFile prefixes any format error with the path. applyProfileToJob copies a profile's
 * settings into a job. adjustLoadedProfile resets a few rows' typed-value flags by the profile's
 * output format.
 */
#include "formats/profilefile.h"

#include "formats/settingsdefaults.h"
#include "formats/settingtexts.h"
#include "jobs/binaryfile.h"

namespace trellum {

std::string encodeProfile(const SettingItems& items)
{
    BinaryWriter out;
    // No count is written, so the field order here must match the reads in decodeProfile exactly.
    for (const SettingItem& item : items) {
        out.writeInt32(item.fixedList);
        out.writeText(item.options);
        out.writeText(item.value);
        out.writeInt32(item.kind);
        out.writeText(item.label);
    }
    return out.takeBytes();
}

SettingItems decodeProfile(std::string_view bytes)
{
    // Empty input gets its own message before any read is attempted.
    if (bytes.empty())
        throw FileFormatError("is empty; a profile file holds " + std::to_string(SettingRowCount) +
                              " settings");
    BinaryReader in(bytes);
    SettingItems items;
    for (int row = 0; row < SettingRowCount; ++row) {
        // Checking for the end before each item reports how many whole settings were found; an
        // item cut off partway through fails in the reader instead.
        if (in.atEnd())
            throw FileFormatError("ends after " + std::to_string(row) + " of its " +
                                  std::to_string(SettingRowCount) + " settings");
        // The reader's errors name the setting by its 1-based position.
        in.setContext("setting " + std::to_string(row + 1));
        SettingItem& item = items[static_cast<std::size_t>(row)];
        item.fixedList = in.readInt32("the fixed-list flag");
        item.options = in.readText("the option list");
        item.value = in.readText("the value");
        item.kind = in.readInt32("the editor kind");
        item.label = in.readText("the label");
    }
    // Extra bytes are refused, so a file with more rows than SettingRowCount does not load.
    if (!in.atEnd())
        throw FileFormatError("has " + std::to_string(in.remaining()) +
                              " unexpected bytes after its last setting, from byte " +
                              std::to_string(in.offset()));
    if (const auto problem = checkItemSettingTexts(items))
        throw FileFormatError("has a setting that cannot be used. " + *problem);
    return items;
}

void saveProfileFile(const std::string& path, const SettingItems& items)
{
    writeWholeFileAtomically(path, encodeProfile(items));
}

SettingItems loadProfileFile(const std::string& path)
{
    const std::string bytes = readWholeFile(path);
    try {
        return decodeProfile(bytes);
    } catch (const FileFormatError& error) {
        // Only format errors are rewrapped with the path; errors from readWholeFile happen outside
        // the try and pass through unchanged.
        throw FileFormatError("Profile file " + path + " " + error.what());
    }
}

namespace {

const std::string& valueAt(const SettingItems& items, SettingRow row)
{
    return items[static_cast<std::size_t>(row)].value;
}

// path with its file-name extension replaced by extension (added when the name has none).
std::string withExtension(const std::string& path, const std::string& extension)
{
    // Only '/' counts as a separator in this copy of withExtension.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t cut = dot != std::string::npos && dot >= nameStart ? dot : path.size();
    return path.substr(0, cut) + "." + extension;
}

} // namespace

void applyProfileToJob(ConversionJob& job, const SettingItems& profile)
{
    job.outputFormat = valueAt(profile, RowOutputFormat);
    // The profile's output format doubles as the new file extension.
    job.outputPath = withExtension(job.outputPath, job.outputFormat);

    job.videoCodec = valueAt(profile, RowVideoCodec);
    job.videoSize = valueAt(profile, RowVideoSize);
    job.videoFrameRate = valueAt(profile, RowVideoFrameRate);
    job.videoBitrate = valueAt(profile, RowVideoBitrate);
    job.videoDisabled = valueAt(profile, RowVideoDisabled);

    job.audioCodec = valueAt(profile, RowAudioCodec);
    job.audioSampleRate = valueAt(profile, RowAudioSample);
    job.audioBitrate = valueAt(profile, RowAudioBitrate);
    job.audioChannel = valueAt(profile, RowAudioChannel);
    job.audioVolume = valueAt(profile, RowAudioVolume);
    job.audioDisabled = valueAt(profile, RowAudioDisabled);

    job.quantizerMin = valueAt(profile, RowQuantizerMin);
    job.quantizerMax = valueAt(profile, RowQuantizerMax);
}

void adjustLoadedProfile(SettingItems& items)
{
    const std::string& format = valueAt(items, RowOutputFormat);
    // An "mp4" profile accepts typed sizes and audio bitrates, and gets the standard video bitrate
    // list. "3gp"/"3g2" profiles are limited to the lists, and other formats are left untouched.
    if (format == "mp4") {
        items[RowVideoSize].fixedList = 0;
        items[RowAudioBitrate].fixedList = 0;
        items[RowVideoBitrate].options = optionlists::kVideoBitrate;
    } else if (format == "3gp" || format == "3g2") {
        items[RowVideoSize].fixedList = 1;
        items[RowAudioBitrate].fixedList = 1;
    }
}

} // namespace trellum
