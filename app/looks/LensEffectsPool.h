#pragma once

// Internal to the lens-effect choice: the steps behind LensEffectsSettings that take a hash
// rather than a path, so they can be checked with hand-made hashes. Not for other callers.

#include <cstdint>

#include "app/looks/LensEffectsSettings.h"

namespace corvinelle::looks::detail {

// The full-pool walk for h = fnv("randomAll|" + path): target 1 + h mod 2 effects; the pool
// (flare, vignette, bokeh subtle, sweep, sparkle, dust) shuffled with h div 2 and walked in that
// order until the target is reached; a second bokeh item is passed over without counting.
FullPoolPicks fullPoolPicksForHash(std::uint64_t h);

// A hash used as a generator seed: 0 becomes 1.
constexpr std::uint64_t nonZeroSeed(std::uint64_t h) { return h == 0 ? 1 : h; }

}  // namespace corvinelle::looks::detail
