/*
 * Converts view points to fractions of the front photo and limits how far its framing can move.
 * The functions keep no state: a drag takes two imageUV() results, subtracts them from the
 * starting centre and passes that through clampCenter() with the crop from cropFor().
 */
#include "app/preview/PanGeometry.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::preview::PanGeometry {

namespace {

double clampAxis(double value, double crop) {
    const double half = crop / 2.0;
    // std::clamp needs its low bound first, and for a crop above 1 the two swap: 1.4 gives 0.7 and
    // 0.3.
    return std::clamp(value, std::min(half, 1.0 - half), std::max(half, 1.0 - half));
}

}  // namespace

std::optional<imaging::PointD> imageUV(const layers::Layer& front, const layers::Layer* root,
                                       imaging::PointD viewPoint, const layers::Transform2D* frozen,
                                       bool requireHit) {
    const double w = front.bounds.width, h = front.bounds.height;
    if (!(w > 1.0) || !(h > 1.0) || !root) return std::nullopt;
    const auto q = front.mapFromAncestor(viewPoint, root, frozen);
    if (requireHit && (q.x < -kHitSlopPoints || q.y < -kHitSlopPoints || q.x > w + kHitSlopPoints ||
                       q.y > h + kHitSlopPoints))
        return std::nullopt;
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    // The layer's y runs up and v runs down: y = 50 in a height of 200 gives v = 0.75.
    return imaging::PointD{std::clamp(q.x / w, 0.0, 1.0), std::clamp(1.0 - q.y / h, 0.0, 1.0)};
}

// Scale 2 shows 0.5 of the side, scale 10 stops at 0.15, and scales below 1 count as 1.
double cropFor(double frontScale) { return std::max(kMinCrop, 1.0 / std::max(frontScale, 1.0)); }

imaging::PointD clampCenter(double u, double v, double cropW, double cropH) {
    return {clampAxis(u, cropW), clampAxis(v, cropH)};
}

bool isDrag(imaging::PointD start, imaging::PointD now) {
    return std::hypot(now.x - start.x, now.y - start.y) > kDragThresholdPoints;
}

}  // namespace corvinelle::preview::PanGeometry
