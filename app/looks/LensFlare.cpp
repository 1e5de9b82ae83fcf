/*
 * Draws a flare in two steps: flareLayout() turns strength, source position and seed into a list
 * of coloured elements, and flarePieces() turns the visible ones into gradient shapes, or a
 * blurred raster for the hexagon. The overlay, the screened frame and the preview bitmap are all
 * composed from such pieces, in list order. One generator state runs through the whole layout, so
 * adding, removing or moving a draw() changes the elements drawn after it for the same seed.
 */
#include "app/looks/LensFlare.h"

#include "app/looks/LensPrimitives.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>
#include <utility>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::RectD;
using imaging::Rgba;
using imaging::SizeD;

namespace {

constexpr std::uint64_t kDefaultSeed = 0xf1a7e001c0deULL;
constexpr double kMinIntensity = 0.01;
// Streaks and ghosts with a build-up at or below this are left out of the layout; haze, core,
// hexagon and ring have no such test and drop out in flarePieces() when their alpha is 0.
constexpr double kMinBuildUp = 0.02;
constexpr double kAlphaBoost = 1.12;
constexpr double kHexBlurFraction = 0.014;

double clampPosition(double v) { return std::clamp(v, 0.0, 1.0); }        // NaN stays NaN

double hexSigma(SizeD canvas) {
    return std::min(std::min(canvas.width, canvas.height) * kHexBlurFraction, imaging::kMaxFilterRadiusPixels);
}

// The hexagon is one colour throughout (its stroke and fill differ in alpha only), so its alpha
// alone is blurred and then coloured: a quarter of the work of blurring every channel.
Image blurredHexagon(const FlareElement& e, SizeD canvas) {
    const Image hex = hexagonImage(e.centre, e.radius, e.color, canvas);
    if (hex.isEmpty()) return hex;
    const imaging::Mask alpha = imaging::gaussianBlur(imaging::Mask::fromAlpha(hex), hexSigma(canvas));
    const PixelRect grid = alpha.grid();
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    // Straight colour in memory order B, G, R.
    const float colour[3] = {float(clampUnit(e.color.b)), float(clampUnit(e.color.g)), float(clampUnit(e.color.r))};
    const cv::Mat& coverage = alpha.mat();
    for (int r = 0; r < grid.height; ++r) {
        const float* m = coverage.ptr<float>(r);
        uchar* px = raster.scanLine(r);
        for (int c = 0; c < grid.width; ++c, px += 4) {
            const float a = std::clamp(m[c], 0.0f, 1.0f) * 255.0f;
            const uchar alphaByte = imaging::toByte(a);
            // The format is premultiplied, so no colour byte may exceed the alpha byte; min holds
            // that whatever the rounding does. For blue 0.72 at coverage 0.5, a is 127.5 and the
            // blue value 91.8 before rounding.
            for (int k = 0; k < 3; ++k) px[k] = std::min(alphaByte, imaging::toByte(colour[k] * a));
            px[3] = alphaByte;
        }
    }
    return Image(std::move(raster), grid.x, grid.y, alpha.extent());
}

// Fills just one half of the piece: the hexagon gets a raster, the others a shape, and the
// composer looks at the shape only when the raster is empty.
OverlayPiece pieceOf(const FlareElement& e, SizeD canvas) {
    switch (e.kind) {
    case FlareElementKind::hexagon: return {{}, blurredHexagon(e, canvas)};
    case FlareElementKind::streak: return {horizontalStreakShape(e.centre, e.halfWidth, e.radius, e.color), {}};
    default: return {softDiscShape(e.centre, e.radius, e.color), {}};
    }
}

}  // namespace

