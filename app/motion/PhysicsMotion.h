#pragma once

#include "app/motion/DynamicsProfile.h"

// Easing of the per-kind transition poses, the ambience background and the title text's exit.
// Every curve is 0 at t <= 0 and 1 at t >= 1; the energy is limited to 0...1.
namespace corvinelle::motion::PhysicsMotion {

// An early, decelerating approach that gets snappier with more energy.
double arrive(double t, double energy = DynamicsProfile::defaultEnergy);

// A slow start whose acceleration grows with the energy.
double depart(double t, double energy = DynamicsProfile::defaultEnergy);

// Smootherstep of t.
double reveal(double t);

// The same curve as reveal; a fade-out uses 1 − conceal(t).
double conceal(double t);

}  // namespace corvinelle::motion::PhysicsMotion
