#include "app/looks/LightLeak.h"

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LensPrimitives.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::RectD;
using imaging::Rgba;
using imaging::SizeD;

namespace {

constexpr double kMinIntensity = 0.01;
constexpr double kReferenceShortSide = 1080.0;
constexpr double kMinFeather = 8.0;
constexpr double kBlurPerFeather = 0.35;
constexpr double kLaterEdgeWeight = 0.72;
constexpr double kTealAlpha = 0.9;


double blurSigma(double feather) { return std::min(kBlurPerFeather * feather, imaging::kMaxFilterRadiusPixels); }

// The discrete Gaussian of `sigma` applied to `values` (zero beyond them), at every position
// of `out` (position o of `out` is position o + shift of `values`).
std::vector<double> blurred(const std::vector<double>& values, int shift, int outSize, const cv::Mat& kernel) {
    const int reach = kernel.rows / 2, n = int(values.size());
    const double* w = kernel.ptr<double>();
    std::vector<double> out(std::size_t(std::max(outSize, 0)), 0.0);
    for (int o = 0; o < outSize; ++o) {
        const int centre = o + shift;
        double sum = 0.0;
        for (int j = std::max(0, centre - reach); j <= std::min(n - 1, centre + reach); ++j)
            sum += values[std::size_t(j)] * w[j - centre + reach];
        out[std::size_t(o)] = sum;
    }
    return out;
}

// One edge's light, blurred, on the pixels of its band (feather + 3 sigma deep, clipped to the
// canvas). The light is a ramp across the edge times the canvas along it, so its blur is the
// product of two one-dimensional blurs: the ramp's profile and the canvas's fading ends.
Image edgeLight(const LeakEntry& entry, double alpha, double feather, SizeD canvas) {
    const PixelRect grid = canvasGrid(canvas);
    const bool vertical = entry.edge == LeakEdge::left || entry.edge == LeakEdge::right;  // the lit side runs up
    const bool far = entry.edge == LeakEdge::right || entry.edge == LeakEdge::top;        // measured from W or H
    const int across = vertical ? grid.width : grid.height, along = vertical ? grid.height : grid.width;
    const double edge = far ? (vertical ? canvas.width : canvas.height) : 0.0;
    const double sigma = blurSigma(feather);
    const int reach = int(std::ceil(3.0 * sigma));
    const cv::Mat kernel = cv::getGaussianKernel(2 * reach + 1, sigma, CV_64F);

    // The ramp at pixel centres counted inwards from the edge: full on the edge, gone at the feather.
    const int lit = std::min(across, int(std::ceil(feather)) + 1);
    std::vector<double> ramp(static_cast<std::size_t>(lit));
    for (int k = 0; k < lit; ++k) {
        const int pixel = far ? across - 1 - k : k;
        const double t = std::fabs(pixel + 0.5 - edge) / feather;
        ramp[std::size_t(k)] = t < 1.0 ? 1.0 - t : 0.0;
    }
    const int depth = std::min(across, lit + reach);
    const std::vector<double> profile = blurred(ramp, 0, depth, kernel);
    // Along the edge the light is 1 on the canvas and 0 beyond it: only the ends fade.
    const std::vector<double> ends = blurred(std::vector<double>(std::size_t(along), 1.0), 0, along, kernel);

    const PixelRect box = vertical ? PixelRect{far ? grid.maxX() - depth : grid.x, grid.y, depth, along}
                                   : PixelRect{grid.x, far ? grid.maxY() - depth : grid.y, along, depth};
    const Rgba c = entry.warm ? Rgba{1.0, 0.55, 0.22, alpha} : Rgba{0.35, 0.78, 0.82, kTealAlpha * alpha};
    const RectD extent{double(box.x), double(box.y), double(box.width), double(box.height)};
    return imaging::KernelRunner::image(box, extent, [&](PointD p) {
        const int col = int(p.x) - grid.x, row = int(p.y) - grid.y;  // from the canvas's lower left
        const int k = vertical ? (far ? across - 1 - col : col) : (far ? across - 1 - row : row);
        const double a = c.a * profile[std::size_t(k)] * ends[std::size_t(vertical ? row : col)];
        return Rgba{c.r * a, c.g * a, c.b * a, a};
    });
}

// Lays each lit edge over `target` in order, where the target's raster reaches.
void drawLeak(Image& target, double i, LightLeakStyle style, std::uint64_t seed, SizeD canvas) {
    const double feather = lightLeakFeather(style, canvas);
    const std::vector<LeakEntry> entries = lightLeakEdges(seed, style);
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const double alpha = i * (n == 0 ? 1.0 : kLaterEdgeWeight);
        imaging::overOnto(target, edgeLight(entries[n], alpha, feather, canvas));
    }
}

}  // namespace

