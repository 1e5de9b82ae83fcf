#pragma once

// The preview's sparkle burst: a particle emitter layer fired once per clip, sharing the
// export's firing time, 0.22 s spread of departures, side, warm colour and gravity (not its
// drawing). A burst emits for 0.22 s, then its particles live out their lifetime, and the layer
// is emptied and hidden lifetime + 0.57 s after firing.
//
// Threads: main thread only. The particle bitmap and the burst counter are file-local state of
// the main thread; the two steps of a burst are single-shot timers on it.

#include "app/looks/MagicalSparklePlan.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/EmitterLayer.h"

#include <QImage>

#include <memory>
#include <optional>

namespace corvinelle::looks::MagicalSparkleEmitter {

// Below the preview's vignette layer (440).
inline constexpr double zPosition = 410.0;

// A new, hidden emitter layer.
std::shared_ptr<layers::EmitterLayer> makeLayer();

// Places the layer over `rect` (y down inside it, from the top edge) and its emission strip by
// origin; nothing for a rectangle of 1 point or less on a side.
void layout(layers::EmitterLayer& layer, const imaging::RectD& rect, MagicalSparkleOrigin origin);

// Starts the plan's burst over `rect`, the same particles every time for one plan; voids the
// pending steps of any earlier burst. Nothing for a disabled plan, a rectangle of 1 point or less
// on a side, or when the particle bitmap cannot be made.
void fire(const std::shared_ptr<layers::EmitterLayer>& layer, const imaging::RectD& rect,
          const MagicalSparklePlan& plan);

// Cancels any burst: empties and hides the layer at once, for good.
void clear(layers::EmitterLayer& layer);

// The emission cone by origin, radians in the layer's y-down space (-pi/2 points up).
struct EmissionAngles {
    double longitude = 0.0;
    double range = 0.0;
};
EmissionAngles emissionAngles(MagicalSparkleOrigin origin);

// The 192 x 192 particle bitmap, made once; none when it cannot be allocated.
std::optional<QImage> softParticleCG();

}  // namespace corvinelle::looks::MagicalSparkleEmitter
