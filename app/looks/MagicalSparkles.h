#pragma once

// The export's sparkle burst: during 0.22 s warm particles are thrown in from the top edge or
// from the left or right side, rise, fall back under gravity (0.78 of the canvas's shorter side
// per second squared), twinkle and fade out over their lifetime. Every frame computes the burst
// afresh from the plan's seed and the time since it fired.
//
// Threads: pure functions; any number of threads may call at once.

#include "app/looks/MagicalSparklePlan.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <vector>

namespace corvinelle::looks::LensEffects {

// The clip's phase lengths and its local time, seconds.
struct ClipPhaseTimes {
    double local = 0.0;
    double enter = 0.0;
    double hold = 0.0;
    double exit = 0.0;
    double duration = 0.0;
};

// The local time at which the plan's burst fires: +infinity for a disabled plan or a phase
// length that is not finite.
double magicalSparkleTriggerTime(const MagicalSparklePlan& plan, double enter, double hold, double exit,
                                 double duration);

// One particle of a burst at one age, in canvas units (y up).
struct SparkleParticle {
    imaging::PointD position;
    double radius = 0.0;
    double alpha = 0.0;
};

// The particles shown at `age` seconds after the trigger, in particle order (those not shown
// still take their draws, so the others keep their places). A count of 0 or less, or a
// non-finite age or lifetime, shows none.
std::vector<SparkleParticle> magicalSparkleParticles(double age, imaging::SizeD canvas, const MagicalSparklePlan& plan);

// Those particles as soft discs on transparency: a raster over their union on the canvas (the
// clear canvas, an empty image, when none shows). Throws std::bad_alloc.
imaging::Image magicalSparkleOverlayCI(double age, imaging::SizeD canvas, const MagicalSparklePlan& plan);

// The frame on the canvas raster with the burst screened onto it, moved by the wind (canvas
// units; 0.01 or less on both axes does not move it); the frame as it came when nothing shows:
// outside the burst (before the trigger, after lifetime + 0.05 s), a disabled plan, a canvas 1
// or less wide, or non-finite times or wind.
imaging::Image applyMagicalSparkles(imaging::Image frame, imaging::SizeD canvas, const ClipPhaseTimes& times,
                                    const MagicalSparklePlan& plan, double windX = 0.0, double windY = 0.0);

}  // namespace corvinelle::looks::LensEffects
