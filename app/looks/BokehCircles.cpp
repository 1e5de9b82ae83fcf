/*
 * Draws soft warm and cool discs over a canvas in up to three modes, each a formula of progress, a
 * seed and the canvas size. The spec functions work out position, radius, alpha and tint,
 * composeCircles turns these into overlay pieces, and the pieces are then screened onto a frame or
 * written to a bitmap of their own. One random state runs by reference through subtle, sweep and
 * sparkle in that order, so adding, removing or reordering a draw changes the circles that come
 * after it. Wind moves the finished overlay as a whole and so needs a raster, which still air
 * avoids.
 */
#include "app/looks/BokehCircles.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::Rgba;
using imaging::SizeD;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint64_t kDefaultSeed = 0xa5a512345678ULL;
constexpr std::uint64_t kDefaultDirSeed = 0x5eedd1acULL;
constexpr double kMinIntensity = 0.01;
constexpr double kMinCircleAlpha = 0.01;
constexpr double kMinSweepEnvelope = 0.02;
constexpr double kMinWind = 0.01;
constexpr double kSubtleAlphaScale = 0.72;
constexpr double kSweepAlphaScale = 0.82;
constexpr double kSparkleAlphaScale = 0.85;
constexpr Rgba kWarm{1.0, 0.93, 0.78, 1.0};
constexpr Rgba kCool{0.95, 0.97, 1.0, 1.0};

// Radii and drifts are fractions of the shorter side, so circles keep their proportion to it in
// portrait and landscape alike.
double shortSide(SizeD canvas) { return std::min(canvas.width, canvas.height); }

}  // namespace

// Twenty circles scattered over the canvas, each drifting around its own drawn spot. Progress
// enters through sines and cosines and is not clamped here. Each circle takes five draws: x, y,
// radius, alpha, tint.
std::vector<CircleSpec> subtleSpecs(double progress, std::uint64_t& state, SizeD canvas) {
    const double W = canvas.width, H = canvas.height, m = shortSide(canvas);
    const double phi = 2.0 * kPi * progress;
    std::vector<CircleSpec> specs;
    specs.reserve(20);
    for (int i = 0; i < 20; ++i) {
        const double rx = rand01(state), ry = rand01(state);
        // Three depth groups: a higher d drifts farther and is smaller. For d = 1 the drift factor
        // k is 0.9 and the radius gains 0.032 of the short side; for d = 3 they are 1.6 and 0.
        const int d = i % 3 + 1;
        const double k = 0.55 + 0.35 * d;
        const double dx = std::sin(phi * (0.55 + 0.07 * i) + 1.1 * i) * m * 0.055 * k;
        const double dy = std::cos(phi * (0.38 + 0.05 * i) + 0.85 * i) * m * 0.042 * k;
        const double pulse = 0.88 + 0.18 * std::sin(0.9 * phi + 1.3 * i);
        const double flicker = 0.82 + 0.28 * std::sin(1.15 * phi + 0.7 * i);
        CircleSpec c;
        c.x = W * (1.04 * rx - 0.02) + dx;
        c.y = H * (0.02 + 0.96 * ry) + dy;
        c.radius = m * (0.055 + 0.1 * rand01(state) + 0.016 * (3 - d)) * pulse;
        // Flicker runs from 0.54 to 1.10, so alpha may pass 1 here; composeCircles holds it after
        // scaling.
        c.alpha = (0.58 + 0.42 * rand01(state)) * flicker;
        c.warm = rand01(state) > 0.4;
        specs.push_back(c);
    }
    return specs;
}

// Fades the sweep in and out. The factor 3.2 with the cap gives a plateau: progress 0.05 yields
// about 0.5, and roughly 0.1 to 0.9 yields 1.
double sweepEnvelope(double progress) { return std::min(1.0, 3.2 * std::sin(kPi * std::clamp(progress, 0.0, 1.0))); }

