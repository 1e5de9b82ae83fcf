#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Transform2D.h"

#include <optional>

namespace corvinelle::preview {

// Where a point of the view lies on the front photo, and how far a drag may move the framing of
// an enlarged photo. Image fractions (u, v) run from the photo's left and top edges; view and
// root-layer points coincide and have y up.
namespace PanGeometry {

// A press that moves further than this is a drag; exactly this far is still a click.
constexpr double kDragThresholdPoints = 3.0;
// A click this close outside the photo's edge still hits it.
constexpr double kHitSlopPoints = 0.5;
// The smallest visible part of an enlarged photo, as a fraction of its side.
constexpr double kMinCrop = 0.15;

// The image fractions under `viewPoint` (a point of `root`), through the front layer's affine
// transform only (any tilt lives in the picture). `frozen` stands for the layer's current
// transform. None when the layer is 1 point or less on a side, or when requireHit and the point
// lies more than kHitSlopPoints outside it; otherwise each fraction clamped to 0...1.
std::optional<imaging::PointD> imageUV(const layers::Layer& front, const layers::Layer* root,
                                       imaging::PointD viewPoint, const layers::Transform2D* frozen,
                                       bool requireHit);

// The part of the photo the view shows at a scale, on both axes.
double cropFor(double frontScale);

// Keeps a framing centre where a crop of that size stays inside the photo; a crop of 1 or more
// pins it at 0.5 or lets it move between 1 - half and half.
imaging::PointD clampCenter(double u, double v, double cropW, double cropH);

// Whether the pointer has travelled beyond the click threshold.
bool isDrag(imaging::PointD start, imaging::PointD now);

}  // namespace PanGeometry

}  // namespace corvinelle::preview
