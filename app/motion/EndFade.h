#pragma once

// The closing fade of the movie: the picture fades to black and the music fades out at the very
// end. The preview and the export both take it from here, so they end alike. The black is drawn
// only when the project's fade-to-black setting is on; the sound fade-out applies always.
//
// Threads: pure functions of values, no state; any thread may call.

#include <cstdint>
#include <span>

namespace corvinelle::motion::EndFade {

inline constexpr double videoFadeSecs = 1.5;  // the longest fade to black
inline constexpr double audioFadeSecs = 2.5;  // the longest sound fade-out

// Opacity 0...1 of a full-frame black at time t of a movie of totalSecs: a smooth step over the
// last videoFadeSecs, or over the second half of a shorter movie; 1 at the end and after it.
// A movie of 0.1 s or less gets no black.
double blackAmount(double timeSecs, double totalSecs);

// Fades the tail of mono samples to silence along a smooth step over audioFadeSecs, or half the
// buffer when that is shorter, and at least its last 2 samples; the last sample becomes exactly
// 0, whatever it held. A rate of 0 or fewer than 2 samples leaves the buffer as it is.
void applyAudioFadeOut(std::span<float> samples, std::uint32_t sampleRate);

}  // namespace corvinelle::motion::EndFade
