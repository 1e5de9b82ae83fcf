#include "app/views/timeline/PhotoLane.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideThumb.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/DeckStripPainter.h"
#include "app/views/timeline/TimelineStrip.h"
#include "tests/app/model/AppModelTestAccess.h"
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

// Member colours of the deck fixture: plain, so a member and its separators can be told apart.
const QColor deckColours[] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {230, 210, 40}};

// Six generated photos of 3 s and a 4-s H.264 video, optionally after the title slide, on a
// real model and controller; the strip offers 1000 pt. With `deck` the first four photos are
// plain colours and form one deck of four cards.
struct Lane {
    fs::path dir;
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    TimelineStrip strip{model, playback};
    std::string video;

    // Photos of one folder are in the process's image cache once shown.
    explicit Lane(bool title = false, const std::string& folder = "photo-lane", bool deck = false)
        : dir(fs::path(CORVINELLE_TEST_TMP) / (folder + "-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        bridge::TimelineDTO timeline;
        if (title) {
            timeline.clips.push_back(bridge::ClipDTO{.id = std::string(looks::TitleSlide::clipId),
                                                     .asset_path = std::string(looks::TitleSlide::assetPath),
                                                     .duration_secs = 3,
                                                     .transition = "zoom_burst"});
        }
        for (int i = 0; i < 6; ++i) {
            const fs::path photo = dir / ("p" + std::to_string(i) + ".jpg");
            const bool card = deck && i < 4;
            if (fs::exists(photo)) {
            } else if (card) {
                QImage plain(64, 48, QImage::Format_RGB32);
                plain.fill(deckColours[i]);
                plain.save(QString::fromStdString(photo.string()), "JPG", 95);
            } else {
                testsupport::writeNoisePhoto(photo, unsigned(i + 1));
            }
            bridge::ClipDTO clip{.id = "c" + std::to_string(i),
                                 .asset_path = photo.string(),
                                 .duration_secs = 3,
                                 .transition = card ? "deck_of_cards" : "crossfade_depth"};
            if (card) {
                clip.deckStackCount = 4;
                clip.deckStackIndex = i;
            }
            timeline.clips.push_back(clip);
        }
        video = (dir / "v.mp4").string();
        if (!fs::exists(video)) testsupport::writeBarCodeClip(video, {.frameCount = 120});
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
    QRectF cellRect(std::size_t k) {
        for (const auto& cell : lane().frame().cells)
            if (cell.index == k) return lane().cellRect(cell);
        ADD_FAILURE() << "no cell " << k;
        return {};
    }
    QImage grab() { return canvas().grab().toImage(); }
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
    l.playback.seek(10, false);
    l.drag(l.cellCentre(3), l.cellCentre(3) + QPoint(120, 0));
    EXPECT_FALSE(l.canvas().state().draggingClipId);
    EXPECT_EQ(l.model.selectedClipIds(), (model::TextSet{"c0", "c1"}));
    EXPECT_EQ(l.model.timeline()->clips[3].id, "c3");
    EXPECT_DOUBLE_EQ(l.playback.playhead(), 10);
    EXPECT_TRUE(model::AppModelTestAccess::undoStack(l.model).undoEntries().empty());

    Lane titled(true);
    const std::string title(looks::TitleSlide::clipId);
    titled.playback.seek(10, false);
    titled.drag(titled.cellCentre(0), titled.cellCentre(0) + QPoint(100, 0), Qt::ControlModifier, 10);
    EXPECT_FALSE(titled.canvas().state().draggingClipId);
    EXPECT_EQ(titled.model.selectedClipIds(), (model::TextSet{title}));
    // Only selects: the title stays first and the playhead where it was.
    EXPECT_EQ(titled.model.timeline()->clips.front().id, title);
    EXPECT_DOUBLE_EQ(titled.playback.playhead(), 10);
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
    const QRectF photo = l.cellRect(2);  // c1, after the title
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
    const QRectF other = l.cellRect(3);
    EXPECT_FALSE(accentish(testsupport::pixelAt(grab, {other.center().x(), other.top() + 0.5})));
}

// A press, one move and a release at sub-pixel positions, sent to the canvas itself: on its way
// through the window Qt rounds a widget's mouse position to whole pixels.
void dragBy(QWidget& canvas, QPointF from, QPointF by) {
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, canvas.mapToGlobal(at), button, buttons, {});
        QCoreApplication::sendEvent(&canvas, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
}

TEST(PhotoLane, AReleaseUnder8PixelsInBothAxesIsAClick) {
    Lane l;
    const struct { double dx, dy; bool click; } cases[] = {{7.9, 0, true}, {0, 7.9, true}, {8, 0, false}, {0, 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        l.model.selectClip("c0");
        l.playback.seek(10, false);
        dragBy(l.canvas(), l.cellRect(2).center(), {c.dx, c.dy});
        // Both select the clip: the click by itself, the move when it picks the clip up.
        EXPECT_EQ(l.model.selectedClipIds(), (model::TextSet{"c2"}));
        EXPECT_DOUBLE_EQ(l.playback.playhead(), c.click ? 6 : 10);
        EXPECT_FALSE(l.canvas().state().draggingClipId);
        EXPECT_EQ(l.model.timeline()->clips[2].id, "c2");
    }
    EXPECT_TRUE(model::AppModelTestAccess::undoStack(l.model).undoEntries().empty());
}

TEST(PhotoLane, ClicksSelectWithTheirModifiersAndSeekToTheClipsOwnSpan) {
    Lane l(true);
    const std::string title(looks::TitleSlide::clipId);
    // In order: each click starts from the selection the one before left.
    const struct { std::size_t cell; Qt::KeyboardModifiers mods; model::TextSet selected; double playhead; } cases[] = {
        {1, {}, {"c0"}, 3},  // the second clip: the end of the first (the title)
        {3, Qt::ControlModifier, {"c0", "c2"}, 9},
        {1, Qt::ControlModifier, {"c2"}, 3},
        {2, {}, {"c1"}, 6},
        {5, Qt::ShiftModifier, {"c1", "c2", "c3", "c4"}, 15},
        {0, {}, {title}, 0},
        {7, {}, {"v"}, 21},  // the video's badge is no button
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        QTest::mouseClick(l.window(), Qt::LeftButton, c.mods, l.cellCentre(c.cell));
        EXPECT_EQ(l.model.selectedClipIds(), c.selected);
        EXPECT_DOUBLE_EQ(l.playback.playhead(), c.playhead);
    }
    // The gutter before the first cell seeks to the start.
    QTest::mouseClick(l.window(), Qt::LeftButton, {},
                      l.canvas().mapTo(&l.strip, QPoint(int(TC::gutter) / 2, int(TC::photoTop + TC::photoHeight / 2))));
    EXPECT_DOUBLE_EQ(l.playback.playhead(), 0);
    EXPECT_TRUE(model::AppModelTestAccess::undoStack(l.model).undoEntries().empty());
}

// The brightest pixel of an area: the speaker glyph is white on its circle.
int brightest(const QImage& image, const QRectF& area) {
    int most = 0;
    for (int y = int(area.top()); y < int(area.bottom()); ++y)
        for (int x = int(area.left()); x < int(area.right()); ++x) most = std::max(most, image.pixelColor(x, y).lightness());
    return most;
}

TEST(PhotoLane, TheTitleCellIsItsCardWithBorderAndChipOnly) {
    Lane l(true, "photo-lane-title");
    l.model.selectClip(std::string(looks::TitleSlide::clipId));
    const QRectF r = l.cellRect(0);
    ASSERT_GE(r.width(), ClipCellPainter::chipMinWidth);
    const QImage grab = l.grab();
    testsupport::saveGrab(grab, suite, QStringLiteral("photo-lane-title-cell"));
    QImage card(r.size().toSize() + QSize(1, 0), QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    {
        QPainter p(&card);
        p.setRenderHint(QPainter::Antialiasing);
        looks::TitleSlide::paintTitleThumb(p, QRectF(QPointF(), r.size()), l.model.titleSlideText().toStdString(),
                                           l.model.titleSlideEffectiveRTL(), l.model.titleSlideSettings());
    }
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
    };
    // Inside the border and the grips, the card shows as it is: no gradient over its text, no
    // caption at the bottom, no badge or mute circle. Only the chip's corner is left out.
    const double w = r.width(), h = r.height();
    int differing = 0;
    for (int y = 4; y < int(h) - 4; ++y) {
        for (int x = 6; x < int(w) - 6; ++x) {
            if (x >= int(w) - 34 && y >= int(h) - 20) continue;
            if (!near(testsupport::pixelAt(grab, r.topLeft() + QPointF(x, y)), card.pixelColor(x, y))) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    // The chip's digits in its corner; the selected cell has the accent border.
    const QRectF chip(w - 30, h - 17, 26, 13);
    EXPECT_GT(brightest(grab, chip.translated(r.topLeft())), brightest(card, chip) + 100);
    const QColor accent = TextStyles::accent(l.canvas().palette());
    EXPECT_TRUE(near(testsupport::pixelAt(grab, {r.center().x(), r.top() + 0.5}), accent));
}

TEST(PhotoLane, ADeckIsOneCellOfItsMembersSplitByLines) {
    Lane l(false, "photo-lane-deck", true);
    const auto& cells = l.lane().frame().cells;
    ASSERT_EQ(cells.size(), 4u);  // the deck, two photos, the video
    EXPECT_EQ(cells[0].index, 0u);
    EXPECT_EQ(cells[1].index, 4u);
    const QRectF cell = l.cellRect(0);
    const auto members = DeckStripPainter::memberRects(cell, 4);
    const double y = cell.top() + 12;
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 45;
    };
    ASSERT_TRUE(waitUntil([&] {
        const QImage grab = l.grab();
        for (std::size_t i = 0; i < 4; ++i)
            if (!near(testsupport::pixelAt(grab, {members[i].center().x(), y}), deckColours[i])) return false;
        return true;
    }));
    const QImage grab = l.grab();
    testsupport::saveGrab(grab, suite, QStringLiteral("photo-lane-deck"));
    for (std::size_t i = 0; i + 1 < 4; ++i) {
        SCOPED_TRACE(i);
        // Each member runs up to its line; the 1-px line differs from both sides.
        const double line = std::floor(members[i].right());
        EXPECT_TRUE(near(testsupport::pixelAt(grab, {line - 1, y}), deckColours[i]));
        EXPECT_TRUE(near(testsupport::pixelAt(grab, {line + 2, y}), deckColours[i + 1]));
        const auto isLine = [&](double x) {
            const QColor c = testsupport::pixelAt(grab, {x, y});
            return !near(c, deckColours[i]) && !near(c, deckColours[i + 1]);
        };
        EXPECT_TRUE(isLine(line) || isLine(line + 1));
    }
}

TEST(PhotoLane, TheMuteCircleIsOneStepWithItsGlyphAndTheFloatingCopysIsDisabled) {
    Lane l;
    const QRectF circle = ClipCellPainter::muteCircle(l.cellRect(6));
    const QPoint at = l.canvas().mapTo(&l.strip, circle.center().toPoint());
    const auto circleNow = [&] { return l.grab().copy(circle.toAlignedRect()); };
    // The video's picture lies under the circle and arrives in the background: the circle is
    // compared once it is in.
    l.grab();
    intake::ImageCache::shared().waitForIdle();
    QCoreApplication::processEvents();
    const QImage resting = circleNow();
    QTest::mouseMove(l.window(), at);  // the hover line then stays in every grab of the circle
    const QImage before = circleNow();
    QTest::mouseClick(l.window(), Qt::LeftButton, {}, at);
    EXPECT_EQ(l.model.videoMutedPaths().size(), 1u);
    EXPECT_EQ(l.model.undoMenuTitle(), "Undo Mute");
    EXPECT_EQ(model::AppModelTestAccess::undoStack(l.model).undoEntries().size(), 1u);
    EXPECT_NE(circleNow(), before);  // the slashed speaker
    QTest::mouseClick(l.window(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(l.model.videoMutedPaths().empty());
    EXPECT_EQ(circleNow(), before);

    // Picked up, the copy still shows the circle, dimmed, and its glyph follows the muted set.
    QRectF copyCircle;
    const auto floatingGrab = [&] {
        const QPoint from = l.cellCentre(6);
        QTest::mousePress(l.window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(l.window(), from - QPoint(50, 0));
        QTest::mouseMove(l.window(), from - QPoint(100, 0));
        EXPECT_TRUE(l.lane().frame().floating);
        if (l.lane().frame().floating) copyCircle = ClipCellPainter::muteCircle(l.lane().cellRect(*l.lane().frame().floating));
        const QImage grab = l.grab();
        QTest::mouseRelease(l.window(), Qt::LeftButton, {}, from);  // back where it started: a click
        return grab;
    };
    const QImage floatingUnmuted = floatingGrab();
    l.model.toggleVideoMute(l.video);
    const QImage floatingMuted = floatingGrab();
    testsupport::saveGrab(floatingMuted, suite, QStringLiteral("photo-lane-floating-video"));
    EXPECT_NE(floatingUnmuted.copy(copyCircle.toAlignedRect()), floatingMuted.copy(copyCircle.toAlignedRect()));
    EXPECT_LT(brightest(floatingUnmuted, copyCircle), brightest(resting, QRectF(QPointF(), circle.size())) - 30);
    EXPECT_EQ(l.model.timeline()->clips[6].id, "v");
    EXPECT_EQ(l.model.videoMutedPaths().size(), 1u);
}

}  // namespace
}  // namespace corvinelle::views
