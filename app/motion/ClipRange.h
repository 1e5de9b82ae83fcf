#pragma once

#include <string>

#include "app/bridge/TimelineDTO.h"

namespace corvinelle::motion {

// A clip laid on the time axis: its layer shows from `start` to `end` (seconds), its incoming
// transition beginning at `start`. Lists of ranges are keyed by the clip id.
struct ClipRange {
    bridge::ClipDTO clip;
    double start = 0.0;
    double end = 0.0;

    const std::string& id() const noexcept { return clip.id; }
    // end - start, never below 0.001 s (NaN included), so dividing by it is always safe.
    double duration() const noexcept {
        const double d = end - start;
        return d >= kMinDurationSecs ? d : kMinDurationSecs;
    }

    static constexpr double kMinDurationSecs = 0.001;
};

}  // namespace corvinelle::motion
