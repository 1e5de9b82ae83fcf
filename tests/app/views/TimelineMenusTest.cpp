/*
 * Checks what a right-click on a timeline cell offers and at which time its trim items act. The
 * menu functions take a clip or track, an anchor reading and the services, and their items are
 * flattened to strings and compared in order. The same kind of reading, a stamped time or else the
 * playhead, feeds the trim point functions, which tell where a cut falls and which sides may be
 * cut. The last two tests cover the steps before that: which overlapping track is hit, and how a
 * pointer position becomes a stamp.
 */
#include "app/views/timeline/TimelineMenus.h"

#include <gtest/gtest.h>

#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/views/timeline/ContextMenuAnchor.h"
#include "tests/app/views/LaneFixtures.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

using testing::range;
using testing::track;

// Each item as its text, "-" for a separator, with "(off)" when disabled and "…" when deferred.
std::vector<QString> shown(const std::vector<MenuItem>& items) {
    std::vector<QString> out;
    for (const auto& item : items) {
        if (item.separator) {
            out.push_back(QStringLiteral("-"));
            continue;
        }
        // The off mark comes before the ellipsis, so an item that is both disabled and deferred
        // reads "Reset Length (off)…".
        out.push_back(item.text + (item.enabled ? "" : " (off)") + (item.deferred ? "…" : ""));
    }
    return out;
}

struct Services {
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    MenuServices get() { return {model, *playback}; }
};

motion::ClipRange video(double start, double end) {
    motion::ClipRange r = range("v", start, end);
    r.clip.asset_path = "/p/v.mp4";
    return r;
}

PhotoCellFacts videoFacts(bool muted = false, bool trimmed = false) {
    return {.isVideo = true, .isMuted = muted, .hasTrim = trimmed, .minLengthSecs = 2.0};
}

TEST(TimelineMenus, EachCellOffersItsItemsInOrder) {
    Services s;
    const AnchorReading at5{5.0, 0.0};
    motion::ClipRange title = range("t", 0, 3);
    title.clip.asset_path = std::string(looks::TitleSlide::assetPath);
    const std::vector<motion::ClipRange> ranges{video(0, 10)};
    const PhotoCellFacts still{.minLengthSecs = 0.75};

    EXPECT_EQ(shown(photoClipMenu(title, 0, {title}, {.isTitle = true}, at5, s.get())),
              std::vector<QString>{"Disable Title Slide"});
    EXPECT_EQ(shown(photoClipMenu(range("c", 0, 3), 0, {range("c", 0, 3)}, still, at5, s.get())),
              std::vector<QString>{"Remove from Project…"});
    // At 5 s of 0...10 either side keeps 5 s, over the 2-s minimum, so both Set items are on;
    // without a trim, Reset Length is off.
    EXPECT_EQ(shown(photoClipMenu(ranges[0], 0, ranges, videoFacts(), at5, s.get())),
              (std::vector<QString>{"Set Start Here…", "Set End Here…", "Reset Length (off)…", "-",
                                    "Mute Video Sound", "Remove from Project…"}));
    EXPECT_EQ(shown(photoClipMenu(ranges[0], 0, ranges, videoFacts(true, true), at5, s.get())),
              (std::vector<QString>{"Set Start Here…", "Set End Here…", "Reset Length…", "-",
                                    "Unmute Video Sound", "Remove from Project…"}));
    // 12 s leaves 2 s on each side of 10...14, above the track's minimum of 0.35 × 4 = 1.4 s.
    EXPECT_EQ(shown(musicClipMenu(track(10, 14), AnchorReading{12.0, 0.0}, s.get())),
              (std::vector<QString>{"Set Start Here…", "Set End Here…", "Reset Length (off)…", "-",
                                    "Remove from Project…"}));

    // Only the removals carry the destructive glyph.
    for (const auto& item : photoClipMenu(ranges[0], 0, ranges, videoFacts(), at5, s.get())) {
        EXPECT_EQ(item.destructive, item.text == "Remove from Project") << item.text.toStdString();
    }
}

