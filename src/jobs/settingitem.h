#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace trellum {

// Editor kinds of a settings row.
enum SettingKind : std::int32_t
{
    ChoiceEditor = 0, // drop-down combo box
    TextEditor = 1,   // edit box
    ColourEditor = 2,
    FontEditor = 3,
    FileEditor = 4,
};

// One row of the settings grid. Profile files store all five fields unchanged.
struct SettingItem
{
    std::string label;
    std::string value;
    std::int32_t kind = ChoiceEditor;
    std::string options;        // choices, each followed by "|"
    std::int32_t fixedList = 1; // kind 0: 1 only the choices, 0 typed values too

    bool operator==(const SettingItem&) const = default;
};

// The eighteen items of the main window, in their fixed order (also the order of a
// profile file's records).
enum SettingRow : int
{
    RowClipVideo,
    RowStartTime,
    RowEndTime,
    RowOutputFormat,
    RowSplit,
    RowVideoCodec,
    RowVideoSize,
    RowVideoFrameRate,
    RowVideoBitrate,
    RowVideoDisabled,
    RowAudioCodec,
    RowAudioSample,
    RowAudioBitrate,
    RowAudioChannel,
    RowAudioVolume,
    RowAudioDisabled,
    RowQuantizerMin,
    RowQuantizerMax,
    SettingRowCount
};

using SettingItems = std::array<SettingItem, SettingRowCount>;

} // namespace trellum
