/*
 * Works out the stored points of a music trim and composes the music import's status lines. The
 * trim goes through three stages: non-finite input is replaced, both points are pulled into the
 * track, then a segment that is too short is widened.
 */
#include "app/model/PlaylistEdits.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::model::PlaylistEdits {

MusicTrim clampTrim(double durationSecs, double inSecs, double outSecs) {
    const double dur = std::isfinite(durationSecs) ? std::max(0.001, durationSecs) : 0.001;
    // A track shorter than 1.5 s must be kept whole: at 1 s the minimum is 1 s, which forces the
    // in point to 0.
    const double minSeg = std::min(minSegmentSecs, dur);
    const double in0 = std::isfinite(inSecs) ? std::max(0.0, inSecs) : 0.0;
    const double out0 = std::isfinite(outSecs) && outSecs > 0.0 ? outSecs : dur;
    const double outC = std::min(out0, dur);
    // The latest in point still leaves a minimum segment before the end: on a 10 s track, 9.5
    // becomes 8.5.
    const double inC = std::min(in0, std::max(0.0, dur - minSeg));

    MusicTrim trim;
    if (outC - inC >= minSeg) {
        trim = {inC, outC};
    } else if (outC >= dur - pointToleranceSecs) {
        trim = {std::max(0.0, outC - minSeg), outC};
    } else {
        // Also covers an out point before the in point: on a 10 s track, 6 to 2 becomes 6 to 7.5.
        trim = {inC, std::min(dur, inC + minSeg)};
    }
    // The whole track is stored as untrimmed; a later in point keeps its explicit end.
    if (std::abs(trim.outSecs - dur) <= pointToleranceSecs && trim.inSecs <= pointToleranceSecs) trim.outSecs = 0.0;
    return trim;
}

std::string progressText(std::size_t index, std::size_t count) {
    // The index counts from zero, hence the + 1 below.
    if (count < 2) return "Loading music…";
    return "Loading music " + std::to_string(index + 1) + "/" + std::to_string(count) + "…";
}

std::string playlistText(std::size_t count) {
    return "Playlist · " + std::to_string(count) + " tracks (3s crossfade, \u221214 LUFS)";
}

std::string unsupportedText(const std::vector<std::string>& names, bool addedAny, const std::string& status) {
    std::string listed;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) listed += (i ? ", " : "") + names[i];
    if (names.size() > 3) listed += " +" + std::to_string(names.size() - 3) + " more";
    return addedAny ? status + "; skipped unsupported: " + listed : "Unsupported audio: " + listed;
}

}  // namespace corvinelle::model::PlaylistEdits
