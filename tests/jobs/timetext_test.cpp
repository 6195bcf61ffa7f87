#include "jobs/timetext.h"

#include <gtest/gtest.h>

#include <limits>

namespace trellum {
namespace {

TEST(TimeText, FormatsThroughTruncatedDoubleProducts)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "00:00:00.00"},    {0.999, "00:00:00.99"},   {59.995, "00:00:59.99"},
        {60.0, "00:01:00.00"},   {3600.0, "01:00:00.00"},  {3725.5, "01:02:05.50"},
        {7199.5, "01:59:59.50"}, {86400.0, "24:00:00.00"}, {360000.25, "100:00:00.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, DvdEndTimeHasWholeSecondsOnly)
{
    EXPECT_EQ(formatDvdTime(3725.5), "01:02:05");
    EXPECT_EQ(formatDvdTime(59.995), "00:00:59");
}

TEST(TimeText, DamagedValuesDoNotOverflow)
{
    // Values from a damaged project must format without undefined behaviour.
    EXPECT_FALSE(formatTime(1e300).empty());
    EXPECT_FALSE(formatTime(-1e300).empty());
    EXPECT_EQ(formatTime(std::numeric_limits<double>::quiet_NaN()), "00:00:00.00");
}

TEST(TimeText, TypedTimesAreReadAtFixedPlaces)
{
    const struct
    {
        const char* text;
        double seconds;
    } cases[] = {
        {"00:01:30.50", 90.5},   {"01:02:03.04", 3723.04},
        {"00:99:00.00", 5940.0}, // each part as it stands
        {"00:00:0x.5y", 0.05},   // a non-numeric part counts as what precedes it, or 0
        {"00:02", 120.0},        // missing parts count as 0
        {"ab:cd:ef.gh", 0.0},    {"", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseTimeText(c.text), c.seconds) << c.text;
}

} // namespace
} // namespace trellum
