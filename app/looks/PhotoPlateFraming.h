#pragma once

#include "app/looks/LookStyles.h"
#include "app/platform/imaging/Geometry.h"

// How much of the canvas a photo plate may span: a coverage that starts from a base and shrinks
// so that the plate's border, torn edge, wind sway and the largest rotation, tilt, scale and
// movement of its motion stay inside the canvas. The caller fits the photo, keeping its aspect,
// into (canvas width x coverage) by (canvas height x coverage).
//
// Lengths are in the canvas's unit (pixels in the export, points in the preview), angles in
// radians; of the image only the aspect counts. Pure: callable from any thread.
namespace corvinelle::looks::PhotoPlateFraming {

inline constexpr double standardCoverage = 0.85;  // an ordinary photo plate
inline constexpr double deckCoverage = 0.78;      // a card of a deck interlude
inline constexpr double minCoverage = 0.45;

// The arguments of coverage(). Canvas, image, styles, border width, rotation and scale have no
// natural default; theirs here are the neutral values.
struct CoverageInput {
    double base = standardCoverage;
    imaging::SizeD canvas;
    imaging::SizeD image;
    PhotoBorderStyle borderStyle = PhotoBorderStyle::none;
    double borderWidth = 0.0;
    PhotoTornEdgeStyle torn = PhotoTornEdgeStyle::none;
    WindEffectStyle wind = WindEffectStyle::none;
    double peakAbsRotZ = 0.0;          // largest in-plane rotation
    double peakScale = 1.0;
    double peakAbsTx = 0.0;
    double peakAbsTy = 0.0;
    double peakAbsRotX = 0.0;  // largest tilt about the horizontal axis
    double peakAbsRotY = 0.0;  // largest turn about the vertical axis
    double focusPullX = 0.0;   // how far the caller pulls the plate towards the focus point
    double focusPullY = 0.0;
};

// The coverage, in minCoverage ... base. A base below minCoverage, and arguments that make the
// arithmetic meaningless (NaN), give minCoverage.
double coverage(const CoverageInput& input);

}  // namespace corvinelle::looks::PhotoPlateFraming
