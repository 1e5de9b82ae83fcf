#pragma once

// Whether a clip gets a burst of sparkle particles, and its side, firing phase, particle count,
// lifetime and particle seed: a pure function of the lens-effect setting, the clip's asset path
// and the energy setting, hashed like the other lens effects so the preview and the export fire
// the same burst.
//
// Threads: pure functions of values; any thread may call without a lock.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/looks/LensEffectsSettings.h"

namespace corvinelle::looks {

// Side the particles come from; text form is the case name.
enum class MagicalSparkleOrigin { top, left, right };
// Phase of the clip in which the burst fires; text form is the case name.
enum class MagicalSparkleTrigger { enter, hold, exit };

std::string_view sparkleOriginText(MagicalSparkleOrigin origin);
std::optional<MagicalSparkleOrigin> sparkleOriginFromText(std::string_view text);
std::string_view sparkleTriggerText(MagicalSparkleTrigger trigger);
std::optional<MagicalSparkleTrigger> sparkleTriggerFromText(std::string_view text);

struct MagicalSparklePlan {
    bool enabled = false;
    MagicalSparkleOrigin origin = MagicalSparkleOrigin::top;
    MagicalSparkleTrigger trigger = MagicalSparkleTrigger::enter;
    std::int64_t particleCount = 56;
    double lifetime = 3.0;  // seconds one particle lives
    std::uint64_t seed = 1;     // of the particles' own layout

    // The all-default plan: what a clip without a burst carries.
    static const MagicalSparklePlan disabled;

    constexpr bool operator==(const MagicalSparklePlan&) const = default;
};
inline constexpr MagicalSparklePlan MagicalSparklePlan::disabled{};

inline constexpr double kDefaultSparkleEnergy = 0.6;

// The burst of the clip at `assetPath`. Every clip gets one while magicalSparkles is on; with
// random alone on, exactly the clips whose full-pool pick holds dust; otherwise none.
// `energy` is limited to 0...1 (NaN plans as the default 0.6): more energy gives more
// particles (x0.7 ... x1.3) that live shorter (x1.25 ... x0.75).
MagicalSparklePlan magicalSparklePlan(const LensEffectsSettings& settings, std::string_view assetPath,
                                      double energy = kDefaultSparkleEnergy);

}  // namespace corvinelle::looks
