/*
 * Turns the deck's card poses into layer state, either one pose written straight to a layer or a
 * whole window of keyframes. For a window, sampleTimes picks the instants, the deck pose is
 * evaluated at each of them for each animated card, and the results are split into six tracks that
 * share the same key times. The layer's own values are set to the current instant's pose before
 * the tracks go on. Nothing is kept here between calls: the fixed keys are what lets a later call
 * find and remove an earlier call's tracks.
 */
#include "app/looks/DeckStackController.h"

#include "app/motion/Clamp.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/DeckTiming.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvinelle::looks::DeckStackController {

namespace deck = motion::deck;
using layers::AnimatedProperty;
using layers::KeyframeAnimation;
using layers::KeyValue;
using layers::Layer;

namespace {

constexpr double kMinScale = 0.01;
constexpr double kMinShadowStrength = 0.01;
// Keeps the divisor of the uniform grid above 0 for a window of zero length.
constexpr int kMinGridSteps = 2;
// Instants per beat of a slot: align, dwell, exit and the pack settle at the end of the exit.
constexpr int kAlignSteps = 24;
constexpr int kDwellSteps = 16;
constexpr int kExitSteps = 16;
constexpr int kSettleSteps = 28;

// A key that installCycleAnimations adds must be listed here as well, or removeAnimations leaves
// its track on the layer.
const char* const kKeys[] = {transformKey, opacityKey, zKey, shadowOpacityKey, shadowRadiusKey, shadowOffsetKey};

// NaN is caught before the clamp and hides the card.
double unitOpacity(double v) { return std::isnan(v) ? 0.0 : motion::clamped(v, 0.0, 1.0); }

// Brings nearly equal instants to the same double, so that exact comparison can drop the repeats:
// 0.33333 and 0.3334 both become 0.333.
double roundedToMillisecond(double t) { return std::round(t * 1000.0) / 1000.0; }

// Copies the key times, since six tracks use the same list, but takes the values by move. There
// must be one key time per value.
KeyframeAnimation track(AnimatedProperty property, const std::vector<double>& keyTimes, std::vector<KeyValue> values,
                        double begin, double duration) {
    KeyframeAnimation a;
    a.property = property;
    a.keyTimes = keyTimes;
    a.values = std::move(values);
    a.beginTime = begin;
    a.duration = duration;
    a.fillMode = layers::FillMode::forwards;
    return a;
}

}  // namespace

// A scale of 0 or less becomes 0.01, so the card neither collapses to nothing nor mirrors.
layers::Transform2D plateTransform(const motion::LayerPose& pose) {
    const double s = std::max(pose.scale, kMinScale);
    return {pose.tx, pose.ty, pose.rotZ, s, s};
}

void applyShadow(double strength, Layer& layer) {
    // Negated so that NaN also means no shadow. Colour, radius and offset can keep old values
    // here, as they do not show at opacity 0.
    if (!(strength > kMinShadowStrength)) {
        layer.shadowOpacity = 0.0;
        return;
    }
    const deck::ShadowStyle style = deck::shadowStyle(strength);
    layer.shadowColor = Qt::black;
    layer.shadowOpacity = style.opacity;
    layer.shadowRadius = style.radius;
    layer.shadowOffset = {0.0, style.offsetY};
}

void applySampledPose(const motion::LayerPose& pose, Layer& layer, imaging::SizeD /*fit*/) {
    // Tracks left running would go on driving the same properties over the values set below.
    removeAnimations(layer);
    layer.transform = plateTransform(pose);
    layer.opacity = unitOpacity(pose.opacity);
    layer.zPosition = pose.zOrder;
    applyShadow(pose.shadow, layer);
}

void removeAnimations(Layer& layer) {
    for (const char* key : kKeys) layer.removeAnimation(key);
}

