/*
 * Turns settings, asset path and energy into a burst plan, and maps the plan's two enums to and
 * from text. After the on/off decision, one hash of the path is split into digits that choose
 * side, phase, base count and base lifetime; energy then scales the last two. The same inputs
 * therefore give the same plan, with nothing stored between calls.
 */
#include "app/looks/MagicalSparklePlan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/looks/Fnv1a.h"
#include "app/looks/LensEffectsPool.h"

namespace corvinelle::looks {

namespace {

// Indexed by enumerator value in toText and fromText, so the order must follow the enum
// declarations.
constexpr std::array<std::string_view, 3> kOriginTexts{"top", "left", "right"};
constexpr std::array<std::string_view, 3> kTriggerTexts{"enter", "hold", "exit"};

constexpr std::uint64_t kDustBasis = fnv1a64("dust|");

constexpr std::int64_t kMinParticleCount = 16;
constexpr std::uint64_t kBaseParticleCount = 48;
constexpr std::uint64_t kParticleCountSteps = 17;  // base counts 48 ... 64
constexpr double kBaseLifetimeSecs = 2.8;
constexpr double kLifetimeStepSecs = 0.1;
constexpr std::uint64_t kLifetimeSteps = 7;  // base lifetimes 2.8 ... 3.4 s

template <class E>
std::optional<E> fromText(const std::array<std::string_view, 3>& texts, std::string_view text) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <class E>
std::string_view toText(const std::array<std::string_view, 3>& texts, E value) {
    const auto i = static_cast<std::size_t>(value);
    // A value outside the enum gives an empty view instead of reading past the array.
    return i < texts.size() ? texts[i] : std::string_view{};
}

}  // namespace

std::string_view sparkleOriginText(MagicalSparkleOrigin origin) { return toText(kOriginTexts, origin); }
std::optional<MagicalSparkleOrigin> sparkleOriginFromText(std::string_view text) {
    return fromText<MagicalSparkleOrigin>(kOriginTexts, text);
}
std::string_view sparkleTriggerText(MagicalSparkleTrigger trigger) { return toText(kTriggerTexts, trigger); }
std::optional<MagicalSparkleTrigger> sparkleTriggerFromText(std::string_view text) {
    return fromText<MagicalSparkleTrigger>(kTriggerTexts, text);
}

MagicalSparklePlan magicalSparklePlan(const LensEffectsSettings& settings, std::string_view assetPath,
                                      double energy) {
    // The sparkles take no part in the per-clip choice among switched-on effects: on means
    // every clip. Otherwise only the whole-pool random rule can give a clip its burst.
    const bool burst = settings.magicalSparkles ||
                       (settings.random && !settings.anyToggleChecked() &&
                        LensEffectsSettings::fullPoolPicks(assetPath).dust);
    if (!burst) return MagicalSparklePlan::disabled;

    const std::uint64_t h = fnv1a64(assetPath, kDustBasis);
    // A NaN would survive the clamp and reach llround, which is undefined for it.
    const double e = std::isnan(energy) ? kDefaultSparkleEnergy : std::clamp(energy, 0.0, 1.0);

    MagicalSparklePlan plan;
    plan.enabled = true;
    // Each pick divides away the ranges used before it (3, 3, 17), so the picks vary
    // independently. With h = 1000: 1000 % 3 = 1 is left, 333 % 3 = 0 is enter, 111 % 17 = 9 makes
    // the base count 57, and 6 % 7 = 6 the base lifetime 3.4 s. At energy 0.6 that plans 57 x 1.06
    // = 60.42, so 60 particles, living 3.4 x 0.95 = 3.23 s.
    plan.origin = static_cast<MagicalSparkleOrigin>(h % 3);
    plan.trigger = static_cast<MagicalSparkleTrigger>((h / 3) % 3);
    const auto baseCount = static_cast<double>(kBaseParticleCount + (h / 9) % kParticleCountSteps);
    // llround: halves away from zero.
    const auto count = static_cast<std::int64_t>(std::llround(baseCount * (0.7 + 0.6 * e)));
    plan.particleCount = std::max(kMinParticleCount, count);
    const std::uint64_t lifetimeStep = (h / (9 * kParticleCountSteps)) % kLifetimeSteps;
    const double baseLifetime = kBaseLifetimeSecs + kLifetimeStepSecs * static_cast<double>(lifetimeStep);
    plan.lifetime = baseLifetime * (1.25 - 0.5 * e);
    plan.seed = detail::nonZeroSeed(fnv1a64(assetPath));
    return plan;
}

}  // namespace corvinelle::looks
