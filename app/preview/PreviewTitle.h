#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewState.h"

#include <QImage>

#include <string>

namespace corvinelle::preview {

// The title slide in a photo slot: the slot's main layer shows the black plate at the view's
// size with two named sublayers, the text and the decoration above it, each drawn once into a
// bitmap and kept until the text, its direction, its settings or the view's size change. The
// plate fades with the title's transition; text and decoration fade and drift in, as layer
// tracks on the host clock while playing (installed once per motion token) or sampled at the
// drawn time while paused.
//
// Threads: main thread only, inside a frame of the driver.
class PreviewTitle {
public:
    static constexpr const char* kTextLayerName = "corvinelle.title-text";
    static constexpr const char* kDecorLayerName = "corvinelle.title-decor";

    PreviewTitle(PreviewState& state, PreviewImageStore& store) : state_(state), store_(store) {}

    // Bitmap scale of the title images: the window's device pixel ratio, 2 without a window.
    double renderScale = 2.0;

    // Draws the title clip into the slot and returns its pose.
    motion::LayerPose applyTitleSlot(const bridge::ClipDTO& clip, double time, const motion::ClipRange& range,
                                     layers::Layer& main, layers::Layer& aux, bool isFront);

    // Takes the title sublayers off a layer; the motion token empties when there were any.
    void clearTitleTextOverlay(layers::Layer& host);

    // The image key: text, direction, settings and the view size in whole points (no scale).
    std::string imageKey() const;
    static std::string motionToken(const std::string& clipId, bool playingAnimated, bool animated, bool decoration,
                                   double duration);

    // The images drawn for the current key (test hooks).
    const QImage& plateImage() const { return plate_; }
    const QImage& textImage() const { return text_; }
    const QImage& decorImage() const { return decor_; }
    int renders() const { return renders_; }

private:
    void renderImagesIfNeeded(const std::string& path);
    static std::shared_ptr<layers::Layer> overlay(const char* name, layers::Layer& host);
    void syncMotion(layers::Layer& text, layers::Layer& decor, const std::string& clipId, double local,
                    double duration, imaging::PointD rest);

    PreviewState& state_;
    PreviewImageStore& store_;
    QImage plate_, text_, decor_;
    int renders_ = 0;
};

}  // namespace corvinelle::preview
