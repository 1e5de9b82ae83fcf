#pragma once

#include <span>

// The application's one loudness rule: a gain that brings a signal's plain RMS level (no
// frequency weighting, no gating) to -14 dB, never above 8 and never pushing the peak past 0.89.
// The normalised-audio cache built on it is AudioLoudness::Cache (AudioLoudnessCache.h).
//
// Threads: pure functions; any thread.
namespace corvinelle::intake::AudioLoudness {

inline constexpr double targetLUFS = -14.0;  // dB of RMS on the -1...1 scale
inline constexpr float maxGain = 8.0f;
inline constexpr float peakCeiling = 0.89f;  // gain x peak stays at or below this
inline constexpr int processSampleRate = 48000;  // Hz, of the cache's measuring and copies

// 1 for an RMS at or below 1e-12 (silence); a peak at or below 1e-6 sets no ceiling.
float gain(double rms, float peak);

// Multiplies each sample by the gain and limits it to -1...1; a gain within 0.0001 of 1 leaves
// the samples exactly as they are, values beyond +-1 included.
void applyGain(std::span<float> samples, float gain);

}  // namespace corvinelle::intake::AudioLoudness
