/*
 * Checks the value types behind edge trimming: equality, defaults, edges as members of sets, and
 * track ids as text. The text lets a music track fill the same string id field as a clip, so it
 * must convert back without loss and ids of another form must be refused.
 */
#include "app/views/timeline/TrimRecords.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace corvinelle::views {
namespace {

TrimTarget clipTarget(QRectF frame) {
    return {.clipId = "c1", .path = "/p/a.mov", .edge = TrimEdge::trailing, .durationSecs = 4, .inSecs = 1,
            .frame = frame};
}

TEST(TrimRecords, TargetsCompareEveryFieldAndDefaultTheMusicOnes) {
    const TrimTarget target = clipTarget({95, 0, 10, 1});
    EXPECT_EQ(target.outSecs, 0.0);
    EXPECT_EQ(target.sourceDurationSecs, 0.0);
    EXPECT_FALSE(target.isMusic);
    EXPECT_EQ(target, clipTarget({95, 0, 10, 1}));
    EXPECT_NE(target, clipTarget({96, 0, 10, 1}));

    // Filled by position: id, path, edge, start duration, start in, start out, source duration,
    // music flag, points per second.
    const TrimSession session{"c1", "/p/a.mov", TrimEdge::leading, 4, 1, 0, 0, false, 25};
    TrimSession other = session;
    other.pixelsPerSecond = 26;
    EXPECT_NE(session, other);
}

TEST(TrimRecords, EdgesKeySets) {
    EXPECT_EQ((std::unordered_set<TrimEdge>{TrimEdge::leading, TrimEdge::trailing, TrimEdge::leading}.size()), 2U);
    EXPECT_EQ((QSet<TrimEdge>{TrimEdge::leading, TrimEdge::trailing, TrimEdge::leading}.size()), 2);
}

TEST(TrimRecords, TrackIdsRoundTripThroughTheirText) {
    const QUuid id = QUuid::createUuid();
    const std::string text = trackIdText(id);
    EXPECT_EQ(text.size(), 36U);  // no braces
    EXPECT_EQ(trackIdFromText(text), id);
    EXPECT_EQ(trackIdFromText("{" + text + "}"), id);
    EXPECT_EQ(trackIdFromText("clip-7"), std::nullopt);
    // The null id is refused as well, so a returned id is never null.
    EXPECT_EQ(trackIdFromText(trackIdText(QUuid())), std::nullopt);
}

}  // namespace
}  // namespace corvinelle::views
