#pragma once

namespace corvinelle::motion {

// The project's energy setting (0 calm ... 1 lively, default 0.6) turned into the scalars
// that every motion reads. Each function limits the energy to 0...1 itself.
namespace DynamicsProfile {

inline constexpr double defaultEnergy = 0.6;

// The energy limited to 0...1 (a NaN stays NaN).
double clamp(double energy);

// Factor on designed lengths of time: 1.6 at energy 0 (slower) to 0.42 at energy 1 (faster).
double timeScale(double energy);

// Amplitude factor of the transition motion: 0.65 at energy 0 to 1.65 at energy 1.
double motionAmp(double energy);

}  // namespace DynamicsProfile

namespace detail {
// a + (b - a)·t with t not limited; shared by the energy scalars and the look envelopes.
constexpr double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace detail

}  // namespace corvinelle::motion
