/*
 * Works out which videos sound at a moment of the timeline, how loud and from which media time,
 * and where they duck the music. build() asks the two path tests and keeps the answers as indices
 * into the ranges; place() turns them into timed clips and ducking intervals, and retime() runs
 * place() alone. active() reads only what was last placed, so changed times need a retime() first.
 */
#include "app/playback/VideoSoundTable.h"

#include <algorithm>

#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"

namespace corvinelle::playback {

namespace deck = motion::deck;

VideoSoundTable VideoSoundTable::build(std::span<const motion::ClipRange> ranges, const PathTest& isVideo,
                                       const PathTest& isAudible) {
    VideoSoundTable table;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto& clip = ranges[i].clip;
        if (looks::TitleSlide::isTitleClip(clip) || !isVideo(clip.asset_path)) continue;
        table.sources_.push_back({i, isAudible(clip.asset_path)});
    }
    table.place(ranges);
    return table;
}

void VideoSoundTable::retime(std::span<const motion::ClipRange> ranges) { place(ranges); }

void VideoSoundTable::place(std::span<const motion::ClipRange> ranges) {
    // sources_ stays untouched, so a card dropped here for want of a window can return at a later
    // retime().
    clips_.clear();
    std::vector<motion::MusicDucking::Interval> intervals;
    for (const Source& source : sources_) {
        if (source.index >= ranges.size()) continue;  // not the clips build() saw
        const auto& range = ranges[source.index];
        const auto& clip = range.clip;
        Clip entry{.id = clip.id,
                   .path = clip.asset_path,
                   .start = range.start,
                   .end = range.end,
                   .length = range.duration(),
                   .trimIn = clip.trim_in_secs,
                   .audible = source.audible,
                   .deck = deck::isDeckClip(clip),
                   .deckIndex = clip.deckStackIndex,
                   .deckCount = clip.deckStackCount};
        if (entry.deck) {
            // A muted card, or one never presented long enough, neither sounds nor ducks.
            if (!entry.audible) continue;
            const auto window = deck::videoAudioWindow(entry.deckIndex, entry.length, entry.deckCount);
            if (!window) continue;
            // The window counts from the card's own start: a card starting at 10 s with a window
            // of 2 to 5 s ducks from 12 to 15 s.
            intervals.push_back({range.start + window->presentStart, range.start + window->audibleEnd});
        } else if (entry.audible) {
            intervals.push_back({range.start, range.end});
        }
        clips_.push_back(std::move(entry));
    }
    audible_ = motion::MusicDucking::merge(intervals);
}

void VideoSoundTable::active(double t, std::vector<ActiveVideoSound>& out) const {
    std::size_t n = 0;
    const auto add = [&](const Clip& clip, double mediaTime, float volume) {
        if (n == out.size()) out.emplace_back();
        auto& entry = out[n++];
        entry.clipId.assign(clip.id);  // assign reuses the string's storage
        entry.path.assign(clip.path);
        entry.mediaTime = mediaTime;
        entry.volume = volume;
    };
    for (const auto& clip : clips_) {
        // Both ends count, so at t = 5 a clip ending at 5 and one starting at 5 are both active.
        // The negated test also skips the clip when t is NaN.
        if (!(clip.start <= t && t <= clip.end)) continue;
        const double local = std::clamp(t - clip.start, 0.0, clip.length);
        if (!clip.deck) {
            add(clip, clip.trimIn + local, clip.audible ? 1.0F : 0.0F);
            continue;
        }
        const float volume = deck::videoAudioVolume(clip.deckIndex, local, clip.length, clip.deckCount);
        if (volume > minDeckVolume)
            add(clip, deck::videoMediaTime(local, clip.trimIn, clip.deckIndex, clip.length, clip.deckCount), volume);
    }
    // Cuts off entries left by an earlier, longer result; the first n were overwritten in place.
    out.resize(n);
    if (n >= 2) {
        // Two plain audible videos at once come out at 0.7 each, a card at 0.5 comes out at 0.35.
        for (auto& entry : out) entry.volume *= overlapFactor;
    }
}

}  // namespace corvinelle::playback
