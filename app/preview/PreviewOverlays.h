#pragma once

#include "app/looks/LensEffectsSettings.h"
#include "app/motion/ClipRange.h"
#include "app/motion/LayerPose.h"
#include "app/platform/layers/DeferredContents.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewState.h"

#include <QImage>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {

// The full-frame looks of the leading clip over the slots: the light leak, the lens flare and
// the bokeh as pictures of the view's size, made afresh for each new pose and skipped below
// their floors; the vignette as a gradient reshaped per frame; and the sparkle burst, fired once
// per pass through its trigger time and otherwise left to the emitter. The flare and the bokeh
// are deferred contents: the view's renderer makes them as it draws the frame, so the main
// thread only notes what they are made from.
//
// A frame drawn again at the pose and size of the last one (a paused view redrawn as its
// pictures arrive or its focus ring moves) shows the pictures of the last one instead of making
// them again: each is milliseconds of work.
//
// Threads: main thread only, inside a frame of the driver.
class PreviewOverlays {
public:
    // A step back in a clip longer than this re-arms its burst.
    static constexpr double kRearmStepBackSecs = 0.35;

    explicit PreviewOverlays(PreviewState& state) : state_(state) {}

    void updateLightLeakOverlay(const motion::LayerPose& pose, const std::string& clipId);
    void updateFullFrameOverlays(const motion::LayerPose& pose, const looks::ClipLensEffects& effects);
    // The last active range's burst at `time`; the particles drift by the wind, in points.
    void updateMagicalSparkles(const std::vector<motion::ClipRange>& active, double time, double windX,
                               double windY);

    void clearLightLeakOverlay();
    void clearFullFrameOverlays();
    void clearMagicalSparkles();

    // Test hook: bursts fired since the view was made.
    int sparkleBursts() const { return bursts_; }

private:
    // The flare and bokeh pictures are made afresh each frame into the picture of one of the two
    // last sources kept per overlay: one made that nothing holds any more (two frames ago).
    using Sources = std::array<std::shared_ptr<layers::DeferredContents>, 2>;
    static QImage spareOf(Sources& sources);
    static void keep(Sources& sources, const std::shared_ptr<layers::DeferredContents>& shown);

    bool viewTooSmall() const;
    void show(layers::Layer& layer, const QImage& picture) const;
    // Shows the picture, or clears the layer when there is none.
    void showOrHide(layers::Layer& layer, const std::optional<QImage>& picture) const;
    void showOrHide(layers::Layer& layer, const std::shared_ptr<layers::DeferredContents>& picture) const;

    // What the last overlays were drawn from, and what came of it (none: nothing showed).
    struct LastLeak {
        motion::LayerPose pose;
        looks::LightLeakStyle style;
        std::string clipId;
        imaging::SizeD size;
        std::optional<QImage> leak;
    };
    struct LastFullFrame {
        motion::LayerPose pose;
        looks::ClipLensEffects effects;
        imaging::SizeD size;
        std::shared_ptr<layers::DeferredContents> flare, bokeh;  // none: nothing shows
    };

    PreviewState& state_;
    Sources flareSources_, bokehSources_;
    std::optional<LastLeak> lastLeak_;
    std::optional<LastFullFrame> lastFullFrame_;
    int bursts_ = 0;
};

}  // namespace corvinelle::preview
