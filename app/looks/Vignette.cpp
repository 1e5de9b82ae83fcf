/*
 * Paints the vignette into an export frame and styles the layer that shows it in the preview. Both
 * paths clamp the strength first and scale the edge colour's alpha by it. The preview layer is
 * created hidden, and applyVignetteLayer then restyles or hides it for each strength and bounds it
 * is given.
 */
#include "app/looks/Vignette.h"

#include "app/looks/LensPrimitives.h"
#include "app/platform/imaging/Gradients.h"

#include <algorithm>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::Rgba;
using imaging::SizeD;

namespace {

constexpr double kLayerZPosition = 440.0;
constexpr double kMinLayerIntensity = 0.01;


}  // namespace

VignetteRadii vignetteRadii(double intensity, SizeD canvas) {
    const double i = clampUnit(intensity);
    const double m = std::min(canvas.width, canvas.height);
    // On a 1920 x 1080 canvas, m is 1080: strength 1 gives radii 367.2 and 1058.4, strength 0.5
    // gives 410.4 and 1026.
    const double r0 = m * (0.42 - 0.08 * i), r1 = m * (0.92 + 0.06 * i);
    return {std::max(1.0, r0), std::max(r0 + 1.0, r1)};
}

Image vignette(Image frame, double intensity, bool warm, SizeD canvas) {
    // Comes before the early return, so a frame at strength 0 has been through the canvas raster
    // too.
    frame = onCanvasRaster(std::move(frame), canvas);
    const double i = clampUnit(intensity);
    if (frame.isEmpty() || i == 0.0) return frame;  // a clear gradient changes nothing
    const VignetteRadii r = vignetteRadii(i, canvas);
    const Rgba edge = warm ? Rgba{0.22, 0.10, 0.04, 0.72 * i} : Rgba{0.0, 0.0, 0.0, 0.68 * i};
    imaging::radialGradientOver(frame, {canvas.width / 2.0, canvas.height / 2.0}, r.inner, r.outer, {}, edge,
                                frame.grid());
    return frame;
}

std::shared_ptr<layers::GradientLayer> makeVignetteLayer() {
    auto layer = layers::GradientLayer::create("vignette");
    layer->colors = {QColor(Qt::transparent), QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.55f)};
    layer->locations = {0.4, 1.0};
    // applyVignetteLayer never sets the start and end points, so they must be right from here on.
    layer->startPoint = {0.5, 0.5};
    layer->endPoint = {1.0, 1.0};
    layer->opacity = 0.0;
    layer->zPosition = kLayerZPosition;
    layer->masksToBounds = false;
    return layer;
}

void applyVignetteLayer(layers::GradientLayer& layer, double intensity, bool warm, const imaging::RectD& bounds) {
    const double i = clampUnit(intensity);
    // The negated comparisons also hide the layer when a width or height is NaN.
    if (!(i > kMinLayerIntensity) || !(bounds.width > 1.0) || !(bounds.height > 1.0)) {
        layer.opacity = 0.0;
        return;
    }
    layer.bounds = bounds;
    layer.position = {bounds.midX(), bounds.midY()};
    layer.anchorPoint = {0.5, 0.5};
    layer.transform = {};
    const QColor edge = warm ? QColor::fromRgbF(0.28f, 0.12f, 0.05f, float(0.82 * i))
                             : QColor::fromRgbF(0.0f, 0.0f, 0.0f, float(0.78 * i));
    layer.colors = {QColor(Qt::transparent), edge};
    layer.locations = {0.34 - 0.08 * i, 1.0};
    // The strength is already in the edge alpha (warm at 0.5 gives 0.41), so opacity only switches
    // the layer on or off.
    layer.opacity = 1.0;
}

}  // namespace corvinelle::looks::LensEffects
