#include "scripts/trackgen/Dsp.h"

#include <deque>

namespace trackgen {

namespace {
constexpr int kCombTuning[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
}  // namespace

Reverb::Reverb(double size, double damp)
    : feedback_(static_cast<float>(0.7 + 0.28 * size)), damp_(static_cast<float>(damp)) {
    for (int t : kCombTuning) {
        combsL_.push_back({std::vector<float>(t, 0.0F)});
        combsR_.push_back({std::vector<float>(t + kStereoSpread, 0.0F)});
    }
    for (int t : kAllpassTuning) {
        passesL_.push_back({std::vector<float>(t, 0.0F)});
        passesR_.push_back({std::vector<float>(t + kStereoSpread, 0.0F)});
    }
}

float Reverb::runSide(std::vector<Comb>& combs, std::vector<Allpass>& passes, float in) {
    float sum = 0.0F;
    for (auto& c : combs) {
        const float out = c.line[c.pos];
        c.store = out * (1.0F - damp_) + c.store * damp_;
        c.line[c.pos] = in + c.store * feedback_;
        if (++c.pos == c.line.size()) c.pos = 0;
        sum += out;
    }
    for (auto& a : passes) {
        const float buffered = a.line[a.pos];
        a.line[a.pos] = sum + buffered * 0.5F;
        sum = buffered - sum;
        if (++a.pos == a.line.size()) a.pos = 0;
    }
    return sum;
}

void Reverb::process(const Stereo& send, Stereo& out, float wet) {
    // The combs sum eight copies: scale the input so the tail sits near the dry level.
    constexpr float kInputGain = 0.015F;
    for (std::size_t i = 0; i < send.frames() && i < out.frames(); ++i) {
        const float in = (send.left[i] + send.right[i]) * kInputGain;
        out.left[i] += wet * runSide(combsL_, passesL_, in);
        out.right[i] += wet * runSide(combsR_, passesR_, in);
    }
}

void limit(Stereo& audio, double ceiling, double lookaheadSecs, double releaseSecs) {
    const std::size_t n = audio.frames();
    if (n == 0) return;
    const std::size_t look = std::max<std::size_t>(1, static_cast<std::size_t>(lookaheadSecs * kRateHz));
    std::vector<double> need(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double peak = std::max(std::abs(audio.left[i]), std::abs(audio.right[i]));
        need[i] = peak > ceiling ? ceiling / peak : 1.0;
    }
    // Minimum of need over [i, i + look]: every sample the ramp will reach is already covered.
    std::vector<double> ahead(n);
    std::deque<std::size_t> window;
    for (std::size_t j = n; j-- > 0;) {
        while (!window.empty() && need[window.back()] >= need[j]) window.pop_back();
        window.push_back(j);
        while (window.front() > j + look) window.pop_front();
        ahead[j] = need[window.front()];
    }
    // Release: rise slowly, never above what the look-ahead asks.
    const double rise = 1.0 - std::exp(-1.0 / (releaseSecs * kRateHz));
    double held = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        held = std::min(ahead[i], held + (1.0 - held) * rise);
        ahead[i] = held;
    }
    // Box average over the look-ahead: each value in [i - look, i] covers i, so the average
    // stays at or below need[i] while the gain change spreads over `look` samples.
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += ahead[i];
        if (i >= look) sum -= ahead[i - look];
        const double count = static_cast<double>(std::min(i + 1, look));
        double g = sum / count;
        g = std::min(g, need[i]);  // the running sum's rounding could leave a hair above
        audio.left[i] = static_cast<float>(audio.left[i] * g);
        audio.right[i] = static_cast<float>(audio.right[i] * g);
    }
}

}  // namespace trackgen