TEST(TimelineMenus, VideoTrimsLeaveTheMinimumOnOneSideAndAFewFramesOnTheOther) {
    // Placed for 2.01 s: no Here time leaves 2 s on one side and 0.02 s on the other.
    const std::vector<motion::ClipRange> shortVideo{video(0, 2.01)};
    // The sweep runs from before the clip to past its end, and each time is tried once as a stamp
    // and once as the playhead alone.
    for (double t = -0.5; t <= 2.5; t += 0.01) {
        SCOPED_TRACE(t);
        for (const AnchorReading& reading : {AnchorReading{t, 0.0}, AnchorReading{std::nullopt, t}}) {
            const TrimPoint p = videoTrimPoint(shortVideo[0], 0, shortVideo, 2.0, reading);
            EXPECT_FALSE(p.startable);
            EXPECT_FALSE(p.endable);
        }
    }

    // here is a time on the timeline, offset the time into the clip. In the middle case 5 s remain
    // on either side; at 1 s a start leaves 9 s, but an end would leave 1 s, under the 2-s minimum
    // passed below.
    const struct {
        const char* name;
        std::vector<motion::ClipRange> ranges;
        std::size_t index;
        AnchorReading anchor;
        double here, offset;
        bool startable, endable;
    } cases[] = {
        {"the middle of a 10-s video", {video(0, 10)}, 0, {5.0, 0.0}, 5, 5, true, true},
        {"near its start: start only", {video(0, 10)}, 0, {1.0, 0.0}, 1, 1, true, false},
        // The slide's own span starts at the previous clip's end (5 s); offsets count from the
        // clip's own start (4 s), inside the incoming transition. 35 % of 5...14 is 8.15.
        {"after a transition, no stamp", {range("a", 0, 5), video(4, 14)}, 1, {std::nullopt, 0.0}, 8.15, 4.15, true, true},
        {"a stamp in the previous slide falls back", {range("a", 0, 5), video(4, 14)}, 1, {4.5, 0.0}, 8.15, 4.15, true, true},
        // An inverted clip: clamps stay defined, the here time sits at its end.
        {"inverted", {video(3, 2)}, 0, {std::nullopt, 0.0}, 2, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimPoint p = videoTrimPoint(c.ranges[c.index], c.index, c.ranges, 2.0, c.anchor);
        EXPECT_NEAR(p.here, c.here, 1e-9);
        EXPECT_NEAR(p.offset, c.offset, 1e-9);
        EXPECT_EQ(p.startable, c.startable);
        EXPECT_EQ(p.endable, c.endable);
    }
}

TEST(TimelineMenus, MusicMinimumAndWhatCountsAsTrimmed) {
    // The middle value is 0.35 × the placed length, 0.35 × 2 = 0.7. A long track needs less than
    // that share (1.5 s, not 3.5) and a very short one more (0.25 s, not 0.175).
    for (const auto& [placed, minimum] : {std::pair{10.0, 1.5}, std::pair{2.0, 0.7}, std::pair{0.5, 0.25}}) {
        EXPECT_NEAR(musicMinimumSecs(placed), minimum, 1e-12) << placed;
    }
    // 30 % into a track at 10...14 s.
    const TrimPoint p = musicTrimPoint(track(10, 14), AnchorReading{11.2, 0.0});
    EXPECT_NEAR(p.here, 11.2, 1e-9);
    EXPECT_TRUE(p.startable);
    EXPECT_FALSE(p.endable);  // 1.2 s before it is under the minimum, 0.35 × 4 = 1.4 s

    Services s;
    // An out time of 0 stands for no cut at the end, and an in time of 0.001 s still counts as
    // none. An out time of 4 s is a trim even though the track is placed for just 4 s.
    const struct {
        double in, out;
        bool trimmed;
    } cases[] = {{0, 0, false}, {0.001, 0, false}, {0.002, 0, true}, {0, 0.002, true}, {0, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in << " " << c.out);
        bridge::PlaylistItem item = testing::song(4);
        item.musicInSecs = c.in;
        item.musicOutSecs = c.out;
        EXPECT_EQ(isTrackTrimmed(item), c.trimmed);
        const auto items = musicClipMenu(bridge::AudioTrackRange(item, 10, 14), AnchorReading{}, s.get());
        // Index 2 is Reset Length, by the item order checked in the first test.
        EXPECT_EQ(items[2].enabled, c.trimmed);
    }
}

TEST(TimelineMenus, TheTopmostTrackIsASelectedOneThenTheLaterOne) {
    // The first two frames overlap from 100 to 130, so the selection decides at 110. At 50 and 135
    // a single frame is hit, and a selected one elsewhere does not win. The third frame has no
    // width and is not hit at 150 even when selected.
    const std::vector<QRectF> frames{QRectF(0, 0, 130, 1), QRectF(100, 0, 40, 1), QRectF(150, 0, 0, 1)};
    const struct {
        double x;
        std::vector<bool> selected;
        std::optional<std::size_t> index;
    } cases[] = {
        {110, {false, false, false}, 1}, {110, {true, false, false}, 0}, {110, {true, true, false}, 1},
        {50, {false, true, false}, 0},   {135, {true, false, false}, 1}, {150, {false, false, true}, std::nullopt},
        {-1, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(topmostTrackAt(c.x, frames, c.selected), c.index);
    }
}

TEST(ContextMenuAnchor, StampsWhileArmedAndDisarmingKeepsTheStamp) {
    ContextMenuAnchor anchor;
    const CellFrame photo{QRectF(0, 0, 100, 10), 10, 14};
    anchor.setCells(ContextMenuAnchor::Lane::photo, {photo});
    EXPECT_TRUE(anchor.cells().empty());  // disarmed: no cells and no monitor
    anchor.stamp(QPointF(30, 5));
    EXPECT_FALSE(anchor.reading().stampedTime);

    anchor.arm([] { return 7.0; });
    anchor.arm([] { return 12.0; });  // replaces the reader
    // The cells handed over while disarmed were dropped, so they are set again after arming.
    // Setting the music lane keeps the photo lane's cell.
    anchor.setCells(ContextMenuAnchor::Lane::photo, {photo});
    anchor.setCells(ContextMenuAnchor::Lane::music, {{QRectF(0, 20, 50, 10), 0, 5}});
    EXPECT_EQ(anchor.cells().size(), 2u);
    anchor.stamp(QPointF(30, 5));
    ASSERT_TRUE(anchor.reading().stampedTime);
    // x 30 in a cell 100 wide is 30 % of 10...14 s: 10 + 0.3 × 4 = 11.2.
    EXPECT_NEAR(*anchor.reading().stampedTime, 11.2, 1e-12);
    EXPECT_EQ(anchor.reading().playhead, 12.0);
    EXPECT_NEAR(anchor.reading().time(10, 14, 2), 11.2, 1e-12);

    // Off every cell: the stamp is cleared and the playhead decides.
    anchor.stamp(QPointF(200, 5));
    EXPECT_FALSE(anchor.reading().stampedTime);
    EXPECT_NEAR(anchor.reading().time(10, 14, 2), 12, 1e-12);

    // x 10 in the 50-wide music cell is a fifth of 0...5 s, hence the 1.0 that has to outlive the
    // cells.
    anchor.stamp(QPointF(10, 25));
    anchor.disarm();
    EXPECT_FALSE(anchor.isArmed());
    EXPECT_TRUE(anchor.cells().empty());
    ASSERT_TRUE(anchor.reading().stampedTime);
    EXPECT_NEAR(*anchor.reading().stampedTime, 1.0, 1e-12);
}

}  // namespace
}  // namespace corvinelle::views
