/*
 * Checks how a length in seconds becomes clock text, first for ordinary lengths and then for
 * values no integer can hold. Fractions are cut, not rounded, and hours appear only from 3600
 * seconds on.
 */
#include "app/bridge/DurationFormatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvinelle::bridge {
namespace {

TEST(DurationFormatting, DropsFractionsAndAddsHoursFromOneHour) {
    // Minutes are padded only behind hours: 75.9 gives "1:15", while 3725 = 3600 + 2 x 60 + 5
    // gives "1:02:05". Hours have no upper limit or padding.
    const struct {
        double secs;
        const char* text;
    } cases[] = {
        {0, "0:00"},          {59.99, "0:59"},       {59.999, "0:59"},       {60, "1:00"},
        {75.9, "1:15"},       {119.999, "1:59"},     {3599, "59:59"},        {3599.5, "59:59"},
        {3600, "1:00:00"},    {3725, "1:02:05"},     {36000, "10:00:00"},    {360000, "100:00:00"},
        {0.999, "0:00"},      {5e-324, "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(formatDuration(c.secs), c.text);
    }
}

// Converting these doubles to an integer would be undefined behaviour; the asan preset's UBSan
// checks that none is converted.
TEST(DurationFormatting, NegativeAndNonFiniteLengthsGiveEmptyOrSaturatedText) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr const char* kSaturated = "2562047788015215:30:07";  // INT64_MAX seconds
    // Negative values and NaN give "0:00"; 2^63 and above stop at the largest integer. Just below,
    // doubles are 1024 apart, so the neighbour is 1023 seconds less than that maximum: 13:04
    // instead of 30:07.
    const struct {
        double secs;
        const char* text;
    } cases[] = {
        {-3, "0:00"},
        {-inf, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {-0.0, "0:00"},
        {-1e300, "0:00"},
        {inf, kSaturated},
        {1e300, kSaturated},
        {0x1p63, kSaturated},
        {std::numeric_limits<double>::max(), kSaturated},
        // The largest double below 2^63 still converts exactly.
        {std::nextafter(0x1p63, 0.0), "2562047788015215:13:04"},
        {0x1p62, "1281023894007607:45:04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(formatDuration(c.secs), c.text);
    }
}

}  // namespace
}  // namespace corvinelle::bridge
