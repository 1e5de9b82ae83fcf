#include "app/motion/TimelineMath.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"

namespace corvinelle::motion::TimelineMath {

namespace {

// max(0, v) with NaN taking 0.
double nonNegative(double v) { return v > 0.0 ? v : 0.0; }

// The frame count of a plan of `duration` seconds at `rate` frames per second, or 1 where none
// can be formed: not finite, or beyond 64 bits.
std::int64_t frameCount(double duration, double rate) {
    const double count = std::ceil(duration * rate);
    if (!(count >= 1.0) || !(count < 0x1p63)) return 1;  // NaN, infinities and negatives included
    return static_cast<std::int64_t>(count);
}

bridge::TransitionParamsDTO smoothTransition(const std::string& kind) {
    bridge::TransitionParamsDTO t;
    t.kind = kind;
    t.ease = "smooth";
    return t;
}

// frameTimes into `out`, whose capacity is kept: a drag re-times the plan on every step.
void fillFrameTimes(std::vector<double>& out, double durationSecs, double fps) {
    const double rate = fps > 0.0 ? fps : kFallbackFps;
    const std::int64_t count = frameCount(durationSecs, rate);
    out.clear();
    out.reserve(static_cast<std::size_t>(count));
    out.push_back(0.0);  // kept even for a negative duration: a plan always has a first frame
    // Each time from its own index: summing 1/rate would drift over a long show.
    for (std::int64_t k = 1; k < count; ++k) {
        const double t = static_cast<double>(k) / rate;
        if (t > durationSecs + kFrameTimeToleranceSecs) break;  // ascending: the rest lie later
        out.push_back(t);
    }
}

}  // namespace

std::vector<ClipRange> ranges(const bridge::TimelineDTO& timeline) {
    std::vector<ClipRange> out;
    out.reserve(timeline.clips.size());
    double cursor = 0.0;
    for (std::size_t i = 0; i < timeline.clips.size(); ++i) {
        const bridge::ClipDTO& clip = timeline.clips[i];
        // The first clip has no incoming overlap, whatever its transition_secs says.
        const double start = i == 0 ? 0.0 : nonNegative(cursor - clip.transition_secs);
        const double end = start + clip.duration_secs;
        out.push_back({clip, start, end});
        cursor = end;
    }
    return out;
}

namespace {

// Whether two clips differ in nothing but their times.
bool differOnlyInTimes(const bridge::ClipDTO& a, const bridge::ClipDTO& b) {
    bridge::ClipDTO probe = a;  // only for a clip that changed: one per trim step
    probe.duration_secs = b.duration_secs;
    probe.transition_secs = b.transition_secs;
    probe.trim_in_secs = b.trim_in_secs;
    return probe == b;  // a NaN time still counts as a change of clip: safe, only slower
}

}  // namespace

RangesChange assignRanges(std::vector<ClipRange>& out, const bridge::TimelineDTO& timeline) {
    const std::size_t count = timeline.clips.size();
    RangesChange change = out.size() == count ? RangesChange::none : RangesChange::clips;
    out.resize(count);
    double cursor = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const bridge::ClipDTO& clip = timeline.clips[i];
        ClipRange& range = out[i];
        if (!(range.clip == clip)) {
            if (change != RangesChange::clips) {
                change = differOnlyInTimes(range.clip, clip) ? RangesChange::times : RangesChange::clips;
            }
            range.clip = clip;  // assigned over: its strings keep their buffers
        }
        // The arithmetic of ranges().
        const double start = i == 0 ? 0.0 : nonNegative(cursor - clip.transition_secs);
        const double end = start + clip.duration_secs;
        if (change == RangesChange::none && !(range.start == start && range.end == end)) change = RangesChange::times;
        range.start = start;
        range.end = end;
        cursor = end;
    }
    return change;
}

double totalDuration(const std::vector<ClipRange>& ranges, double fallback) {
    return ranges.empty() ? fallback : ranges.back().end;
}

double totalDuration(const bridge::TimelineDTO& timeline, double fallback) {
    // The arithmetic of ranges(), keeping only the cursor.
    double cursor = fallback;
    for (std::size_t i = 0; i < timeline.clips.size(); ++i) {
        const bridge::ClipDTO& clip = timeline.clips[i];
        const double start = i == 0 ? 0.0 : nonNegative(cursor - clip.transition_secs);
        cursor = start + clip.duration_secs;
    }
    return cursor;
}

double slideStart(std::int64_t index, const std::vector<ClipRange>& ranges) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= ranges.size()) return 0.0;
    const auto i = static_cast<std::size_t>(index);
    return nonNegative(i == 0 ? ranges[0].start : ranges[i - 1].end);
}

double slideEnd(std::int64_t index, const std::vector<ClipRange>& ranges) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= ranges.size()) return 0.0;
    return nonNegative(ranges[static_cast<std::size_t>(index)].end);
}

