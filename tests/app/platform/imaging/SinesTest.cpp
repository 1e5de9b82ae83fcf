#include "app/platform/imaging/Sines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace corvinelle::imaging {
namespace {

std::int32_t orderedBits(float v) {
    std::int32_t b;
    std::memcpy(&b, &v, 4);
    return b < 0 ? std::numeric_limits<std::int32_t>::min() - b : b;
}

// Units in the last place between two finite floats.
std::int64_t ulps(float a, float b) { return std::abs(std::int64_t(orderedBits(a)) - orderedBits(b)); }

// Arguments spread evenly in bits over [lo, hi), both signs.
std::vector<float> sweep(float lo, float hi, int count) {
    std::vector<float> out;
    const std::int32_t a = orderedBits(lo), b = orderedBits(hi);
    for (int i = 0; i < count; ++i) {
        const std::int32_t bits = a + std::int32_t((std::int64_t(b - a) * i) / count);
        float v;
        std::memcpy(&v, &bits, 4);
        out.push_back(v);
        out.push_back(-v);
    }
    return out;
}

TEST(Sines, AreTheDoublePrecisionSineRoundedOnceOverTheHashedRanges) {
    // From the small angles of a ripple to the large ones of a per-pixel hash.
    for (const auto& [lo, hi] : {std::pair{1e-6f, 1.0f}, {1.0f, 120.0f}, {120.0f, 3.0e5f}, {3.0e5f, 2.0e6f}}) {
        const std::vector<float> z = sweep(lo, hi, 200000);
        std::vector<float> s(z.size());
        sines(z.data(), s.data(), int(z.size()));
        int offRounding = 0;  // none over these 1.6 million
        std::int64_t worstAgainstLibrary = 0;
        for (std::size_t i = 0; i < z.size(); ++i) {
            const float exact = float(std::sin(double(z[i])));
            ASSERT_LE(ulps(s[i], exact), 1) << z[i];
            if (s[i] != exact) ++offRounding;
            worstAgainstLibrary = std::max(worstAgainstLibrary, ulps(s[i], std::sin(z[i])));
        }
        EXPECT_EQ(offRounding, 0) << "[" << lo << ", " << hi << ")";
        EXPECT_LE(worstAgainstLibrary, 1) << "[" << lo << ", " << hi << ")";
    }
}

TEST(Sines, EveryFormAndLengthGivesTheSameBits) {
    // A long run takes the widest vectors, the last few a padded group, one value the scalar
    // call: all must agree, and in place too.
    const std::vector<float> z = sweep(0.5f, 9.0e4f, 503);
    std::vector<float> s(z.size());
    sines(z.data(), s.data(), int(z.size()));
    std::vector<float> inPlace = z;
    sines(inPlace.data(), inPlace.data(), int(inPlace.size()));
    for (std::size_t i = 0; i < z.size(); ++i) {
        ASSERT_EQ(sine(z[i]), s[i]) << z[i];
        ASSERT_EQ(inPlace[i], s[i]) << z[i];
    }
    for (int n : {1, 3, 7, 9}) {
        std::vector<float> part(static_cast<std::size_t>(n));
        sines(z.data() + 100, part.data(), n);
        for (int i = 0; i < n; ++i) ASSERT_EQ(part[std::size_t(i)], s[std::size_t(100 + i)]);
    }
}

TEST(Sines, ArgumentsBeyondTheReductionGoThroughTheLibrary) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> z = {3.0e7f, -1.0e20f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 1.0f, 2.5e6f};
    const std::vector<float> original = z;
    sines(z.data(), z.data(), int(z.size()));  // in place: the arguments must not be lost
    for (std::size_t i = 0; i < z.size(); ++i) {
        const float expected = std::sin(original[i]);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(z[i])) << original[i];
        } else if (i < 4 || i == 8) {
            EXPECT_EQ(z[i], expected) << original[i];
        }
    }
    EXPECT_EQ(z[5], 0.0f);
    EXPECT_EQ(z[6], 0.0f);
}

}  // namespace
}  // namespace corvinelle::imaging
