#pragma once

namespace tessaline::easing {

// Progress curves of the frame sampler. Each takes a progress t, limited to 0…1 first,
// and maps 0 to 0 and 1 to 1.

// Back-out: passes 1 and settles back. An overshoot below 1.01 (or not a number) acts as 1.01.
double ease_out_back(double t, double overshoot);

double ease_in_out_cubic(double t);

// Four parabolic arcs, each landing lower than the last.
double ease_out_bounce_soft(double t);

// A symmetric power curve whose steepness grows with energy (0…1, limited).
double ease_in_out_energetic(double t, double energy);

}  // namespace tessaline::easing