std::vector<double> sampleTimes(double duration, std::int64_t stackCount) {
    if (!std::isfinite(duration)) return {0.0};
    const double d = std::max(duration, 0.0);
    const std::int64_t n = deck::DeckOfCardsSettings::clampStack(stackCount);
    std::vector<double> times;
    auto take = [&](double t) { times.push_back(roundedToMillisecond(motion::clamped(t, 0.0, d))); };

    // A window of 2 s gives 72 steps and so 73 instants; 0.01 s would give a single step and is
    // raised to two.
    const int grid = std::max(kMinGridSteps, int(std::ceil(d * sampleFPS)));
    for (int i = 0; i <= grid; ++i) take(double(i) / grid * d);

    const deck::PhaseBudget budget = deck::phaseBudget(d, n);
    const double approach = deck::enterSegments(budget.enter, n).approach;
    take(0.0);
    take(approach);
    take(budget.enter);
    for (std::int64_t k = 0; k < n; ++k) {
        // The flights as the poses play them (squeezed when a short approach would cut them).
        const deck::EnterCardTiming card = deck::detail::landingEnterTiming(k, n, approach);
        take(card.start);
        take(card.start + card.flight / 2.0);
        take(card.start + card.flight);
        take(card.arriveEnd);
    }

    const double slot = budget.slot;
    // The switch takes what the slot leaves after the pause, at least 0.1 s but no more than
    // switchSecs. Align gets its alignSecs / switchSecs share of that and exit the rest, each at
    // least 0.05 s.
    const double switchDur = std::min(deck::switchSecs, std::max(0.1, slot - deck::pauseSecs));
    const double alignDur = std::max(0.05, switchDur * deck::alignSecs / std::max(deck::switchSecs, 0.001));
    const double exitDur = std::max(0.05, switchDur - alignDur);
    const double dwellDur = std::max(deck::pauseSecs, slot - alignDur - exitDur);
    // Holding u0 at 0.95 leaves room for the settle: even then u1 is 0.95 + 0.05 = 1, so it stays
    // above u0 and inside the exit.
    const double u0 = motion::clamped(deck::packSettleExitStartU, 0.0, 0.95);
    const double u1 = std::min(1.0, std::max(deck::packSettleExitFinishU, u0 + 0.05));
    for (std::int64_t k = 0; k < n; ++k) {
        const double b = budget.enter + double(k) * slot;
        const double e = b + alignDur + dwellDur;
        for (int j = 0; j <= kAlignSteps; ++j) take(b + alignDur * j / kAlignSteps);
        // Starts at 1 because align's last step is already the dwell's first instant; the dwell's
        // last step is in turn the exit's start `e`.
        for (int j = 1; j <= kDwellSteps; ++j) take(b + alignDur + dwellDur * j / kDwellSteps);
        for (int j = 1; j < kExitSteps; ++j) take(e + exitDur * j / kExitSteps);
        // The settle covers only the share u0 to u1 of the exit and gets its own, denser steps on
        // top of the exit's.
        const double s0 = e + exitDur * u0, s1 = e + exitDur * u1;
        for (int j = 0; j < kSettleSteps; ++j) take(s0 + (s1 - s0) * j / kSettleSteps);
        take(s1);
        take(e + exitDur);
    }
    take(budget.enter + budget.cycle);

    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

void installCycleAnimations(const std::vector<std::shared_ptr<Layer>>& cardLayers, std::int64_t stackCount,
                            double duration, double localTime, imaging::SizeD canvas, double hostTime,
                            std::string_view leadClipId) {
    const std::int64_t n = deck::DeckOfCardsSettings::clampStack(stackCount);
    // The negated test turns a NaN duration away too.
    if (!(duration > minWindowSecs) || cardLayers.empty()) return;
    const std::vector<double> times = sampleTimes(duration, n);
    // With the host clock at 100 s and 1.5 s of the window already played, the tracks begin at
    // 98.5 s and so stand at 1.5 s now.
    const double begin = hostTime - localTime;
    // Five cards on three layers animate three and clear none; three cards on five layers animate
    // three and clear the last two.
    const std::size_t animated = std::min<std::size_t>(std::size_t(n), cardLayers.size());
    for (std::size_t k = 0; k < animated; ++k) {
        Layer& layer = *cardLayers[k];
        removeAnimations(layer);
        std::vector<double> keyTimes;
        std::vector<KeyValue> transforms, opacities, zs, shadowOpacities, shadowRadii, shadowOffsets;
        for (const double t : times) {
            const motion::LayerPose pose = deck::pose(t, duration, std::int64_t(k), n, canvas, leadClipId);
            // Keyframed shadows follow the style at every instant, with no threshold.
            const deck::ShadowStyle shadow = deck::shadowStyle(pose.shadow);
            keyTimes.push_back(t / duration);
            transforms.emplace_back(plateTransform(pose));
            opacities.emplace_back(unitOpacity(pose.opacity));
            zs.emplace_back(pose.zOrder);
            shadowOpacities.emplace_back(double(shadow.opacity));
            shadowRadii.emplace_back(shadow.radius);
            shadowOffsets.emplace_back(imaging::PointD{0.0, shadow.offsetY});
        }
        // Has to run before the tracks are added, because it removes whatever is under the six
        // keys.
        applySampledPose(deck::pose(localTime, duration, std::int64_t(k), n, canvas, leadClipId), layer);
        layer.addAnimation(transformKey, track(AnimatedProperty::transform, keyTimes, std::move(transforms), begin, duration));
        layer.addAnimation(opacityKey, track(AnimatedProperty::opacity, keyTimes, std::move(opacities), begin, duration));
        layer.addAnimation(zKey, track(AnimatedProperty::zPosition, keyTimes, std::move(zs), begin, duration));
        layer.addAnimation(shadowOpacityKey,
                           track(AnimatedProperty::shadowOpacity, keyTimes, std::move(shadowOpacities), begin, duration));
        layer.addAnimation(shadowRadiusKey,
                           track(AnimatedProperty::shadowRadius, keyTimes, std::move(shadowRadii), begin, duration));
        layer.addAnimation(shadowOffsetKey,
                           track(AnimatedProperty::shadowOffset, keyTimes, std::move(shadowOffsets), begin, duration));
        // applyShadow leaves the colour alone when the current instant has next to no shadow, yet
        // the tracks may raise the shadow later in the window, so the colour is set regardless.
        layer.shadowColor = Qt::black;
        layer.masksToBounds = false;
    }
    for (std::size_t k = std::size_t(n); k < cardLayers.size(); ++k) clearLayer(*cardLayers[k]);
}

// Shadow colour and offset keep their old values, unseen at shadow opacity 0; applyShadow sets
// both again whenever it turns the shadow on.
void clearLayer(Layer& layer) {
    removeAnimations(layer);
    layer.opacity = 0.0;
    layer.contents = QImage();
    layer.deferredContents = nullptr;
    layer.transform = {};
    layer.shadowOpacity = 0.0;
    layer.shadowRadius = 0.0;
    layer.zPosition = 0.0;
}

}  // namespace corvinelle::looks::DeckStackController
