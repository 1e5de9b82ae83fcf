#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/platform/imaging/Geometry.h"
#include "app/preview/PreviewState.h"

#include <optional>

namespace corvinelle::preview {

// The focus marker and the pan point of the front photo: where the paused preview frames the
// front photo (panU, panV), where a photo point lands on screen, and whether the photo is shown
// enlarged enough to be dragged.
//
// Image fractions (u, v) run from the photo's left and top edges; the front layer's own points
// have y up, so v = 1 - y / height.
//
// Threads: main thread only.
class PreviewFocus {
public:
    static constexpr double kMinPanScale = 1.02;

    explicit PreviewFocus(PreviewState& state) : state_(state) {}

    // Takes the pan point from the focus centre of the clip on top at lastRenderTime; without
    // one nothing changes.
    void centerPanOnCurrentFocus();

    // Shows or hides both ring layers, first moving them to `point` (root layer points) if given.
    void setFocusRing(bool hidden, std::optional<imaging::PointD> point = std::nullopt);

    // Places the ring on the clip's focus centre as the front photo shows it, or hides it while
    // playing, for no clip or the title slide.
    void updateFocusRing(const bridge::ClipDTO* clip);

    // Where the image fractions of the front photo lie in the root layer; none before a photo
    // was fitted into the front slot.
    std::optional<imaging::PointD> screenPoint(double u, double v) const;

    bool canPanCurrentImage() const { return state_.lastFrontScale > kMinPanScale; }
    // The open hand over the view while a paused, enlarged photo can be dragged.
    bool showsOpenHand() const { return !state_.isPlaying && canPanCurrentImage(); }

private:
    PreviewState& state_;
};

}  // namespace corvinelle::preview
