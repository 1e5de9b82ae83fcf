/*
 * Sets the contents, opacity and transform of the overlay layers held by the shared preview state.
 * Each update first clears its layers when the view is too small. The light leak is drawn at once,
 * while flare and bokeh become deferred sources that carry copies of their inputs and perhaps an
 * old bitmap to draw into. The last inputs are kept with their results, and an exact match shows
 * the same results again. The sparkle burst instead keeps its fired clip and last time in the
 * shared state.
 */
#include "app/preview/PreviewOverlays.h"

#include "app/looks/BokehCircles.h"
#include "app/looks/LensFlare.h"
#include "app/looks/LightLeak.h"
#include "app/looks/MagicalSparkleEmitter.h"
#include "app/looks/MagicalSparklePlan.h"
#include "app/looks/MagicalSparkles.h"
#include "app/looks/TitleSlide.h"
#include "app/looks/Vignette.h"
#include "app/motion/TimelineMath.h"
#include "app/motion/TransitionTiming.h"

#include <algorithm>
#include <utility>

namespace corvinelle::preview {

namespace {

// A strength must be above this for its picture to be made; exactly 0.01 shows nothing.
constexpr double kOverlayFloor = 0.01;

}  // namespace

// Frame 1 finds nothing and its source goes into slot 0. In frame 2 the layer still holds that
// source, so nothing is free and slot 1 is filled. In frame 3 the first source is held by its slot
// alone, once no drawing uses it, and its bitmap can be taken.
QImage PreviewOverlays::spareOf(Sources& sources) {
    for (auto& source : sources) {
        // Held here alone: no layer shows it and no copy of the tree is being drawn with it.
        if (!source || source.use_count() != 1) continue;
        // Emptying the slot makes room for keep(). A null image, or one whose pixels are shared
        // elsewhere, is let go, since drawing into shared pixels would copy them first.
        QImage spare = std::exchange(source, nullptr)->take();
        if (!spare.isNull() && spare.isDetached()) return spare;
    }
    return {};
}

// With both slots taken the first is overwritten. Its source lives on with whoever still holds it,
// but its bitmap is not reused.
void PreviewOverlays::keep(Sources& sources, const std::shared_ptr<layers::DeferredContents>& shown) {
    const auto empty = std::find(sources.begin(), sources.end(), nullptr);
    *(empty != sources.end() ? empty : sources.begin()) = shown;
}

bool PreviewOverlays::viewTooSmall() const {
    // Written as negated comparisons so that a size that is not a number counts as too small as
    // well.
    return !(state_.viewSize.width > 1.0) || !(state_.viewSize.height > 1.0);
}

void PreviewOverlays::show(layers::Layer& layer, const QImage& picture) const {
    const auto& size = state_.viewSize;
    layer.bounds = {0.0, 0.0, size.width, size.height};
    layer.position = {size.width / 2.0, size.height / 2.0};
    layer.transform = {};
    layer.contents = picture;
    layer.deferredContents = nullptr;
    layer.opacity = 1.0;
}

void PreviewOverlays::showOrHide(layers::Layer& layer, const std::optional<QImage>& picture) const {
    if (picture) {
        show(layer, *picture);
    } else {
        layer.contents = QImage();
        layer.opacity = 0.0;
    }
}

void PreviewOverlays::showOrHide(layers::Layer& layer, const std::shared_ptr<layers::DeferredContents>& picture) const {
    if (picture) {
        show(layer, QImage());
    } else {
        layer.contents = QImage();
        layer.opacity = 0.0;
    }
    // Set last because show() clears it. Replacing the layer's old source also gives up the hold
    // that keeps spareOf() from reusing its bitmap.
    layer.deferredContents = picture;
}

void PreviewOverlays::updateLightLeakOverlay(const motion::LayerPose& pose, const std::string& clipId) {
    const auto style = state_.lookSettings.lightLeak;
    if (viewTooSmall() || style == looks::LightLeakStyle::none) {
        clearLightLeakOverlay();
        return;
    }
    const auto& size = state_.viewSize;
    // The comparison is exact, so the slightest change of pose draws anew. A leak that came out
    // empty is remembered too and not tried again.
    if (!(lastLeak_ && lastLeak_->pose == pose && lastLeak_->style == style && lastLeak_->clipId == clipId &&
          lastLeak_->size == size))
        lastLeak_ = LastLeak{pose, style, clipId, size, looks::LensEffects::lightLeakOverlayCG(pose, style, clipId, size)};
    showOrHide(*state_.lightLeakLayer, lastLeak_->leak);
}

void PreviewOverlays::updateFullFrameOverlays(const motion::LayerPose& pose, const looks::ClipLensEffects& effects) {
    if (viewTooSmall()) {
        clearFullFrameOverlays();
        return;
    }
    const auto& size = state_.viewSize;
    if (!(lastFullFrame_ && lastFullFrame_->pose == pose && lastFullFrame_->effects == effects &&
          lastFullFrame_->size == size)) {
        // Let go first, so that a bitmap no layer shows any more can be drawn into again.
        lastFullFrame_.reset();
        LastFullFrame drawn{pose, effects, size, nullptr, nullptr};
        if (effects.flare && pose.effectFlare > kOverlayFloor) {
            // spareOf() runs here, as the source is made, not when it is drawn. The maker captures
            // copies and no reference to this object, because it runs later; it is mutable so that
            // it can give the spare bitmap away.
            drawn.flare = std::make_shared<layers::DeferredContents>([pose, size, spare = spareOf(flareSources_)]() mutable {
                return looks::LensEffects::flareOverlayCG(pose, size, std::move(spare)).value_or(QImage());
            });
            keep(flareSources_, drawn.flare);
        }
        if (!effects.bokeh.empty() && pose.effectBokeh > kOverlayFloor) {
            drawn.bokeh = std::make_shared<layers::DeferredContents>(
                [pose, size, modes = effects.bokeh, spare = spareOf(bokehSources_)]() mutable {
                    return looks::LensEffects::bokehOverlayCG(pose, modes, size, std::move(spare)).value_or(QImage());
                });
            keep(bokehSources_, drawn.bokeh);
        }
        lastFullFrame_ = std::move(drawn);
    }
    showOrHide(*state_.flareLayer, lastFullFrame_->flare);
    showOrHide(*state_.bokehLayer, lastFullFrame_->bokeh);
    // Runs on each call, also when the pictures are reused; a look that is off passes strength 0.
    looks::LensEffects::applyVignetteLayer(*state_.vignetteLayer, effects.vignette ? pose.effectVignette : 0.0,
                                           pose.effectVignetteWarm, {0.0, 0.0, size.width, size.height});
}

void PreviewOverlays::updateMagicalSparkles(const std::vector<motion::ClipRange>& active, double time, double windX,
                                            double windY) {
    auto& s = state_;
    if (viewTooSmall()) {
        // Clears only when a burst has fired or particles remain, so a view that stays small does
        // no repeated work.
        if (s.sparkleFiredClipId || !s.sparkleLayer->cells().empty()) clearMagicalSparkles();
        return;
    }
    if (active.empty() || looks::TitleSlide::isTitleClip(active.back().clip)) {
        clearMagicalSparkles();
        return;
    }
    const motion::ClipRange& range = active.back();
    const bridge::ClipDTO& clip = range.clip;
    const auto plan = looks::magicalSparklePlan(s.lookSettings.lensEffects, clip.asset_path, s.lookSettings.dynamics);
    if (!plan.enabled) {
        clearMagicalSparkles();
        return;
    }
    const double duration = range.duration();
    // The position within the clip times its duration gives seconds, the unit of the trigger and
    // the re-arm step.
    const double local = motion::TimelineMath::localT(time, range) * duration;
    if (s.sparkleFiredClipId == clip.id) {
        // From 2.0 s back to 1.6 s re-arms, as 1.95 < 2.0; back to 1.7 s does not, so small jitter
        // cannot fire twice.
        if (local + kRearmStepBackSecs < s.sparkleLastLocalTime) s.sparkleFiredClipId.reset();
    } else {
        s.sparkleFiredClipId.reset();
        s.sparkleLastLocalTime = local;
    }
    // The step is measured from the previous update, so scrubbing back slowly in small steps does
    // not re-arm the burst.
    s.sparkleLastLocalTime = local;

    const auto phases = motion::TransitionChoreography::phases(clip.transition, duration);
    const double trigger =
        looks::LensEffects::magicalSparkleTriggerTime(plan, phases.enter, phases.hold, phases.exit, duration);
    // At or past the trigger is enough: a seek that lands beyond it fires at once, and so does a
    // re-armed clip that is still beyond it.
    if (s.sparkleFiredClipId != clip.id && local >= trigger) {
        s.sparkleFiredClipId = clip.id;
        looks::MagicalSparkleEmitter::fire(s.sparkleLayer, {0.0, 0.0, s.viewSize.width, s.viewSize.height}, plan);
        ++bursts_;
    }
    // Reset before the wind is set, so the wind is an offset for this frame and does not add up.
    s.sparkleLayer->transform = {};
    s.sparkleLayer->transform.tx = windX;
    s.sparkleLayer->transform.ty = windY;
}

void PreviewOverlays::clearLightLeakOverlay() {
    lastLeak_.reset();
    state_.lightLeakLayer->contents = QImage();
    state_.lightLeakLayer->opacity = 0.0;
}

void PreviewOverlays::clearFullFrameOverlays() {
    // The sources stay in their slots; once the layers let go below, their bitmaps are free for
    // the next pictures.
    lastFullFrame_.reset();
    showOrHide(*state_.flareLayer, std::shared_ptr<layers::DeferredContents>());
    showOrHide(*state_.bokehLayer, std::shared_ptr<layers::DeferredContents>());
    state_.vignetteLayer->opacity = 0.0;
}

void PreviewOverlays::clearMagicalSparkles() {
    looks::MagicalSparkleEmitter::clear(*state_.sparkleLayer);
    state_.sparkleLayer->transform = {};
    // Forgetting the fired clip re-arms it: if the sparkles return while the clip is past its
    // trigger, it fires again.
    state_.sparkleFiredClipId.reset();
    state_.sparkleLastLocalTime = 0.0;
}

}  // namespace corvinelle::preview
