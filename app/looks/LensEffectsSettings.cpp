/*
 * Turns the project's lens toggles and a clip's asset path into the effects that clip shows, and
 * reads and writes the toggles as JSON. resolved() takes one of three routes: random with no
 * toggle on uses the full pool, random off copies the toggles, and random with toggles on picks
 * among those. Picks take a remainder of the path's hash and pass the quotient on, so the order of
 * the steps is part of the result: moving one gives existing clips other effects.
 */
#include "app/looks/LensEffectsSettings.h"

#include <array>
#include <span>
#include <variant>

#include "app/looks/Fnv1a.h"
#include "app/looks/LensEffectsPool.h"

namespace corvinelle::looks {

namespace {

// Indexed by the enumerator's value in both directions, so the order here must stay that of
// BokehMode.
constexpr std::array<std::string_view, 3> kBokehModeTexts{"subtle", "sweep", "sparkle"};

// Prefixes hashed once; the path continues from them (fnv1a64 of prefix + path).
constexpr std::uint64_t kRandomAllBasis = fnv1a64("randomAll|");
constexpr std::uint64_t kSweepDirBasis = fnv1a64("sweepdir|");

// Carries no data; it gives dust its own alternative in PoolItem, which the walk tells apart by
// type.
struct Dust {};
using PoolItem = std::variant<LensEffectKind, BokehMode, Dust>;

}  // namespace

std::string_view bokehModeText(BokehMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return i < kBokehModeTexts.size() ? kBokehModeTexts[i] : std::string_view{};
}

std::optional<BokehMode> bokehModeFromText(std::string_view text) {
    for (std::size_t i = 0; i < kBokehModeTexts.size(); ++i) {
        if (kBokehModeTexts[i] == text) return static_cast<BokehMode>(i);
    }
    return std::nullopt;
}

namespace detail {

FullPoolPicks fullPoolPicksForHash(std::uint64_t h) {
    std::array<PoolItem, 6> pool{LensEffectKind::flare, LensEffectKind::vignette, BokehMode::subtle,
                                 BokehMode::sweep,      BokehMode::sparkle,       Dust{}};
    // The lowest bit sets the target and the other bits drive the shuffle. With h = 5 the target
    // is 2 and the shuffle starts from 2, which puts vignette first and dust second, so the clip
    // gets those two.
    const std::size_t target = 1 + h % 2;
    seededShuffle(pool, h / 2);

    FullPoolPicks picks;
    for (const PoolItem& item : pool) {
        if (picks.classic.size() + picks.bokeh.size() + (picks.dust ? 1 : 0) >= target) break;
        if (const auto* kind = std::get_if<LensEffectKind>(&item)) {
            picks.classic.insert(*kind);
        } else if (const auto* mode = std::get_if<BokehMode>(&item)) {
            // A passed-over kind leaves the sizes as they were, so the walk goes on; three of the
            // six items are not bokeh, so a target of 2 is always reached.
            if (picks.bokeh.empty()) picks.bokeh.insert(*mode);  // one bokeh kind at most
        } else {
            picks.dust = true;
        }
    }
    return picks;
}

}  // namespace detail

std::uint64_t LensEffectsSettings::fnv(std::string_view text) { return fnv1a64(text); }

bool LensEffectsSettings::anyToggleChecked() const {
    return lensFlare || vignette || bokehSubtle || bokehSweep || bokehSparkle || magicalSparkles;
}

BokehModeSet LensEffectsSettings::enabledBokeh() const {
    BokehModeSet modes;
    if (bokehSubtle) modes.insert(BokehMode::subtle);
    if (bokehSweep) modes.insert(BokehMode::sweep);
    if (bokehSparkle) modes.insert(BokehMode::sparkle);
    return modes;
}

FullPoolPicks LensEffectsSettings::fullPoolPicks(std::string_view assetPath) {
    return detail::fullPoolPicksForHash(fnv1a64(assetPath, kRandomAllBasis));
}

ClipLensEffects LensEffectsSettings::resolved(std::string_view assetPath) const {
    ClipLensEffects effects;
    // Set ahead of the branches, so each of the three returns carries it.
    effects.sweepSeed = detail::nonZeroSeed(fnv1a64(assetPath, kSweepDirBasis));

    if (random && !anyToggleChecked()) {
        // Random over the whole pool; its dust is the sparkle plan's business.
        const FullPoolPicks picks = fullPoolPicks(assetPath);
        effects.flare = picks.classic.contains(LensEffectKind::flare);
        effects.vignette = picks.classic.contains(LensEffectKind::vignette);
        effects.bokeh = picks.bokeh;
        return effects;
    }

    const BokehModeSet modes = enabledBokeh();
    if (!random) {
        // Every switched-on effect on every clip.
        effects.flare = lensFlare;
        effects.vignette = vignette;
        effects.bokeh = modes;
        return effects;
    }

    // Random among the switched-on effects: one or both classic effects, then one bokeh kind.
    std::array<LensEffectKind, 2> classic{};
    std::size_t classicCount = 0;
    if (lensFlare) classic[classicCount++] = LensEffectKind::flare;
    if (vignette) classic[classicCount++] = LensEffectKind::vignette;

    std::uint64_t h = fnv1a64(assetPath);
    if (classicCount > 0) {
        // With both on, h = 6 gives wanted 1 and shuffle state 3; flare stays first and 1 is left
        // over, so with all three bokeh kinds on the clip also gets listed[1], sweep. With a
        // single classic effect wanted may still be 2, and the loop's second bound stops it.
        const std::size_t wanted = 1 + h % 2;
        h = seededShuffle(std::span(classic.data(), classicCount), h / 2);
        for (std::size_t i = 0; i < wanted && i < classicCount; ++i) {
            if (classic[i] == LensEffectKind::flare) effects.flare = true;
            if (classic[i] == LensEffectKind::vignette) effects.vignette = true;
        }
    }
    if (!modes.empty()) {
        std::array<BokehMode, 3> listed{};
        std::size_t n = 0;
        for (const BokehMode m : modes) listed[n++] = m;
        // With no classic effect on, h is still the whole hash here; otherwise it is what the
        // shuffle left. modes is not empty, so n is at least 1.
        effects.bokeh.insert(listed[h % n]);
    }
    return effects;
}

std::uint64_t bokehSeed(std::string_view clipId) { return detail::nonZeroSeed(fnv1a64(clipId)); }

LensEffectsSettings readLensEffectsSettings(const bridge::JsonView& value) {
    const bridge::JsonView object = value.asObject();
    LensEffectsSettings s;
    // Read in this order so that the first bad key is the one reported.
    s.lensFlare = object.optionalBool("lensFlare").value_or(true);
    s.vignette = object.optionalBool("vignette").value_or(true);
    (void)object.optionalBool("bloom");                      // older key: checked, then dropped
    (void)object.optionalBool("magicalSparklesRandomSide");  // older key: checked, then dropped
    s.bokehSubtle = object.optionalBool("bokehSubtle").value_or(false);
    s.bokehSweep = object.optionalBool("bokehSweep").value_or(false);
    s.bokehSparkle = object.optionalBool("bokehSparkle").value_or(false);
    s.magicalSparkles = object.optionalBool("magicalSparkles").value_or(false);
    s.random = object.optionalBool("random").value_or(false);  // not the new project's true
    return s;
}

nlohmann::json writeLensEffectsSettings(const LensEffectsSettings& s) {
    // All seven keys are written even when false, so reading the result back never falls to the
    // reader's defaults, which differ from the struct's.
    return nlohmann::json{
        {"lensFlare", s.lensFlare},
        {"vignette", s.vignette},
        {"random", s.random},
        {"bokehSubtle", s.bokehSubtle},
        {"bokehSweep", s.bokehSweep},
        {"bokehSparkle", s.bokehSparkle},
        {"magicalSparkles", s.magicalSparkles},
    };
}

}  // namespace corvinelle::looks
