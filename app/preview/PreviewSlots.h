#pragma once

#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"
#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Transform2D.h"
#include "app/preview/PreviewFocus.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewPlates.h"
#include "app/preview/PreviewState.h"
#include "app/preview/PreviewTitle.h"

#include <QImage>

#include <functional>
#include <string>

namespace corvinelle::preview {

// One clip in one of the two photo slots: a main layer carrying the photo plate and an aux layer
// behind it carrying the clip's ambience backdrop or a blurred copy of the plate. applySlot turns
// the clip, the time and the look settings into the clip's pose, sizes the plate to the view,
// fetches the picture (a still from the store, a video frame at its media time) and sets every
// layer property the slot shows, so a slot carries nothing from one frame to the next.
//
// Threads: main thread only, inside a frame of the driver.
class PreviewSlots {
public:
    static constexpr double kTiltEpsilon = 0.0008;  // radians below which a turn or tilt is none
    static constexpr double kVisibleOpacity = 0.001;
    static constexpr double kFullBlur = 12.0;  // pose blur at which only the blurred copy shows

    PreviewSlots(PreviewState& state, PreviewImageStore& store, PreviewFocus& focus, PreviewPlates& plates,
                 PreviewTitle& title)
        : state_(state), store_(store), focus_(focus), plates_(plates), title_(title) {}

    // Asked for a video frame the store does not hold yet: path, media time, clip id. The loader
    // makes it (with its blur and backdrop) in the background; a prefetch only has the sampler
    // decode it ahead.
    std::function<void(const std::string& path, double mediaTime, const std::string& clipId, bool prefetch)>
        onVideoFrameWanted;
    int videoDecodeDimension = PreviewImageStore::kDecodeSizes.back();

    motion::LayerPose applySlot(const bridge::ClipDTO& clip, double time, const motion::ClipRange& range,
                                layers::Layer& main, layers::Layer& aux, bool isFront);

    void applyPose(const motion::LayerPose& pose, const std::string& path, const std::string& clipId,
                   const QImage& sharp, layers::Layer& main, layers::Layer& aux, bool isFront,
                   imaging::SizeD fit, double focusX, double focusY, bool applyDeckShadow);

    // The picture to show: a still from the store; a video's frame at the media time when the
    // store or the sampler has it, else the last frame shown while the new one is made.
    QImage plateCG(const std::string& path, double mediaTime, const std::string& clipId = {});

    // The plate's own move, turn and scale about its centre; tilts are drawn into the picture.
    static layers::Transform2D plateTransform(double tx, double ty, double rotZ, double scale);
    // The picture fitted into coverage x the box, keeping its aspect; the box itself when any
    // side is 1 or less.
    static imaging::SizeD aspectFitSize(imaging::SizeD image, imaging::SizeD box, double coverage);
    static void clearBorder(layers::Layer& layer);
    // Removes the title slide's text and decoration sublayers.
    void clearTitleTextOverlay(layers::Layer& layer) { title_.clearTitleTextOverlay(layer); }

private:
    bool isVideo(const std::string& path) const;

    PreviewState& state_;
    PreviewImageStore& store_;
    PreviewFocus& focus_;
    PreviewPlates& plates_;
    PreviewTitle& title_;
};

}  // namespace corvinelle::preview
