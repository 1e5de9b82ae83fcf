#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/LayerPose.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewDeck.h"
#include "app/preview/PreviewFocus.h"
#include "app/preview/PreviewOverlays.h"
#include "app/preview/PreviewSlots.h"
#include "app/preview/PreviewState.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {

// Turns one point of the timeline into the preview's layer tree: which clips show, which slot
// each takes (a lone clip in front, the earlier of two behind), whether the frame belongs to a
// deck-of-cards interlude, which clip's look drives the full-frame overlays, the focus ring,
// the sparkles and the closing fade. It only sets layer properties; the view paints them in one
// go afterwards, so no change of a frame is seen on its own.
//
// Threads: main thread only.
class FrameDriver {
public:
    FrameDriver(PreviewState& state, PreviewSlots& slotPath, PreviewFocus& focus, PreviewDeck& deck,
                PreviewOverlays& overlays)
        : state_(state), slots_(slotPath), focus_(focus), deck_(deck), overlays_(overlays) {}

    // Called at the end of a frame whose clips on screen differ from the previous frame's.
    std::function<void(double timeSecs)> onActiveSetChanged;

    // Sets the tree to time t. A view of 1 point or less either way changes nothing but
    // lastRenderTime.
    void render(double t);

    void updateEndFade(double t);
    void clearSlot(layers::Layer& main, layers::Layer& aux, bool isFront);

    // The clip whose look led the overlays in the last frame; none on deck and empty frames.
    const std::optional<std::string>& leadClipId() const { return leadClipId_; }

    void clearLightLeakOverlay();
    void clearFullFrameOverlays();
    void clearMagicalSparkles();
    void clearDeckLayer(layers::Layer& layer);
    void clearDeckAmbienceWash();

private:
    // The light leak, flare, bokeh and vignette of the leading clip.
    void updateOverlays(const motion::LayerPose& pose, const bridge::ClipDTO& clip);
    void noteActiveSet(const std::vector<motion::ClipRange>& active, double t);

    PreviewState& state_;
    PreviewSlots& slots_;
    PreviewFocus& focus_;
    PreviewDeck& deck_;
    PreviewOverlays& overlays_;
    std::vector<std::string> lastActiveIds_;
    std::optional<std::string> leadClipId_;
};

}  // namespace corvinelle::preview
