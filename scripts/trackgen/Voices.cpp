/*
 * Turns one note into mono samples. renderNote() sends drums to drum(), Guitar and Piano to
 * routines of their own, and the remaining voices through a shared path: pick an envelope, size
 * the buffer from it, draw starting phases, then run a per-sample switch that builds the raw tone,
 * scaled at the end by envelope and velocity. Phases handed to `sine` count cycles, not radians.
 * Noise and random phases come from the caller's Rng, so adding, removing or reordering draws
 * changes this note's samples and those of whatever draws from that Rng next.
 */
#include "scripts/trackgen/Voices.h"

#include <array>

#include "scripts/trackgen/Dsp.h"

namespace trackgen {

namespace {

// A 4096-point sine table with linear interpolation: error near 1e-6, far below the mix's noise
// floor, at a fraction of sin()'s cost in the FM voices.
class SineTable {
public:
    // One entry more than kSize, so that index 4095 still has a right-hand neighbour to
    // interpolate towards.
    SineTable() {
        for (int i = 0; i <= kSize; ++i) table_[i] = std::sin(2.0 * kPi * i / kSize);
    }
    // Takes a phase in cycles and wraps it with floor(), so a growing or negative phase works too:
    // -0.25 becomes 0.75, x is 3072 and the result is -1.
    double operator()(double cycles) const {
        cycles -= std::floor(cycles);
        const double x = cycles * kSize;
        const int i = static_cast<int>(x);
        const double f = x - i;
        return table_[i] + (table_[i + 1] - table_[i]) * f;
    }

private:
    static constexpr int kSize = 4096;
    std::array<double, kSize + 1> table_{};
};
const SineTable sine;

// Attack (linear), decay towards `sustain` (exponential, time constant `decay`), release
// (exponential, about 98 % gone after `release`) from the level the hold reached.
struct Envelope {
    double attack = 0.005, decay = 0.2, sustain = 1.0, release = 0.1;
    // Release starts from held(hold), not from `sustain`, so the level doesn't jump when a note
    // ends early. With an attack of 0.4 and a hold of 0.2 the level reaches 0.5 and fades from
    // there.
    double at(double t, double hold) const {
        auto held = [&](double u) {
            if (u < attack) return u / attack;
            return sustain + (1.0 - sustain) * std::exp(-(u - attack) / decay);
        };
        if (t < hold) return held(t);
        return held(hold) * std::exp(-(t - hold) * 4.0 / release);
    }
    double length(double hold) const { return hold + release; }
};

// Negative lengths count as zero, and the extra frame keeps the buffer from ever being empty.
std::size_t frames(double secs) { return static_cast<std::size_t>(std::max(0.0, secs) * kRateHz) + 1; }

double cents(double c) { return std::exp2(c / 1200.0); }

// Strikes run for a fixed time of their own, so there is no hold here, and only Tom reads `midi`.
// Each drum's case sizes `out` itself. `phase` is summed sample by sample where the pitch glides
// (Kick, Tom); steady tones use frequency times t.
void drum(Voice v, double midi, double vel, Rng& rng, std::vector<float>& out) {
    auto noise = [&rng] { return rng.bipolar(); };
    Svf f1, f2;
    double phase = 0.0;
    switch (v) {
    case Voice::Kick: {
        out.assign(frames(0.6), 0.0F);
        f1.set(4000, 0.7);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            // Falls from 166 Hz towards 46 Hz; after 0.032 s it is at about 90 Hz.
            const double hz = 46.0 + 120.0 * std::exp(-t / 0.032);
            phase += hz / kRateHz;
            const double body = sine(phase) * std::exp(-t / 0.30);
            const double click = f1.lowpass(noise()) * std::exp(-t / 0.004) * 0.5;
            out[i] = static_cast<float>(drive(body + click, 1.8) * vel);
        }
        break;
    }
    case Voice::Snare: {
        out.assign(frames(0.4), 0.0F);
        f1.set(1800, 0.7);
        f2.set(7000, 0.7);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            const double tone = (0.6 * sine(190.0 * t) + 0.35 * sine(330.0 * t)) * std::exp(-t / 0.05);
            const double n = f2.lowpass(f1.highpass(noise())) * std::exp(-t / 0.11);
            out[i] = static_cast<float>((0.55 * tone + 0.9 * n) * vel);
        }
        break;
    }
    case Voice::Clap: {
        out.assign(frames(0.45), 0.0F);
        f1.set(1300, 1.4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            // Three short bursts 11 ms apart, then a longer tail from 30 ms. They add up: at 22 ms
            // the envelope is about 1.19, the new burst plus what is left of the first two.
            double env = 0.0;
            for (double start : {0.0, 0.011, 0.022})
                if (t >= start) env += std::exp(-(t - start) / 0.006);
            if (t >= 0.03) env += 0.9 * std::exp(-(t - 0.03) / 0.11);
            out[i] = static_cast<float>(f1.bandpass(noise()) * env * 1.6 * vel);
        }
        break;
    }
    case Voice::Rim: {
        out.assign(frames(0.1), 0.0F);
        f1.set(2200, 3.0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            const double env = std::exp(-t / 0.014);
            out[i] = static_cast<float>((0.6 * sine(820.0 * t) + 1.2 * f1.bandpass(noise())) * env * vel);
        }
        break;
    }
    case Voice::HatClosed:
    case Voice::HatOpen:
    case Voice::Crash: {
        // The decay also sets the length: five time constants, 0.14 s for the closed hat and 3.75
        // s for the crash, by which point under 1 % is left.
        const double decay = v == Voice::HatClosed ? 0.028 : v == Voice::HatOpen ? 0.2 : 0.75;
        out.assign(frames(decay * 5.0), 0.0F);
        f1.set(v == Voice::Crash ? 4500 : 7200, 0.8);
        f2.set(v == Voice::Crash ? 3200 : 9500, 2.5);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            const double n = noise();
            const double body = f1.highpass(n) + 0.6 * f2.bandpass(n);
            out[i] = static_cast<float>(body * std::exp(-t / decay) * std::min(1.0, t / 0.0008) * vel);
        }
        break;
    }
    case Voice::Shaker: {
        out.assign(frames(0.14), 0.0F);
        f1.set(6500, 1.2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            const double env = t < 0.012 ? t / 0.012 : std::exp(-(t - 0.012) / 0.04);
            out[i] = static_cast<float>(f1.bandpass(noise()) * env * 1.4 * vel);
        }
        break;
    }
    case Voice::Tom: {
        out.assign(frames(0.6), 0.0F);
        const double base = midiHz(midi);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = static_cast<double>(i) / kRateHz;
            phase += base * (1.0 + 0.6 * std::exp(-t / 0.04)) / kRateHz;
            out[i] = static_cast<float>(drive(sine(phase) * std::exp(-t / 0.22), 1.5) * vel);
        }
        break;
    }
    default:
        break;
    }
}

