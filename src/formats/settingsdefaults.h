#pragma once

#include "jobs/settingitem.h"

#include <string_view>

namespace trellum {

// Option list texts: every choice is followed by "|". These are the lists the settings
// items start with (the 3GP family), plus those every family shares.
namespace optionlists {
inline constexpr std::string_view kNoYes = "no|yes|";
inline constexpr std::string_view kSplit =
    "Not split|00:10:00|00:20:00|650 MB|700 MB|800 MB|4.7 GB|";
inline constexpr std::string_view kOutputFormat3gp = "3gp|";
inline constexpr std::string_view kVideoCodec3gp = "h263|";
inline constexpr std::string_view kVideoSize = "128x96|176x144|352x288|704x576|";
inline constexpr std::string_view kVideoFrameRate =
    "default|10|13|14.985|15|18|20|23|23.976|24|25|29.97|30|";
inline constexpr std::string_view kVideoBitrate = "50|100|120|150|200|250|300|";
inline constexpr std::string_view kAudioCodec3gp = "amr_nb|";
inline constexpr std::string_view kAudioSample3gp = "8000|";
inline constexpr std::string_view kAudioBitrate3gp = "4.75|5.15|5.9|6.7|7.4|7.95|10.2|12.2|";
inline constexpr std::string_view kAudioChannel3gp = "left mono|right mono|mixed mono|";
inline constexpr std::string_view kAudioChannel =
    "default|left stereo|right stereo|left mono|right mono|mixed mono|";
inline constexpr std::string_view kAudioVolume = "default|-20|-15|-10|-5|normalize|+5|+10|+15|+20|";
inline constexpr std::string_view kQuantizer =
    "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30|31|";
} // namespace optionlists

// The eighteen settings items as the main window creates them at start-up, in SettingRow
// order: their labels, editor kinds and start values, and for the choice rows the option
// list and fixed-list flag of the 3GP family. "Start time" and "End time" are edit boxes
// (kind 1) with no options; their fixedList keeps the record's default, which no editor
// reads for kind 1 (and a profile file stores as 1).
SettingItems defaultSettingItems();

} // namespace trellum
