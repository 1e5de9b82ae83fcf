/*
 * Derives a factor from a measured RMS and peak, then multiplies samples by it in place.
 */
#include "app/intake/AudioLoudness.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::intake::AudioLoudness {

float gain(double rms, float peak) {
    if (!(rms > 1e-12)) return 1.0f;
    const double level = 20.0 * std::log10(rms);
    // RMS 0.1 is -20 dB, so raw is 10^(6/20), about 2.0; a peak of 0.5 then lowers it to 0.89 /
    // 0.5 = 1.78.
    const auto raw = static_cast<float>(std::pow(10.0, (targetLUFS - level) / 20.0));
    float result = std::min(std::max(raw, 0.0f), maxGain);
    if (peak > 0.000001f) result = std::min(result, peakCeiling / peak);
    return result;
}

void applyGain(std::span<float> samples, float gain) {
    if (!(std::fabs(gain - 1.0f) > 0.0001f)) return;
    for (float& sample : samples) sample = std::max(-1.0f, std::min(1.0f, sample * gain));
}

}  // namespace corvinelle::intake::AudioLoudness
