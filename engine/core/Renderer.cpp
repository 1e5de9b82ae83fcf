#include "engine/core/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "engine/core/Easing.h"
#include "engine/core/TimelineBuilder.h"

namespace tessaline::Renderer {
namespace {

using TimelineBuilder::kDefaultDynamics;
constexpr double kFrameTimeSlackSecs = 1e-6;
constexpr double kShortestLayerSecs = 1e-6;  // guards the division of local progress

// The part of the photo in view at the end of a layer, as a fraction of its side.
float kenBurnsEndSize(TransitionKind kind) {
    switch (kind) {
        case TransitionKind::KenBurnsSubject: return 0.9f;
        case TransitionKind::CrossfadeDepth: return 1.0f;
        case TransitionKind::DeckFlip: return 0.96f;
        case TransitionKind::SlideRotateBounce: return 0.96f;
        case TransitionKind::ZoomBurst: return 0.85f;
    }
    return 1.0f;
}

// Origin on one axis of an end rectangle of side `size` centred on `focus`, kept inside the
// photo. A focus that is not a number frames the middle: a NaN origin could not be written.
float endOrigin(float focus, float size) {
    const float f = std::isnan(focus) ? 0.5f : focus;
    return std::clamp(f - size / 2, 0.0f, 1.0f - size);
}

KenBurnsRect kenBurnsFor(const Clip& clip) {
    KenBurnsRect rect;  // start and end default to the whole photo
    if (clip.transition == TransitionKind::CrossfadeDepth) return rect;  // no zoom
    const float s = kenBurnsEndSize(clip.transition);
    rect.end = {endOrigin(clip.focus_center.x, s), endOrigin(clip.focus_center.y, s), s, s};
    return rect;
}

TransitionParams transitionFor(TransitionKind kind, const KenBurnsRect& kenBurns) {
    switch (kind) {
        case TransitionKind::KenBurnsSubject: return KenBurnsSubjectParams{kenBurns, "ease_out"};
        case TransitionKind::CrossfadeDepth: return CrossfadeDepthParams{9.0f, 0.97f, 1.03f, "ease_in_ease_out"};
        case TransitionKind::DeckFlip: return DeckFlipParams{55.0f, 0.55f, "ease_out"};
        case TransitionKind::SlideRotateBounce: return SlideRotateBounceParams{18.0f, "ease_out_cubic"};
        case TransitionKind::ZoomBurst: return ZoomBurstParams{12.0f, 0.85f, "ease_out_cubic"};
    }
    return KenBurnsSubjectParams{kenBurns, "ease_out"};
}

std::vector<double> frameTimes(double durationSecs, double fps) {
    const double product = durationSecs * fps;
    // A negative or NaN product counts as 0; converting an infinite or huge double to an
    // integer is undefined, so such a count is refused first.
    const double wanted = product > 0.0 ? std::ceil(product) : 0.0;
    if (!(wanted <= kMaxFrameCount)) throw std::length_error("frame count out of range");
    const auto count = std::max<std::size_t>(1, static_cast<std::size_t>(wanted));

    std::vector<double> times;
    times.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / fps;
        if (t <= durationSecs + kFrameTimeSlackSecs) times.push_back(t);  // drops NaN (fps 0)
    }
    return times;
}

double limitedDynamics(double dynamics) {
    return std::isnan(dynamics) ? kDefaultDynamics : std::clamp(dynamics, 0.0, 1.0);
}

}  // namespace

RenderPlan build_plan(const Timeline& timeline, const ExportSettings& settings) {
    RenderPlan plan;
    plan.width = settings.width;
    plan.height = settings.height;
    plan.fps = settings.fps;
    plan.layers.reserve(timeline.clips.size());

    double previousEnd = 0.0;
    for (std::size_t i = 0; i < timeline.clips.size(); ++i) {
        const Clip& clip = timeline.clips[i];
        LayerDesc layer;
        layer.asset_path = clip.asset_path;
        layer.clip_id = clip.id.toString();
        // Written so a NaN difference also starts at 0.
        const double overlapStart = previousEnd - clip.transition_secs;
        layer.start_secs = i == 0 ? 0.0 : (overlapStart > 0.0 ? overlapStart : 0.0);
        layer.end_secs = layer.start_secs + clip.duration_secs;
        layer.ken_burns = kenBurnsFor(clip);
        layer.transition_in = transitionFor(clip.transition, *layer.ken_burns);
        layer.z_index = static_cast<std::int32_t>(i);
        previousEnd = layer.end_secs;
        plan.layers.push_back(std::move(layer));
    }

    const double lastEnd = plan.layers.empty() ? 0.0 : plan.layers.back().end_secs;
    const double total = timeline.total_duration_secs;
    plan.duration_secs = std::isnan(total) ? lastEnd : std::max(total, lastEnd);
    plan.frame_times = frameTimes(plan.duration_secs, plan.fps);
    return plan;
}

RenderPlan build_plan_with_dynamics(const Timeline& timeline, const ExportSettings& settings, double /*dynamics*/) {
    return build_plan(timeline, settings);
}

FrameSample sample_at_with_dynamics(const RenderPlan& plan, const Timeline& timeline, double timeSecs,
                                    double dynamics) {
    const double d = limitedDynamics(dynamics);
    const double energy = 0.28 + 0.72 * d;
    const double overshoot = 1.05 + 0.8 * d;

    FrameSample sample;
    sample.time_secs = timeSecs;
    // Where layers overlap, the earlier one is reported.
    const auto layer = std::find_if(plan.layers.begin(), plan.layers.end(), [&](const LayerDesc& l) {
        return l.start_secs <= timeSecs && timeSecs <= l.end_secs;
    });
    if (layer != plan.layers.end()) {
        const auto index = static_cast<std::size_t>(layer - plan.layers.begin());
        const double elapsed = timeSecs - layer->start_secs;
        sample.layer_index = index;
        sample.local_progress =
            std::clamp(elapsed / std::max(layer->end_secs - layer->start_secs, kShortestLayerSecs), 0.0, 1.0);
        if (index < timeline.clips.size()) {
            const Clip& clip = timeline.clips[index];
            const double raw =
                clip.transition_secs <= 0.0 ? 1.0 : std::clamp(elapsed / clip.transition_secs, 0.0, 1.0);
            sample.transition_progress = clip.transition == TransitionKind::SlideRotateBounce
                                             ? easing::ease_out_back(raw, overshoot)
                                             : easing::ease_in_out_energetic(raw, energy);
        }
    }
    sample.eased_progress = easing::ease_in_out_energetic(sample.local_progress, energy);
    return sample;
}

FrameSample sample_at(const RenderPlan& plan, const Timeline& timeline, double timeSecs) {
    return sample_at_with_dynamics(plan, timeline, timeSecs, kDefaultDynamics);
}

}  // namespace tessaline::Renderer
