#pragma once

// Puts the title text's (or its decoration's) entrance onto a layer of the live preview: the two
// keyframe records of TitleSlideMotion::enterAnimations turned into layer tracks on the host
// clock, over the layer's rest values, so that the layer tree plays the fade and the drift
// between frames without per-frame work.
//
// Threads: main thread only (layers are).

#include "app/looks/TitleSlideMotion.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/KeyframeAnimation.h"
#include "app/platform/layers/Layer.h"

namespace corvinelle::looks::TitleSlideMotion {

// The record as a layer track; its key is the record's own.
layers::KeyframeAnimation layerTrack(const KeyframeAnimation& record);

// Replaces the layer's tracks under opacityKey and positionKey with the entrance of a title of
// `duration` seconds, `localTime` seconds in at `hostTime`, starting `delay` seconds into the
// title; the layer rests at `rest` with the rest opacity and drift under the tracks.
void installEnterAnimations(layers::Layer& layer, imaging::PointD rest, double localTime, double duration,
                            double delay, double hostTime);

}  // namespace corvinelle::looks::TitleSlideMotion
