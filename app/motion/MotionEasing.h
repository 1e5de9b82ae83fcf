#pragma once

#include "app/motion/DynamicsProfile.h"

namespace corvinelle::motion::MotionEasing {

// Travel curve of the Ken Burns move: fastest at both ends, slowest in the middle, flatter
// with more energy; 0 at t <= 0, 1 at t >= 1 and 0.5 at t = 0.5 for every energy.
double cinematicTravel(double t, double dynamics = DynamicsProfile::defaultEnergy);

// x³·(x·(6x − 15) + 10) of t limited to 0...1.
double smootherstep(double t);

}  // namespace corvinelle::motion::MotionEasing