FlareLayout flareLayout(double intensity, double x, double y, std::uint64_t seed, SizeD canvas) {
    FlareLayout layout;
    const double i = clampUnit(intensity);
    if (!(i > kMinIntensity)) return layout;
    std::uint64_t state = seed == 0 ? kDefaultSeed : seed;
    auto draw = [&] { return rand01(state); };
    const double W = canvas.width, H = canvas.height;
    const double m = std::min(W, H), M = std::max(W, H);
    const double cx = W * clampPosition(x), cy = H * clampPosition(y);
    const PointD C{cx, cy};
    const double coreR = m * (0.028 + 0.016 * i);
    const double hexR = m * (0.055 + 0.03 * i);
    const double a = i * kAlphaBoost;
    auto& out = layout.elements;

    const double s0 = flareStagger(i, 0.15 * draw());
    out.push_back({FlareElementKind::haze, C, M * (0.48 + 0.16 * i), 0.0, {1.0, 0.94, 0.82, 0.28 * a * s0}});

    // draw() spans 0 to 1, both included, so the count is 4, 5 or 6: a draw of 0.5 adds int(1.25)
    // = 1.
    layout.streakCount = 4 + int(2.5 * draw());
    for (int k = 0; k < layout.streakCount; ++k) {
        const double st = flareStagger(i, 0.08 + 0.75 * draw());
        if (st <= kMinBuildUp) continue;
        // Separate initialisers run left to right, which fixes the number each variable gets; r2
        // then moves the streak sideways and r1 up or down.
        const double r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw();
        const bool warm = r5 > 0.45;
        const Rgba color = warm ? Rgba{1.0, 0.97, 0.90, 0.34 * a * st} : Rgba{0.82, 0.91, 1.0, 0.28 * a * st};
        out.push_back({FlareElementKind::streak,
                       {cx + (r2 - 0.5) * W * 0.14, cy + (r1 - 0.5) * m * 0.11},
                       m * (0.008 + 0.028 * r4),
                       W * (0.22 + 0.38 * r3),
                       color,
                       warm});
    }

    const double s1 = flareStagger(i, 0.18 + 0.2 * draw());
    out.push_back({FlareElementKind::core, C, m * (0.26 + 0.08 * i), 0.0, {1.0, 0.95, 0.85, 0.44 * a * s1}});

    // One build-up serves hexagon and ring, so the two grow together.
    const double s2 = flareStagger(i, 0.22 + 0.18 * draw());
    out.push_back({FlareElementKind::hexagon, C, hexR, 0.0, {1.0, 0.92, 0.72, 0.82 * a * s2}});
    out.push_back({FlareElementKind::ring, C, 2.8 * coreR, 0.0, {1.0, 0.97, 0.90, 0.92 * a * s2}});

    for (int k = 0; k < 2; ++k) {
        const double st = flareStagger(i, 0.25 + 0.45 * draw());
        if (st <= kMinBuildUp) continue;
        const double r1 = draw(), r2 = draw(), r3 = draw();
        out.push_back({FlareElementKind::innerGhost,
                       {cx + (r1 - 0.5) * m * 0.16, cy + (r2 - 0.5) * m * 0.08},
                       coreR * (0.45 + 0.9 * r3),
                       0.0,
                       {1.0, 0.86, 0.58, 0.44 * a * st}});
    }

    // Vector from the source to the canvas centre: apart from the sideways offset, a ghost at t =
    // 1 sits on the centre and a larger t puts it on the far side.
    double ax = W / 2.0 - cx, ay = H / 2.0 - cy;
    if (std::fabs(ax) <= 0.02 * W && std::fabs(ay) <= 0.02 * H) {  // a centred source has no axis of its own
        ax = cx < W / 2.0 ? 0.32 * W : -0.32 * W;
        ay = -0.12 * H;
    }
    // At least 1, so the division below cannot be by zero; (px, py) is the axis turned by 90
    // degrees, used to push ghosts off the line.
    const double len = std::max(std::hypot(ax, ay), 1.0);
    const double px = -ay / len, py = ax / len;

    layout.ghostCount = 5 + int(2.5 * draw());
    for (int k = 0; k < layout.ghostCount; ++k) {
        const double st = flareStagger(i, 0.15 + 0.8 * draw());
        if (st <= kMinBuildUp) continue;
        // Ghost 0 falls at t 0.55 to 0.77, short of the centre, and ghost 6, if there is one, at
        // 2.83 to 3.05, beyond it.
        const double t = 0.55 + 0.38 * k + 0.22 * draw();
        const double fall = std::max(0.52, 1.0 - 0.08 * k);
        const double offset = (draw() - 0.5) * m * 0.14;
        const PointD G{cx + t * ax + offset * px, cy + t * ay + offset * py};
        const double margin = 0.25 * m;
        // A quarter of the shorter side as slack keeps ghosts that may reach in from outside. A
        // NaN centre fails these comparisons and is dropped too.
        const bool near = -margin < G.x && G.x < W + margin && -margin < G.y && G.y < H + margin;
        if (!near) continue;
        const bool warm = draw() > 0.4;
        const Rgba color = warm ? Rgba{1.0, 0.87, 0.60, 0.32 * a * st * fall} : Rgba{0.78, 0.90, 1.0, 0.26 * a * st * fall};
        out.push_back({FlareElementKind::ghost, G, coreR * (0.55 + 1.8 * draw()), 0.0, color, warm});
    }
    return layout;
}

namespace {

std::vector<OverlayPiece> flarePieces(double intensity, double x, double y, std::uint64_t seed, SizeD canvas) {
    std::vector<OverlayPiece> pieces;
    // The loop holds a member of the returned temporary, which keeps the layout alive until the
    // loop ends. The alpha test also spares the hexagon's blur when its build-up is 0.
    for (const FlareElement& e : flareLayout(intensity, x, y, seed, canvas).elements)
        if (e.color.a > 0.0) pieces.push_back(pieceOf(e, canvas));
    return pieces;
}

}  // namespace

Image hexagonalFlareOverlay(double intensity, double x, double y, std::uint64_t seed, SizeD canvas) {
    if (canvasGrid(canvas).isEmpty()) return {};
    return composeOverlay(flarePieces(intensity, x, y, seed, canvas), canvas);
}

Image hexagonalFlare(Image frame, double intensity, double x, double y, std::uint64_t seed, SizeD canvas) {
    // Must come first: screenOverlayOnto() throws when the frame's grid is not the canvas grid.
    frame = onCanvasRaster(std::move(frame), canvas);
    if (frame.isEmpty()) return frame;
    screenOverlayOnto(frame, flarePieces(intensity, x, y, seed, canvas), canvas);
    return frame;
}

std::optional<QImage> flareOverlayCG(const motion::LayerPose& pose, SizeD canvas, QImage reuse) {
    if (!(pose.effectFlare > kMinIntensity)) return std::nullopt;
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return std::nullopt;
    // The same sum as in applyFullFrame(), so preview and export put the source in one place; a
    // wind of 96 on a width of 1920 adds 0.05, and flareLayout() clamps the total.
    const double u = canvas.width > 1.0 ? pose.effectWindX / canvas.width : 0.0;
    const double v = canvas.height > 1.0 ? pose.effectWindY / canvas.height : 0.0;
    return composeOverlayBitmap(
        flarePieces(pose.effectFlare, pose.effectFlareX + u, pose.effectFlareY + v, pose.effectBokehSeed, canvas),
        canvas, std::move(reuse));
}

}  // namespace corvinelle::looks::LensEffects
