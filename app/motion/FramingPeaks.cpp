#include "app/motion/FramingPeaks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/motion/TransitionChoreography.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::motion {

namespace {

using TransitionChoreography::FramingPeaks;

constexpr double minSpan = 0.001;
constexpr int holdSamples = 17;
// Past this many entries the cache is emptied before the next insertion.
constexpr std::size_t maxEntriesBeforeReset = 256;
// Beyond 2^53 a double holds no fractional part and neighbouring integers collapse; such a
// side cannot come from a real render size, and rounding it to a 64-bit integer could overflow.
constexpr double maxKeyedSide = 9007199254740992.0;

struct PeaksCache {
    std::mutex lock;
    std::unordered_map<std::string, FramingPeaks> entries;  // guarded by lock
};

PeaksCache& peaksCache() {
    static PeaksCache cache;
    return cache;
}

// "%.3f" without a locale. Energy is not limited, so the buffer takes the widest double:
// 309 integer digits, a sign, the point and three decimals.
void appendFixed3(std::string& out, double value) {
    char buffer[std::numeric_limits<double>::max_exponent10 + 1 + 1 + 1 + 3 + 8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr);
}

bool keyableSide(double side) { return std::isfinite(side) && std::abs(side) <= maxKeyedSide; }

FramingPeaks measure(std::string_view kind, double duration, double focusX, double focusY,
                     const imaging::SizeD& canvas, std::string_view clipId, double energy,
                     looks::WindEffectStyle wind, looks::WindDirection windDirection) {
    // The same length the pose itself works with.
    const double d = std::isnan(duration) ? minSpan : duration;
    const PhaseSplit ph = TransitionChoreography::phases(kind, d);
    // The hold: the resting pose with its drift, wind and tilt gain, not the flights in and out.
    const double from = ph.enter;
    const double to = std::max(ph.enter, d - ph.exit);

    TransitionChoreography::PoseRequest request{
        .kind = kind,
        .localTime = from,
        .duration = d,
        .focusX = focusX,
        .focusY = focusY,
        .canvas = canvas,
        .clipId = clipId,
        .energy = energy,
        .lensEffects = looks::ClipLensEffects::none,
        .wind = wind,
        .windDirection = windDirection,
        .lightLeak = looks::LightLeakStyle::none,
        .entryGlow = looks::EntryGlowStyle::none,
    };
    FramingPeaks peaks;
    for (int i = 0; i < holdSamples; ++i) {
        request.localTime = from + (to - from) * i / (holdSamples - 1);
        const LayerPose p = TransitionChoreography::pose(request);
        peaks.rotZ = std::max(peaks.rotZ, std::abs(p.rotZ));
        peaks.scale = std::max(peaks.scale, std::max(p.scale, 1.0));
        peaks.tx = std::max(peaks.tx, std::abs(p.tx));
        peaks.ty = std::max(peaks.ty, std::abs(p.ty));
        peaks.rotX = std::max(peaks.rotX, std::abs(p.rotX));
        peaks.rotY = std::max(peaks.rotY, std::abs(p.rotY));
    }
    // Every kind grows while it leaves: the very end carries the largest scale.
    request.localTime = d;
    request.wind = looks::WindEffectStyle::none;
    peaks.scale = std::max(peaks.scale, std::max(TransitionChoreography::pose(request).scale, 1.0));
    return peaks;
}

}  // namespace

namespace detail {

std::optional<std::string> framingPeaksKey(std::string_view kind, double duration, double focusX, double focusY,
                                           const imaging::SizeD& canvas, std::string_view clipId, double energy,
                                           looks::WindEffectStyle wind, looks::WindDirection windDirection) {
    if (!keyableSide(canvas.width) || !keyableSide(canvas.height)) return std::nullopt;
    std::string key;
    key.reserve(kind.size() + clipId.size() + 96);
    key.append(kind).append("|").append(clipId).append("|");
    appendFixed3(key, duration);
    key.append("|")
        .append(std::to_string(std::llround(canvas.width)))
        .append("x")
        .append(std::to_string(std::llround(canvas.height)))
        .append("|");
    appendFixed3(key, energy);
    key.append("|").append(looks::rawValue(wind)).append("|").append(looks::rawValue(windDirection)).append("|");
    appendFixed3(key, focusX);
    key.append("|");
    appendFixed3(key, focusY);
    return key;
}

std::size_t framingPeaksCacheSize() {
    PeaksCache& cache = peaksCache();
    const std::lock_guard guard(cache.lock);
    return cache.entries.size();
}

void clearFramingPeaksCache() {
    PeaksCache& cache = peaksCache();
    const std::lock_guard guard(cache.lock);
    cache.entries.clear();
}

}  // namespace detail

namespace TransitionChoreography {

FramingPeaks framingPeaks(std::string_view kind, double duration, double focusX, double focusY,
                          const imaging::SizeD& canvas, std::string_view clipId, double energy,
                          looks::WindEffectStyle wind, looks::WindDirection windDirection) {
    std::optional<std::string> key =
        detail::framingPeaksKey(kind, duration, focusX, focusY, canvas, clipId, energy, wind, windDirection);
    if (!key) return measure(kind, duration, focusX, focusY, canvas, clipId, energy, wind, windDirection);

    PeaksCache& cache = peaksCache();
    {
        const std::lock_guard guard(cache.lock);
        if (const auto found = cache.entries.find(*key); found != cache.entries.end()) return found->second;
    }
    // Measured unlocked: a caller racing on the same key measures too and stores an equal value.
    const FramingPeaks peaks = measure(kind, duration, focusX, focusY, canvas, clipId, energy, wind, windDirection);
    {
        const std::lock_guard guard(cache.lock);
        if (cache.entries.size() > maxEntriesBeforeReset) cache.entries.clear();  // keeps the buckets
        cache.entries.insert_or_assign(std::move(*key), peaks);
    }
    return peaks;
}

}  // namespace TransitionChoreography

}  // namespace corvinelle::motion