// Karplus-Strong string: a noise burst circulating in a delay line whose two-point average loses
// the highs a little on every pass, as a plucked string does.
void pluckedString(double hz, double vel, double hold, double sustain, Rng& rng, std::vector<float>& out) {
    const double releaseSecs = 0.09;
    out.assign(frames(hold + releaseSecs), 0.0F);
    // The two delayed reads below are one sample apart, so their average lies half a sample beyond
    // `period`. If kRateHz / hz is 100.3, period is 99.8, d is 99 and frac 0.8, and the loop comes
    // back to 100.3 samples; whole-sample delays would put high notes out of tune.
    const double period = static_cast<double>(kRateHz) / hz - 0.5;  // the average delays half a sample
    const int d = static_cast<int>(period);
    const double frac = period - d;
    const int burst = d + 1;
    // Brighter burst for a harder pick; one-pole low-pass on the noise.
    const double bright = 0.35 + 0.5 * vel;
    double lp = 0.0;
    std::vector<double> y(out.size(), 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) {
        double excite = 0.0;
        // Noise goes in for about one period only; after that the string feeds on its own past
        // output.
        if (static_cast<int>(i) < burst) {
            lp += bright * (rng.bipolar() - lp);
            excite = lp;
        }
        auto at = [&](long k) { return k >= 0 ? y[static_cast<std::size_t>(k)] : 0.0; };
        const long n = static_cast<long>(i);
        const double a = at(n - d) * (1.0 - frac) + at(n - d - 1) * frac;
        const double b = at(n - d - 1) * (1.0 - frac) + at(n - d - 2) * frac;
        // The average takes off the highs, while `sustain` takes a little from all frequencies on
        // each pass: 0.9985 leaves about 86 % after 100 passes.
        y[i] = excite + sustain * 0.5 * (a + b);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        const double damp = t < hold ? 1.0 : std::exp(-(t - hold) * 4.0 / releaseSecs);
        out[i] = static_cast<float>(y[i] * damp * vel * 1.4);
    }
}

