#pragma once

#include <string_view>

namespace corvinelle::motion {

// The transition kinds a clip can carry. Kind texts are matched exactly and case-sensitively;
// every other text, the empty one included, is `other` and moves like kenBurnsSubject.
enum class TransitionKind {
    kenBurnsSubject,    // "ken_burns_subject"
    crossfadeDepth,     // "crossfade_depth"
    deckFlip,           // "deck_flip"
    deckOfCards,        // "deck_of_cards"
    slideRotateBounce,  // "slide_rotate_bounce"
    zoomBurst,          // "zoom_burst"
    other,
};

// A clip's duration split into the time it arrives, rests and leaves, in seconds.
// For a duration of at least 0 the three add up to it.
struct PhaseSplit {
    double enter;
    double hold;
    double exit;
};

// The time frame of every transition pose. Pure; callable from any thread.
namespace TransitionChoreography {

TransitionKind kindOf(std::string_view kind);

// Time stretch of the energy: 1.6 at energy 0 ... 0.42 at energy 1 (DynamicsProfile::timeScale).
double timeScale(double energy);
// Motion amplitude: 0.65 at energy 0 ... 1.65 at energy 1 (DynamicsProfile::motionAmp).
double amp(double energy);
// Strength multiplier of the lens-effect and light-leak envelopes: 0.7 ... 1.3.
double effectGain(double energy);

// The clip length for which the kind's motion is designed, in seconds.
double designedDuration(TransitionKind kind);
double designedDuration(std::string_view kind);

// The designed length of the kind's enter phase (and of its exit phase): the overlap with the
// neighbouring clip that the motion is designed for.
double designedOverlap(TransitionKind kind);
double designedOverlap(std::string_view kind);

// The designed phases stretched to the clip's duration; a deck window keeps its fixed overlaps.
PhaseSplit phases(TransitionKind kind, double duration);
PhaseSplit phases(std::string_view kind, double duration);

}  // namespace TransitionChoreography

}  // namespace corvinelle::motion