std::uint64_t lightLeakSeed(std::string_view clipId) {
    return LensEffectsSettings::fnv(std::string("leak|").append(clipId));
}

std::vector<LeakEntry> lightLeakEdges(std::uint64_t seed, LightLeakStyle style) {
    if (style == LightLeakStyle::none) return {};
    const auto e = static_cast<int>(seed % 4);
    std::vector<LeakEntry> entries{{static_cast<LeakEdge>(e), true}};
    if (usesTealAccent(style)) entries.push_back({static_cast<LeakEdge>((e + 2) % 4), false});
    return entries;
}

double lightLeakFeather(LightLeakStyle style, SizeD canvas) {
    const double scale = std::min(canvas.width, canvas.height) / kReferenceShortSide;
    const double feather = falloffPoints(style) * scale;
    return feather > kMinFeather ? feather : kMinFeather;  // NaN too
}

Image lightLeakOverlayImage(double intensity, LightLeakStyle style, std::uint64_t seed, SizeD canvas) {
    const double i = clampUnit(intensity);
    const PixelRect grid = canvasGrid(canvas);
    if (!(i > kMinIntensity) || grid.isEmpty()) return {};
    const double feather = lightLeakFeather(style, canvas);
    const double reach = std::ceil(feather) + 1.0 + std::ceil(3.0 * blurSigma(feather));
    const double W = canvas.width, H = canvas.height;
    PixelRect box;
    for (const LeakEntry& entry : lightLeakEdges(seed, style)) {
        const RectD band[] = {{0.0, 0.0, reach, H}, {0.0, H - reach, W, reach}, {W - reach, 0.0, reach, H},
                              {0.0, 0.0, W, reach}};
        box = imaging::united(box, onCanvas(band[static_cast<int>(entry.edge)], canvas));
    }
    if (box.isEmpty()) return {};
    Image overlay = Image::transparent(box, {double(box.x), double(box.y), double(box.width), double(box.height)});
    drawLeak(overlay, i, style, seed, canvas);
    return overlay;
}

Image applyLightLeak(Image frame, SizeD canvas, const motion::LayerPose& pose, LightLeakStyle style,
                     std::string_view clipId) {
    if (style == LightLeakStyle::none || !(pose.effectLightLeak > kMinIntensity)) return frame;
    frame = onCanvasRaster(std::move(frame), canvas);
    if (!frame.isEmpty()) drawLeak(frame, clampUnit(pose.effectLightLeak), style, lightLeakSeed(clipId), canvas);
    return frame;
}

std::optional<QImage> lightLeakOverlayCG(const motion::LayerPose& pose, LightLeakStyle style, std::string_view clipId,
                                         SizeD canvas) {
    if (style == LightLeakStyle::none || !(pose.effectLightLeak > kMinIntensity)) return std::nullopt;
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return std::nullopt;
    return lightLeakOverlayImage(pose.effectLightLeak, style, lightLeakSeed(clipId), canvas).rendered(grid);
}

}  // namespace corvinelle::looks::LensEffects