// Additive: up to twelve decaying partials are summed into `out`, then a second pass adds the
// hammer noise, the damper and a short fade-in.
void piano(double midi, double vel, double hold, Rng& rng, std::vector<float>& out) {
    const double hz = midiHz(midi);
    // Low strings ring longer; the damper ends a note 0.15 s after release.
    const double tau = std::clamp(3.2 * std::exp2(-(midi - 48.0) / 18.0), 0.7, 5.0);
    // A long hold doesn't stretch the buffer past four time constants: at midi 84 tau is 0.8, so
    // the note ends at about 3.2 s at the latest.
    const double length = std::min(hold + 0.15, tau * 4.0);
    out.assign(frames(length), 0.0F);
    constexpr double kInharmonicity = 0.00035;
    const double tilt = 1.5 - 0.7 * vel;  // harder strikes are brighter
    for (int n = 1; n <= 12; ++n) {
        // Stiffness sharpens the upper partials: the twelfth lands at about 12.3 times hz, not 12.
        const double f = hz * n * std::sqrt(1.0 + kInharmonicity * n * n);
        if (f > 9000.0) break;
        const double amp = std::pow(1.0 / n, tilt);
        const double tn = tau / (1.0 + 0.45 * (n - 1));
        // Two strings a little apart for the first partials: the slow beating of a real unison.
        const int strings = n <= 3 ? 2 : 1;
        // The second string is 0.9 cents sharp, which at 440 Hz beats about once in 4.4 s.
        // Dividing by `strings` keeps a pair no stronger than a single string.
        for (int s = 0; s < strings; ++s) {
            Phasor osc(f * (s == 0 ? 1.0 : cents(0.9)), rng.uniform() * 2.0 * kPi);
            const double a = amp / strings;
            // Two exponentials stepped by constant factors rather than exp() per sample.
            double fast = 0.55 * a, slow = 0.45 * a;
            const double fastStep = std::exp(-1.0 / (0.22 * tn * kRateHz)), slowStep = std::exp(-1.0 / (tn * kRateHz));
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i] += static_cast<float>(osc.next() * (fast + slow));
                fast *= fastStep;
                slow *= slowStep;
            }
        }
    }
    Svf hammer;
    hammer.set(2500, 0.7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        double v = out[i];
        if (t < 0.01) v += hammer.lowpass(rng.bipolar()) * 0.15 * (1.0 - t / 0.01);
        const double damp = t < hold ? 1.0 : std::exp(-(t - hold) / 0.04);
        out[i] = static_cast<float>(v * damp * std::min(1.0, t / 0.002) * vel * 0.5);
    }
}

}  // namespace

// Relies on the order of Voice: drums come first and Tom is the last of them. A pitched voice
// placed before Tom would be sent to drum().
bool isDrum(Voice v) { return v <= Voice::Tom; }

