#include "jobs/timetext.h"

#include <cstdio>

namespace trellum {

namespace {

struct TimeParts
{
    int hours;
    int minutes;
    int seconds;
    int hundredths;
};

// Truncation toward zero of a value that fits an int; out-of-range values (NaN, huge
// durations from a damaged file) clamp instead of invoking undefined behaviour.
int truncated(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

TimeParts split(double t)
{
    TimeParts p{};
    p.hours = truncated(t * 0.0002777777777777778);
    double r = t - 3600.0 * p.hours;
    p.minutes = truncated(r * 0.016666666666666666);
    r = r - 60.0 * p.minutes;
    p.seconds = truncated(r);
    p.hundredths = truncated((r - p.seconds) * 100.0) % 100;
    return p;
}

} // namespace

std::string formatTime(double seconds)
{
    const TimeParts p = split(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", p.hours, p.minutes, p.seconds,
                  p.hundredths);
    return text;
}

std::string formatDvdTime(double seconds)
{
    const TimeParts p = split(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", p.hours, p.minutes, p.seconds);
    return text;
}

} // namespace trellum

namespace trellum {

namespace {

// The two characters at pos read as atoi reads them; 0 past the end of text.
int twoDigitsAt(const std::string& text, std::size_t pos)
{
    if (pos >= text.size())
        return 0;
    const std::string part = text.substr(pos, 2);
    std::size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        negative = part[i] == '-';
        ++i;
    }
    int value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
        value = value * 10 + (part[i] - '0');
    return negative ? -value : value;
}

} // namespace

double parseTimeText(const std::string& text)
{
    return twoDigitsAt(text, 0) * 3600.0 + twoDigitsAt(text, 3) * 60.0 + twoDigitsAt(text, 6) +
           twoDigitsAt(text, 9) / 100.0;
}

} // namespace trellum
