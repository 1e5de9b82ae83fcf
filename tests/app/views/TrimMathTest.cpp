/*
 * Checks the arithmetic that turns a horizontal drag of a trim edge into new values: clipTrim for
 * stills and videos, musicTrim for songs. Each case pairs a session, which holds the values at the
 * start of the drag and the scale in points per second, with the distance dx, so a result depends
 * on the whole drag and not on earlier steps. Distances are in points and are divided by the
 * scale; bounds and results are in seconds.
 */
#include "app/views/timeline/TrimMath.h"

#include <gtest/gtest.h>


namespace corvinelle::views {
namespace {

// At 50 pt per second, so 100 pt is 2 s.
TrimSession at50(TrimEdge edge, double duration, double in = 0) {
    return TrimSession{.clipId = "c", .path = "/p/c", .edge = edge, .startDuration = duration, .startIn = in,
                       .pixelsPerSecond = 50};
}

// The tables fill these fields by position, so their order must not change alone. dx is in points;
// minD, maxD and source are in seconds.
struct Case {
    const char* what;
    TrimSession session;
    double dx, minD, maxD, source;
    bool isVideo;
    ClipTrim expected;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipTrim got = clipTrim(c.session, c.dx, c.minD, c.maxD, c.source, c.isVideo);
        EXPECT_DOUBLE_EQ(got.length, c.expected.length);
        EXPECT_DOUBLE_EQ(got.inPoint, c.expected.inPoint);
    }
}

// A trailing edge adds dx / 50 and a leading one subtracts it, so +100 turns 3 s into 5 or 1. The
// maximum is applied last: 3 - 20 is raised to 0.75, then cut to 0.5. A leading edge writes 0 as
// the in point even when dx is 0, while a trailing edge leaves it alone.
TEST(ClipTrim, StillsChangeLengthWithinTheirBoundsAndKeepNoInPoint) {
    const auto L = TrimEdge::leading;
    const auto T = TrimEdge::trailing;
    check({
        {"trailing +100", at50(T, 3), 100, 0.75, 6, 0, false, {5, 0}},
        {"trailing capped by the maximum", at50(T, 3), 400, 0.75, 6, 0, false, {6, 0}},
        {"leading +100", at50(L, 3, 1), 100, 0.75, 6, 0, false, {1, 0}},
        {"leading down to the minimum", at50(L, 3), 1000, 0.75, 6, 0, false, {0.75, 0}},
        {"a maximum below the minimum wins", at50(L, 3), 1000, 0.75, 0.5, 0, false, {0.5, 0}},
        {"leading left lengthens", at50(L, 3), -100, 0.75, 6, 0, false, {5, 0}},
        {"dx 0 on a leading edge drops the in point", at50(L, 3, 1), 0, 0.75, 6, 0, false, {3, 0}},
        {"dx 0 on a trailing edge keeps it", at50(T, 3, 1), 0, 0.75, 6, 0, false, {3, 1}},
    });
}

// The in point moves by the length lost and stays between 0 and source - minimum. From length 5
// and in 7, +2 s would give 3 and 9; the in point stops at 10 - 2 = 8, which leaves 10 - 8 = 2 of
// length. A source of 0.05 counts as none, so there 3 and 9 stand.
TEST(ClipTrim, AVideosInPointFollowsItsLeadingEdgeWithinTheSource) {
    const auto L = TrimEdge::leading;
    check({
        {"right: the in point moves by the length lost", at50(L, 4, 2), 50, 2, 10, 10, true, {3, 3}},
        {"left: back to 0 and no further", at50(L, 4, 2), -150, 2, 10, 10, true, {7, 0}},
        {"in 7, minimum 2: the in point stops at 8", at50(L, 5, 7), 100, 2, 10, 10, true, {2, 8}},
        {"the minimum stops it too", at50(L, 3, 7), 500, 2, 10, 10, true, {2, 8}},
        {"no source: only the bounds", at50(L, 5, 7), 100, 2, 10, 0.05, true, {3, 9}},
        {"dx 0", at50(L, 4, 2), 0, 2, 10, 10, true, {4, 2}},
    });
}

// The length is held to source - in: 3 + 10 is cut to the maximum 10, then to 10 - 5 = 5. The
// minimum outranks this, so with in 9.5 the length stays at 2.
TEST(ClipTrim, AVideosTrailingEdgeStopsAtTheSourcesEnd) {
    const auto T = TrimEdge::trailing;
    check({
        {"stops at source − in", at50(T, 3, 5), 500, 2, 10, 10, true, {5, 5}},
        {"never below the minimum", at50(T, 2, 9.5), 100, 2, 10, 10, true, {2, 9.5}},
        {"no source: only the bounds", at50(T, 3, 5), 1000, 2, 10, 0.05, true, {10, 5}},
        {"shorter", at50(T, 6, 1), -100, 2, 10, 10, true, {4, 1}},
    });
}

}  // namespace
}  // namespace corvinelle::views

namespace corvinelle::views {
namespace {

// An out of 0 stands for no trim, and the effective out is then the end of the file.
TrimSession song(TrimEdge edge, double source, double in, double out) {
    return TrimSession{.clipId = "id", .path = "/m/song.m4a", .edge = edge, .startIn = in, .startOut = out,
                       .sourceDuration = source, .isMusic = true, .pixelsPerSecond = 10};
}

TEST(MusicTrim, EdgesStayWithinTheFileAndKeepTheLeastSegment) {
    using E = TrimEdge;
    const struct {
        const char* what;
        TrimSession session;
        double dx;
        MusicTrim expected;
    } cases[] = {
        {"a 1-s song: the leading edge cannot move", song(E::leading, 1, 0, 0), 50, {0, 1}},
        {"a 1-s song: nor the trailing one", song(E::trailing, 1, 0, 0), -50, {0, 1}},
        {"10 s, no trim: the start goes no further than 8.5", song(E::leading, 10, 0, 0), 500, {8.5, 10}},
        {"10 s, no trim: the end comes down to 1.5", song(E::trailing, 10, 0, 0), -500, {0, 1.5}},
        {"the end goes no further than the file", song(E::trailing, 10, 2, 6), 500, {2, 10}},
        {"the start goes no further back than 0", song(E::leading, 10, 2, 6), -500, {0, 6}},
        {"a step of 30 pt is 3 s", song(E::leading, 10, 2, 9), 30, {5, 9}},
        {"no move writes the start in and the effective out", song(E::trailing, 10, 2, 0), 0, {2, 10}},
        {"no move on the leading edge likewise", song(E::leading, 10, 3, 7), 0, {3, 7}},
        // A stored trim under the segment leaves an empty range: its upper bound, which the model
        // puts back in bounds when it stores it.
        {"an empty range: the leading edge takes effOut - seg", song(E::leading, 10, 0.2, 1.0), 0, {-0.5, 1.0}},
        {"an empty range: the trailing edge takes the file's end", song(E::trailing, 10, 9.5, 0), 0, {9.5, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MusicTrim got = musicTrim(c.session, c.dx, 1.5);
        EXPECT_NEAR(got.inSecs, c.expected.inSecs, 1e-9);
        EXPECT_NEAR(got.outSecs, c.expected.outSecs, 1e-9);
    }
}

}  // namespace
}  // namespace corvinelle::views
