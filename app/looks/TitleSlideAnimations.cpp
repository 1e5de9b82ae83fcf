/*
 * Turns the title's entrance records into layer tracks and installs them. The installer clears the
 * old pair of tracks, computes the motion for the given moment, sets the layer's rest values and
 * then adds the fade and the drift over them.
 */
#include "app/looks/TitleSlideAnimations.h"

#include "app/looks/TitleSlideMotion.h"
#include "app/motion/TimingCurve.h"

#include <string>

namespace corvinelle::looks::TitleSlideMotion {

layers::KeyframeAnimation layerTrack(const KeyframeAnimation& record) {
    layers::KeyframeAnimation track;
    // Every key path other than "opacity" maps to vertical translation, so a record for a third
    // property needs its own case here.
    track.property = record.keyPath == "opacity" ? layers::AnimatedProperty::opacity
                                                 : layers::AnimatedProperty::translationY;
    track.keyTimes.assign(record.keyTimes.begin(), record.keyTimes.end());
    for (const double v : record.values) track.values.emplace_back(v);
    for (const auto curve : record.segmentCurves) track.easings.push_back(motion::easingFunction(curve));
    track.beginTime = record.beginTime;
    track.duration = record.duration;
    track.fillMode = record.fillsForwards ? layers::FillMode::forwards : layers::FillMode::none;
    return track;
}

void installEnterAnimations(layers::Layer& layer, imaging::PointD rest, double localTime, double duration,
                            double delay, double hostTime) {
    layer.removeAnimation(std::string(opacityKey));
    layer.removeAnimation(std::string(positionKey));
    const EnterAnimations motion = enterAnimations(localTime, duration, delay, hostTime);
    layer.position = rest;
    layer.opacity = motion.restOpacity;
    // The reset drops an earlier scale, rotation or shift, so the rest drift does not add to what
    // a previous install left.
    layer.transform = {};
    layer.transform.ty = motion.restTranslationY;
    layer.addAnimation(std::string(opacityKey), layerTrack(motion.opacity));
    layer.addAnimation(std::string(positionKey), layerTrack(motion.drift));
}

}  // namespace corvinelle::looks::TitleSlideMotion
