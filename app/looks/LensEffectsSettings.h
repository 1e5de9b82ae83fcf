#pragma once

// The project's lens-effect setting and the rule that turns it into the effects of one clip.
// Every per-clip choice is drawn from the 64-bit FNV-1a hash of a seed text built from the
// clip's asset path, never from random state, so a photo shows the same effects in the live
// preview, in the exported movie and in every run:
//   "randomAll|" + path  which one or two effects of the full pool a clip gets;
//   "sweepdir|" + path   the bokeh sweep's direction seed;
//   the bare path        with random and some toggles on, which classic effects and bokeh kind.
// A pick takes the hash modulo the number of choices; integer division moves on to the next pick.
//
// Threads: pure functions of values; any thread may call without a lock.

#include <nlohmann/json.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string_view>
#include <utility>

#include "app/bridge/JsonRead.h"

namespace corvinelle::looks {

enum class BokehMode { subtle, sweep, sparkle };
enum class LensEffectKind { flare, vignette };

// Text form: the case name. Any other text has no mode.
std::string_view bokehModeText(BokehMode mode);
std::optional<BokehMode> bokehModeFromText(std::string_view text);

// A set of the first N cases of an enumeration, iterated in case order.
template <class E, std::size_t N>
class EnumSet {
public:
    class Iterator {
    public:
        constexpr E operator*() const { return static_cast<E>(std::countr_zero(rest_)); }
        constexpr Iterator& operator++() {
            rest_ &= rest_ - 1;  // drop the lowest member
            return *this;
        }
        constexpr bool operator==(const Iterator&) const = default;

    private:
        friend class EnumSet;
        constexpr explicit Iterator(unsigned rest) : rest_(rest) {}
        unsigned rest_;
    };

    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> members) {
        for (const E e : members) insert(e);
    }

    constexpr void insert(E e) { bits_ |= bit(e); }
    constexpr bool contains(E e) const { return (bits_ & bit(e)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::size_t size() const { return static_cast<std::size_t>(std::popcount(bits_)); }
    constexpr Iterator begin() const { return Iterator(bits_); }
    constexpr Iterator end() const { return Iterator(0); }

    constexpr bool operator==(const EnumSet&) const = default;

private:
    static_assert(N <= 16);
    // A value outside the first N cases is no member (and never a shift past the word).
    static constexpr unsigned bit(E e) {
        const auto i = static_cast<unsigned>(e);
        return i < N ? 1U << i : 0U;
    }
    unsigned bits_ = 0;
};

using BokehModeSet = EnumSet<BokehMode, 3>;
using LensEffectKindSet = EnumSet<LensEffectKind, 2>;

// The lens effects one clip shows.
struct ClipLensEffects {
    bool flare = false;
    bool vignette = false;
    BokehModeSet bokeh{};         // with random off, up to all three kinds
    std::uint64_t sweepSeed = 0;  // the bokeh sweep's direction (and the sparkle spin) seed

    // No flare, no vignette, no bokeh, seed 0: the effects of a clip that has none.
    static const ClipLensEffects none;

    // Whether the clip shows anything (the seed does not count).
    constexpr bool any() const { return flare || vignette || !bokeh.empty(); }

    constexpr bool operator==(const ClipLensEffects&) const = default;
};
inline constexpr ClipLensEffects ClipLensEffects::none{};

// What the full pool gives one clip: one or two distinct effects, at most one bokeh kind;
// dust stands for the sparkle burst.
struct FullPoolPicks {
    LensEffectKindSet classic{};
    BokehModeSet bokeh{};
    bool dust = false;
    constexpr bool operator==(const FullPoolPicks&) const = default;
};

// Fisher-Yates driven by a number instead of a generator: for i from n-1 down to 1 the swap
// partner is state mod (i+1), and state div (i+1) carries on. Returns the state left over, from
// which later picks continue. A list of fewer than two items and the state stay as they are.
template <std::ranges::random_access_range R>
constexpr std::uint64_t seededShuffle(R&& items, std::uint64_t state) {
    const auto n = static_cast<std::uint64_t>(std::ranges::size(items));
    for (std::uint64_t i = n; i-- > 1;) {
        using std::swap;
        const std::uint64_t span = i + 1;
        swap(std::ranges::begin(items)[i], std::ranges::begin(items)[state % span]);
        state /= span;
    }
    return state;
}

struct LensEffectsSettings {
    // The six toggles, then random. A new project starts with random alone on.
    bool lensFlare = false;
    bool vignette = false;
    bool bokehSubtle = false;
    bool bokehSweep = false;
    bool bokehSparkle = false;
    bool magicalSparkles = false;
    bool random = true;

    // 64-bit FNV-1a of the text's bytes exactly as passed: no case folding, no Unicode or path
    // normalisation, so two spellings of one file may choose differently.
    static std::uint64_t fnv(std::string_view text);

    // At least one of the six toggles is on (random does not count).
    bool anyToggleChecked() const;

    // The kinds whose toggle is on, in the order subtle, sweep, sparkle.
    BokehModeSet enabledBokeh() const;

    // The one or two effects of the six-item pool (flare, vignette, bokeh subtle, sweep and
    // sparkle, dust) that the clip at this path gets; seeded with "randomAll|" + path.
    static FullPoolPicks fullPoolPicks(std::string_view assetPath);

    // The clip's lens effects. The sparkle burst is not among them: see MagicalSparklePlan.
    ClipLensEffects resolved(std::string_view assetPath) const;

    constexpr bool operator==(const LensEffectsSettings&) const = default;
};

// Seed of a clip's bokeh circles and flare path: the hash of the clip id, or 1 when that is 0
// (the renderers' generators cannot start from 0).
std::uint64_t bokehSeed(std::string_view clipId);

// Coded form in the project document: an object of booleans. Every key is optional and null
// counts as missing; missing "lensFlare" and "vignette" read as on and the rest, random
// included, as off, so {} is not the default record. "bloom" and "magicalSparklesRandomSide"
// are older keys: a boolean there is ignored, any other value fails like a bad known key. The
// keys are checked in a fixed order, so the first bad one is the one named. Keys outside these
// nine are ignored. Fails with JsonError (TypeMismatch) when the value is not an object or a key
// holds something other than a boolean.
LensEffectsSettings readLensEffectsSettings(const bridge::JsonView& value);

// Exactly the seven fields' keys, never the older ones.
nlohmann::json writeLensEffectsSettings(const LensEffectsSettings& settings);

}  // namespace corvinelle::looks
