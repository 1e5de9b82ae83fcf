#include "app/looks/PhotoPlateFraming.h"

#include "app/looks/PhotoPlateEdge.h"
#include "app/motion/Clamp.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::looks::PhotoPlateFraming {

namespace {

constexpr double kMaxWorkingCoverage = 1.0;
constexpr double kReferenceShortSidePixels = 1080.0;
constexpr double kOutlineMarginPixels = 6.0;
// How much a tilt about each axis shrinks the plate's projection.
constexpr double kTurnShrinkPerSine = 0.13;  // about the vertical axis
constexpr double kTiltShrinkPerSine = 0.105;  // about the horizontal axis
constexpr double kTiltShrinkGain = 2.2;
constexpr double kMinTiltFactor = 0.5;
constexpr double kMinTilt = 0.001;
// Movements of half a unit or less are rounding noise, not motion.
constexpr double kMinMovement = 0.5;
constexpr double kMinWindAmplitudePoints = 0.01;
// The sway overshoots its nominal amplitude by up to this much.
constexpr double kWindReachGain = 1.35;
constexpr double kMaxRotZRadians = 1.0471975511965976;  // 60 degrees
constexpr double kMinRotZRadians = 0.002;
// Room kept around a rotated plate's bounding box.
constexpr double kRotationSlack = 1.08;
constexpr double kMinScaleStep = 1.01;

}  // namespace

double coverage(const CoverageInput& in) {
    const double cw = std::max(in.canvas.width, 1.0), ch = std::max(in.canvas.height, 1.0);
    const double shortSide = std::min(cw, ch);
    const double canvasScale = shortSide / kReferenceShortSidePixels;
    double c = motion::clamped(in.base, minCoverage, kMaxWorkingCoverage);

    double margin = kOutlineMarginPixels;
    if (PhotoPlateEdge::isVisible(in.borderStyle, in.borderWidth)) {
        const double side = shortSide * c;
        margin += PhotoPlateEdge::clampedWidth(in.borderWidth, {side, side});
    }
    if (in.torn != PhotoTornEdgeStyle::none)
        margin += amplitudePoints(in.torn) + softFalloffPoints(in.torn) + rimRadiusPoints(in.torn);
    c -= 2.0 * margin / shortSide;

    const double tilt = std::max(kTurnShrinkPerSine * std::fabs(std::sin(in.peakAbsRotY)),
                                 kTiltShrinkPerSine * std::fabs(std::sin(in.peakAbsRotX)));
    if (tilt > kMinTilt) c *= std::max(kMinTiltFactor, 1.0 - kTiltShrinkGain * tilt);

    const double mx = std::max(in.peakAbsTx, in.focusPullX), my = std::max(in.peakAbsTy, in.focusPullY);
    if (mx > kMinMovement || my > kMinMovement) {
        // A plate that travels has its sway inside that travel: the wind is not added.
        if (mx > kMinMovement) c -= 2.0 * mx / cw;
        if (my > kMinMovement) c -= 2.0 * my / ch;
    } else if (const double sway = amplitudePoints(in.wind); sway > kMinWindAmplitudePoints) {
        c -= 2.0 * (sway * canvasScale * kWindReachGain) / shortSide;
    }

    const double rot = std::min(std::fabs(in.peakAbsRotZ), kMaxRotZRadians);
    if (rot > kMinRotZRadians) {
        const double iw = std::max(in.image.width, 1.0), ih = std::max(in.image.height, 1.0);
        const double fit = std::min(cw * c / iw, ch * c / ih);
        const double pw = iw * fit, ph = ih * fit;
        const double cr = std::fabs(std::cos(rot)), sr = std::fabs(std::sin(rot));
        const double bw = pw * cr + ph * sr, bh = pw * sr + ph * cr;
        const double growth = std::max({bw / std::max(pw, 1.0), bh / std::max(ph, 1.0), 1.0});
        c /= growth * kRotationSlack;
    }

    const double scale = std::max(in.peakScale, 1.0);
    if (scale > kMinScaleStep) c /= scale;

    // The final range is empty for a base below the floor; NaN anywhere ends here as well.
    if (std::isnan(c) || !(in.base >= minCoverage)) return minCoverage;
    return motion::clamped(c, minCoverage, in.base);
}

}  // namespace corvinelle::looks::PhotoPlateFraming
