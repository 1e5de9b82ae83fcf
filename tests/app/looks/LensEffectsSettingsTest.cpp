/*
 * Checks how lens-effect settings become one clip's effects, and how the settings are read from
 * and written to JSON. With random off, the checked toggles apply as they are. With random on,
 * hashes of the path's bytes draw among the checked toggles or, if none is checked, from the whole
 * pool. Shuffle and pool cases with small numbers come first, then golden choices for fixed paths,
 * then rules held against the generated path list. The sweep seed comes from a separately prefixed
 * hash, so it is the same whichever rule applied.
 */
#include "app/looks/LensEffectsSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/looks/Fnv1a.h"
#include "app/looks/LensEffectsPool.h"
#include "app/looks/MagicalSparklePlan.h"
#include "tests/app/looks/GeneratedPaths.h"

namespace corvinelle::looks {
namespace {

using bridge::JsonError;
using bridge::JsonView;
using nlohmann::json;
using testing::generatedPaths;

constexpr auto flare = LensEffectKind::flare;
constexpr auto vignette = LensEffectKind::vignette;

// Puts a choice into words for failure messages. The magical sparkle burst is not listed, because
// ClipLensEffects does not carry it.
std::string describe(const ClipLensEffects& e) {
    std::string s = e.flare ? "flare " : "";
    if (e.vignette) s += "vignette ";
    for (const BokehMode m : e.bokeh) s += std::string(bokehModeText(m)) + " ";
    return s + "seed " + std::to_string(e.sweepSeed);
}

// The shuffle goes from the last position to the first. The state's remainder by the number of
// positions left names the swap partner, and the quotient goes on to the next position.
TEST(LensEffects, SeededShuffleConsumesTheStateOneDigitPerPosition) {
    const std::array<int, 6> identity{0, 1, 2, 3, 4, 5};
    // For 720 the remainders by 6, 5, 4, 3 and 2 are all 0, with quotients 120, 24, 6, 2 and 1.
    // The order is therefore the one state 0 gives, and 1 is left over.
    const struct { std::uint64_t state; std::array<int, 6> result; std::uint64_t leftOver; } cases[] = {
        {0, {1, 2, 3, 4, 5, 0}, 0},
        {719, identity, 0},  // 6! - 1: every position swaps with itself
        {720, {1, 2, 3, 4, 5, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        std::array<int, 6> items = identity;
        // The call returns what the digits did not use up, so further draws can go on from the
        // same hash.
        EXPECT_EQ(seededShuffle(items, c.state), c.leftOver);
        EXPECT_EQ(items, c.result);
    }
    // A single item has no swap partner, so no digit is taken and the state comes back whole.
    std::array<int, 1> one{7};
    EXPECT_EQ(seededShuffle(one, 12345), 12345U);
    EXPECT_EQ(one[0], 7);
}

// The lowest bit of the hash sets the target, one pick if even and two if odd. The rest, h / 2,
// shuffles the pool of flare, vignette, subtle, sweep, sparkle and dust.
TEST(LensEffects, FullPoolWalkStopsAtTheTargetAndKeepsOneBokehKind) {
    // For h = 2 the target is one and the state is 1. The first digit swaps dust from the last
    // position to the second, the zero digits leave it there until the final swap brings it to the
    // front, and the walk ends with dust alone.
    const struct { std::uint64_t h; FullPoolPicks picks; } cases[] = {
        {0, {{vignette}, {}, false}},                     // even: one pick
        {1, {{vignette}, {BokehMode::subtle}, false}},    // odd: two picks
        {1439, {{flare, vignette}, {}, false}},           // state 719 keeps the pool's order
        {2, {{}, {}, true}},                              // dust first
        // Shuffled to sparkle, subtle, sweep, dust: the second and third bokeh are passed over
        // without counting, so dust is the second pick.
        {13, {{}, {BokehMode::sparkle}, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_EQ(detail::fullPoolPicksForHash(c.h), c.picks);
    }
}

// Pins exact results, so a change to the hash, its prefixes, the pool order or the order of draws
// shows here even where the general rules still hold.
TEST(LensEffects, GoldenChoicesPerPath) {
    // Random is on and no toggle is checked, which selects the draw from the whole pool.
    const LensEffectsSettings defaults;
    const LensEffectsSettings someOn{.lensFlare = true, .vignette = true, .bokehSubtle = true,
                                     .bokehSparkle = true, .random = true};
    // With every bokeh kind on, which kind a clip gets depends on what the classic draw left of
    // the hash: the full hash, half of it (one classic effect) or a quarter (two).
    const LensEffectsSettings flareAndBokeh{.lensFlare = true, .bokehSubtle = true, .bokehSweep = true,
                                            .bokehSparkle = true, .random = true};
    const LensEffectsSettings classicAndBokeh{.lensFlare = true, .vignette = true, .bokehSubtle = true,
                                              .bokehSweep = true, .bokehSparkle = true, .random = true};
    const LensEffectsSettings bokehOnly{.bokehSubtle = true, .bokehSweep = true, .bokehSparkle = true,
                                        .random = true};
    // The same path can get another bokeh kind under other settings: a.jpg draws sweep with
    // bokehOnly but sparkle with flareAndBokeh, where the classic draw comes first.
    const struct { const LensEffectsSettings* settings; const char* path; ClipLensEffects expected; } cases[] = {
        {&defaults, "/photos/a.jpg", {false, false, {BokehMode::sweep}, 2396566195775479855ULL}},
        {&defaults, "/photos/b.jpg", {false, true, {BokehMode::subtle}, 8960768366288001446ULL}},
        {&defaults, "/photos/f.jpg", {false, false, {BokehMode::subtle}, 3462493200634056978ULL}},
        {&someOn, "/photos/b.jpg", {true, true, {BokehMode::sparkle}, 8960768366288001446ULL}},
        {&someOn, "/photos/c.jpg", {false, true, {BokehMode::subtle}, 16560848959882653301ULL}},
        {&flareAndBokeh, "/photos/a.jpg", {true, false, {BokehMode::sparkle}, 2396566195775479855ULL}},
        {&flareAndBokeh, "/photos/e.jpg", {true, false, {BokehMode::sweep}, 9859546356951799899ULL}},
        {&classicAndBokeh, "/photos/d.jpg", {true, true, {BokehMode::sweep}, 4701087544235368844ULL}},
        {&classicAndBokeh, "/photos/e.jpg", {true, false, {BokehMode::subtle}, 9859546356951799899ULL}},
        {&bokehOnly, "/photos/a.jpg", {false, false, {BokehMode::sweep}, 2396566195775479855ULL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ClipLensEffects got = c.settings->resolved(c.path);
        EXPECT_EQ(got, c.expected) << describe(got);
        // The bare hash is enough here because none of these seeds is zero; a zero would be
        // replaced by 1.
        EXPECT_EQ(got.sweepSeed, LensEffectsSettings::fnv(std::string("sweepdir|") + c.path));
    }
}

TEST(LensEffects, RulesHoldForEveryPath) {
    const LensEffectsSettings allOff{.random = false};
    const LensEffectsSettings flareOnly{.lensFlare = true, .random = true};
    const LensEffectsSettings classicAndTwoBokeh{.lensFlare = true, .vignette = true, .bokehSubtle = true,
                                                 .bokehSweep = true, .random = true};
    const LensEffectsSettings sparklesOnly{.magicalSparkles = true, .random = true};
    // random is the last field, so this checks every toggle and leaves random off. All three bokeh
    // kinds then apply together, which a draw would not allow.
    const LensEffectsSettings allOnFixed{true, true, true, true, true, true, false};
    const LensEffectsSettings defaults;

    for (const std::string& path : generatedPaths()) {
        SCOPED_TRACE(path);
        const std::uint64_t sweep = detail::nonZeroSeed(fnv1a64("sweepdir|" + path));

        // The sweep seed is computed whichever rule applies.
        EXPECT_EQ(allOff.resolved(path), (ClipLensEffects{false, false, {}, sweep}));
        // With one classic toggle checked there is nothing to choose between, so flare is on for
        // every path.
        EXPECT_EQ(flareOnly.resolved(path), (ClipLensEffects{true, false, {}, sweep}));
        // The checked burst counts as a toggle, so the draw does not fall back to the whole pool,
        // and nothing is left for this record to show.
        EXPECT_EQ(sparklesOnly.resolved(path), (ClipLensEffects{false, false, {}, sweep}));
        EXPECT_EQ(allOnFixed.resolved(path),
                  (ClipLensEffects{true, true, {BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle}, sweep}));

        const ClipLensEffects mixed = classicAndTwoBokeh.resolved(path);
        // With two classic toggles the lowest bit of the unprefixed path hash decides: odd keeps
        // both, even keeps one.
        const bool odd = LensEffectsSettings::fnv(path) % 2 == 1;
        EXPECT_EQ(mixed.flare && mixed.vignette, odd) << describe(mixed);
        EXPECT_TRUE(mixed.flare || mixed.vignette);
        EXPECT_EQ(mixed.bokeh.size(), 1U);
        EXPECT_FALSE(mixed.bokeh.contains(BokehMode::sparkle));
        EXPECT_EQ(mixed.sweepSeed, sweep);

        // The whole pool: one or two effects, the burst included, never two bokeh kinds.
        const ClipLensEffects chosen = defaults.resolved(path);
        // The burst has to be asked for separately, with the same settings and path, to see all
        // the picks of one draw.
        const bool burst = magicalSparklePlan(defaults, path).enabled;
        const std::size_t count =
            (chosen.flare ? 1 : 0) + (chosen.vignette ? 1 : 0) + chosen.bokeh.size() + (burst ? 1 : 0);
        // The target is met exactly. Passed-over bokeh kinds do not count, and flare, vignette and
        // dust are always in the pool, so the walk cannot run out before a second pick.
        EXPECT_EQ(count, 1 + LensEffectsSettings::fnv("randomAll|" + path) % 2) << describe(chosen);
        EXPECT_LE(chosen.bokeh.size(), 1U);
        EXPECT_EQ(chosen.sweepSeed, sweep);
        EXPECT_EQ(defaults.resolved(path), chosen);  // same path, same choice
    }
}

TEST(LensEffects, HashesTheBytesAsPassed) {
    // Composed and decomposed "é" are one name to a person, two seeds here.
    EXPECT_NE(LensEffectsSettings::fnv("/Caf\xC3\xA9.jpg"), LensEffectsSettings::fnv("/Cafe\xCC\x81.jpg"));
    EXPECT_EQ(LensEffectsSettings::fnv(""), 0xcbf29ce484222325ULL);
    // A fixed FNV-1a value: swapping the xor and multiply steps, or changing a constant, would
    // give clips other effects for the same path.
    EXPECT_EQ(LensEffectsSettings::fnv("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(bokehSeed("clip-7"), LensEffectsSettings::fnv("clip-7"));
    // Zero becomes 1, while a value such as 42 passes unchanged.
    EXPECT_EQ(detail::nonZeroSeed(0), 1U);
    EXPECT_EQ(detail::nonZeroSeed(42), 42U);
}

TEST(LensEffects, RecordDefaultsAndSets) {
    const LensEffectsSettings defaults;
    EXPECT_TRUE(defaults.random);
    // random is a mode and not a toggle, so on its own it does not count as checked. The default
    // record relies on this to reach the whole pool.
    EXPECT_FALSE(defaults.anyToggleChecked());
    EXPECT_EQ(defaults, (LensEffectsSettings{false, false, false, false, false, false, true}));
    EXPECT_TRUE((LensEffectsSettings{.magicalSparkles = true}).anyToggleChecked());

    const LensEffectsSettings sweepAndSparkle{.bokehSweep = true, .bokehSparkle = true};
    std::vector<BokehMode> listed;
    for (const BokehMode m : sweepAndSparkle.enabledBokeh()) listed.push_back(m);
    EXPECT_EQ(listed, (std::vector<BokehMode>{BokehMode::sweep, BokehMode::sparkle}));

    EXPECT_FALSE(ClipLensEffects::none.any());
    EXPECT_EQ(ClipLensEffects::none, (ClipLensEffects{false, false, {}, 0}));
    // resolved fills in the seed even when no effect is on, so any must not take a seed for an
    // effect.
    EXPECT_FALSE((ClipLensEffects{.sweepSeed = 9}).any());
    EXPECT_TRUE((ClipLensEffects{.bokeh = {BokehMode::sweep}}).any());
    EXPECT_TRUE((ClipLensEffects{.vignette = true}).any());
    // Sets compare as sets, whatever the insertion order.
    EXPECT_EQ((BokehModeSet{BokehMode::sparkle, BokehMode::subtle}), (BokehModeSet{BokehMode::subtle, BokehMode::sparkle}));

    for (const BokehMode m : {BokehMode::subtle, BokehMode::sweep, BokehMode::sparkle}) {
        EXPECT_EQ(bokehModeFromText(bokehModeText(m)), m);
    }
    EXPECT_EQ(bokehModeText(BokehMode::sweep), "sweep");
    // Matching is case-sensitive, and a miss gives no value instead of some default kind.
    EXPECT_EQ(bokehModeFromText("Sweep"), std::nullopt);
}

TEST(LensEffects, ReadingFillsMissingKeysAndChecksOlderOnes) {
    // A missing lensFlare or vignette reads as true and a missing random as false, each the
    // reverse of a default-constructed record.
    const LensEffectsSettings classicOnly{.lensFlare = true, .vignette = true, .random = false};
    // A null counts as missing, so lensFlare becomes true, while the explicit false for vignette
    // is kept. Keys without a field are dropped.
    const struct { const char* text; LensEffectsSettings expected; } cases[] = {
        {R"({})", classicOnly},  // not the new-project default
        {R"({"random": true})", {.lensFlare = true, .vignette = true, .random = true}},
        {R"({"bloom": true, "magicalSparklesRandomSide": false})", classicOnly},
        {R"({"lensFlare": null, "vignette": false})", {.lensFlare = true, .random = false}},
        {R"({"somethingNew": "x"})", classicOnly},
        {R"({"lensFlare": false, "vignette": false, "bokehSubtle": true, "bokehSweep": true,
             "bokehSparkle": true, "magicalSparkles": true, "random": true})",
         {false, false, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        EXPECT_EQ(readLensEffectsSettings(JsonView(value, "lensEffects")), c.expected);
    }
}

TEST(LensEffects, ReadingFailsOnTheFirstBadKey) {
    // Numbers do not pass as booleans, not even 0 or 1. Where two keys are bad, random stands
    // first in the text but the other one is reported. The two older keys are type-checked
    // although their values are not kept.
    const struct { const char* text; JsonError::Kind kind; const char* path; } cases[] = {
        {R"({"bloom": "x"})", JsonError::Kind::TypeMismatch, "lensEffects.bloom"},
        {R"({"magicalSparklesRandomSide": 1})", JsonError::Kind::TypeMismatch, "lensEffects.magicalSparklesRandomSide"},
        {R"({"random": "yes", "lensFlare": 1})", JsonError::Kind::TypeMismatch, "lensEffects.lensFlare"},
        {R"({"random": 0, "bokehSparkle": "on"})", JsonError::Kind::TypeMismatch, "lensEffects.bokehSparkle"},
        {R"([true])", JsonError::Kind::TypeMismatch, "lensEffects"},
        {R"("on")", JsonError::Kind::TypeMismatch, "lensEffects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        try {
            readLensEffectsSettings(JsonView(value, "lensEffects"));
            // Reached only if nothing was thrown, a case the catch block alone would let pass.
            ADD_FAILURE() << "read succeeded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

TEST(LensEffects, WritingEmitsExactlyTheSevenKeys) {
    // Seven flags make 2^7 = 128 records, one bit per field in declaration order. For example, 65
    // = 64 + 1 sets the first field and random.
    for (unsigned bits = 0; bits < 128; ++bits) {
        const LensEffectsSettings s{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 4) != 0, (bits & 8) != 0,
                                    (bits & 16) != 0, (bits & 32) != 0, (bits & 64) != 0};
        const json coded = writeLensEffectsSettings(s);
        // Seven entries, together with the seven names found below, leave no room for an extra
        // key.
        ASSERT_EQ(coded.size(), 7U);
        for (const char* key : {"lensFlare", "vignette", "random", "bokehSubtle", "bokehSweep", "bokehSparkle",
                                "magicalSparkles"}) {
            EXPECT_TRUE(coded.contains(key) && coded[key].is_boolean()) << key;
        }
        EXPECT_EQ(readLensEffectsSettings(JsonView(coded, "lensEffects")), s) << bits;
    }
    // The older keys are accepted on reading, but a read followed by a write removes them.
    const json older = json::parse(R"({"bloom": true, "magicalSparklesRandomSide": true, "random": true})");
    const json rewritten = writeLensEffectsSettings(readLensEffectsSettings(JsonView(older, "lensEffects")));
    EXPECT_FALSE(rewritten.contains("bloom"));
    EXPECT_FALSE(rewritten.contains("magicalSparklesRandomSide"));
}

}  // namespace
}  // namespace corvinelle::looks
