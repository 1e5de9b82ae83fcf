/*
 * Plays a clip's sparkle burst on an emitter layer for the preview. A layer starts hidden; fire
 * places it over the rectangle through layout, gives it one cell built from the plan and the
 * shared particle bitmap, shows it, and leaves two timers to stop the births and later to empty
 * and hide it. The timers know their burst by the file-wide generation counter, so a later fire or
 * clear on whichever layer turns pending steps into no-ops.
 */
#include "app/looks/MagicalSparkleEmitter.h"

#include "app/platform/layers/HostClock.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace corvinelle::looks::MagicalSparkleEmitter {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kParticlePixels = 192;
constexpr int kEmitMs = 220;
// Must stay equal to kEmitMs: the birth rate is worked out from this value, while the timer that
// ends the births runs on the other.
constexpr double kEmitSecs = 0.22;
constexpr double kFadeMarginSecs = 0.35;
constexpr int kMinBirths = 16;
const std::string kCellName = "dust";

// -- main thread only --
std::optional<QImage> particleImage;
std::uint64_t generation = 0;  // raised by every fire and clear; a step acts only for its own burst

// Held to 0 ... INT_MAX because converting an out-of-range double to int is undefined. A lifetime
// of 3.0 s gives 3.0 + 0.22 + 0.35 = 3.57 s, so 3570 ms.
int wholeMs(double secs) {
    const double ms = std::round(secs * 1000.0);
    return ms > 0.0 ? (ms < INT_MAX ? int(ms) : INT_MAX) : 0;  // NaN gives 0
}

}  // namespace

std::shared_ptr<layers::EmitterLayer> makeLayer() {
    auto layer = layers::EmitterLayer::create("sparkles");
    layer->birthRate = 1.0;
    layer->opacity = 0.0;
    layer->zPosition = zPosition;
    layer->masksToBounds = false;
    layer->geometryFlipped = true;
    return layer;
}

void layout(layers::EmitterLayer& layer, const imaging::RectD& rect, MagicalSparkleOrigin origin) {
    if (!(rect.width > 1.0) || !(rect.height > 1.0)) return;
    const double w = rect.width, h = rect.height;
    layer.geometryFlipped = true;
    layer.anchorPoint = {0.0, 0.0};
    layer.bounds = {0.0, 0.0, w, h};
    layer.position = {rect.minX(), rect.minY()};
    layer.transform = {};
    layer.masksToBounds = false;
    switch (origin) {
    case MagicalSparkleOrigin::top:
        layer.emitterPosition = {0.5 * w, -0.04 * h};
        layer.emitterSize = {0.98 * w, 0.14 * h};
        break;
    case MagicalSparkleOrigin::left:
        layer.emitterPosition = {0.1 * w, 0.28 * h};
        layer.emitterSize = {0.16 * w, 0.55 * h};
        break;
    case MagicalSparkleOrigin::right:
        layer.emitterPosition = {0.9 * w, 0.28 * h};
        layer.emitterSize = {0.16 * w, 0.55 * h};
        break;
    }
}

// The sides mirror each other: left points at -51.4 degrees, up and to the right, and right at
// -180 + 51.4 = -128.6 degrees, up and to the left. The top range, pi/2.2, is about 81.8 degrees
// against 51.4 for the sides.
EmissionAngles emissionAngles(MagicalSparkleOrigin origin) {
    switch (origin) {
    case MagicalSparkleOrigin::top: return {-kPi / 2.0, kPi / 2.2};
    case MagicalSparkleOrigin::left: return {-kPi / 3.5, kPi / 3.5};
    case MagicalSparkleOrigin::right: return {-kPi + kPi / 3.5, kPi / 3.5};
    }
    return {};
}

