#include "app/views/timeline/PhotoLane.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/looks/TitleSlide.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
namespace TC = TimelineConstants;
using testsupport::waitUntil;

const QString suite = QStringLiteral("timeline");

// Six generated photos of 3 s and a 4-s video, optionally after the title slide, on a real
// model and controller; the strip offers 1000 pt.
struct Lane {
    fs::path dir;
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    TimelineStrip strip{model, playback};
    std::string video;

    // Photos of one folder are in the process's image cache once shown.
    explicit Lane(bool title = false, const std::string& folder = "photo-lane")
        : dir(fs::path(CORVINELLE_TEST_TMP) / (folder + "-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        bridge::TimelineDTO timeline;
        if (title) {
            timeline.clips.push_back(bridge::ClipDTO{.id = std::string(looks::TitleSlide::clipId),
                                                     .asset_path = std::string(looks::TitleSlide::assetPath),
                                                     .duration_secs = 3});
        }
        for (int i = 0; i < 6; ++i) {
            const fs::path photo = dir / ("p" + std::to_string(i) + ".jpg");
            if (!fs::exists(photo)) testsupport::writeNoisePhoto(photo, unsigned(i + 1));
            timeline.clips.push_back(bridge::ClipDTO{.id = "c" + std::to_string(i),
                                                     .asset_path = photo.string(),
                                                     .duration_secs = 3,
                                                     .transition = "crossfade_depth"});
        }
        video = (dir / "v.mp4").string();
        if (!fs::exists(video)) testsupport::writeVideoClip(video, {.frameCount = 100});
        timeline.clips.push_back(bridge::ClipDTO{.id = "v", .asset_path = video, .duration_secs = 4, .transition = "zoom_burst"});
        timeline.total_duration_secs = 0;
        for (const auto& c : timeline.clips) timeline.total_duration_secs += c.duration_secs;
        model.setTimeline(timeline);
        playback.attach(model.transport());
        strip.resize(1020, strip.sizeHint().height());
        strip.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&strip));
    }
    // The lane's thumbnail loads finish before the application can go.
    ~Lane() { intake::ImageCache::shared().waitForIdle(); }
    TimelineCanvas& canvas() { return *strip.canvas(); }
    PhotoLane& lane() { return canvas().photoLane(); }
    QWindow* window() { return strip.windowHandle(); }
    // The centre of clip k's cell, in the window.
    QPoint cellCentre(std::size_t k) {
        for (const auto& cell : lane().frame().cells) {
            if (cell.index == k) return canvas().mapTo(&strip, lane().cellRect(cell).center().toPoint());
        }
        ADD_FAILURE() << "no cell " << k;
        return {};
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, int steps = 4) {
        QTest::mousePress(window(), Qt::LeftButton, mods, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(window(), from + (to - from) * i / steps);
        QTest::mouseRelease(window(), Qt::LeftButton, mods, to);
    }
};

TEST(PhotoLane, ShortDragsAreClicksLongerOnesMoveOrReset) {
    Lane l;
    const QPoint c1 = l.cellCentre(1);
    l.drag(c1, c1 + QPoint(7, 0));
    EXPECT_EQ(l.model.selectedClipIds(), (model::TextSet{"c1"}));
    EXPECT_DOUBLE_EQ(l.playback.playhead(), 3);  // the end of the clip before
    EXPECT_FALSE(l.canvas().state().draggingClipId);

    l.playback.seek(10);
    l.drag(l.cellCentre(2), l.cellCentre(2) + QPoint(8, 0));  // a move that lands in place
    EXPECT_EQ(l.model.selectedClipIds(), (model::TextSet{"c2"}));
    EXPECT_DOUBLE_EQ(l.playback.playhead(), 10);
    EXPECT_FALSE(l.canvas().state().draggingClipId);
    EXPECT_FALSE(l.canvas().state().frozenPhotoWidths);
}

