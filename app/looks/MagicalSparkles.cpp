/*
 * Draws the burst into exported frames without keeping state between them. applyMagicalSparkles
 * turns the clip's local time into an age since the trigger, leaves the frame alone outside the
 * burst, and otherwise has the particles computed, painted as soft discs on a clear overlay,
 * shifted by the wind and screened onto the frame. Particle motion is a closed formula of the age,
 * so frames can be rendered in whatever order.
 */
#include "app/looks/MagicalSparkles.h"

#include "app/looks/LensPrimitives.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvinelle::looks::LensEffects {

using imaging::Image;
using imaging::SizeD;

namespace {

constexpr std::uint64_t kDefaultSeed = 0xd0515a11c0deULL;
constexpr double kSpreadSecs = 0.22;
constexpr double kGravityPerShortSide = 0.78;
constexpr double kFadeInSecs = 0.12;
constexpr double kMinAlpha = 0.02;
constexpr double kAfterglowSecs = 0.05;
constexpr double kMinWind = 0.01;
// Far beyond any plan (they count up to a few hundred): keeps a corrupt count from stalling a frame.
constexpr std::int64_t kMaxParticles = 100000;
constexpr imaging::Rgba kSparkleColor{1.0, 0.93, 0.78, 1.0};

}  // namespace

double magicalSparkleTriggerTime(const MagicalSparklePlan& plan, double enter, double hold, double exit,
                                 double duration) {
    constexpr double never = std::numeric_limits<double>::infinity();
    if (!plan.enabled) return never;
    for (double v : {enter, hold, exit, duration})
        if (!std::isfinite(v)) return never;
    switch (plan.trigger) {
    // Fires before the enter phase ends by 45 % of its length, held to 0.4 ... 0.8 s: enter 1.0
    // gives 0.55 s, enter 2.0 gives 1.2 s, and enter 0.3 would give -0.1, raised to 0.02 s.
    case MagicalSparkleTrigger::enter: return std::max(0.02, enter - std::min(0.8, std::max(0.4, 0.45 * enter)));
    case MagicalSparkleTrigger::hold: return enter + 0.25 * std::max(hold, 0.001);
    case MagicalSparkleTrigger::exit: return std::max(0.0, duration - 0.55 * exit);
    }
    return never;
}

std::vector<SparkleParticle> magicalSparkleParticles(double age, SizeD canvas, const MagicalSparklePlan& plan) {
    std::vector<SparkleParticle> shown;
    if (!std::isfinite(age) || !std::isfinite(plan.lifetime)) return shown;
    const double W = canvas.width, H = canvas.height, m = std::min(W, H);
    const double g = -kGravityPerShortSide * m;
    const std::int64_t n = std::min(plan.particleCount, kMaxParticles);
    std::uint64_t state = plan.seed == 0 ? kDefaultSeed : plan.seed;
    for (std::int64_t j = 0; j < n; ++j) {
        // The five draws come before the first continue and in a fixed order, because the state
        // runs on from one particle to the next; a draw skipped at some ages would make later
        // particles jump between frames.
        const double r1 = rand01(state), r2 = rand01(state);
        const double lifeFactor = 0.9 + 0.18 * rand01(state);
        const double brightness = 0.28 + 0.12 * rand01(state);
        const double r5 = rand01(state);
        // Departures are spread evenly: with 56 particles, number 28 leaves at 0.22 x 28 / 56 =
        // 0.11 s and has a negative age before that.
        const double a = age - kSpreadSecs * double(j) / double(std::max<std::int64_t>(n, 1));
        const double life = plan.lifetime * lifeFactor;
        if (a < 0.0 || a > life) continue;
        double x0, y0, vx, vy;
        switch (plan.origin) {
        case MagicalSparkleOrigin::top:
            x0 = W * (0.02 + 0.96 * r1), y0 = H * (0.96 + 0.14 * r2);
            // The upward start is spent after vy / (0.78 m), about 0.21 to 0.38 s, and then
            // gravity carries the particle down into the canvas.
            vx = (r1 - 0.5) * W * 0.2, vy = m * (0.16 + 0.14 * r2);
            break;
        case MagicalSparkleOrigin::left:
            x0 = W * (0.02 + 0.08 * r1), y0 = H * (0.55 + 0.5 * r2);
            vx = W * (0.18 + 0.16 * r1), vy = m * (0.2 + 0.16 * r2);
            break;
        case MagicalSparkleOrigin::right:
        default:
            x0 = W * (0.9 + 0.08 * r1), y0 = H * (0.55 + 0.5 * r2);
            vx = -W * (0.18 + 0.16 * r1), vy = m * (0.2 + 0.16 * r2);
            break;
        }
        // Swings between 0.56 and 1.0 about 2.1 times a second; the phase of 1.1 j keeps
        // neighbours from blinking together.
        const double twinkle = 0.78 + 0.22 * std::sin(4.2 * std::numbers::pi * a + 1.1 * double(j));
        const double fadeIn = std::min(1.0, a / kFadeInSecs);
        const double q = std::clamp(a / std::max(life, 0.001), 0.0, 1.0);
        const double alpha = brightness * twinkle * fadeIn * (1.0 - q);
        if (!(alpha > kMinAlpha)) continue;
        shown.push_back({{x0 + vx * a, y0 + vy * a + 0.5 * g * a * a}, m * (0.035 + 0.045 * r5), alpha});
    }
    return shown;
}

Image magicalSparkleOverlayCI(double age, SizeD canvas, const MagicalSparklePlan& plan) {
    if (canvasGrid(canvas).isEmpty()) return {};
    std::vector<OverlayPiece> pieces;
    for (const SparkleParticle& p : magicalSparkleParticles(age, canvas, plan))
        pieces.push_back(
            {softDiscShape(p.position, p.radius, {kSparkleColor.r, kSparkleColor.g, kSparkleColor.b, p.alpha}), {}});
    return composeOverlay(pieces, canvas);
}

Image applyMagicalSparkles(Image frame, SizeD canvas, const ClipPhaseTimes& times, const MagicalSparklePlan& plan,
                           double windX, double windY) {
    if (!plan.enabled) return frame;
    const double age = times.local - magicalSparkleTriggerTime(plan, times.enter, times.hold, times.exit, times.duration);
    if (!(age >= 0.0) || !(age <= plan.lifetime + kAfterglowSecs)) return frame;  // NaN too
    const double farOff = imaging::kMaxPixelCoordinate / 4;
    // Checked before the overlay is computed or shifted; the negated comparisons also catch NaN,
    // and the limit keeps shifted pixel coordinates in range.
    if (!(std::fabs(windX) < farOff) || !(std::fabs(windY) < farOff)) return frame;
    Image overlay = magicalSparkleOverlayCI(age, canvas, plan);
    // Cropped again because the shifted overlay can hang over the canvas edge.
    if (std::fabs(windX) > kMinWind || std::fabs(windY) > kMinWind)
        overlay = imaging::cropped(imaging::translated(std::move(overlay), windX, windY), canvasRect(canvas));
    if (overlay.isEmpty() || !(canvas.width > 1.0)) return frame;
    frame = onCanvasRaster(std::move(frame), canvas);
    imaging::screenOnto(frame, overlay);
    return frame;
}

}  // namespace corvinelle::looks::LensEffects