// focusY runs opposite to the canvas y and is flipped before the clamp: 0.2 lands at 0.8 of the
// height. The clamp keeps the centre at least 5% of the canvas inside each edge.
PointD sparkleRingCentre(double focusX, double focusY, SizeD canvas) {
    return {canvas.width * std::clamp(focusX, 0.05, 0.95), canvas.height * std::clamp(1.0 - focusY, 0.05, 0.95)};
}

std::vector<CircleSpec> sweepSpecs(double progress, std::uint64_t& state, std::uint64_t dirSeed, SizeD canvas) {
    const double t = std::clamp(progress, 0.0, 1.0);
    const double envelope = sweepEnvelope(t);
    if (!(envelope > kMinSweepEnvelope)) return {};
    const double W = canvas.width, H = canvas.height, m = shortSide(canvas);
    const std::uint64_t d = dirSeed == 0 ? kDefaultDirSeed : dirSeed;
    const PointD directions[4] = {{W, -H}, {W, H}, {-W, H}, {-W, -H}};
    // The seed's remainder by 4 picks a diagonal, and the quotient turns it by up to 0.14 radians
    // either way. Seed 2002 gives remainder 2, the {-W, H} diagonal, and quotient 500, which is no
    // turn.
    const PointD v = directions[d % 4];
    const double jitter = (double((d / 4) % 1000) / 1000.0 - 0.5) * 0.28;
    const double theta = std::atan2(v.y, v.x) + jitter;
    const double c = std::cos(theta), s = std::sin(theta);
    const double e = t * t * (3.0 - 2.0 * t);
    // Half the diagonal plus a margin, so the band's middle starts and ends beyond the corners:
    // about 1587 on a 1920 by 1080 canvas.
    const double L = 0.5 * std::hypot(W, H) + 0.45 * m;
    const double wobble = std::sin(2.2 * kPi * e) * m * 0.03;
    const double size = 0.78 + 0.5 * std::sin(kPi * t);
    const double psi = kPi * e;
    std::vector<CircleSpec> specs;
    specs.reserve(18);
    for (int i = 0; i < 18; ++i) {
        // Drawn into named values because separate declarators run left to right; draws inside one
        // expression could be taken in any order and change the picture.
        const double a = rand01(state), b = rand01(state), g0 = rand01(state), g = rand01(state), h = rand01(state);
        const double ph = g0 * 2.0 * kPi;
        const int k = i % 3;
        const double along = (e - 0.5) * 2.0 * L * (0.94 + 0.06 * k);
        const double spread = (i / 17.0 - 0.5) * m * 0.68 + (h - 0.5) * m * 0.28 +
                              std::sin(psi * (1.4 + g) + ph) * m * 0.08;
        const double side = (a - 0.5) * m * 0.09 + std::sin(2.4 * psi + 1.7 * ph) * m * (0.032 + 0.018 * k);
        CircleSpec circle;
        // Turns the band's own axes, along the travel and across it, by theta about the canvas
        // centre.
        circle.x = W / 2.0 + c * (along + spread) - s * (wobble + side);
        circle.y = H / 2.0 + s * (along + spread) + c * (wobble + side);
        circle.radius = m * (0.024 + 0.028 * k + g * (0.018 + 0.014 * k)) * size *
                        (1.0 + 0.32 * std::sin(psi * (2.1 + 2.4 * g) + ph));
        circle.alpha = (0.85 - 0.12 * k + 0.22 * b) * (0.7 + 0.3 * std::sin(psi * (3.1 + 2.2 * b) + 2.3 * ph)) *
                       envelope;
        circle.warm = i % 2 == 0;
        specs.push_back(circle);
    }
    return specs;
}

