#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/RasterCache.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <optional>
#include <vector>

namespace corvinelle::layers {

class EmitterLayer;

// Draws a layer tree with QPainter's raster engine, so the same tree gives the same pixels
// headless and on screen.
//
// The view is `view` points, y up, in the painter's current coordinates (the caller scales
// them to device pixels); the one flip to Qt's y-down is made at the root. A layer is skipped
// when hidden, at opacity 0 or below, or with non-finite geometry; siblings are drawn in the
// stable order of their shown z position; opacity multiplies down the tree.
// A shadow is a sprite of the layer's silhouette blurred with sigma = radius / 2 (kept in
// the cache, sigma in half-pixel steps), drawn with the layer's transform and moved by the
// offset in the superlayer's space, so it falls straight down whatever the layer's turn.
// Screened layers at full opacity whose edges sit on whole device pixels, unturned, are blended
// by imaging::screenOnto (scaled to their pixels first when needed); other blends go through
// QPainter. Contents under a perspective, and shadows under any map, are warped by
// imaging::perspectiveWarpInto into the pixels they cover, then blended there without a
// transform. Particles are warped the same way, a particle per task, and added there row by
// row (imaging::addWeightedRow), tint and fade in one pass, unless the painter clips.
//
// Threads: main thread only (the cache is the rasteriser's own).
class Rasteriser {
public:
    // Contents that are another image with every channel times one fade may say so in two text
    // entries (QImage::setText): the other image's name and the fade. Contents naming the same
    // shape then share one shadow sprite, drawn brighter or fainter by their fade, instead of
    // each fade step blurring a silhouette of its own. Used only on layers without a background.
    static constexpr const char* kShadowShapeText = "corvinelle.shadowShape";
    static constexpr const char* kShadowFadeText = "corvinelle.shadowFade";

    void render(const Layer& root, QPainter& painter, imaging::SizeD view, double hostTime);
    // A new premultiplied ARGB32 image of points x dpr device pixels, transparent under the
    // tree, carrying the device pixel ratio.
    QImage renderToImage(const Layer& root, imaging::SizeD points, double dpr, double hostTime);

    RasterCache& cache() { return cache_; }

    // Contents drawn at `deviceScale` of their pixels come from the smaller copy of this many
    // halvings (0, 1 or 2); callers that prepare pictures ahead hand over that copy, which the
    // rasteriser then draws as it is.
    static int levelForScale(double deviceScale, QSize contents);
    // The scale a map draws at, as the level is chosen: the longer of its axes.
    static double deviceScale(const QTransform& m);
    // The contents halved `level` times, smoothly, as the rasteriser makes its own levels.
    // Any thread.
    static QImage reducedLevel(const QImage& contents, int level);

private:
    struct Frame;
    // flippedAbove: an odd number of geometryFlipped layers lie above this one.
    void drawLayer(const Layer& layer, const QTransform& superlayerToDevice, double opacity, bool flippedAbove,
                   Frame& frame);
    void drawShadow(const Layer& layer, const LayerState& state, const QTransform& toDevice, double opacity,
                    Frame& frame);
    const QImage* levelFor(const QImage& contents, double deviceScale);
    void drawParticles(const EmitterLayer& emitter, const QTransform& toDevice, double opacity, Frame& frame);
    // The contents with colour multiplied by (r, g, b) / 255, cached.
    const QImage* tinted(const QImage& contents, int r, int g, int b);
    // Draws all of `image` through a projective (not affine) map onto the target bitmap's pixels
    // with the painter's opacity, mode and clip; false, having drawn nothing, where QPainter must
    // draw it (no target bitmap, an affine map, a corner behind the eye, an image not premultiplied
    // ARGB32, which the warp would first copy). An image blurred by `blurPixels` of its own
    // pixels that still spans kHalfResolutionBlurPixels on the target is warped at half
    // resolution (a quarter at twice that blur) and enlarged: far fewer samples, the same look.
    bool drawProjective(const QImage& image, const QTransform& imageToPixels, Frame& frame, double blurPixels = 0.0);
    // drawProjective under any map, affine too.
    bool drawWarped(const QImage& image, const QTransform& imageToPixels, Frame& frame, double blurPixels);
    // All of `image` through `imageToPixels` (affine or not), warped into the target pixels it
    // covers, as drawProjective draws it; null pixels when it covers none, nullopt where the
    // warp cannot take it. The pixels live in a buffer of the rasteriser's until the next warp,
    // or in `into` when given, which makes an unblurred warp safe beside others on other threads.
    struct Warped {
        QImage pixels;
        QPoint topLeft;  // on the target, y down
    };
    std::optional<Warped> warpedOnTarget(const QImage& image, const QTransform& imageToPixels, const Frame& frame,
                                         double blurPixels, std::vector<QRgb>* into = nullptr);

    RasterCache cache_;
    std::vector<QRgb> warpBuffer_;  // the last projective draw's pixels, reused
    std::array<std::vector<QRgb>, 2> reducedBuffers_;  // the same at reduced resolutions, before enlarging
    std::vector<std::vector<QRgb>> particleBuffers_;    // one per particle of the burst last drawn
};

}  // namespace corvinelle::layers
