#pragma once

#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Puts the deck-of-cards card poses onto the live preview's card layers: one pose at a time
// when the preview draws a single instant, or a whole deck window at once as keyframe tracks on
// the host clock while playback runs through it. The poses are sampled ahead at a fixed rate
// plus extra instants around every beat, and the tracks begin at the host time the window
// started, so they line up with the playback clock. The movie export does not use this: it
// evaluates the same poses frame by frame.
//
// Threads: main thread only (layers are).
namespace corvinelle::looks::DeckStackController {

inline constexpr const char* transformKey = "deck.push.transform";
inline constexpr const char* opacityKey = "deck.push.opacity";
inline constexpr const char* zKey = "deck.push.z";
inline constexpr const char* shadowOpacityKey = "deck.push.shadowOpacity";
inline constexpr const char* shadowRadiusKey = "deck.push.shadowRadius";
inline constexpr const char* shadowOffsetKey = "deck.push.shadowOffset";
inline constexpr double sampleFPS = 36.0;
// A window this short or shorter installs nothing.
inline constexpr double minWindowSecs = 0.05;

// The pose's move, turn and scale (at least 0.01), about the layer's anchor.
layers::Transform2D plateTransform(const motion::LayerPose& pose);

// A shadow strength above 0.01 sets the deck shadow (opaque black, its opacity, radius and
// offset straight down); anything else only turns the shadow's opacity to 0.
void applyShadow(double strength, layers::Layer& layer);

// Removes this controller's tracks, then sets the layer to the pose: transform, opacity held
// in 0...1, z order and shadow. `fit` has no effect.
void applySampledPose(const motion::LayerPose& pose, layers::Layer& layer, imaging::SizeD fit = {});

// Removes the tracks under the six keys; other tracks stay.
void removeAnimations(layers::Layer& layer);

// The sample instants of a window: a uniform grid at sampleFPS plus the instants of every
// card's flight and of every slot's beats, held in 0...duration, rounded to whole
// milliseconds, without duplicates, ascending. A non-finite duration gives [0].
std::vector<double> sampleTimes(double duration, std::int64_t stackCount);

// Replaces the deck tracks of the first min(n, layers) card layers (n the stack count held in
// 3...5) with tracks of the whole window beginning at hostTime - localTime, sets each layer
// to the pose of the current instant, and clears the layers after the first n. A window of
// minWindowSecs or less, or no layers, changes nothing.
void installCycleAnimations(const std::vector<std::shared_ptr<layers::Layer>>& cardLayers, std::int64_t stackCount,
                            double duration, double localTime, imaging::SizeD canvas, double hostTime,
                            std::string_view leadClipId);

// Resets a card layer with no card to show: no tracks, opacity 0, no contents, identity
// transform, no shadow, z 0.
void clearLayer(layers::Layer& layer);

}  // namespace corvinelle::looks::DeckStackController
