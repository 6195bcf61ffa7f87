/*
 * Builds the start-up settings items: two local helpers fill a SettingItem either as a drop-down
 * choice or as a plain edit box, and defaultSettingItems places one item at each SettingRow index,
 * taking every option list from the optionlists constants.
 */
#include "formats/settingsdefaults.h"

namespace trellum {

namespace {

// A drop-down row of kind ChoiceEditor with the given option list; fixed true stores fixedList 1
// (only listed values), false stores 0 so that a typed value is accepted too.
SettingItem choice(std::string_view label, std::string_view value, std::string_view options,
                   bool fixed)
{
    SettingItem item;
    item.label = label;
    item.value = value;
    item.kind = ChoiceEditor;
    item.options = options;
    item.fixedList = fixed ? 1 : 0;
    return item;
}

// An edit-box row of kind TextEditor; options and fixedList keep whatever a default-constructed
// SettingItem holds.
SettingItem text(std::string_view label, std::string_view value)
{
    SettingItem item;
    item.label = label;
    item.value = value;
    item.kind = TextEditor;
    return item;
}

} // namespace

SettingItems defaultSettingItems()
{
    using namespace optionlists;
    SettingItems items;
    items[RowClipVideo] = choice("Clip video", "no", kNoYes, true);
    items[RowStartTime] = text("Start time", "00:00:00.00");
    items[RowEndTime] = text("End time", "00:00:00.00");
    items[RowOutputFormat] = choice("Output format", "3gp", kOutputFormat3gp, true);
    // Split, frame rate, video bitrate and audio volume are the four open lists (fixed false);
    // every other choice row takes only its listed values.
    items[RowSplit] = choice("Split", "Not split", kSplit, false);
    items[RowVideoCodec] = choice("Video codec", "h263", kVideoCodec3gp, true);
    items[RowVideoSize] = choice("Video size", "176x144", kVideoSize, true);
    items[RowVideoFrameRate] = choice("Video frame rate", "10", kVideoFrameRate, false);
    items[RowVideoBitrate] = choice("Video bitrate", "100", kVideoBitrate, false);
    items[RowVideoDisabled] = choice("Video disabled", "no", kNoYes, true);
    items[RowAudioCodec] = choice("Audio codec", "amr_nb", kAudioCodec3gp, true);
    items[RowAudioSample] = choice("Audio sample", "8000", kAudioSample3gp, true);
    items[RowAudioBitrate] = choice("Audio bitrate", "12.2", kAudioBitrate3gp, true);
    items[RowAudioChannel] = choice("Audio channel", "mixed mono", kAudioChannel3gp, true);
    items[RowAudioVolume] = choice("Audio volume", "default", kAudioVolume, false);
    items[RowAudioDisabled] = choice("Audio disabled", "no", kNoYes, true);
    items[RowQuantizerMin] = choice("quantizer min", "1", kQuantizer, true);
    items[RowQuantizerMax] = choice("quantizer max", "31", kQuantizer, true);
    return items;
}

} // namespace trellum
