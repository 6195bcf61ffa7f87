#pragma once

#include "jobs/conversionjob.h"
#include "jobs/settingitem.h"

#include <optional>
#include <string>

namespace trellum {

// Setting texts (bitrates, rates, sizes, volume, codecs, quantizers, split, channel) go
// into the engine's command line as they are, and that line is split at blanks and
// quotes. Projects and profiles are files people share, so a text must never be able to
// change the shape of the line: this is checked where a text enters (a project opened, a
// profile loaded, a grid edit), and the builder can then put every text in as one value.
//
// A text is refused when, after its outer blanks are trimmed, it holds a blank, a double
// quote, a backslash or a control character, or starts with "-" (a value that would read
// as an option). A choice of the field's own lists is always accepted ("Left Stereo",
// "650 MB", "-10"): the builder maps or expects those. Anything else goes through as
// before, an odd but harmless value ("huge") included: the builder's fallbacks take it.

// The rows whose values are setting texts in this sense.
bool isSettingTextRow(SettingRow row);

// Why text cannot be the value of row ("Video bitrate \"100 -o x\" cannot be used: it holds
// a blank."), or nothing when it can. text is taken as trimmed.
std::optional<std::string> settingTextProblem(SettingRow row, const std::string& text);

// text without its outer blanks (spaces and tabs).
std::string trimmedSettingText(const std::string& text);

// Trims every setting text of job, then returns the first problem among them, or nothing.
std::optional<std::string> checkJobSettingTexts(ConversionJob& job);

// The same for the values of the setting items.
std::optional<std::string> checkItemSettingTexts(SettingItems& items);

} // namespace trellum