std::optional<std::size_t> slideIndex(double timeSecs, const std::vector<ClipRange>& ranges) {
    if (ranges.empty()) return std::nullopt;
    const double t = nonNegative(timeSecs);
    const std::size_t last = ranges.size() - 1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const double s = slideStart(static_cast<std::int64_t>(i), ranges);
        const double e = slideEnd(static_cast<std::int64_t>(i), ranges);
        const bool inside = i == last ? s <= t && t <= e + kEndToleranceSecs : s <= t && t < e;
        if (inside) return i;
    }
    return t < slideStart(0, ranges) ? 0 : last;
}

std::optional<std::size_t> index(std::string_view clipId, const std::vector<ClipRange>& ranges) {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].id() == clipId) return i;
    }
    return std::nullopt;
}

std::vector<ClipRange> active(double timeSecs, const std::vector<ClipRange>& ranges) {
    std::vector<ClipRange> out;
    for (const ClipRange& r : ranges) {
        if (r.start <= timeSecs && timeSecs <= r.end + kEndToleranceSecs) out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const ClipRange& a, const ClipRange& b) { return a.start < b.start; });
    return out;
}

double localT(double timeSecs, const ClipRange& range) {
    const double p = (timeSecs - range.start) / range.duration();
    return p > 0.0 ? std::min(p, 1.0) : 0.0;
}

std::vector<bridge::AudioTrackRange> audioRanges(const std::vector<bridge::PlaylistItem>& playlist,
                                                 double crossfadeSecs) {
    const double crossfade = nonNegative(crossfadeSecs);
    std::vector<bridge::AudioTrackRange> out;
    out.reserve(playlist.size());
    double cursor = 0.0;
    for (std::size_t i = 0; i < playlist.size(); ++i) {
        const double start = i == 0 ? 0.0 : nonNegative(cursor - crossfade);
        const double usable = playlist[i].usableDuration();
        const double end = start + (usable >= ClipRange::kMinDurationSecs ? usable : ClipRange::kMinDurationSecs);
        out.emplace_back(playlist[i], start, end);
        cursor = end;
    }
    return out;
}

std::vector<double> frameTimes(double durationSecs, double fps) {
    std::vector<double> out;
    fillFrameTimes(out, durationSecs, fps);
    return out;
}

bridge::RenderPlanDTO realignPlan(const bridge::RenderPlanDTO& plan, const bridge::TimelineDTO& timeline,
                                  bridge::RenderPlanDTO spare) {
    const std::vector<ClipRange> placed = ranges(timeline);

    // Views into plan.layers, which outlives the map.
    std::unordered_map<std::string_view, const bridge::LayerDTO*> byPath;
    byPath.reserve(plan.layers.size());
    for (const bridge::LayerDTO& layer : plan.layers) byPath[layer.asset_path] = &layer;  // the last one wins

    // The spare's layers are assigned over, so their strings keep their buffers.
    std::vector<bridge::LayerDTO> layers = std::move(spare.layers);
    layers.reserve(placed.size());
    std::size_t used = 0;
    const auto next = [&]() -> bridge::LayerDTO& {
        if (used == layers.size()) layers.emplace_back();
        return layers[used++];
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const ClipRange& range = placed[i];
        const bridge::ClipDTO& clip = range.clip;
        const auto z = static_cast<std::int64_t>(i);
        if (const auto found = byPath.find(clip.asset_path); found != byPath.end()) {
            bridge::LayerDTO& layer = next();
            layer = *found->second;
            layer.clip_id = clip.id;
            layer.start_secs = range.start;
            layer.end_secs = range.end;
            layer.z_index = z;
            layer.media_in_secs = clip.trim_in_secs;
            layer.deckStackCount = clip.deckStackCount;
            layer.deckStackIndex = clip.deckStackIndex;
            // A card moves with the deck's own poses; the engine's numbers for its kind do not apply.
            if (deck::isDeckClip(clip)) layer.transition_in = smoothTransition(clip.transition);
        } else if (looks::TitleSlide::isTitleClip(clip)) {
            bridge::LayerDTO& layer = next();
            layer = bridge::LayerDTO{};
            layer.asset_path = clip.asset_path;
            layer.clip_id = clip.id;
            layer.start_secs = range.start;
            layer.end_secs = range.end;
            const bridge::NormRectDTO fullFrame{0.0f, 0.0f, 1.0f, 1.0f};
            layer.ken_burns = bridge::KenBurnsDTO{fullFrame, fullFrame};
            layer.transition_in = smoothTransition(clip.transition);
            layer.z_index = z;
        }
        // Any other clip waits for a plan from the engine that holds its file.
    }
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(used), layers.end());

    bridge::RenderPlanDTO out;
    out.width = plan.width;
    out.height = plan.height;
    out.fps = plan.fps;
    out.duration_secs = totalDuration(placed, timeline.total_duration_secs);
    out.layers = std::move(layers);
    out.frame_times = std::move(spare.frame_times);
    fillFrameTimes(out.frame_times, out.duration_secs, plan.fps);
    return out;
}

}  // namespace corvinelle::motion::TimelineMath