void fire(const std::shared_ptr<layers::EmitterLayer>& layer, const imaging::RectD& rect,
          const MagicalSparklePlan& plan) {
    if (!layer || !plan.enabled || !(rect.width > 1.0) || !(rect.height > 1.0)) return;
    const std::optional<QImage> image = softParticleCG();
    if (!image) return;
    // Raised only after the checks and the bitmap have succeeded, so a call that starts nothing
    // leaves an earlier burst's timers in force.
    const std::uint64_t burst = ++generation;
    layout(*layer, rect, plan.origin);

    const double m = std::min(rect.width, rect.height);
    const EmissionAngles angles = emissionAngles(plan.origin);
    layers::EmitterCell dust;
    dust.name = kCellName;
    dust.contents = *image;
    // Births per second that yield the planned count within the emission time: 56 particles / 0.22
    // s is about 254.5 per second.
    dust.birthRate = double(float(std::max<std::int64_t>(plan.particleCount, kMinBirths)) / float(kEmitSecs));
    dust.lifetime = plan.lifetime;
    dust.lifetimeRange = 0.18;
    dust.emissionLongitude = angles.longitude;
    dust.emissionRange = angles.range;
    dust.velocity = 0.26 * m;
    dust.velocityRange = 0.12 * m;
    dust.yAcceleration = 0.78 * m;  // y grows downwards in the flipped layer
    dust.xAcceleration = plan.origin == MagicalSparkleOrigin::left    ? 0.02 * rect.width
                         : plan.origin == MagicalSparkleOrigin::right ? -0.02 * rect.width
                                                                      : 0.0;
    dust.scale = 0.7;
    dust.scaleRange = 0.28;
    dust.scaleSpeed = -0.04;
    dust.spin = 0.25;
    dust.spinRange = 0.9;
    dust.red = 1.0;
    dust.green = 0.93;
    dust.blue = 0.78;
    dust.alpha = 0.38;
    dust.alphaRange = 0.08;
    // Takes the starting alpha of 0.38 to 0 over one planned lifetime, about -0.127 per second for
    // 3.0 s; the 0.5 s floor keeps a zero lifetime from dividing by zero.
    dust.alphaSpeed = -0.38 / std::max(plan.lifetime, 0.5);
    dust.redRange = 0.03;
    dust.greenRange = 0.04;
    dust.blueRange = 0.05;

    layer->birthRate = 1.0;
    layer->seed = plan.seed;
    layer->setCells({dust}, layers::hostTimeSecs());
    layer->opacity = 1.0;

    const std::weak_ptr<layers::EmitterLayer> weak = layer;
    // Only the birth rate goes to 0 here; the cell stays until the second timer so that particles
    // already out can finish.
    QTimer::singleShot(kEmitMs, [weak, burst] {
        if (generation != burst) return;
        if (const auto l = weak.lock()) l->setCellBirthRate(kCellName, 0.0, layers::hostTimeSecs());
    });
    QTimer::singleShot(wholeMs(plan.lifetime + kEmitSecs + kFadeMarginSecs), [weak, burst] {
        if (generation != burst) return;
        if (const auto l = weak.lock()) {
            l->setCells({}, layers::hostTimeSecs());
            l->opacity = 0.0;
        }
    });
}

void clear(layers::EmitterLayer& layer) {
    ++generation;
    layer.setCells({}, layers::hostTimeSecs());
    layer.birthRate = 1.0;
    layer.opacity = 0.0;
}

std::optional<QImage> softParticleCG() {
    if (particleImage) return particleImage;
    QImage image(kParticlePixels, kParticlePixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        // This block ends the painter before the image is copied into the cache, since QImage
        // copies share pixels and must not be shared while being painted on.
        const double c = kParticlePixels / 2.0;
        QRadialGradient gradient(QPointF(c, c), c);
        gradient.setColorAt(0.0, QColor::fromRgbF(1.0f, 0.98f, 0.92f, 1.0f));
        gradient.setColorAt(0.18, QColor::fromRgbF(1.0f, 0.93f, 0.72f, 0.75f));
        gradient.setColorAt(0.45, QColor::fromRgbF(1.0f, 0.86f, 0.55f, 0.28f));
        gradient.setColorAt(1.0, QColor::fromRgbF(1.0f, 0.80f, 0.45f, 0.0f));
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient);  // beyond the radius the last, clear stop
    }
    particleImage = image;
    return particleImage;
}

}  // namespace corvinelle::looks::MagicalSparkleEmitter
