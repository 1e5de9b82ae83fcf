#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/LayerPose.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewFocus.h"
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
    FrameDriver(PreviewState& state, PreviewSlots& slotPath, PreviewFocus& focus)
        : state_(state), slots_(slotPath), focus_(focus) {}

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
    // The card path: here it resets the cards and the wash, and reports the deck's phase.
    motion::deck::Phase drawDeck(double t, const std::vector<motion::ClipRange>& members, std::int64_t stack);
    // The light leak, flare, bokeh and vignette of the leading clip; emptied until drawn.
    void updateOverlays(const motion::LayerPose& pose, const bridge::ClipDTO& clip);
    void updateMagicalSparkles(const std::vector<motion::ClipRange>& active, double t, double windX, double windY);
    void noteActiveSet(const std::vector<motion::ClipRange>& active, double t);

    PreviewState& state_;
    PreviewSlots& slots_;
    PreviewFocus& focus_;
    std::vector<std::string> lastActiveIds_;
    std::optional<std::string> leadClipId_;
};

}  // namespace corvinelle::preview
