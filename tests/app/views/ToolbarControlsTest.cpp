/*
 * Checks the number and text helpers for export progress and timeline length, then drives the
 * toolbar widgets through an AppModel. The widget tests change the model or call a setter and read
 * labels, visibility and enabled state straight afterwards, so those updates must arrive without a
 * turn of the event loop; only window exposure and the pulse are waited for. Widgets are shown and
 * exposed before they are clicked or their children are asked for visibility, since Qt counts a
 * child of a hidden window as not visible.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "app/model/AppModel.h"
#include "app/views/ContentView.h"
#include "app/views/ExportProgressBar.h"
#include "app/views/MainToolBar.h"
#include "app/views/PlaybackPlayPauseToolbarButton.h"
#include "app/views/TopBarExportControls.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::waitUntil;

// The total is set apart from the clips, which get the ids c0, c1 and so on but no durations, so a
// case can pair any count with any length.
bridge::TimelineDTO timelineOf(int clips, double total) {
    bridge::TimelineDTO timeline;
    for (int i = 0; i < clips; ++i) timeline.clips.push_back(bridge::ClipDTO{.id = "c" + std::to_string(i)});
    timeline.total_duration_secs = total;
    return timeline;
}

// The full bar is 140 wide, so 0.5 gives 70. Progress above 0 fills at least 8: 0.004 would be
// 0.56 and becomes 8. The text rounds to the nearest percent, so 0.004 reads 0% and 0.005 reads
// 1%. NaN and negatives count as 0, infinity as 1.
TEST(ExportProgressNumbers, FillAndPercentAreClampedAndNeverNaN) {
    const struct {
        double progress;
        double fill;
        const char* text;
    } cases[] = {{0, 0, "0%"},        {0.004, 8, "0%"},      {0.005, 8, "1%"},   {0.5, 70, "50%"},
                 {1, 140, "100%"},    {1.006, 140, "100%"},  {NAN, 0, "0%"},     {-0.3, 0, "0%"},
                 {INFINITY, 140, "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_DOUBLE_EQ(exportFillWidth(c.progress), c.fill);
        EXPECT_EQ(exportPercentText(c.progress), c.text);
    }
}

// The label drops the fraction, 47.5 giving 0:47, and adds hours when needed: 3725 = 3600 + 2 * 60
// + 5 gives 1:02:05. The key joins the clip count and the total with enough digits to tell close
// totals apart, so 0.1 + 0.2 is not cut to 0.3. No timeline and a timeline without clips share a
// label but not a key.
TEST(ToolbarTexts, LengthLabelAndStripKey) {
    using model::OptionalTimeline;
    const struct {
        OptionalTimeline timeline;
        const char* length;
        const char* key;
    } cases[] = {{std::nullopt, "0:00", "empty"},
                 {timelineOf(0, 0), "0:00", "0:0.0"},
                 {timelineOf(12, 47.5), "0:47", "12:47.5"},
                 {timelineOf(3, 210), "3:30", "3:210.0"},
                 {timelineOf(40, 3725), "1:02:05", "40:3725.0"},
                 {timelineOf(2, 0.1 + 0.2), "0:00", "2:0.30000000000000004"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ContentView::timelineLengthLabel(c.timeline), c.length);
        EXPECT_EQ(ContentView::timelineStripKey(c.timeline), c.key);
    }
}

// Members are built in order and destroyed in reverse, so the model and the counter must stay
// above the controls that refer to them. The callback holds this, so an instance must not be
// copied or moved.
struct ExportArea {
    model::AppModel model;
    int exports = 0;
    TopBarExportControls controls{model, [this] { ++exports; }};
    ExportArea() {
        controls.show();
        // A fatal ASSERT returns from its function and cannot be used in a constructor, so a
        // failed exposure is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&controls));
    }
    QPushButton* button() { return controls.exportButton(); }
};

TEST(TopBarExportControls, DisabledWithoutTimelineOrWhileBusy) {
    ExportArea area;
    EXPECT_FALSE(area.button()->isEnabled());
    EXPECT_EQ(area.controls.titleLabel()->text(), "Export MP4");
    EXPECT_EQ(area.button()->toolTip(), "Export slideshow as MP4");
    EXPECT_FALSE(area.controls.progressGroup()->isVisible());

    area.model.setTimeline(timelineOf(2, 8));
    ASSERT_TRUE(area.button()->isEnabled());
    QTest::mouseClick(area.button(), Qt::LeftButton);
    EXPECT_EQ(area.exports, 1);

    area.model.setIsBusy(true);  // an import or a rebuild
    EXPECT_FALSE(area.button()->isEnabled());
    // Qt gives a disabled button no clicks, so the count stays at 1.
    QTest::mouseClick(area.button(), Qt::LeftButton);
    EXPECT_EQ(area.exports, 1);
}

TEST(TopBarExportControls, WithoutAnExportCommandStaysDisabled) {
    model::AppModel model;
    model.setTimeline(timelineOf(1, 4));
    // The timeline is set and the model is not busy, which leaves the null callback as the reason
    // for the disabled button.
    TopBarExportControls controls(model, nullptr);
    EXPECT_FALSE(controls.exportButton()->isEnabled());
}

TEST(TopBarExportControls, ExportingShowsSpinnerProgressAndPulse) {
    ExportArea area;
    area.model.setTimeline(timelineOf(2, 8));
    area.model.setIsBusy(true);
    area.model.setIsExporting(true);
    area.model.setExportProgress(0.425);

    EXPECT_FALSE(area.button()->isEnabled());
    EXPECT_TRUE(area.controls.spinner()->isVisible());
    EXPECT_EQ(area.controls.titleLabel()->text(), "Creating memory...");
    EXPECT_EQ(area.button()->toolTip(), "Export in progress");
    EXPECT_EQ(area.button()->minimumWidth(), 158);
    EXPECT_TRUE(area.controls.progressGroup()->isVisible());
    // 42.5 percent rounds up.
    EXPECT_EQ(area.controls.percentLabel()->text(), "43%");
    testsupport::saveGrab(area.controls, "views", "export-area-exporting");

    // The pulse fades towards 0.4 and comes back.
    ASSERT_TRUE(waitUntil([&] { return area.controls.creatingOpacity() < 0.5; }, 3000));
    // The order of the two waits matters: the opacity rests at 1, so waiting for the bright end
    // alone could pass before any fade had begun.
    ASSERT_TRUE(waitUntil([&] { return area.controls.creatingOpacity() > 0.95; }, 3000));

    area.model.setIsExporting(false);
    area.model.setIsBusy(false);
    EXPECT_EQ(area.controls.titleLabel()->text(), "Export MP4");
    // The pulse may be anywhere when the export ends, so exactly 1 shows that it is reset and not
    // just stopped.
    EXPECT_DOUBLE_EQ(area.controls.creatingOpacity(), 1.0);
    EXPECT_FALSE(area.controls.spinner()->isVisible());
    EXPECT_FALSE(area.controls.progressGroup()->isVisible());
    EXPECT_EQ(area.button()->minimumWidth(), 96);
    EXPECT_TRUE(area.button()->isEnabled());
}

TEST(ExportProgressBar, DrawsTrackAndAtLeastADot) {
    ExportProgressBar bar;
    // 0.004 would fill 0.56 and is raised to 8, so the sample at x 4 falls on the dot and the one
    // at x 120 well past it.
    bar.setProgress(0.004);
    const QImage image = bar.grab().toImage();
    // The sand dot covers the start of the track; the rest is the faint track.
    const QColor start = testsupport::pixelAt(image, {4, 4});
    const QColor end = testsupport::pixelAt(image, {120, 4});
    EXPECT_NE(start, end);
}

TEST(PlaybackPlayPauseToolbarButton, FollowsStateAndReportsClicks) {
    PlaybackPlayPauseToolbarButton button;
    int toggles = 0;
    QObject::connect(&button, &PlaybackPlayPauseToolbarButton::toggleRequested, [&] { ++toggles; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.text(), "Play");
    EXPECT_EQ(button.toolTip(), "Play / Pause (Space)");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    // The click above is judged by the signal alone; the label is changed through setPlaying.
    button.setPlaying(true);
    EXPECT_EQ(button.text(), "Pause");
}

TEST(MainToolBar, ShowsNameAndLengthAndDisablesMissingActions) {
    model::AppModel model;
    MainToolBar bar(model, ToolbarActions{});
    EXPECT_EQ(bar.nameLabel()->text(), model.projectDisplayName());
    EXPECT_EQ(bar.lengthLabel()->text(), "0:00");
    model.setTimeline(timelineOf(3, 3725));
    EXPECT_EQ(bar.lengthLabel()->text(), "1:02:05");
    EXPECT_EQ(bar.lengthLabel()->accessibleName(), "Timeline length 1:02:05");
    // The model has clips by now, so it is the empty callbacks that keep these two disabled.
    EXPECT_FALSE(bar.importMediaButton()->isEnabled());
    EXPECT_FALSE(bar.playPauseButton()->isEnabled());

    int imports = 0;
    MainToolBar wired(model, ToolbarActions{.importMedia = [&] { ++imports; }});
    wired.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wired));
    QTest::mouseClick(wired.importMediaButton(), Qt::LeftButton);
    EXPECT_EQ(imports, 1);
}

}  // namespace
}  // namespace corvinelle::views