TEST(PhotoLane, FloatingCopyFollowsThePointerAndTheSlotOpens) {
    Lane l;
    const QPoint from = l.cellCentre(2);
    QTest::mousePress(l.window(), Qt::LeftButton, {}, from);
    QTest::mouseMove(l.window(), from - QPoint(100, 0));
    QTest::mouseMove(l.window(), from - QPoint(300, 0));
    ASSERT_EQ(l.canvas().state().draggingClipId, "c2");
    const auto& frame = l.lane().frame();
    ASSERT_TRUE(frame.floating);
    EXPECT_DOUBLE_EQ(frame.floating->x, PhotoLaneLayout::clipLeadingX(2, l.lane().laneWidths(), TC::clipGap) - 300);
    ASSERT_TRUE(frame.slot);
    EXPECT_EQ(l.canvas().state().dropInsertIndex, 0u);
    EXPECT_DOUBLE_EQ(frame.slot->x(), 0);
    EXPECT_FALSE(l.strip.scrollArea()->horizontalScrollBar()->isEnabled());
    testsupport::saveGrab(l.canvas(), suite, QStringLiteral("photo-lane-mid-drag"));
    QTest::mouseRelease(l.window(), Qt::LeftButton, {}, from - QPoint(300, 0));
    EXPECT_FALSE(l.canvas().state().draggingClipId);
    // Released over the first slot: the third photo now leads, as one undo step.
    ASSERT_TRUE(l.model.timeline());
    EXPECT_EQ(l.model.timeline()->clips.front().id, "c2");
    EXPECT_EQ(l.model.timeline()->clips[1].id, "c0");
    EXPECT_EQ(l.model.undoMenuTitle(), "Undo Reorder Clips");
}

TEST(PhotoLane, NoDragWithTwoSelectedAndATitleDragSelectsOnce) {
    Lane l;
    l.model.selectClip("c0");
    l.model.selectClip("c1", playback::SelectionClickMode::toggle);
    l.drag(l.cellCentre(3), l.cellCentre(3) + QPoint(120, 0));
    EXPECT_FALSE(l.canvas().state().draggingClipId);
    EXPECT_EQ(l.model.selectedClipIds(), (model::TextSet{"c0", "c1"}));

    Lane titled(true);
    const std::string title(looks::TitleSlide::clipId);
    titled.drag(titled.cellCentre(0), titled.cellCentre(0) + QPoint(100, 0), Qt::ControlModifier, 10);
    EXPECT_FALSE(titled.canvas().state().draggingClipId);
    EXPECT_EQ(titled.model.selectedClipIds(), (model::TextSet{title}));
}

TEST(PhotoLane, MuteCircleTogglesTheVideoOnly) {
    Lane l;
    l.playback.seek(5, false);
    const auto cell = std::find_if(l.lane().frame().cells.begin(), l.lane().frame().cells.end(),
                                   [](const auto& c) { return c.index == 6; });
    ASSERT_NE(cell, l.lane().frame().cells.end());
    const QRectF circle = ClipCellPainter::muteCircle(l.lane().cellRect(*cell));
    const QPoint at = l.canvas().mapTo(&l.strip, circle.center().toPoint());
    QTest::mouseClick(l.window(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(l.model.isVideoMuted(l.video));
    EXPECT_TRUE(l.model.selectedClipIds().empty());
    EXPECT_DOUBLE_EQ(l.playback.playhead(), 5);
    QTest::mouseClick(l.window(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(l.model.isVideoMuted(l.video));
}

TEST(PhotoLane, PicturesArriveAndOnlyTheSelectedCellHasTheAccentBorder) {
    Lane l(true, "photo-lane-pictures");
    l.model.selectClip("c1");
    const auto rectOf = [&](std::size_t k) {
        for (const auto& cell : l.lane().frame().cells)
            if (cell.index == k) return l.lane().cellRect(cell);
        return QRectF();
    };
    const QRectF photo = rectOf(2);  // c1, after the title
    const QColor placeholder = testsupport::pixelAt(l.canvas().grab().toImage(), photo.center() - QPointF(0, 20));
    ASSERT_TRUE(waitUntil([&] {
        return testsupport::pixelAt(l.canvas().grab().toImage(), photo.center() - QPointF(0, 20)) != placeholder;
    }));
    const QImage grab = l.canvas().grab().toImage();
    testsupport::saveGrab(grab, suite, QStringLiteral("photo-lane"));
    const QColor accent = TextStyles::accent(l.canvas().palette());
    const auto accentish = [&](QColor c) {
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue()) < 40;
    };
    EXPECT_TRUE(accentish(testsupport::pixelAt(grab, {photo.center().x(), photo.top() + 0.5})));
    const QRectF other = rectOf(3);
    EXPECT_FALSE(accentish(testsupport::pixelAt(grab, {other.center().x(), other.top() + 0.5})));
}

}  // namespace
}  // namespace corvinelle::views
