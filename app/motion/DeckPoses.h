#pragma once

// The pose of one card of a deck group at one instant, and the building blocks of the deck's
// look. In the enter phase the cards fly in, back card first, each growing from about half size
// and fading in on its way from a gathered pile to its place in a fanned pile, then breathe
// slowly; in the cycle the front card is aligned (enlarged, straightened, tipped slightly the
// other way), held while drifting and thrown off sideways with a spin while the cards behind
// move up one place; in the exit phase every card is gone.
//
// With a fan sign of +1 deeper cards sit further right and higher, turned clockwise, and a thrown
// card leaves to the left and down, spinning counter-clockwise; -1 mirrors the sideways offsets
// and all turns. Offsets are canvas units with y up; turns are radians, counter-clockwise; the
// constants below are in degrees where named so. Times and counts as in DeckTiming.h.
//
// Threads: pure functions; any thread may call.

#include <cstdint>
#include <string_view>

#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"

namespace corvinelle::motion::deck {

// The fanned pile at rest.
inline constexpr double pileFanBaseDeg = 2.0;       // turn of the front card
inline constexpr double pileFanStepDeg = 5.5;       // more turn per depth
inline constexpr double pileStepX = 0.055;          // sideways step per depth, in canvas widths
inline constexpr double pileStepY = 0.042;          // vertical step per depth, in canvas heights
inline constexpr double pileBlurPerDepth = 2.8;     // blur radius per depth
inline constexpr double pileDimPerDepth = 0.1;
inline constexpr double pileDimMax = 0.42;
// Entering.
inline constexpr double enterFromScale = 0.52;          // scale at the start of a card's flight
inline constexpr double enterFromLift = 0.09;           // height above its place then, in canvas heights
inline constexpr double enterGatherSpread = 0.08;       // how much of the rest fan the gathered pile shows
inline constexpr double enterIdleLiftPerSec = 0.00115;  // idle drift, in canvas heights
inline constexpr double enterIdleTwistDegPerSec = 0.14;
inline constexpr double enterIdleBreathPerSec = 0.0024;  // idle growth
inline constexpr double enterIdleDriftCapSecs = 5.5;     // the idle drift stops growing after this
// Presenting.
inline constexpr double presentAlignCap = 0.76;  // share of the way to the aligned pose by the end of the align beat
inline constexpr double presentDwellCap = 0.94;  // by the end of the dwell
inline constexpr double presentRotLag = 0.72;    // the turn's lag behind the move during the align beat
inline constexpr double presentAdvanceTipDeg = 0.75;
inline constexpr double presentContinueScale = 0.016;
inline constexpr double presentContinueLift = 0.0055;  // in canvas heights
inline constexpr double presentContinueTwistDeg = 0.85;
inline constexpr double presentContinueScalePerSec = 0.0038;
inline constexpr double presentContinueLiftPerSec = 0.001;  // in canvas heights
inline constexpr double presentContinueTwistDegPerSec = 0.12;
// Thrown off.
inline constexpr double exitSpinDeg = 128.0;
inline constexpr double exitScaleDown = 0.18;
inline constexpr double exitSideways = 1.65;  // in canvas widths
inline constexpr double exitBackLift = 0.36;  // in canvas heights

// The pose fields a card's place sets, as a plain value.
struct PoseTuple {
    double scale = 1.0;
    double rotZ = 0.0;
    double tx = 0.0;
    double ty = 0.0;
    double shadow = 0.0;
    double opacity = 1.0;
    double blur = 0.0;
    double dim = 0.0;  // contentDim
    bool operator==(const PoseTuple&) const = default;
};

struct ShortPoseTuple {
    double scale = 1.0;
    double rotZ = 0.0;
    double tx = 0.0;
    double ty = 0.0;
    double shadow = 0.0;
    bool operator==(const ShortPoseTuple&) const = default;
};

// The largest excursion of a deck: the plates are sized so that the deepest card of the pile
// and the enlarged presented card stay inside the frame.
struct FramingPeaks {
    double rotZ = 0.0;
    double scale = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    bool operator==(const FramingPeaks&) const = default;
};

struct ShadowStyle {
    float opacity = 0.0F;
    double radius = 0.0;
    double offsetY = 0.0;  // y up: negative is below the card
    bool operator==(const ShadowStyle&) const = default;
};

// Card i's pose at a local time of a window of the given duration. All cards of a group pass
// the same window and the same lead clip id, so the whole group fans to the same side. Sets the
// place, opacity, blur, shadow, dim, z order and (card 0 only) the background wash; the glow,
// effect strengths and wind are 0 and every other field is neutral.
LayerPose pose(double localTime, double duration, std::int64_t stackIndex, std::int64_t stackCount,
               const imaging::SizeD& canvas, std::string_view leadClipId);

// A card's place in the fanned pile at a depth (below 0, or NaN, counts as 0).
PoseTuple restPose(double depth, std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign = 1.0);
// The pile squeezed together, where the entering cards start.
PoseTuple gatherPose(double depth, std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign = 1.0);
// The presented card's target: enlarged and straight.
ShortPoseTuple alignedPose();

FramingPeaks framingPeaks(std::int64_t stackCount, const imaging::SizeD& canvas, double fanSign = 1.0);

// A card layer's drop shadow for a pose's shadow strength (limited to 0...1; NaN gives 0).
ShadowStyle shadowStyle(double strength);

}  // namespace corvinelle::motion::deck
