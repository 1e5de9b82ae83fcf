#pragma once

// The rules that keep a clip's length and in point sound: the shortest and longest length a clip
// may have, the clamping of a proposed length and in point against the clip's transition and the
// video's source, and the laying of the user's lengths over a timeline. Adoption and the length
// edits both go through them, so every length shown, saved, previewed and exported obeys them.
//
// Pure: what the rules need of the world (which paths are videos, a video's source length) comes
// in as callables, and the state they read as references the caller keeps alive.
//
// Threads: a value; used on the main thread by the model.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/bridge/TimelineDTO.h"
#include "app/document/ProjectDocument.h"

namespace corvinelle::model {

struct ClipLengthRules {
    static constexpr double minStillSecs = 0.75;
    static constexpr double minVideoSecs = 2.0;
    static constexpr double maxStillSecs = 12.0;         // cap of a still's stretch to twice its design
    static constexpr double assumedDesignedSecs = 8.0;   // a path with no design and no clip
    static constexpr double transitionMarginSecs = 0.1;  // a clip outlasts its incoming transition by this
    static constexpr double transitionFloorCapSecs = 1.0;
    static constexpr double minSourceSecs = 0.05;        // a source length counts above this

    // Whether a media path holds a video; never asked for the title slide's path.
    std::function<bool(const std::string&)> isVideo;
    // A video's source length in seconds; 0 when it cannot be read.
    std::function<double(const std::string&)> sourceDuration;
    const std::map<std::string, double>& designedDurations;  // by asset path, before the user's lengths
    const std::optional<bridge::TimelineDTO>& timeline;      // the published one
    double dynamics;                                         // the energy, which times the title slide

    bool isVideoPath(const std::string& path) const;
    double minDurationSecs(const std::string& path) const;
    // The design of the path, else its first clip's length, else the title's length at this
    // energy for the title slide, else assumedDesignedSecs.
    double designedLength(const std::string& path) const;
    // A still: the greatest of its minimum, its design and twice its design capped at 12 s. A
    // video: the greater of its minimum and its source length (its design when unreadable).
    double maxDurationSecs(const std::string& path) const;
    // The proposal limited: a length between the floor (the minimum, and the clip's transition
    // plus 0.1 s up to 1 s) and the maximum, and an in point that leaves that length of the
    // source; stills keep no in point. A NaN length becomes the floor, a NaN in point 0.
    document::DurationOverride clamped(const std::string& path, const document::DurationOverride& proposed,
                                       const bridge::ClipDTO& clip) const;
    // Every clip gets its design, or its stored length clamped (written back to `overrides`); the
    // total becomes the end of the clips' ranges.
    void apply(bridge::TimelineDTO& target, std::map<std::string, document::DurationOverride>& overrides) const;
};

}  // namespace corvinelle::model
