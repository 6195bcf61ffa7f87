/*
 * Checks setting texts before they can reach the engine's command line. settingTextProblem refuses
 * blanks, quotes, backslashes, control characters and a leading "-", but lets through any choice
 * of the row's own split, channel or volume list. checkAll walks the setting-text rows, trims each
 * value in place through an accessor and stops at the first problem. The two public checkers hand
 * it an accessor for either a job's fields or the items' values, and every message takes the row's
 * label from the default items.
 */
#include "formats/settingtexts.h"

#include "formats/settingsdefaults.h"

#include <string_view>

namespace trellum {

namespace {

// The grid's label of row, for the messages.
const std::string& labelOf(SettingRow row)
{
    // Built once, on first use; because labels come from the defaults, a message shows the grid's
    // label even when a loaded profile carries a different one.
    static const SettingItems items = defaultSettingItems();
    return items[static_cast<std::size_t>(row)].label;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text is one of the "|"-terminated choices of list, ignoring ASCII case.
bool isListChoice(std::string_view list, const std::string& text)
{
    // Each choice ends at a "|", and text after the last "|" is never compared. Lengths are
    // compared first, so "Left Stereo" matches "left stereo" in kAudioChannel, while "left"
    // matches nothing.
    std::size_t start = 0;
    for (std::size_t bar = list.find('|'); bar != std::string_view::npos;
         start = bar + 1, bar = list.find('|', start)) {
        const std::string_view choice = list.substr(start, bar - start);
        if (choice.size() != text.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < choice.size() && same; ++i)
            same = lowerAscii(choice[i]) == lowerAscii(text[i]);
        if (same)
            return true;
    }
    return false;
}

// The choices of row whose form the rules below would refuse: those with a blank inside or
// a leading "-".
bool isMappedChoice(SettingRow row, const std::string& text)
{
    // Only these three rows have list choices with a blank or a leading "-" ("650 MB", "left
    // stereo", "-10"); every other row goes straight to the character rules.
    switch (row) {
    case RowSplit:
        return isListChoice(optionlists::kSplit, text);
    case RowAudioChannel:
        return isListChoice(optionlists::kAudioChannel, text);
    case RowAudioVolume:
        return isListChoice(optionlists::kAudioVolume, text);
    default:
        return false;
    }
}

template <class Get> std::optional<std::string> checkAll(Get&& valueOf)
{
    // Starts at RowSplit and skips the rows that are not setting texts. Each value is trimmed in
    // place before it is checked, so rows after the first problem are left untrimmed.
    for (int r = RowSplit; r < SettingRowCount; ++r) {
        const auto row = static_cast<SettingRow>(r);
        if (!isSettingTextRow(row))
            continue;
        std::string& value = valueOf(row);
        value = trimmedSettingText(value);
        if (auto problem = settingTextProblem(row, value))
            return problem;
    }
    return std::nullopt;
}

// Maps each setting-text row to its job field. checkJobSettingTexts dereferences the result, so
// every row for which isSettingTextRow is true needs a case here.
std::string* jobField(ConversionJob& job, SettingRow row)
{
    switch (row) {
    case RowSplit:
        return &job.split;
    case RowVideoCodec:
        return &job.videoCodec;
    case RowVideoSize:
        return &job.videoSize;
    case RowVideoFrameRate:
        return &job.videoFrameRate;
    case RowVideoBitrate:
        return &job.videoBitrate;
    case RowAudioCodec:
        return &job.audioCodec;
    case RowAudioSample:
        return &job.audioSampleRate;
    case RowAudioBitrate:
        return &job.audioBitrate;
    case RowAudioChannel:
        return &job.audioChannel;
    case RowAudioVolume:
        return &job.audioVolume;
    case RowQuantizerMin:
        return &job.quantizerMin;
    case RowQuantizerMax:
        return &job.quantizerMax;
    default:
        return nullptr;
    }
}

} // namespace

bool isSettingTextRow(SettingRow row)
{
    switch (row) {
    case RowClipVideo:
    case RowStartTime:
    case RowEndTime:
    case RowOutputFormat:
    case RowVideoDisabled:
    case RowAudioDisabled:
    case SettingRowCount:
        return false;
    default:
        return true;
    }
}

std::string trimmedSettingText(const std::string& text)
{
    // Only spaces and tabs count as outer blanks: "  100\t" gives "100", and a text made of blanks
    // alone gives an empty string.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> settingTextProblem(SettingRow row, const std::string& text)
{
    // List choices are accepted before the character rules run, so "-10" as the audio volume
    // passes, while "-10" as the video bitrate is refused for its leading "-".
    if (isMappedChoice(row, text))
        return std::nullopt;
    const char* problem = nullptr;
    if (!text.empty() && text.front() == '-')
        problem = "it starts with \"-\"";
    // Stops at the first problem found: "100 -o x" is refused for its blank, and a leading "-" is
    // reported ahead of any later character. An empty text has no problem.
    for (const char c : text) {
        if (problem)
            break;
        if (c == ' ' || c == '\t')
            problem = "it holds a blank";
        else if (c == '"')
            problem = "it holds a double quote";
        else if (c == '\\')
            problem = "it holds a backslash";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            problem = "it holds a control character";
    }
    if (!problem)
        return std::nullopt;
    // Control characters show as "?" so that the message itself holds none.
    std::string shown;
    for (const char c : text)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return labelOf(row) + " \"" + shown + "\" cannot be used: " + problem + ".";
}

std::optional<std::string> checkJobSettingTexts(ConversionJob& job)
{
    // Goes through jobField, so the trimming writes straight back into the job.
    return checkAll([&](SettingRow row) -> std::string& { return *jobField(job, row); });
}

std::optional<std::string> checkItemSettingTexts(SettingItems& items)
{
    return checkAll(
        [&](SettingRow row) -> std::string& { return items[static_cast<std::size_t>(row)].value; });
}

} // namespace trellum