// Twenty circles turning around the focus point. An odd spinSeed reverses the turn.
std::vector<CircleSpec> sparkleSpecs(double progress, double focusX, double focusY, std::uint64_t& state,
                                     std::uint64_t spinSeed, SizeD canvas) {
    const double m = shortSide(canvas);
    const auto [fx, fy] = sparkleRingCentre(focusX, focusY, canvas);
    const double p = progress;
    const double breath = 0.65 + 0.35 * std::sin(2.0 * kPi * p);
    const double dir = spinSeed % 2 == 1 ? -1.0 : 1.0;
    std::vector<CircleSpec> specs;
    specs.reserve(20);
    for (int i = 0; i < 20; ++i) {
        const int q = i % 3 + 1;
        // Slots sit 18 degrees apart. A higher q turns faster and sits farther out, so the groups
        // slide past one another instead of moving as one rigid ring.
        const double angle =
            2.0 * kPi * i / 20.0 + dir * p * kPi * (0.7 + 0.15 * q) + 0.25 * std::sin(2.0 * kPi * p + i);
        const double distance = m * (0.1 + 0.28 * rand01(state)) * (0.7 + 0.22 * q);
        // Reaches 0, so a circle can go out completely; composeCircles then drops it.
        const double twinkle = 0.5 + 0.5 * std::sin(5.0 * kPi * p + 1.7 * i);
        const double size = 0.85 + 0.25 * std::sin(3.2 * kPi * p + 1.1 * i);
        CircleSpec c;
        c.x = fx + std::cos(angle) * distance;
        c.y = fy + 0.9 * std::sin(angle) * distance;
        c.radius = m * (0.022 + 0.034 * rand01(state)) * size;
        c.alpha = (0.68 + 0.32 * rand01(state)) * breath * twinkle;
        c.warm = rand01(state) > 0.35;
        specs.push_back(c);
    }
    return specs;
}

SoftShape softBokehDisc(PointD centre, double radius, const Rgba& color) {
    // Tested before the radius is raised to 1, since std::max would pass a NaN radius through.
    if (!std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y)) return {};
    const double r = std::max(radius, 1.0), reach = 1.4 * r;
    // The outer stop keeps the colour and drops just the alpha. The bounds enclose the full reach:
    // radius 50 fades out at 70, in a box 140 wide.
    return {imaging::RadialGradient(centre, 0.08 * r, reach, color, {color.r, color.g, color.b, 0.0}),
            {centre.x - reach, centre.y - reach, 2.0 * reach, 2.0 * reach}};
}

void composeCircles(std::vector<OverlayPiece>& into, const std::vector<CircleSpec>& specs, double alphaScale) {
    for (const CircleSpec& c : specs) {
        // Holding before scaling would dim bright circles: alpha 1.1 at scale 0.72 gives 0.792,
        // not 0.72.
        const double a = std::min(c.alpha * alphaScale, 1.0);  // held after scaling
        // Written as a negation so that a NaN alpha is dropped too.
        if (!(a > kMinCircleAlpha)) continue;
        const Rgba tint = c.warm ? kWarm : kCool;
        into.push_back({softBokehDisc({c.x, c.y}, c.radius, {tint.r, tint.g, tint.b, a}), {}});
    }
}

BokehInputs bokehInputs(const motion::LayerPose& pose, BokehModeSet modes) {
    // Filled by position, so this order must follow the fields of BokehInputs; two swapped numbers
    // would still compile.
    return {modes,
            pose.effectBokeh,
            pose.effectBokehProgress,
            pose.effectBokehFocusX,
            pose.effectBokehFocusY,
            pose.effectBokehSeed,
            pose.effectBokehSweepSeed,
            pose.effectWindX,
            pose.effectWindY};
}

