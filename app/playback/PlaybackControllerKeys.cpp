/*
 * Turns arrow keys into playhead steps that grow the longer the key is held. arrowStep() measures
 * the hold from host time and acceleratedArrowStep() looks up the step; nudgePlayhead() applies a
 * delta through seek().
 */
#include "app/playback/PlaybackController.h"

#include <algorithm>
#include <array>
#include <span>

#include "app/playback/PlaybackKeyMonitor.h"

namespace corvinelle::playback {

namespace {

// One corner of a step curve. Hold times must rise strictly within a table, since the
// interpolation divides by their difference.
struct StepPoint {
    double holdSecs;
    double stepSecs;
};
// Steps grow with the time an arrow key is held, in ascending hold order.
constexpr std::array plainSteps{StepPoint{0, 0.1}, StepPoint{0.25, 0.25}, StepPoint{0.5, 0.5}, StepPoint{0.9, 1.0},
                                StepPoint{1.4, 2.0}};
constexpr std::array shiftSteps{StepPoint{0, 0.5}, StepPoint{0.2, 1.0}, StepPoint{0.45, 2.0}, StepPoint{0.85, 3.0}};

}  // namespace

// Interpolates between the two points around the hold time and stays at the last step beyond the
// table. A plain hold of 0.7 s lies halfway between 0.5 and 0.9, giving 0.75 s.
double PlaybackController::acceleratedArrowStep(double holdSecs, bool shift) {
    const std::span<const StepPoint> table = shift ? std::span<const StepPoint>(shiftSteps) : plainSteps;
    const double h = std::max(0.0, holdSecs);  // NaN: 0
    if (h <= table.front().holdSecs) return table.front().stepSecs;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (h <= table[i].holdSecs) {
            const auto& a = table[i - 1];
            const auto& b = table[i];
            return a.stepSecs + (b.stepSecs - a.stepSecs) * (h - a.holdSecs) / (b.holdSecs - a.holdSecs);
        }
    }
    return table.back().stepSecs;
}

// Events at most 0.25 s apart form one hold, timed from its first event. Plain presses at 10.0,
// 10.2 and 10.4 step 0.1, 0.22 and 0.4 s; one at 10.7 starts over at 0.1.
double PlaybackController::arrowStep(bool shift) {
    const double t = now();
    if (arrowAccelStartHost_ && t - arrowLastEventHost_ <= arrowAccelIdleGapSecs) {
        arrowLastEventHost_ = t;
        return acceleratedArrowStep(t - *arrowAccelStartHost_, shift);
    }
    arrowAccelStartHost_ = t;
    arrowLastEventHost_ = t;
    return acceleratedArrowStep(0.0, shift);
}

void PlaybackController::resetArrowAcceleration() {
    arrowAccelStartHost_.reset();
    arrowLastEventHost_ = 0.0;
}

// Outside a playhead drag, seek() stops a running audition, so the new one is started after it.
void PlaybackController::nudgePlayhead(double delta) {
    if (isPlaying_) pause();
    seek(mediaTime_ + delta, true);
    if (isMusicTrimAuditioning_) return;
    updateMusicSelectionAudition(mediaTime_);
    scheduleMusicSelectionAuditionStop();
}

void PlaybackController::installPlaybackKeyMonitorIfNeeded() {
    if (!playbackKeyMonitor_) playbackKeyMonitor_ = std::make_unique<PlaybackKeyMonitor>(*this);
}

}  // namespace corvinelle::playback