void renderNote(Voice voice, double midi, double vel, double hold, Rng& rng, std::vector<float>& out) {
    if (isDrum(voice)) {
        drum(voice, midi, vel, rng, out);
        return;
    }
    const double hz = midiHz(midi);
    switch (voice) {
    case Voice::Guitar:
        pluckedString(hz, vel, hold, 0.9985, rng, out);
        return;
    case Voice::Piano:
        piano(midi, vel, hold, rng, out);
        return;
    default:
        break;
    }

    // A pitched voice needs a case in both switches below. Missing from this one it gets
    // Envelope's defaults; missing from the one in the sample loop it renders silence.
    Envelope env;
    switch (voice) {
    // In order: attack, decay, sustain level, release. A sustain of exactly 0.0 marks a voice that
    // dies away even while held, which the test below relies on.
    case Voice::SubBass: env = {0.006, 0.3, 0.9, 0.07}; break;
    case Voice::SynthBass: env = {0.003, 0.25, 0.7, 0.06}; break;
    case Voice::FunkBass: env = {0.002, 0.35, 0.35, 0.05}; break;
    case Voice::AcousticBass: env = {0.004, 0.5, 0.3, 0.08}; break;
    case Voice::EPiano: env = {0.002, 1.1, 0.0, 0.18}; break;
    case Voice::Pad: env = {0.4, 1.0, 0.85, 0.9}; break;
    case Voice::Strings: env = {0.28, 1.0, 0.9, 0.6}; break;
    case Voice::Choir: env = {0.3, 1.0, 0.9, 0.7}; break;
    case Voice::Lead: env = {0.012, 0.3, 0.75, 0.14}; break;
    case Voice::SquareLead: env = {0.008, 0.25, 0.65, 0.12}; break;
    case Voice::Bell: env = {0.001, 0.9, 0.0, 0.5}; break;
    case Voice::Brass: env = {0.025, 0.2, 0.8, 0.12}; break;
    case Voice::Organ: env = {0.006, 1.0, 1.0, 0.06}; break;
    case Voice::PowerGuitar: env = {0.003, 0.6, 0.75, 0.07}; break;
    case Voice::Mallet: env = {0.001, 0.35, 0.0, 0.2}; break;
    case Voice::PluckSynth: env = {0.002, 0.22, 0.0, 0.1}; break;
    case Voice::Flute: env = {0.05, 0.4, 0.85, 0.15}; break;
    default: break;
    }
    // Percussive voices stop by themselves: no need to render far past their decay.
    double hold2 = hold;
    // Six time constants leave about 0.25 % of the level. A Bell held for 10 s is rendered as if
    // let go at 5.401 s.
    if (env.sustain == 0.0) hold2 = std::min(hold, env.attack + env.decay * 6.0);
    out.assign(frames(env.length(hold2)), 0.0F);

    BlepOsc o1, o2, o3;
    Svf filt, f2, f3;
    double p1 = rng.uniform(), p2 = rng.uniform();
    o1.setPhase(rng.uniform());
    o2.setPhase(rng.uniform());
    o3.setPhase(rng.uniform());
    Phasor h1, h2, h3, h4, h5;
    if (voice == Voice::Organ) {
        h1.set(hz);
        h2.set(hz * 2);
        h3.set(hz * 3);
        h4.set(hz * 4);
        h5.set(hz * 8);
    }
    if (voice == Voice::Choir) {
        // Two resonances that stay put when the note changes, as a vowel's do; `filt` adds a third
        // at 730 in the loop.
        f2.set(1090, 8.0);
        f3.set(2440, 9.0);
    }
    constexpr int kControlEvery = 32;  // filter cutoffs move every 32 samples
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRateHz;
        const double a = env.at(t, hold2);
        // True at i = 0 too, which matters: o1 to o3 and `filt` get their pitch and cutoff only on
        // control samples, so they must be set before the first sample is made.
        const bool control = i % kControlEvery == 0;
        // Delayed vibrato for sustained melodic voices.
        const double vib = std::min(1.0, std::max(0.0, (t - 0.25) / 0.3)) * std::sin(2.0 * kPi * 5.3 * t);
        double s = 0.0;
        switch (voice) {
        case Voice::SubBass:
            p1 += hz / kRateHz;
            s = sine(p1) + 0.18 * sine(2.0 * p1);
            s = drive(s, 1.3);
            break;
        case Voice::SynthBass:
            // The comma keeps both calls under the one `if`. The cutoff closes as the note sounds,
            // from 1660 at full velocity towards 160, and softer notes start duller.
            if (control) o1.setHz(hz), filt.set(160.0 + 1500.0 * vel * std::exp(-t / 0.11), 1.3);
            p1 += hz / kRateHz;
            s = filt.lowpass(o1.saw()) + 0.6 * sine(p1);
            break;
        case Voice::FunkBass:
            if (control) o1.setHz(hz), o2.setHz(hz), filt.set(260.0 + 2600.0 * vel * std::exp(-t / 0.07), 1.6);
            s = filt.lowpass(0.6 * o1.saw() + 0.5 * o2.pulse(0.3));
            p1 += hz / kRateHz;
            s += 0.5 * sine(p1);
            break;
        case Voice::AcousticBass:
            p1 += hz / kRateHz;
            s = sine(p1) + 0.5 * sine(2 * p1) * std::exp(-t / 0.3) + 0.25 * sine(3 * p1) * std::exp(-t / 0.15) +
                0.12 * sine(4 * p1) * std::exp(-t / 0.08);
            break;
        case Voice::EPiano: {
            p1 += hz / kRateHz;
            const double index = (1.6 * vel + 0.3) * std::exp(-t / 0.45) + 0.25;
            // `index` is in radians and `sine` takes cycles, hence the division by 2 pi. A higher
            // index means more overtones; at full velocity it falls from 2.15 towards 0.25.
            s = sine(p1 + index * sine(p1) / (2.0 * kPi)) + 0.07 * sine(14.0 * p1) * std::exp(-t / 0.025);
            break;
        }
        case Voice::Pad:
            if (control) {
                o1.setHz(hz * cents(-11)), o2.setHz(hz), o3.setHz(hz * cents(10));
                filt.set(1400.0 + 500.0 * std::sin(2.0 * kPi * 0.15 * t), 0.8);
            }
            s = filt.lowpass((o1.saw() + o2.saw() + o3.saw()) / 3.0);
            break;
        case Voice::Strings: {
            // `vib` is 0 for the first 0.25 s and at full depth from 0.55 s; 0.12 is then the
            // swing in semitones either way.
            const double f = hz * std::exp2(0.12 * vib / 12.0);
            if (control) o1.setHz(f * cents(-7)), o2.setHz(f), o3.setHz(f * cents(7)), filt.set(2600.0, 0.7);
            s = filt.lowpass((o1.saw() + o2.saw() + o3.saw()) / 3.0);
            break;
        }
        case Voice::Choir: {
            const double f = hz * std::exp2(0.15 * vib / 12.0);
            if (control) o1.setHz(f * cents(-6)), o2.setHz(f * cents(6)), filt.set(730, 7.0);
            const double src = 0.5 * (o1.saw() + o2.pulse(0.45));
            s = 1.6 * filt.bandpass(src) + 1.0 * f2.bandpass(src) + 0.5 * f3.bandpass(src);
            break;
        }
        case Voice::Lead: {
            const double f = hz * std::exp2(0.14 * vib / 12.0);
            if (control) o1.setHz(f), o2.setHz(f * cents(7)), filt.set(2000.0 + 2200.0 * std::exp(-t / 0.18), 1.0);
            s = filt.lowpass(0.5 * (o1.saw() + o2.saw()));
            break;
        }
        case Voice::SquareLead: {
            const double f = hz * std::exp2(0.12 * vib / 12.0);
            if (control) o1.setHz(f), filt.set(2800.0, 0.9);
            s = filt.lowpass(0.7 * o1.pulse(0.5));
            break;
        }
        case Voice::Bell: {
            p1 += hz / kRateHz;
            const double index = 2.4 * std::exp(-t / 0.35) + 0.3;
            // A modulator at 3.5 times the pitch puts some overtones between the harmonics, hence
            // the metallic ring.
            s = sine(p1 + index * sine(3.5 * p1) / (2.0 * kPi));
            break;
        }
        case Voice::Brass: {
            if (control) {
                o1.setHz(hz * cents(-8)), o2.setHz(hz * cents(8));
                // Opens quickly, then closes: at full velocity from 1500 up to about 3360 near 84
                // ms, and back towards 1500.
                filt.set(700.0 + 2600.0 * (1.0 - std::exp(-t / 0.035)) * std::exp(-t / 0.35) + 800.0 * vel, 1.1);
            }
            s = filt.lowpass(0.5 * (o1.saw() + o2.saw()));
            break;
        }
        case Voice::Organ: {
            s = 0.8 * h1.next() + 0.6 * h2.next() + 0.4 * h3.next() + 0.3 * h4.next() + 0.15 * h5.next();
            if (t < 0.003) s += 0.3 * rng.bipolar();
            s *= 0.55 * (1.0 + 0.12 * std::sin(2.0 * kPi * 6.1 * t));
            break;
        }
        case Voice::PowerGuitar:
            if (control) o1.setHz(hz * cents(-5)), o2.setHz(hz * cents(5)), o3.setHz(hz * 0.5), filt.set(3200.0, 0.8);
            s = filt.lowpass(0.4 * o1.saw() + 0.4 * o2.pulse(0.4) + 0.3 * o3.saw());
            break;
        case Voice::Mallet:
            p1 += hz / kRateHz;
            s = sine(p1) + 0.35 * sine(3.9 * p1) * std::exp(-t / 0.06) + 0.1 * sine(9.8 * p1) * std::exp(-t / 0.02);
            break;
        case Voice::PluckSynth:
            if (control) o1.setHz(hz), o2.setHz(hz * cents(9)), filt.set(500.0 + 4200.0 * std::exp(-t / 0.09), 1.4);
            s = filt.lowpass(0.5 * o1.saw() + 0.4 * o2.pulse(0.35));
            break;
        case Voice::Flute: {
            const double f = hz * std::exp2(0.18 * vib / 12.0);
            // Vibrato moves f, so phases are summed rather than taken from t. The octave has its
            // own phase, drawn apart from p1, and so keeps a random offset from the fundamental.
            p1 += f / kRateHz;
            p2 += 2.0 * f / kRateHz;
            if (control) filt.set(f * 2.0, 2.0);
            s = sine(p1) + 0.18 * sine(p2) + 0.12 * filt.bandpass(rng.bipolar());
            break;
        }
        default:
            break;
        }
        // Velocity scales the loudness of every voice here, on top of any effect it had on
        // brightness above.
        out[i] = static_cast<float>(s * a * vel);
    }
}

}  // namespace trackgen