namespace {

// The circles of `in` as overlay pieces, none when it draws nothing.
std::optional<std::vector<OverlayPiece>> bokehPieces(const BokehInputs& in, SizeD canvas) {
    const double i = clampUnit(in.intensity);
    if (!(i > kMinIntensity) || canvasGrid(canvas).isEmpty()) return std::nullopt;
    // Wind that is not finite draws nothing; wind that would carry the circles far off the canvas
    // leaves it clear.
    const double farOff = imaging::kMaxPixelCoordinate / 4;
    if (!std::isfinite(in.progress) || !(std::fabs(in.windX) < farOff) || !(std::fabs(in.windY) < farOff))
        return std::nullopt;
    // Restarted from the seed on each call, so a circle keeps its base draws from frame to frame
    // and progress alone moves it.
    std::uint64_t state = in.seed == 0 ? kDefaultSeed : in.seed;
    std::vector<OverlayPiece> pieces;
    if (in.modes.contains(BokehMode::subtle))
        composeCircles(pieces, subtleSpecs(in.progress, state, canvas), kSubtleAlphaScale * i);
    if (in.modes.contains(BokehMode::sweep)) {
        // Copied before the call, because sweepSpecs advances state while it draws.
        const std::uint64_t dirSeed = in.sweepSeed != 0 ? in.sweepSeed : state;
        composeCircles(pieces, sweepSpecs(in.progress, state, dirSeed, canvas), kSweepAlphaScale * i);
    }
    if (in.modes.contains(BokehMode::sparkle)) {
        const std::uint64_t spinSeed = in.sweepSeed != 0 ? in.sweepSeed : state;
        composeCircles(pieces, sparkleSpecs(in.progress, in.focusX, in.focusY, state, spinSeed, canvas),
                       kSparkleAlphaScale * i);
    }
    return pieces;
}

bool blows(const BokehInputs& in) { return std::fabs(in.windX) > kMinWind || std::fabs(in.windY) > kMinWind; }

Image overlayOf(const std::vector<OverlayPiece>& pieces, const BokehInputs& in, SizeD canvas) {
    Image overlay = composeOverlay(pieces, canvas);
    // The shift carries pixels past the edges, so the result is cut back to the canvas.
    if (blows(in))
        overlay = imaging::cropped(imaging::translated(std::move(overlay), in.windX, in.windY), canvasRect(canvas));
    return overlay;
}

}  // namespace

Image bokehOverlayImage(const BokehInputs& in, SizeD canvas) {
    const auto pieces = bokehPieces(in, canvas);
    return pieces ? overlayOf(*pieces, in, canvas) : Image{};
}

Image bokehCircles(Image frame, const BokehInputs& in, SizeD canvas) {
    // Done before the pieces are checked, so the caller gets a canvas raster back even when no
    // circle is drawn.
    frame = onCanvasRaster(std::move(frame), canvas);
    const auto pieces = bokehPieces(in, canvas);
    if (!pieces) return frame;
    // Still air: the circles are screened onto the frame row by row, with no overlay raster.
    if (blows(in)) imaging::screenOnto(frame, overlayOf(*pieces, in, canvas));
    else screenOverlayOnto(frame, *pieces, canvas);
    return frame;
}

std::optional<QImage> bokehOverlayCG(const motion::LayerPose& pose, BokehModeSet modes, SizeD canvas,
                                     QImage reuse) {
    // None means there is no overlay to show: no modes, too little intensity or an empty canvas.
    // Past these checks a bitmap is asked for even if no circle is drawn.
    if (modes.empty() || !(pose.effectBokeh > kMinIntensity)) return std::nullopt;
    const PixelRect grid = canvasGrid(canvas);
    if (grid.isEmpty()) return std::nullopt;
    const BokehInputs in = bokehInputs(pose, modes);
    // Still air: the circles go straight into the bitmap.
    if (!blows(in)) {
        const auto pieces = bokehPieces(in, canvas);
        // Inputs that bokehPieces refuses, such as a progress that is not finite, become an empty
        // list here and so a bitmap without circles.
        return composeOverlayBitmap(pieces ? *pieces : std::vector<OverlayPiece>{}, canvas, std::move(reuse));
    }
    return bokehOverlayImage(in, canvas).rendered(grid, std::move(reuse));
}

}  // namespace corvinelle::looks::LensEffects
