#include "app/motion/MotionPath.h"

#include <gtest/gtest.h>

#include <string_view>

#include "app/looks/Fnv1a.h"

namespace corvinelle::motion {
namespace {

using looks::fnv1a64;

TEST(Fnv1a, MatchesReferenceVectorsAndContinuesFromABasis) {
    static_assert(fnv1a64("") == 0xcbf29ce484222325ULL);
    static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
    static_assert(fnv1a64("foobar") == 0x85944171f73967e8ULL);
    EXPECT_EQ(fnv1a64("c1", fnv1a64("wind|")), fnv1a64("wind|c1"));
    // Bytes at and above 0x80 hash as unsigned bytes, not as negative chars: the hash of
    // "é" (0xC3 0xA9) worked by hand from the definition.
    std::uint64_t expected = looks::fnv1a64OffsetBasis;
    for (const std::uint64_t byte : {0xC3ULL, 0xA9ULL}) expected = (expected ^ byte) * looks::fnv1a64Prime;
    EXPECT_EQ(fnv1a64("\xC3\xA9"), expected);
}

TEST(MotionPath, SignFollowsTheParityOfTheHash) {
    const struct { std::string_view text; double sign; } cases[] = {
        {"", -1.0}, {"a", 1.0}, {"b", -1.0}, {"c1", -1.0}, {"c2", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MotionPath::sign(c.text), c.sign);
    }
}

}  // namespace
}  // namespace corvinelle::motion
