/*
 * Maps an energy, first limited to 0...1, linearly onto a time factor that falls and an amplitude
 * factor that rises, so energy 0.6 gives 0.892 and 1.25.
 */
#include "app/motion/DynamicsProfile.h"

#include "app/motion/Clamp.h"

namespace corvinelle::motion::DynamicsProfile {

namespace {
constexpr double slowestTimeScale = 1.6;
constexpr double fastestTimeScale = 0.42;
constexpr double calmestAmp = 0.65;
constexpr double livelyAmp = 1.65;
}  // namespace

double clamp(double energy) { return clamped(energy, 0.0, 1.0); }

double timeScale(double energy) {
    return detail::lerp(slowestTimeScale, fastestTimeScale, clamp(energy));
}

double motionAmp(double energy) { return detail::lerp(calmestAmp, livelyAmp, clamp(energy)); }

}  // namespace corvinelle::motion::DynamicsProfile
