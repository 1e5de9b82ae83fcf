/*
 * Shapes the ends of a mix with cosine fades, then alternates gain, limiting and measuring until
 * the loudness settles. The fades come first so that each measurement already includes them.
 * measure reads the signal without changing it, and master works on its argument in place.
 */
#include "scripts/trackgen/Mastering.h"

#include <ebur128.h>

#include <memory>
#include <stdexcept>

namespace trackgen {

namespace {
struct StateFree {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
}  // namespace

Loudness measure(const Stereo& audio) {
    std::unique_ptr<ebur128_state, StateFree> state(
        ebur128_init(2, kRateHz, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
    if (!state) throw std::runtime_error("ebur128_init failed");
    // The library wants interleaved samples while Stereo keeps two vectors, so the copy goes
    // through a fixed buffer instead of doubling the whole song in memory.
    constexpr std::size_t kChunk = 16384;
    std::vector<float> interleaved(kChunk * 2);
    for (std::size_t at = 0; at < audio.frames(); at += kChunk) {
        const std::size_t n = std::min(kChunk, audio.frames() - at);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = audio.left[at + i];
            interleaved[2 * i + 1] = audio.right[at + i];
        }
        if (ebur128_add_frames_float(state.get(), interleaved.data(), n) != EBUR128_SUCCESS)
            throw std::runtime_error("ebur128_add_frames_float failed");
    }
    Loudness out;
    double peakL = 0.0, peakR = 0.0;
    if (ebur128_loudness_global(state.get(), &out.integratedLufs) != EBUR128_SUCCESS ||
        ebur128_sample_peak(state.get(), 0, &peakL) != EBUR128_SUCCESS ||
        ebur128_sample_peak(state.get(), 1, &peakR) != EBUR128_SUCCESS)
        throw std::runtime_error("ebur128 measurement failed");
    // The floor of 1e-12 makes silence read as -240 dBFS instead of the logarithm of zero.
    out.samplePeakDbfs = 20.0 * std::log10(std::max({peakL, peakR, 1e-12}));
    return out;
}

Loudness master(Stereo& mix) {
    const std::size_t n = mix.frames();
    const auto fadeIn = static_cast<std::size_t>(kFadeInSecs * kRateHz);
    const auto fadeOut = static_cast<std::size_t>(kFadeOutSecs * kRateHz);
    for (std::size_t i = 0; i < n; ++i) {
        double g = 1.0;
        if (i < fadeIn) g *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / fadeIn);
        // Adding on the left avoids an unsigned underflow when the mix is shorter than the fade.
        // The last sample gets gain 0, and in a short mix both fades multiply.
        if (i + fadeOut >= n) g *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(n - 1 - i) / fadeOut);
        mix.left[i] = static_cast<float>(mix.left[i] * g);
        mix.right[i] = static_cast<float>(mix.right[i] * g);
    }
    const double ceiling = dbGain(kCeilingDbfs);
    Loudness now = measure(mix);
    // Six passes bound the work, so the returned loudness can still be off target. A mix at -22
    // LUFS first gets 6 dB, a factor of about 2.
    for (int pass = 0; pass < 6 && std::abs(now.integratedLufs - kTargetLufs) > 0.05; ++pass) {
        const auto g = static_cast<float>(dbGain(kTargetLufs - now.integratedLufs));
        for (std::size_t i = 0; i < n; ++i) {
            mix.left[i] *= g;
            mix.right[i] *= g;
        }
        limit(mix, ceiling);
        now = measure(mix);
    }
    return now;
}

}  // namespace trackgen
