/*
 * Shapes both closing fades with one smooth step: the black's opacity follows it upwards, the
 * sound's gain is 1 minus it. Each fade is capped at half the length, so the black of a 2 s movie
 * starts at 1 s instead of before the beginning.
 */
#include "app/motion/EndFade.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvinelle::motion::EndFade {

namespace {

constexpr double minFadingSecs = 0.1;  // shorter movies end without black
constexpr std::size_t minFadeSamples = 2;

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

}  // namespace

double blackAmount(double timeSecs, double totalSecs) {
    // The negated comparison also turns away a NaN length.
    if (!(totalSecs > minFadingSecs)) return 0.0;
    const double fade = std::min(videoFadeSecs, totalSecs / 2.0);
    const double start = totalSecs - fade;
    if (!(timeSecs > start)) return 0.0;
    return smoothstep((timeSecs - start) / fade);
}

void applyAudioFadeOut(std::span<float> samples, std::uint32_t sampleRate) {
    const std::size_t n = samples.size();
    if (sampleRate == 0 || n < minFadeSamples) return;
    const double rate = sampleRate;
    const double fadeSecs = std::min(audioFadeSecs, static_cast<double>(n) / rate / 2.0);
    // Finite and at most n / 2, so the rounding cannot overflow.
    const auto rounded = static_cast<std::size_t>(std::llround(fadeSecs * rate));
    // Two samples or more keep the divisor below above 0; 48000 samples at 48000 Hz give 0.5 s, so
    // k is 24000.
    const std::size_t k = std::min(n, std::max(minFadeSamples, rounded));

    float* fade = samples.data() + (n - k);
    const double last = static_cast<double>(k - 1);
    for (std::size_t i = 0; i < k; ++i) {
        const double g = 1.0 - smoothstep(static_cast<double>(i) / last);
        fade[i] *= static_cast<float>(g);
    }
    samples[n - 1] = 0.0F;  // a non-finite sample times 0 is not 0
}

}  // namespace corvinelle::motion::EndFade
