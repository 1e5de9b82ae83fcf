#pragma once

// Turns a built timeline into a render plan: one timed layer per clip with its Ken Burns
// framing, incoming transition and stacking order, the plan's length and its frame times.
// Also samples a plan at one time. Pure functions; the session calls them under its lock.

#include "engine/core/Records.h"

namespace tessaline::Renderer {

// Frame counts above this are refused: no show is that long, and a count from an infinite
// or absurd frame rate must not reach the allocator.
inline constexpr double kMaxFrameCount = 1e8;

// Throws std::length_error when the frame count is infinite or above kMaxFrameCount.
RenderPlan build_plan(const Timeline& timeline, const ExportSettings& settings);

// The same plan: no part of it depends on dynamics.
RenderPlan build_plan_with_dynamics(const Timeline& timeline, const ExportSettings& settings, double dynamics);

// What the plan shows at `timeSecs`: the first layer containing it, progress through that
// layer and through its incoming transition, eased by the dynamics (0..1, limited; NaN as
// the default 0.6).
FrameSample sample_at_with_dynamics(const RenderPlan& plan, const Timeline& timeline, double timeSecs,
                                    double dynamics);
FrameSample sample_at(const RenderPlan& plan, const Timeline& timeline, double timeSecs);

}  // namespace tessaline::Renderer
