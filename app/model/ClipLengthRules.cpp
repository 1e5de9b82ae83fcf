/*
 * Works out how long a clip may be and where in its source it may start, and lays the user's
 * stored lengths over a timeline. The bounds come from the kind of path, its design and, for a
 * video, the source length. clamped() fits one proposal between them, and apply() runs it for each
 * clip that has a stored length, then recomputes the total. Apart from the timeline and overrides
 * handed to apply(), nothing is changed.
 */
#include "app/model/ClipLengthRules.h"

#include "app/looks/TitleSlide.h"
#include "app/motion/TimelineMath.h"

#include <algorithm>

namespace corvinelle::model {
namespace {

// Value second, so that a NaN value gives the bound: max(lo, NaN) is lo, min(hi, lo) then lo.
double limited(double value, double lo, double hi) { return std::min(hi, std::max(lo, value)); }

}  // namespace

// The title test comes first, so isVideo is not called for the title slide. With no isVideo
// installed every path counts as a still.
bool ClipLengthRules::isVideoPath(const std::string& path) const {
    return !looks::TitleSlide::isTitlePath(path) && isVideo && isVideo(path);
}

double ClipLengthRules::minDurationSecs(const std::string& path) const {
    return isVideoPath(path) ? minVideoSecs : minStillSecs;
}

double ClipLengthRules::designedLength(const std::string& path) const {
    // The stored design is asked before the timeline, because a published clip's length may
    // already be the user's and not the design.
    if (const auto it = designedDurations.find(path); it != designedDurations.end()) return it->second;
    if (timeline) {
        const auto& clips = timeline->clips;
        if (const auto clip = std::ranges::find(clips, path, &bridge::ClipDTO::asset_path); clip != clips.end()) {
            return clip->duration_secs;
        }
    }
    if (looks::TitleSlide::isTitlePath(path)) return looks::TitleSlide::durationSecs(dynamics);
    return assumedDesignedSecs;
}

double ClipLengthRules::maxDurationSecs(const std::string& path) const {
    const double m = minDurationSecs(path);
    const double d = designedLength(path);
    // A design of 5 s may stretch to 10 s and one of 8 s to 12 s, while a design of 15 s keeps its
    // 15 s, above the cap.
    if (!isVideoPath(path)) return std::max({m, d, std::min(2.0 * d, maxStillSecs)});
    const double source = sourceDuration ? sourceDuration(path) : 0.0;
    // The minimum wins over a very short source: one of 1.2 s still gives a maximum of 2 s.
    return source > minSourceSecs ? std::max(m, source) : std::max(m, d);
}

document::DurationOverride ClipLengthRules::clamped(const std::string& path, const document::DurationOverride& proposed,
                                                    const bridge::ClipDTO& clip) const {
    const double most = maxDurationSecs(path);
    const double least = minDurationSecs(path);
    // A transition of 0.8 s asks for 0.9 s; one of 3 s asks for 1 s only, because of the cap.
    const double transitionFloor = std::min(clip.transition_secs + transitionMarginSecs, transitionFloorCapSecs);
    // Held to the maximum so that the floor never passes it, which keeps the range given to
    // limited() in order.
    const double floor = std::min(most, std::max(least, transitionFloor));
    double length = limited(proposed.durationSecs, floor, most);
    double start = std::max(0.0, proposed.inSecs);
    if (!isVideoPath(path)) return {length, 0.0};
    const double source = sourceDuration ? sourceDuration(path) : 0.0;
    // Without a usable source length an in point cannot be checked against the end of the video,
    // so it is dropped. Written as a negation so that NaN lands here too.
    if (!(source > minSourceSecs)) return {length, 0.0};
    // The in point first, then the length shortened to the rest of the source, never below the floor.
    start = limited(start, 0.0, std::max(0.0, source - floor));
    // With a source of 10 s and a floor of 2 s, a proposal of 6 s from 7 s becomes 3 s from 7 s;
    // one from 9 s is moved back to 8 s and gets 2 s.
    length = limited(std::min(length, source - start), floor, most);
    return {length, start};
}

void ClipLengthRules::apply(bridge::TimelineDTO& target,
                            std::map<std::string, document::DurationOverride>& overrides) const {
    for (auto& clip : target.clips) {
        const auto designed = designedDurations.find(clip.asset_path);
        const double design = designed != designedDurations.end() ? designed->second : clip.duration_secs;
        const auto stored = overrides.find(clip.asset_path);
        if (stored == overrides.end()) {
            // Puts back the design and clears the in point, so a clip whose override was removed
            // does not keep its earlier trim.
            clip.duration_secs = design;
            clip.trim_in_secs = 0.0;
            continue;
        }
        const document::DurationOverride fitted = clamped(clip.asset_path, stored->second, clip);
        clip.duration_secs = fitted.durationSecs;
        clip.trim_in_secs = isVideoPath(clip.asset_path) ? fitted.inSecs : 0.0;
        // Overrides are kept by path, so a later clip of the same file starts from the value
        // fitted here, not from the user's first proposal.
        stored->second = fitted;
    }
    // Must follow the loop, since the total depends on the lengths just set.
    target.total_duration_secs = motion::TimelineMath::totalDuration(target, target.total_duration_secs);
}

}  // namespace corvinelle::model
