#pragma once

// The sine of single-precision arguments, many at a time.
//
// Each value is worked out in double precision (the argument reduced by pi in three parts, then
// a polynomial good to about 3e-16) and rounded once to float: the correctly rounded sine but in
// very rare last-bit cases. std::sin(float) is within half a unit and a little more, so the two
// differ by one unit in the last place for about one argument in a hundred. The bits are the
// same on every processor and in every form: the SSE2 and AVX2 forms take the same steps.
// Arguments beyond +-2^21, infinities and NaN go through std::sin.
//
// Threads: pure; any number of threads at once.
namespace corvinelle::imaging {

float sine(float z);
// out[i] = sine(in[i]) for i < n; `out` may be `in`.
void sines(const float* in, float* out, int n);

}  // namespace corvinelle::imaging
