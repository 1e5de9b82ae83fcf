/*
 * Turns a clip's focus centre into a clamped pan point and a ring position, both kept in the
 * shared state. The ring is placed from lastFrontFit and the front layer's placement, so both must
 * be current before it is updated.
 */
#include "app/preview/PreviewFocus.h"

#include "app/looks/TitleSlide.h"
#include "app/motion/Clamp.h"
#include "app/motion/TimelineMath.h"

#include <algorithm>

namespace corvinelle::preview {

void PreviewFocus::centerPanOnCurrentFocus() {
    const auto active = motion::TimelineMath::active(state_.lastRenderTime, state_.ranges);
    if (active.empty()) return;
    const auto focus = bridge::focusCenterPoint(active.back().clip);
    state_.panU = motion::clamped(focus.x, 0.0, 1.0);
    state_.panV = motion::clamped(focus.y, 0.0, 1.0);
}

void PreviewFocus::setFocusRing(bool hidden, std::optional<imaging::PointD> point) {
    if (point) {
        state_.focusRingHalo->position = *point;
        state_.focusRing->position = *point;
    }
    state_.focusRingHalo->hidden = hidden;
    state_.focusRing->hidden = hidden;
}

void PreviewFocus::updateFocusRing(const bridge::ClipDTO* clip) {
    // The null test must come before isTitleClip, which dereferences the clip.
    if (state_.isPlaying || !clip || looks::TitleSlide::isTitleClip(*clip)) {
        setFocusRing(true);
        return;
    }
    const auto focus = bridge::focusCenterPoint(*clip);
    if (const auto point = screenPoint(focus.x, focus.y)) setFocusRing(false, point);
    else setFocusRing(true);
}

std::optional<imaging::PointD> PreviewFocus::screenPoint(double u, double v) const {
    const imaging::SizeD fit = state_.lastFrontFit;
    // The negated comparisons also turn away a NaN size, which a plain <= test would let through.
    if (!(fit.width > 1.0) || !(fit.height > 1.0)) return std::nullopt;
    // With a 400 by 200 fit, (0.25, 0.25) becomes (100, 150) in the front layer before mapping to
    // the root.
    return state_.frontLayer->mapToAncestor({u * fit.width, (1.0 - v) * fit.height}, state_.root.get());
}

}  // namespace corvinelle::preview
