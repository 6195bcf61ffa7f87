#pragma once

#include <string>

namespace trellum {

// The time text of the start of a source.
inline constexpr const char* kZeroTimeText = "00:00:00.00";

// Time text "hh:mm:ss.cc" of a position or length in seconds. Hours, minutes, seconds and
// hundredths are each truncated from double-precision products with the constants
// 1/3600 and 1/60 (so 60 gives "00:01:00.00", 59.995 gives "00:00:59.99"); hours widen
// past two digits.
std::string formatTime(double seconds);

// The seconds of a typed time text read at fixed places: hours at 0-1, minutes at 3-4,
// seconds at 6-7 and hundredths at 9-10, each a decimal number (leading blanks and a sign
// allowed, as atoi reads them); a missing or non-numeric part counts as 0.
double parseTimeText(const std::string& text);

// The shorter "hh:mm:ss" of a DVD job's end time.
std::string formatDvdTime(double seconds);

} // namespace trellum
