#pragma once

// What an edge drag makes of an item's length and in point. Every value the model would give
// (the length bounds, the source's length) comes in as an argument, read once when the drag
// began, so a step never touches a file.
//
// Threads: pure functions of values; any thread may call.

#include "app/views/timeline/TrimRecords.h"

namespace corvinelle::views {

struct ClipTrim {
    double length = 0.0;   // seconds
    double inPoint = 0.0;  // seconds into the source
    bool operator==(const ClipTrim&) const = default;
};

// A clip's length and in point after its edge moved `dx` points since the press, at the
// session's points per second. The length stays within min(minD, maxD)…maxD. A leading edge moves
// a video's in point by the length it takes or gives, so the clip still ends at the same source
// time; a still keeps no in point. A video's length never runs past its source's end (but stays
// at least the minimum); a source of 0.05 s or less counts as unknown and bounds nothing.
ClipTrim clipTrim(const TrimSession& session, double dx, double minD, double maxD, double sourceSecs, bool isVideo);

struct MusicTrim {
    double inSecs = 0.0;
    double outSecs = 0.0;
    bool operator==(const MusicTrim&) const = default;
};

// A track's in and out points after its edge moved `dx` points since the press. The file's
// length bounds both (an out point of 0 or before the in point stands for the file's end), and
// at least min(minSegmentSecs, the file's length) stays between them. The edge not dragged keeps
// its start value. A stored trim already shorter than that segment leaves an empty range: the
// moved point then takes the range's upper bound, and the model keeps what it stores in bounds.
MusicTrim musicTrim(const TrimSession& session, double dx, double minSegmentSecs);

}  // namespace corvinelle::views
