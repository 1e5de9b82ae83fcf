#include "app/motion/MusicDucking.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvinelle::motion::MusicDucking {

namespace {

constexpr double minDuckSecs = 0.001;  // shorter intervals duck nothing
constexpr float fullGainBelow = 0.999F;  // samples at this gain or more are left as they are
// Single precision, so that the rise ends at 0.33F + 0.67F == 1.0F exactly.
constexpr float duckDepth = 0.67F;

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// An interval of the merged list that ducks, with its ramp length.
struct Duck {
    double start, end, ramp;
};

bool ducks(const Interval& i) { return i.end - i.start > minDuckSecs; }

Duck duckOf(const Interval& i) { return {i.start, i.end, std::min(rampSecs, (i.end - i.start) / 2.0)}; }

// The gain inside a ducking interval (start <= t <= end).
float gainInside(const Duck& d, double t) {
    if (t < d.start + d.ramp) return 1.0F - duckDepth * static_cast<float>(smoothstep((t - d.start) / d.ramp));
    if (t > d.end - d.ramp)
        return duckedGain + duckDepth * static_cast<float>(smoothstep((t - (d.end - d.ramp)) / d.ramp));
    return duckedGain;
}

// The first index in [0, n] at which a predicate that is false and then true along the indices
// holds (n when it never does), searched from a guess that is at most a few indices off.
template <class Pred>
std::size_t firstWhere(std::size_t n, double guess, Pred holds) {
    std::size_t i = 0;
    if (guess >= static_cast<double>(n)) i = n;
    else if (guess > 0.0) i = static_cast<std::size_t>(guess);  // NaN stays 0
    while (i > 0 && holds(i - 1)) --i;
    while (i < n && !holds(i)) ++i;
    return i;
}

}  // namespace

std::vector<Interval> merge(std::span<const Interval> intervals) {
    std::vector<Interval> sorted;
    sorted.reserve(intervals.size());
    for (const Interval& i : intervals)
        if (!std::isnan(i.start) && !std::isnan(i.end)) sorted.push_back(i);
    std::sort(sorted.begin(), sorted.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });

    std::vector<Interval> merged;
    for (const Interval& i : sorted) {
        if (merged.empty() || i.start > merged.back().end) merged.push_back(i);
        else merged.back().end = std::max(merged.back().end, i.end);
    }
    return merged;
}

float gain(double timeSecs, std::span<const Interval> audible) {
    float g = 1.0F;
    for (const Interval& i : merge(audible)) {
        if (!ducks(i) || !(i.start <= timeSecs && timeSecs <= i.end)) continue;
        g = std::min(g, gainInside(duckOf(i), timeSecs));
    }
    return g;
}

// Equal to multiplying each sample by gain(i / rate), sample by sample, but the merged list is
// walked once and only samples inside an interval are visited: the plateau needs no curve.
void apply(std::span<float> samples, std::uint32_t sampleRate, std::span<const Interval> audible) {
    if (sampleRate == 0 || samples.empty()) return;
    const std::size_t n = samples.size();
    const double rate = sampleRate;
    const auto timeOf = [rate](std::size_t i) { return static_cast<double>(i) / rate; };

    for (const Interval& interval : merge(audible)) {
        if (!ducks(interval)) continue;
        const Duck d = duckOf(interval);
        // Each bound is the first index whose time passes it, found with the same comparison
        // gain() makes, so rounding puts every sample on the same side as there.
        const std::size_t first = firstWhere(n, d.start * rate, [&](std::size_t i) { return timeOf(i) >= d.start; });
        const std::size_t past = firstWhere(n, d.end * rate, [&](std::size_t i) { return timeOf(i) > d.end; });
        if (first >= n) break;  // this and every later interval start after the buffer
        const double downEnd = d.start + d.ramp;
        const double upStart = d.end - d.ramp;
        const std::size_t plateau = std::clamp(
            firstWhere(n, downEnd * rate, [&](std::size_t i) { return timeOf(i) >= downEnd; }), first, past);
        const std::size_t rise = std::clamp(
            firstWhere(n, upStart * rate, [&](std::size_t i) { return timeOf(i) > upStart; }), plateau, past);

        for (std::size_t i = first; i < plateau; ++i) {
            const float g = std::min(1.0F, gainInside(d, timeOf(i)));
            if (g < fullGainBelow) samples[i] *= g;
        }
        for (std::size_t i = plateau; i < rise; ++i) samples[i] *= duckedGain;
        for (std::size_t i = rise; i < past; ++i) {
            const float g = std::min(1.0F, gainInside(d, timeOf(i)));
            if (g < fullGainBelow) samples[i] *= g;
        }
    }
}

}  // namespace corvinelle::motion::MusicDucking
