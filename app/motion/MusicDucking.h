#pragma once

// Lowers the music while the videos' own sound is audible. The preview asks for the gain at the
// playhead on every synchronisation; the export ducks its whole soundtrack with apply() before
// the closing fade. Both therefore duck alike.
//
// The ducking lies entirely inside each audible interval: full gain where the video sound
// starts, a smooth fall to duckedGain, and a smooth rise that ends back at full gain where the
// video sound ends. Ramps last rampSecs, or half the interval when it is shorter than 0.8 s.
//
// Threads: pure functions of values, no state; any thread may call.

#include <cstdint>
#include <span>
#include <vector>

namespace corvinelle::motion::MusicDucking {

inline constexpr double rampSecs = 0.4;     // the longest ramp
inline constexpr float duckedGain = 0.33F;  // the music's gain while video sound is audible

// Seconds on the timeline. No order is enforced: an interval that ends before it starts, or
// lasts 1 ms or less, ducks nothing.
struct Interval {
    double start = 0.0;
    double end = 0.0;
    bool operator==(const Interval&) const = default;
};

// Sorted by start, overlapping and touching intervals joined ([0, 1] and [1, 2] give [0, 2]).
// Intervals with a NaN bound are dropped: they duck nothing and cannot be ordered.
std::vector<Interval> merge(std::span<const Interval> intervals);

// The music gain at a time, duckedGain...1; both ends of an interval count as inside.
float gain(double timeSecs, std::span<const Interval> audible);

// Multiplies sample i by gain(i / sampleRate) wherever that gain is below 0.999; samples at
// full gain are not written. Nothing changes for a rate of 0 or no intervals.
void apply(std::span<float> samples, std::uint32_t sampleRate, std::span<const Interval> audible);

}  // namespace corvinelle::motion::MusicDucking
