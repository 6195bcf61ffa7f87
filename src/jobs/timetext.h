#pragma once

#include <string>

namespace trellum {

// Time text "hh:mm:ss.cc" of a position or length in seconds. Hours, minutes, seconds and
// hundredths are each truncated from double-precision products with the constants
// 1/3600 and 1/60 (so 60 gives "00:01:00.00", 59.995 gives "00:00:59.99"); hours widen
// past two digits.
std::string formatTime(double seconds);

// The shorter "hh:mm:ss" of a DVD job's end time.
std::string formatDvdTime(double seconds);

} // namespace trellum
