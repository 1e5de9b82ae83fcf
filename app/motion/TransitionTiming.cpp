#include "app/motion/TransitionTiming.h"

#include <algorithm>
#include <cstdint>

#include "app/motion/DeckTiming.h"
#include "app/motion/DynamicsProfile.h"

namespace corvinelle::motion::TransitionChoreography {

namespace {

// The designed time frame of the kinds that stretch with the clip: enter and exit each last
// `overlap`, and overlap + hold + overlap is `duration`. Unlisted kinds take the first row.
struct DesignedTiming {
    double duration;
    double overlap;
    double hold;
};

DesignedTiming designedTiming(TransitionKind kind) {
    switch (kind) {
    case TransitionKind::crossfadeDepth: return {6.0, 2.5, 1.0};
    case TransitionKind::deckFlip: return {7.0, 1.8, 3.4};
    case TransitionKind::slideRotateBounce: return {6.5, 1.6, 3.3};
    case TransitionKind::zoomBurst: return {7.0, 2.0, 3.0};
    case TransitionKind::kenBurnsSubject:
    case TransitionKind::deckOfCards:  // the deck reads its own timing; see below
    case TransitionKind::other: break;
    }
    return {8.0, 1.5, 5.0};
}

// The deck kind is designed for a four-card deck of stills of the reference length.
constexpr std::int64_t designedDeckStack = 4;

constexpr double minEffectGain = 0.7;
constexpr double maxEffectGain = 1.3;
constexpr double deckEnterShare = 0.25;  // of a short deck window, given to its enter phase
constexpr double deckExitShare = 0.35;   // of the rest of a short deck window, given to its exit

}  // namespace

TransitionKind kindOf(std::string_view kind) {
    if (kind == "ken_burns_subject") return TransitionKind::kenBurnsSubject;
    if (kind == "crossfade_depth") return TransitionKind::crossfadeDepth;
    if (kind == "deck_flip") return TransitionKind::deckFlip;
    if (kind == "deck_of_cards") return TransitionKind::deckOfCards;
    if (kind == "slide_rotate_bounce") return TransitionKind::slideRotateBounce;
    if (kind == "zoom_burst") return TransitionKind::zoomBurst;
    return TransitionKind::other;
}

double timeScale(double energy) { return DynamicsProfile::timeScale(energy); }

double amp(double energy) { return DynamicsProfile::motionAmp(energy); }

double effectGain(double energy) {
    return detail::lerp(minEffectGain, maxEffectGain, DynamicsProfile::clamp(energy));
}

double designedDuration(TransitionKind kind) {
    if (kind == TransitionKind::deckOfCards) {
        return deck::windowDuration(designedDeckStack, deck::designStillSecs);
    }
    return designedTiming(kind).duration;
}

double designedDuration(std::string_view kind) { return designedDuration(kindOf(kind)); }

double designedOverlap(TransitionKind kind) {
    if (kind == TransitionKind::deckOfCards) return deck::enterOverlapSecs;
    return designedTiming(kind).overlap;
}

double designedOverlap(std::string_view kind) { return designedOverlap(kindOf(kind)); }

PhaseSplit phases(TransitionKind kind, double duration) {
    if (kind == TransitionKind::deckOfCards) {
        // Fixed overlaps while the window is long enough; a short one gives a quarter to the
        // enter phase and 35 % of the rest to the exit.
        const double enter = std::min(deck::enterOverlapSecs, deckEnterShare * duration);
        const double exit = std::min(deck::exitOverlapSecs, deckExitShare * std::max(0.0, duration - enter));
        return {enter, std::max(0.0, duration - enter - exit), exit};
    }
    // Stretch the designed phases to the clip's real length.
    const double s = duration / std::max(designedDuration(kind), 0.001);
    const DesignedTiming designed = designedTiming(kind);
    const double edge = designed.overlap * s;
    if (kind == TransitionKind::other) return {edge, std::max(0.0, duration - 2.0 * edge), edge};
    return {edge, designed.hold * s, edge};
}

PhaseSplit phases(std::string_view kind, double duration) { return phases(kindOf(kind), duration); }

}  // namespace corvinelle::motion::TransitionChoreography
