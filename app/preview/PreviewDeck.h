#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/DeckSound.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/LayerPose.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewPlates.h"
#include "app/preview/PreviewSlots.h"
#include "app/preview/PreviewState.h"
#include "app/preview/PreviewTitle.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {

// The deck-of-cards interlude: each card's plate on a deck layer, a blurred grey wash of the
// lead card behind them, and blurred or dimmed depth plates where a card's pose asks for them.
// Paused, each card gets its sampled pose; playing, the whole interlude is installed once as
// keyframe tracks on the card layers (after the frame's property pass, against the host clock),
// and a token of everything those tracks depend on except time keeps later frames from
// installing again.
//
// Threads: main thread only, inside a frame of the driver.
class PreviewDeck {
public:
    static constexpr double kDepthBlurFloor = 0.35;
    static constexpr double kDepthDimFloor = 0.01;

    PreviewDeck(PreviewState& state, PreviewImageStore& store, PreviewSlots& slotPath, PreviewPlates& plates,
                PreviewTitle& title)
        : state_(state), store_(store), slots_(slotPath), plates_(plates), title_(title) {}

    // Draws the cards of a deck frame (members: the active deck clips, stack: the clamped count)
    // and returns the deck's phase. While playing, a changed token leaves an installation pending.
    motion::deck::Phase draw(double time, const std::vector<motion::ClipRange>& members, std::int64_t stack);
    // Installs the pending tracks, if any: call after the frame's properties are set.
    void installPending();

    // Loads, sizes and (paused) poses one card's plate on `main`; returns the card's pose.
    motion::LayerPose prepareDeckPlate(const bridge::ClipDTO& clip, double time, const motion::ClipRange& range,
                                       layers::Layer& main, bool driveTransform, const std::string& leadClipId);

    // Whether a card's pose asks for a depth plate, and the blur radius it gets: the pose's blur
    // in quarter steps, 0 at kDepthBlurFloor or less.
    static bool needsDepth(const motion::LayerPose& pose);
    static double depthRadius(double blur);

    // A plate blurred inside its own outline (radius above 0.35) and darkened by `dim` (above
    // 0.01), on the plate's pixels; a null image when nothing can be made.
    static QImage makeDeckDepthPlate(const QImage& plate, double blurRadius, double contentDim);

    void applyDeckAmbienceWash(const std::vector<motion::ClipRange>& sorted, double localTime, double duration,
                               std::int64_t stackCount);
    void clearDeckLayer(layers::Layer& layer);
    void clearDeckAmbienceWash();

    static std::string token(const std::vector<motion::ClipRange>& sorted, bool playing, std::int64_t stack,
                             double duration, imaging::SizeD view);
    // Test hook: how often tracks were installed.
    int installs() const { return installs_; }

private:
    struct Pending {
        std::vector<std::shared_ptr<layers::Layer>> layers;
        std::int64_t stack = 0;
        double duration = 0.0;
        double local = 0.0;
        std::string leadId;
    };
    void paintWash(layers::Layer& layer, const std::vector<motion::ClipRange>& sorted, std::int64_t index,
                   double opacity, const motion::deck::Ambience& ambience);
    std::string depthKey(const bridge::ClipDTO& clip, const motion::LayerPose& pose, QSize plate,
                         double mediaTime, double pxPerPt) const;

    PreviewState& state_;
    PreviewImageStore& store_;
    PreviewSlots& slots_;
    PreviewPlates& plates_;
    PreviewTitle& title_;
    std::optional<Pending> pending_;
    int installs_ = 0;
};

}  // namespace corvinelle::preview
