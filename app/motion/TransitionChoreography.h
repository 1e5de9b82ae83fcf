#pragma once

// The pose of one clip layer at one instant: the single source of motion for the live preview,
// the movie export and the framing peaks. The kind's own motion (arrival, resting drift, leaving)
// comes first; then the look steps of LookEnvelopes.h write the effect strengths on top, in the
// fixed order entry glow, ambience, lens effects, tilt gain, wind, light leak. A deck-of-cards
// card is posed by the deck model alone and gets none of the look steps.
//
// Threads: pure functions; any thread may call.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/motion/DynamicsProfile.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"

namespace corvinelle::motion::TransitionChoreography {

// Everything one pose depends on. The texts are borrowed: a request lives for one call.
// Callers name the fields, e.g.
//   pose({.kind = clip.transition, .localTime = t, .duration = d, .focusX = fx, .focusY = fy,
//         .canvas = size, .clipId = clip.id, .energy = energy});
struct PoseRequest {
    std::string_view kind{};  // any text other than the six kinds moves like "ken_burns_subject"
    double localTime = 0.0;   // seconds since the clip's start; limited to 0...duration
    double duration = 0.0;    // the clip's length in seconds; NaN counts as 0.001
    double focusX = 0.0;      // the clip's focus point as fractions of the image (0.5 is the centre)
    double focusY = 0.0;
    imaging::SizeD canvas{};  // the frame being rendered; offsets come out in its units
    std::string_view clipId{};  // seeds every per-clip choice (direction, grayscale, periods)
    double energy = DynamicsProfile::defaultEnergy;  // not limited: each step limits it itself
    looks::ClipLensEffects lensEffects = looks::ClipLensEffects::none;
    looks::WindEffectStyle wind = looks::WindEffectStyle::none;
    looks::WindDirection windDirection = looks::WindDirection::horizontal;
    looks::LightLeakStyle lightLeak = looks::LightLeakStyle::none;
    looks::EntryGlowStyle entryGlow = looks::EntryGlowStyle::soft;
    std::int64_t deckStackCount = 0;  // cards in the clip's deck group; fewer than 3 pose as 3
    std::int64_t deckStackIndex = 0;  // the clip's place in that group
    std::optional<std::string_view> deckLeadClipId = std::nullopt;  // absent: the clip's own id
};

LayerPose pose(const PoseRequest& request);

}  // namespace corvinelle::motion::TransitionChoreography
