/*
 * Turns a drag distance into seconds and applies it to the values stored at the press, so each
 * step stands alone and can be repeated in any order. Clips give a length and an in point, music
 * an in and an out point.
 */
#include "app/views/timeline/TrimMath.h"

#include <algorithm>

#include "app/model/ClipLengthRules.h"
#include "app/motion/Clamp.h"

namespace corvinelle::views {

namespace {
constexpr double kMinSongSecs = 0.001;
}  // namespace

ClipTrim clipTrim(const TrimSession& session, double dx, double minD, double maxD, double sourceSecs, bool isVideo) {
    const double dSecs = dx / session.pixelsPerSecond;
    const double least = std::min(minD, maxD);  // so the range is never empty
    const bool knownSource = isVideo && sourceSecs > model::ClipLengthRules::minSourceSecs;
    if (session.edge == TrimEdge::leading) {
        const double length = motion::clamped(session.startDuration - dSecs, least, maxD);
        if (!isVideo) return {length, 0.0};
        const double moved = session.startDuration - length;  // how far the start went right
        double inPoint = std::max(0.0, session.startIn + moved);
        if (!knownSource) return {length, inPoint};
        inPoint = std::min(inPoint, std::max(0.0, sourceSecs - least));
        // With a start length of 4, an in point of 1 and a 5 s source, dragging 2 s left asks for
        // length 6 and in point -1. The in point stops at 0 and the length at 5, so the end stays
        // at source second 5.
        return {std::min(length, std::max(least, sourceSecs - inPoint)), inPoint};
    }
    const double length = motion::clamped(session.startDuration + dSecs, least, maxD);
    if (!knownSource) return {length, session.startIn};
    return {std::min(length, std::max(least, sourceSecs - session.startIn)), session.startIn};
}

MusicTrim musicTrim(const TrimSession& session, double dx, double minSegmentSecs) {
    const double dSecs = dx / session.pixelsPerSecond;
    const double src = std::max(kMinSongSecs, session.sourceDuration);
    const double seg = std::min(minSegmentSecs, src);
    const double effOut = session.startOut > session.startIn ? session.startOut : src;
    // With a 10 s file, a 1 s segment and a stored out point of 0, the end counts as 10, so the in
    // point stops at 9.
    if (session.edge == TrimEdge::leading) return {motion::clamped(session.startIn + dSecs, 0.0, effOut - seg), effOut};
    return {session.startIn, motion::clamped(effOut + dSecs, session.startIn + seg, src)};
}

}  // namespace corvinelle::views
