#pragma once

// The one place where clips and music are laid on the time axis, so that the model, playback,
// preview, timeline strip and export agree on when each clip starts and ends, which clip is the
// current slide and which clips are visible. Also re-times the engine's render plan to the
// application's edited timeline.
//
// Threads: pure functions of values, no state; any thread may call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"
#include "app/motion/ClipRange.h"

namespace corvinelle::motion::TimelineMath {

// Slack after the end of a clip (and of the show) within which it still counts as visible.
inline constexpr double kEndToleranceSecs = 0.0001;
// Frame times up to this far past the duration are kept.
inline constexpr double kFrameTimeToleranceSecs = 0.000001;
inline constexpr double kFallbackFps = 30.0;
inline constexpr double kDefaultCrossfadeSecs = 3.0;

// One range per clip in timeline order. Clip 0 starts at 0; every later clip starts at the
// previous clip's end less its own transition_secs, never before 0, and lasts duration_secs.
// The timeline's total_duration_secs is not consulted, and the list is not re-sorted: a
// transition longer than the clip before puts the clip's start before its predecessor's.
std::vector<ClipRange> ranges(const bridge::TimelineDTO& timeline);

// What assignRanges changed.
enum class RangesChange {
    none,   // the ranges were already those of the timeline
    times,  // the same clips in the same order; only lengths, transition lengths or in points differ
    clips,  // a clip came, went, moved or changed in any other field
};
// ranges(timeline) written over `out`: only clips that differ are copied, into the storage of
// the elements already there. A trim re-lays every clip of the timeline on each drag step,
// where copying each clip anew would cost more than the rest of the step.
RangesChange assignRanges(std::vector<ClipRange>& out, const bridge::TimelineDTO& timeline);

// The end of the last range; `fallback` for no ranges.
double totalDuration(const std::vector<ClipRange>& ranges, double fallback);
// The same from the clips themselves, without building the ranges (each holds a
// copy of its clip): the edits re-time a whole timeline on every drag step.
double totalDuration(const bridge::TimelineDTO& timeline, double fallback);

// A clip's slide span, where it is the current slide: from the end of the clip before (its
// incoming transition done) to its own end, never below 0. An index outside the list gives 0.
double slideStart(std::int64_t index, const std::vector<ClipRange>& ranges);
double slideEnd(std::int64_t index, const std::vector<ClipRange>& ranges);

// The current slide at a time: a time at a clip's end belongs to the next slide; the last slide
// also takes kEndToleranceSecs past its end and every later time; a time before the first slide
// span gives 0. None for no ranges.
std::optional<std::size_t> slideIndex(double timeSecs, const std::vector<ClipRange>& ranges);

// Position of the first range whose clip id equals `clipId` exactly.
std::optional<std::size_t> index(std::string_view clipId, const std::vector<ClipRange>& ranges);

// The ranges visible at a time (start <= t <= end + kEndToleranceSecs), by start ascending,
// equal starts in timeline order: during a transition the outgoing clip comes first.
std::vector<ClipRange> active(double timeSecs, const std::vector<ClipRange>& ranges);

// Progress through a clip, 0...1 (0 for a NaN time).
double localT(double timeSecs, const ClipRange& range);

// The playlist laid out like clips, each track overlapping the one before by the crossfade
// (a negative one counts as 0) and lasting its usable duration (at least 0.001 s).
std::vector<bridge::AudioTrackRange> audioRanges(const std::vector<bridge::PlaylistItem>& playlist,
                                                 double crossfadeSecs = kDefaultCrossfadeSecs);

// The frame times of a plan: k / rate for k = 0 ... ceil(duration × rate) - 1, keeping those at
// most kFrameTimeToleranceSecs past the duration. The rate is `fps`, or kFallbackFps when `fps`
// is not above 0. Always at least the time 0: a duration of 0 or below, or one whose frame count
// is not finite or does not fit 64 bits, gives only 0.
std::vector<double> frameTimes(double durationSecs, double fps);

// The engine's plan made to agree with the application's timeline: each clip gets a copy of the
// plan's layer for its asset path (the last layer wins for a repeated path), with the clip's id,
// times, timeline position as z, trim and deck marks; a deck card's transition becomes the
// plain deck kind with "smooth" easing. The title clip without a layer gets a full-frame one;
// any other clip without a layer is left out (its z position stays unused). Width, height and
// fps are kept (fps even when not above 0); duration and frame times follow the timeline.
// `spare`, a plan no longer needed, lends its storage; the result does not depend on it.
bridge::RenderPlanDTO realignPlan(const bridge::RenderPlanDTO& plan, const bridge::TimelineDTO& timeline,
                                  bridge::RenderPlanDTO spare = {});

}  // namespace corvinelle::motion::TimelineMath
