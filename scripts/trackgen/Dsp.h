#pragma once

// The signal blocks the instruments are made of, at one fixed rate.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace trackgen {

constexpr int kRateHz = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames = 0) : left(frames, 0.0F), right(frames, 0.0F) {}
    std::size_t frames() const { return left.size(); }
};

inline double midiHz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }
inline double dbGain(double db) { return std::pow(10.0, db / 20.0); }

// Band-limited saw and pulse by polyBLEP: the step of each wrap is smoothed over one sample on
// both sides, which keeps aliasing well below the notes at the pitches used here.
class BlepOsc {
public:
    void setHz(double hz) { dt_ = hz / kRateHz; }
    void setPhase(double p) { phase_ = p - std::floor(p); }
    double saw() {
        double v = 2.0 * phase_ - 1.0 - blep(phase_);
        advance();
        return v;
    }
    double pulse(double width = 0.5) {
        double v = phase_ < width ? 1.0 : -1.0;
        v += blep(phase_);
        double shifted = phase_ + (1.0 - width);
        shifted -= std::floor(shifted);
        v -= blep(shifted);
        advance();
        return v;
    }

private:
    double blep(double t) const {
        if (t < dt_) {
            t /= dt_;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt_) {
            t = (t - 1.0) / dt_;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
    void advance() {
        phase_ += dt_;
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
    double phase_ = 0.0;
    double dt_ = 0.0;
};

// A sine by rotating a unit phasor: a few multiplies a sample instead of a sin() call, which
// matters with dozens of partials per piano note.
class Phasor {
public:
    Phasor() = default;
    Phasor(double hz, double phase = 0.0) { set(hz, phase); }
    void set(double hz, double phase = 0.0) {
        const double w = 2.0 * kPi * hz / kRateHz;
        c_ = std::cos(w);
        s_ = std::sin(w);
        re_ = std::cos(phase);
        im_ = std::sin(phase);
    }
    double next() {
        const double v = im_;
        const double re = re_ * c_ - im_ * s_;
        im_ = im_ * c_ + re_ * s_;
        re_ = re;
        return v;
    }

private:
    double c_ = 1.0, s_ = 0.0, re_ = 1.0, im_ = 0.0;
};

// Trapezoidal state-variable filter: stable under fast cutoff sweeps.
class Svf {
public:
    void set(double hz, double q) {
        hz = std::clamp(hz, 10.0, kRateHz * 0.45);
        const double g = std::tan(kPi * hz / kRateHz);
        k_ = 1.0 / q;
        a1_ = 1.0 / (1.0 + g * (g + k_));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }
    void tick(double in) {
        const double v3 = in - ic2_;
        const double v1 = a1_ * ic1_ + a2_ * v3;
        const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0 * v1 - ic1_;
        ic2_ = 2.0 * v2 - ic2_;
        low = v2;
        band = v1;
        high = in - k_ * v1 - v2;
    }
    double lowpass(double in) { tick(in); return low; }
    double highpass(double in) { tick(in); return high; }
    double bandpass(double in) { tick(in); return band; }
    double low = 0.0, band = 0.0, high = 0.0;

private:
    double ic1_ = 0.0, ic2_ = 0.0, a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, k_ = 1.0;
};

// Stereo room: eight damped combs and four allpasses a side, the right side's lines a little
// longer so the tail is wide.
class Reverb {
public:
    Reverb(double size, double damp);
    // Adds the wet signal of `send` into `out`.
    void process(const Stereo& send, Stereo& out, float wet);

private:
    struct Comb {
        std::vector<float> line;
        std::size_t pos = 0;
        float store = 0.0F;
    };
    struct Allpass {
        std::vector<float> line;
        std::size_t pos = 0;
    };
    float runSide(std::vector<Comb>& combs, std::vector<Allpass>& passes, float in);
    std::vector<Comb> combsL_, combsR_;
    std::vector<Allpass> passesL_, passesR_;
    float feedback_, damp_;
};

// Look-ahead peak limiter over a whole buffer: no sample leaves above `ceiling`, gain falls
// smoothly across the look-ahead and recovers over `releaseSecs`.
void limit(Stereo& audio, double ceiling, double lookaheadSecs = 0.004, double releaseSecs = 0.12);

// A one-sample-in, one-sample-out soft clip for instrument drive.
inline double drive(double x, double amount) { return std::tanh(x * amount) / std::tanh(amount); }

}  // namespace trackgen
