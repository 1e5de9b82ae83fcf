#pragma once

#include "app/motion/LayerPose.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/layers/DeferredContents.h"
#include "app/platform/layers/Layer.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewState.h"

#include <QImage>
#include <QTransform>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvinelle::preview {

// The photo plates of the preview: one bitmap per clip and frame holding the border, the torn
// edge, the curl with its shadow, the entry glow and the pose's fade. Finished plates of stills
// are kept under a key of everything they were drawn from, with glow and opacity quantised, so a
// fade or glow ramp reuses a few images instead of drawing every frame; videos are drawn anew.
//
// A plate's bitmap is drawn where it is first shown, by the view's renderer, not as the frame is
// set up: what it is drawn from is captured, and the caches keep the plates made or to be made.
// Every look keeps the picture's size, so a plate's size is known before it is drawn.
//
// The perspective tilt is not drawn into the bitmap: a plate comes with the projective map that
// carries its layer's bounds onto the tilted quadrilateral (Layer::perspective), the same shape
// a warped bitmap stretched over the bounds would have, at the cost of one draw.
//
// Threads: main thread only; a plate's bitmap is drawn on whichever thread first shows it.
class PreviewPlates {
public:
    // The cache empties when a plate takes it past this count, and drops its least recently
    // used plates past the byte bound: one plate of a large picture is over 12 MB.
    static constexpr std::size_t kMaxEntries = 96;
    static constexpr std::int64_t kBudgetBytes = std::int64_t{128} << 20;
    static constexpr double kTiltEpsilon = 0.0008;  // radians below which a tilt is none

    struct Plate {
        QImage image;  // a bitmap at hand; null while `deferred` holds the plate still to draw
        std::shared_ptr<const layers::DeferredContents> deferred;
        QSize size;  // of the bitmap, drawn or not
        std::optional<QTransform> perspective;  // none: untilted

        static Plate of(QImage image) {
            const QSize size = image.size();
            return {std::move(image), nullptr, size, std::nullopt};
        }
        bool isNull() const { return !deferred && image.isNull(); }
        // The bitmap, drawn now if it has not been.
        const QImage& picture() const { return deferred ? deferred->image() : image; }
        void showOn(layers::Layer& layer) const {
            layer.contents = image;
            layer.deferredContents = deferred;
        }
    };

    PreviewPlates(PreviewState& state, PreviewImageStore& store) : state_(state), store_(store) {}

    // What a still's plate is drawn from: its picture reduced as the rasteriser would reduce a
    // plate drawn at this pose and fit (Rasteriser::levelForScale), so that the looks work on no
    // more pixels than are shown and the paint draws the plate as it is. The stored smaller
    // copy when the loader made it, otherwise `sharp` at level 0 (also for videos, and when
    // `sharp` is not the stored picture).
    struct Source {
        QImage image;
        int level = 0;
    };
    Source plateSource(const std::string& path, const QImage& sharp, const motion::LayerPose& pose,
                       imaging::SizeD fit);

    // The plate of a clip's picture `sharp` at `fit` points; a null image exactly when sharp is.
    // `level` says how many times `sharp` was halved from the stored picture (plateSource).
    Plate presentPlate(const std::string& path, const std::string& clipId, const QImage& sharp,
                       const motion::LayerPose& pose, imaging::SizeD fit, int level = 0);
    // The blurred picture of a still, at `level` when the store has that copy, faded by the
    // pose's opacity, tilted; a null image when the store has no blurred picture.
    Plate presentBlurredPlate(const std::string& path, const motion::LayerPose& pose, imaging::SizeD fit,
                              int level = 0);

    // The map of a layer's bounds (points, y up, origin 0) onto the tilted plate: the plate's
    // corners moved as the tilt moves them on an image of `pixels`, within the whole-pixel box of
    // the tilted extent, that box stretched over the bounds. None when neither angle passes
    // kTiltEpsilon, or a size is 1 or less.
    static std::optional<QTransform> tiltTransform(imaging::SizeD pixels, imaging::SizeD bounds, double rotX,
                                                   double rotY);

    // Keys of the cache; numbers are whole and rounded half away from zero.
    std::string plateKey(const std::string& path, const std::string& clipId, const motion::LayerPose& pose,
                         double pxPerPt) const;
    static std::string blurredPlateKey(const std::string& path, double opacity, int level = 0);
    // The border, torn edge and curl parts of the plate key at a pixel scale.
    std::string edgeLookKey(const std::string& path, const std::string& clipId, double pxPerPt) const;
    // Pixels per point of a picture fitted into `fit`: 1 when the fit is 1 point wide or less.
    static double pixelsPerPoint(const QImage& sharp, imaging::SizeD fit);

    // Every byte of a premultiplied bitmap scaled by `alpha` (held in 0...1), rounded.
    static QImage multiplyAlpha(const QImage& image, double alpha);

    // Test hooks.
    std::size_t cachedCount() const { return index_.size(); }
    std::int64_t cachedBytes() const { return bytes_; }
    bool isCached(const std::string& key) const { return index_.count(key) != 0; }
    void setBudgetBytes(std::int64_t bytes) { budget_ = bytes; }
    // How many times the border, torn edge and curl were applied to a picture.
    std::size_t lookedBuilds() const { return lookedBuilds_->load(); }

private:
    // A plate to draw, and whether its drawing was cut short: a look or fade that could not get
    // its raster leaves the plate as far as it got, shown once and not reused.
    struct Drawn {
        std::shared_ptr<layers::DeferredContents> picture;
        std::shared_ptr<std::atomic<bool>> cut;
    };
    static Drawn drawLater(std::function<QImage(std::atomic<bool>& cut)> draw);
    std::shared_ptr<layers::DeferredContents> find(const std::string& key);
    void store(const std::string& key, const Drawn& plate, QSize size);
    // The entry glow's light for a plate of `size` pixels, drawn once by the first plate that
    // needs it, kept for the last few sizes.
    struct GlowUnit {
        std::once_flag once;
        imaging::Image image;
    };
    std::shared_ptr<GlowUnit> glowUnit(QSize size);
    bool isVideo(const std::string& path) const;
    // The plate with its tilt for a layer of `fit` points.
    static Plate tilted(QImage image, const motion::LayerPose& pose, imaging::SizeD fit);
    static Plate tilted(std::shared_ptr<const layers::DeferredContents> picture, QSize size,
                        const motion::LayerPose& pose, imaging::SizeD fit);

    PreviewState& state_;
    PreviewImageStore& store_;

    struct Entry {
        std::string key;
        Drawn plate;
        std::int64_t bytes = 0;
    };
    std::list<Entry> entries_;  // most recently used first
    void drop(std::list<Entry>::iterator entry);
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::int64_t bytes_ = 0;
    std::int64_t budget_ = kBudgetBytes;
    // The last few pictures with their border, torn edge and curl (before glow and fade), by
    // everything they were drawn from: the plates of a crossfade and the clips beside it.
    static constexpr std::size_t kLookedPlates = 4;
    std::optional<Drawn> findLooked(const std::string& key);
    void storeLooked(const std::string& key, const Drawn& plate);
    std::list<std::pair<std::string, Drawn>> looked_;  // most recently used first
    // Counted where the looks are drawn, which may outlive this object.
    std::shared_ptr<std::atomic<std::size_t>> lookedBuilds_ = std::make_shared<std::atomic<std::size_t>>(0);
    static constexpr std::size_t kGlowUnits = 4;
    std::list<std::pair<QSize, std::shared_ptr<GlowUnit>>> glowUnits_;  // most recently used first
};

}  // namespace corvinelle::preview
