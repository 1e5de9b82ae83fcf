#include "app/motion/DeckGrouping.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/looks/TitleSlide.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/TimelineMath.h"

namespace corvinelle::motion::deck {

namespace {

constexpr std::int64_t kMinStackCount = 3;
// A cleared card goes back to a kind the engine itself produces, with its usual overlap.
constexpr std::string_view kClearedKind = "ken_burns_subject";
constexpr double kClearedTransitionSecs = 1.5;
constexpr double kMinNextOverlapSecs = 0.35;

void clearDeckMark(bridge::ClipDTO& clip) {
    const bool deckKind = isDeckTransition(clip.transition);
    if (!deckKind && clip.deckStackCount <= 0) return;
    if (deckKind) {
        clip.transition = kClearedKind;
        clip.transition_secs = kClearedTransitionSecs;
    }
    clip.deckStackCount = 0;
    clip.deckStackIndex = 0;
    // duration_secs stays: the caller restores display durations before every call.
}

void applyDeckGroup(const std::vector<std::size_t>& indices, std::int64_t stack, std::vector<bridge::ClipDTO>& clips) {
    double sum = 0.0;
    for (const std::size_t i : indices) sum += clips[i].duration_secs;
    const double mean = sum / static_cast<double>(std::max<std::size_t>(indices.size(), 1));
    const double window = windowDuration(stack, mean);

    for (std::size_t k = 0; k < indices.size(); ++k) {
        bridge::ClipDTO& card = clips[indices[k]];
        card.transition = transitionKind;
        card.deckStackCount = stack;
        card.deckStackIndex = static_cast<std::int64_t>(k);
        card.duration_secs = window;
        // Card 0 overlaps the clip before by the enter phase; every later card by the whole
        // window, so all cards start together.
        card.transition_secs = k == 0 ? enterOverlapSecs : window;
    }

    const std::size_t next = indices.back() + 1;
    if (next < clips.size() && !isDeckTransition(clips[next].transition)) {
        double& overlap = clips[next].transition_secs;
        overlap = overlap >= kMinNextOverlapSecs ? std::min(overlap, exitOverlapSecs) : kMinNextOverlapSecs;  // NaN too
    }
}

}  // namespace

bool isDeckTransition(std::string_view kind) { return kind == transitionKind; }

bool isDeckClip(const bridge::ClipDTO& clip) {
    return clip.deckStackCount >= kMinStackCount && isDeckTransition(clip.transition);
}

bridge::TimelineDTO decorate(const bridge::TimelineDTO& timeline, const DeckOfCardsSettings& settings) {
    bridge::TimelineDTO out = timeline;
    std::vector<bridge::ClipDTO>& clips = out.clips;
    for (bridge::ClipDTO& clip : clips) clearDeckMark(clip);

    if (settings.enabled) {
        const auto every = static_cast<std::size_t>(DeckOfCardsSettings::clampEveryN(settings.everyNSlides));
        const std::int64_t stack = DeckOfCardsSettings::clampStack(settings.stackCount);
        const auto stackSize = static_cast<std::size_t>(stack);

        std::vector<std::size_t> eligible;
        eligible.reserve(clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (!looks::TitleSlide::isTitleClip(clips[i])) eligible.push_back(i);
        }
        // Each group comes after another `every` ordinary slides.
        std::vector<std::size_t> group;
        for (std::size_t cursor = 0; cursor < eligible.size();) {
            const std::size_t start = cursor + every;
            const std::size_t end = start + stackSize;
            if (end > eligible.size()) break;
            group.assign(eligible.begin() + static_cast<std::ptrdiff_t>(start),
                         eligible.begin() + static_cast<std::ptrdiff_t>(end));
            applyDeckGroup(group, stack, clips);
            cursor = end;
        }
    }

    // Recomputed in every branch: clearing or marking may have changed durations and overlaps.
    out.total_duration_secs = TimelineMath::totalDuration(out, timeline.total_duration_secs);
    return out;
}

}  // namespace corvinelle::motion::deck
