/*
 * Drives a real SlideshowPreview with Qt events and checks its hints, time text, overlays, focus
 * reports and in-place title editing. A test builds clips with timeline(), gives them to the model
 * through adopt(), creates the pane with makePane(), then moves the transport or clicks. settle()
 * belongs between such a step and its expectations, because the pane catches up through a refresh.
 * Clicks enter at the window, so they also test which child receives them. The fixture holds the
 * model, controller and pane together, and focus taps come back through focusCalls.
 */
#include "app/views/SlideshowPreview.h"

#include "app/intake/ImageCache.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/preview/LayerPreviewBinding.h"
#include "app/preview/LayerPreviewView.h"
#include "app/views/StillCloseUpView.h"
#include "app/views/TitleSlideOverlay.h"
#include "app/views/TitleSlideTextEditor.h"
#include "app/views/VideoTrimPreviewView.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedChooser.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/VideoFixtures.h"
#include "tests/app/support/ViewTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
using model::AppModelTestAccess;

TEST(SlideshowPreviewGeometry, CanvasIsTheFittedShapeCentredOnWholePixels) {
    using F = document::VideoOutputFormat;
    // Portrait in 800 x 600 fits 600 * 9 / 16 = 337.5 wide, which becomes 338 whole pixels with
    // (800 - 338) / 2 = 231 to the left. In a pane one pixel wide a 16:9 picture would be about
    // half a pixel high, and the expected canvas is then the whole pane.
    const struct {
        F format;
        QSize pane;
        QRect canvas;
    } cases[] = {
        {F(F::landscape16x9), {800, 600}, {0, 75, 800, 450}},
        {F(F::portrait9x16), {800, 600}, {231, 0, 338, 600}},
        {F(F::landscape16x9), {1, 600}, {0, 0, 1, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane.width());
        EXPECT_EQ(SlideshowPreview::canvasRect(c.format.fittedSize(QSizeF(c.pane)), c.pane), c.canvas);
    }
    // The fitted size keeps its fraction; going to whole pixels is left to canvasRect.
    EXPECT_EQ(F(F::portrait9x16).fittedSize(QSizeF(800, 600)), QSizeF(337.5, 600));
    // The identity is the path, a '#' and the time rounded to three decimals, so 12.3456 gives
    // 12.346.
    EXPECT_EQ(SlideshowPreview::trimIdentity("/v/clip.mp4", 12.3456), QStringLiteral("/v/clip.mp4#12.346"));
}

// The real model and controller under an 800 x 600 pane at 16:9 (canvas 800 x 450 at y 75):
// the title slide 0-3 s, then two stills 2-6 s and 5-9 s.
class SlideshowPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's pictures.
        dir = fs::path(CORVINELLE_TEST_TMP) / ("views-pane-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The directory outlives a single test, so a later test in the same process finds the
        // pictures and skips writing them.
        for (const char* name : {"a.jpg", "b.jpg"})
            if (!fs::exists(dir / name)) testsupport::writeJpegImage(dir / name, 640, 480);
        // Attached before a timeline is adopted, so that adopt() can already sync the controller's
        // length.
        playback.attach(model.transport());
        model.setFileChooser(chooser);
        setTitleSlide(true);
    }
    // Switched as a loaded project does, without the model re-decorating the timeline later.
    void setTitleSlide(bool on) {
        AppModelTestAccess::isRestoring(model) = true;
        model.setTitleSlideEnabled(on);
        // Dropped again at once, or the flag would still be set during the edits the tests make
        // afterwards.
        AppModelTestAccess::isRestoring(model) = false;
    }
    void TearDown() override {
        // A test can stop before it has a pane, and livePreview() is checked for null as well. The
        // wait keeps a picture load from still being under way when the pane is destroyed.
        if (pane && pane->livePreview()) testsupport::waitUntil([&] { return pane->livePreview()->loader().idle(); });
        pane.reset();
    }

    // The clips come in the order title, a, b, so tests can address them by index. totalSecs is
    // stored as given and not worked out from the clips.
    bridge::TimelineDTO timeline(double totalSecs = 9.0) {
        bridge::TimelineDTO t;
        auto add = [&](std::string id, std::string path) {
            bridge::ClipDTO clip;
            clip.id = std::move(id);
            clip.asset_path = std::move(path);
            clip.duration_secs = 4.0;
            clip.transition = "crossfade_depth";
            // The first clip has nothing to fade from. A later one overlaps its predecessor by 1
            // s, so the 4 s clips start at 0, 3 and 6 s.
            clip.transition_secs = t.clips.empty() ? 0.0 : 1.0;
            t.clips.push_back(clip);
        };
        add("title", std::string(looks::TitleSlide::assetPath));
        add("a", (dir / "a.jpg").string());
        add("b", (dir / "b.jpg").string());
        t.total_duration_secs = totalSecs;
        return t;
    }
    // Adopted with nothing selected and the transport's length taken from it.
    void adopt(bridge::TimelineDTO t) {
        // The timeline has to be in the model first; syncing before that would take the length of
        // the previous one.
        AppModelTestAccess::adoptTimeline(model, std::move(t));
        model.setSelectedClipId(std::nullopt);
        playback.syncDuration(false);
    }
    // Shows the pane at the size the fixture's coordinates assume and makes it the active window,
    // without which QApplication::focusWidget() would not report the title editor. The reference
    // holds until TearDown() or a second call destroys the pane.
    SlideshowPreview& makePane() {
        pane = std::make_unique<SlideshowPreview>(model, playback);
        // Records the call instead of passing it to the model, so the adopted timeline stays as it
        // was.
        pane->setFocusSetter([this](const std::string& id, QPointF p) { focusCalls.emplace_back(id, p); });
        pane->resize(800, 600);
        pane->show();
        pane->activateWindow();
        QApplication::setActiveWindow(pane.get());
        settle();
        return *pane;
    }
    // The first pass delivers what is already queued, refreshNow() updates the pane without
    // waiting for its own schedule, and the second pass delivers what that refresh posted. It
    // needs a pane.
    void settle() {
        QApplication::processEvents();
        pane->refreshNow();
        QApplication::processEvents();
    }
    // A click at a point of the canvas, routed by Qt from the window.
    void clickCanvas(QPointF p) {
        // The canvas begins 75 pixels down the pane, so the canvas point (20, 420) is clicked at
        // (20, 495). The offset belongs to 16:9 in 800 x 600 and must change with either.
        QTest::mouseClick(pane->windowHandle(), Qt::LeftButton, {}, (p + QPointF(0, 75)).toPoint());
        settle();
    }

    fs::path dir;
    std::shared_ptr<model::ScriptedChooser> chooser = std::make_shared<model::ScriptedChooser>();
    // The order of these members matters: they are destroyed in reverse, so the pane goes before
    // the controller and the model it was built on, and the controller before the model whose
    // transport it is attached to.
    model::AppModel model;
    playback::PlaybackController playback{{}, playback::silentOutput()};
    std::unique_ptr<SlideshowPreview> pane;
    // Clip id and point in the order reported, the point as fractions of the picture's width and
    // height.
    std::vector<std::pair<std::string, QPointF>> focusCalls;
};

TEST_F(SlideshowPreviewTest, EmptyFaceWithoutClipsAsksForMediaOnce) {
    setTitleSlide(false);
    auto& p = makePane();
    EXPECT_TRUE(p.showsEmptyFace());
    EXPECT_FALSE(p.transportBar()->isVisible());
    bridge::TimelineDTO none;
    // The empty face has to hold in two states: before a timeline was adopted, and with one that
    // has no clips.
    adopt(none);
    settle();
    EXPECT_TRUE(p.showsEmptyFace());
    QTest::mouseClick(p.addMediaButton(), Qt::LeftButton);
    EXPECT_EQ(chooser->importMessages.size(), 1U);

    adopt(timeline());
    settle();
    EXPECT_FALSE(p.showsEmptyFace());
    EXPECT_TRUE(p.transportBar()->isVisible());
    // 800 * 9 / 16 = 450, and half of the remaining 150 pixels lies above.
    EXPECT_EQ(p.canvas()->geometry(), QRect(0, 75, 800, 450));
}

TEST_F(SlideshowPreviewTest, HintAndTimeFollowTheTransport) {
    adopt(timeline());
    auto& p = makePane();
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintOnTitle);  // paused at 0 on the title
    // The flag is set on the controller directly: the hint follows it without a click on the
    // title.
    playback.setTitleInPlaceEditorActive(true);
    settle();
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintEditing);
    playback.setTitleInPlaceEditorActive(false);
    playback.seek(4.0);
    settle();
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintIdle);
    playback.setInspectClipId("title");  // names the title: no inspector, yet the hint
    settle();
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintInspecting);
    EXPECT_FALSE(p.inspectView()->isVisible());
    playback.play();
    settle();
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintPlaying);
    playback.pause();

    auto hour = timeline(3725.0);
    // Clip b starts at 6 s, and 6 + 3719 = 3725.
    hour.clips[2].duration_secs = 3719.0;  // ends at 3725 s
    adopt(hour);
    playback.seek(65.9);
    settle();
    // The playhead's 65.9 s is cut to 65 and reads 1:05, not 1:06. The length of 3725 s is 1 h, 2
    // min and 5 s, and the minutes gain a leading zero once hours are shown.
    EXPECT_EQ(p.timeText(), QStringLiteral("1:05 / 1:02:05"));
}

TEST_F(SlideshowPreviewTest, OverlaysFollowPlayingTrimAndInspection) {
    adopt(timeline());
    auto& p = makePane();
    playback.seek(4.0);
    // No such file is written here; the trim view is checked for the path it was given, not for a
    // frame.
    const std::string video = (dir / "clip.mp4").string();
    // The rows fix an order of precedence: playing hides both views, a trim preview covers the
    // inspector, and the inspector appears when the id names a photo in the timeline.
    const struct {
        const char* name;
        bool playing;
        bool trim;
        std::optional<std::string> inspect;
        bool trimShown, inspectShown;
    } cases[] = {
        {"photo inspected", false, false, "a", false, true},
        {"title inspected", false, false, "title", false, false},
        {"unknown inspected", false, false, "zz", false, false},
        {"trim over inspection", false, true, "a", true, false},
        {"playing", true, true, "a", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Either branch sets the trim state, so a row does not depend on what the row before it
        // left behind.
        if (c.trim) playback.previewVideoTrimEdge(video, 12.3456);
        else playback.endVideoTrimPreview();
        playback.setInspectClipId(c.inspect);
        if (c.playing) playback.play();
        settle();
        EXPECT_EQ(p.trimView()->isVisible(), c.trimShown);
        EXPECT_EQ(p.inspectView()->isVisible(), c.inspectShown);
        EXPECT_FALSE(p.titleOverlay()->isVisible());
        if (c.trimShown) {
            EXPECT_EQ(p.trimView()->assetPath(), QString::fromStdString(video));
        }
        if (c.inspectShown) {
            EXPECT_EQ(p.inspectView()->assetPath(), QString::fromStdString((dir / "a.jpg").string()));
        }
        playback.pause();
        playback.endVideoTrimPreview();
    }
}

TEST_F(SlideshowPreviewTest, AnotherClipResyncsTheDurationAndWarmsTheCacheButAReorderDoesNot) {
    adopt(timeline());
    makePane();
    auto& cache = intake::ImageCache::shared();
    const QString c = QString::fromStdString((dir / "c.jpg").string());
    testsupport::writeJpegImage(dir / "c.jpg", 320, 240);
    // The cache is shared by the whole process and may hold thumbnails from other tests, so it
    // starts empty here.
    cache.clear();
    const double threeClips = playback.duration();

    auto four = timeline();
    four.clips.push_back(four.clips[1]);
    four.clips.back().id = "c";
    four.clips.back().asset_path = c.toStdString();
    // Goes round adopt(), which would sync the duration itself; the new length then has to come
    // from the pane noticing another clip.
    AppModelTestAccess::adoptTimeline(model, four);
    const double fourClips = playback.duration();
    // A 4 s clip with 1 s of overlap adds 3 s. The copied timeline still carries the old
    // total_duration_secs, so the growth must come from the clips.
    EXPECT_NEAR(fourClips - threeClips, 3.0, 1e-9);
    // The thumbnail is loaded in the background, so the test polls for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cache.cachedThumbnail(c).isNull(); }));
    EXPECT_TRUE(cache.cachedThumbnail(QString::fromStdString(std::string(looks::TitleSlide::assetPath))).isNull());

    // Same count, new order and lengths: neither.
    cache.clear();
    auto reordered = four;
    std::swap(reordered.clips[1], reordered.clips[3]);
    // By its clips this timeline would last 4 + 3 + 7 + 3 = 17 s instead of 13, so an unwanted
    // resync would show in the duration.
    reordered.clips[2].duration_secs = 8.0;
    AppModelTestAccess::adoptTimeline(model, reordered);
    settle();
    EXPECT_EQ(playback.duration(), fourClips);
    // An absence can't be waited for: the pause gives a wrongly started load time to finish, and
    // the event pass lets its result arrive.
    QThread::msleep(200);
    QApplication::processEvents();
    EXPECT_TRUE(cache.cachedThumbnail(c).isNull());
}

TEST_F(SlideshowPreviewTest, PictureTapSetsTheFocusOfThePausedPhoto) {
    adopt(timeline());
    auto& p = makePane();
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.livePreview()->loader().idle(); }));
    playback.seek(4.0);  // the hold of photo a
    settle();
    testsupport::saveGrab(*pane, QStringLiteral("views"), QStringLiteral("preview-pane-photo"));
    // The photo's middle wherever its pose puts it (y up in the view).
    const auto middle = p.livePreview()->focus().screenPoint(0.5, 0.5);
    ASSERT_TRUE(middle);
    // The view counts y up from the bottom of the 450-pixel canvas and a click counts down from
    // the top, so a y of 100 is clicked at 350.
    clickCanvas({middle->x, 450.0 - middle->y});
    ASSERT_EQ(focusCalls.size(), 1U);
    EXPECT_EQ(focusCalls[0].first, "a");
    // The click lands on a whole pixel, so the fraction can't be met exactly.
    EXPECT_NEAR(focusCalls[0].second.x(), 0.5, 0.01);
    EXPECT_NEAR(focusCalls[0].second.y(), 0.5, 0.01);

    // Over the title slide, clicks beside the title text reach the picture and change nothing.
    playback.seek(0.5);
    settle();
    clickCanvas({30, 30});
    EXPECT_EQ(focusCalls.size(), 1U);

    // The inspector's tap names the inspected clip.
    playback.seek(4.0);
    // Clip b is inspected while the playhead rests on a, so the reported id tells whether the tap
    // went by inspection or by time.
    playback.setInspectClipId("b");
    settle();
    // The rectangle has no value until the picture is there, and it is dereferenced next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return p.inspectView()->pictureRect().has_value(); }));
    const QRectF fit = *p.inspectView()->pictureRect();
    // A quarter across and three quarters down would expose swapped axes or a flipped y, which the
    // middle of the picture would hide.
    clickCanvas(fit.topLeft() + QPointF(fit.width() * 0.25, fit.height() * 0.75));
    ASSERT_EQ(focusCalls.size(), 2U);
    EXPECT_EQ(focusCalls[1].first, "b");
    EXPECT_NEAR(focusCalls[1].second.x(), 0.25, 0.01);
    EXPECT_NEAR(focusCalls[1].second.y(), 0.75, 0.01);
}

TEST_F(SlideshowPreviewTest, ClickOnTheTitleEditsItInPlace) {
    adopt(timeline());
    // A title of blanks counts as none: starting the edit puts the default title in its place.
    model.setTitleSlideText(QStringLiteral("   "));
    auto& p = makePane();
    auto* overlay = p.titleOverlay();
    ASSERT_TRUE(overlay->isVisible());
    const QRectF text = overlay->textRect();
    clickCanvas(text.center());
    ASSERT_TRUE(playback.titleInPlaceEditorActive());
    EXPECT_EQ(model.titleSlideText(), QStringLiteral("Slide Title"));
    auto* editor = overlay->editor();
    ASSERT_TRUE(editor);
    QApplication::processEvents();  // the deferred focus
    EXPECT_EQ(QApplication::focusWidget(), editor);
    // "Slide Title" has 11 characters, so the caret stands at its end, ready for more text.
    EXPECT_EQ(editor->textCursor().position(), 11);
    // The picture leaves its own text out during the edit; otherwise it would show behind the
    // editor's letters.
    EXPECT_TRUE(p.binding().coordinator().lastTitleHideText);
    EXPECT_EQ(p.hintText(), SlideshowPreview::hintEditing);

    // Created after the edit began, so filling in the default title is not counted, just the typed
    // letter.
    QSignalSpy changed(&model, &model::AppModel::titleSlideTextChanged);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("X"));
    settle();
    EXPECT_EQ(changed.count(), 1);
    const auto& steps = AppModelTestAccess::undoStack(model).undoEntries();
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const auto& e) { return e.actionName == "Title Text"; }), 1);
    EXPECT_EQ(AppModelTestAccess::undoStack(model).undoActionName(), std::optional<std::string>("Title Text"));
    EXPECT_EQ(model.titleSlideText(), QStringLiteral("Slide TitleX"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Slide TitleX"));
    EXPECT_EQ(editor->textCursor().position(), 12);

    // An outside change keeps the caret where it can.
    model.setTitleSlideText(QStringLiteral("Hello"));
    settle();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hello"));
    // The caret stood at 12, past the end of the new text, and is held at its length, 5.
    EXPECT_EQ(editor->textCursor().position(), 5);

    // A size change restyles without touching the selection or the editor's undo steps.
    QTextCursor sel = editor->textCursor();
    sel.setPosition(1);
    // Keeping the anchor at 1 while the caret moves to 3 selects "el".
    sel.setPosition(3, QTextCursor::KeepAnchor);
    editor->setTextCursor(sel);
    const int undoSteps = editor->document()->availableUndoSteps();
    const double before = editor->document()->defaultFont().pointSizeF();
    auto settings = model.titleSlideSettings();
    settings.fontSizePoints = 160;
    model.setTitleSlideSettings(settings);
    settle();
    EXPECT_NE(editor->document()->defaultFont().pointSizeF(), before);
    EXPECT_EQ(editor->textCursor().selectionStart(), 1);
    EXPECT_EQ(editor->textCursor().selectionEnd(), 3);
    EXPECT_EQ(editor->document()->availableUndoSteps(), undoSteps);

    // A right-to-left letter turns the editor's direction, and deleting it turns it back.
    editor->moveCursor(QTextCursor::End);
    // QTest::keyClicks passes characters as Latin-1, which has no Hebrew, so the event carries the
    // letter as text. It follows "Hello", so one such letter turns the direction even when the
    // text begins left to right.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(QChar(0x05D0)), {});
    settle();
    EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(editor->document()->defaultTextOption().textDirection(), Qt::RightToLeft);
    // Sent to the window rather than the editor, so it arrives through Qt's own focus routing.
    QTest::keyClick(pane->windowHandle(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(model.titleSlideText(), QStringLiteral("Hello"));
    EXPECT_EQ(editor->layoutDirection(), Qt::LeftToRight);

    // New lines at the end make room below: the first line stays in view.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model.titleSlideText(), QStringLiteral("Hello\n\n"));
    // The editor must grow with its document; if it stayed one line high, it would scroll and push
    // "Hello" out of sight.
    EXPECT_GE(editor->geometry().height(), int(editor->document()->size().height()));
    EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
    // Back to one line, so the clicks below meet an editor of its usual height.
    model.setTitleSlideText(QStringLiteral("Hello"));
    settle();

    // Inside the editor the click stays; outside it ends the edit and the focus.
    clickCanvas(QPointF(editor->geometry().center()));
    EXPECT_TRUE(playback.titleInPlaceEditorActive());
    clickCanvas({20, 420});
    EXPECT_FALSE(playback.titleInPlaceEditorActive());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(overlay->editor());
}

// The box of the pixels brighter than half the text's own brightness, within `area`.
QRect brightBox(const QImage& image, const QRect& area) {
    // Two passes: the first finds the brightest grey, the second joins the pixels above half of
    // it. With a peak of 200 a grey of 101 counts and 100 does not. An all-black area gives a null
    // box. The area must lie inside the image.
    int peak = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) peak = std::max(peak, qGray(image.pixel(x, y)));
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) * 2 > peak) box |= QRect(x, y, 1, 1);
    return box;
}

// Grabs the pane with the title drawn in the picture and again with the editor open, and compares
// the boxes of bright pixels in the same area.
TEST_F(SlideshowPreviewTest, TheEditedTitleStandsWhereTheDrawnOneDoes) {
    adopt(timeline());
    auto& p = makePane();
    struct Case {
        const char* name;
        QString text;
        looks::TitleSlideAlignment alignment;
    };
    const Case cases[] = {{"hello-centred", QStringLiteral("Hello"), looks::TitleSlideAlignment::center},
                          {"hebrew-right", QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"),
                           looks::TitleSlideAlignment::right}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = model.titleSlideSettings();
        settings.alignment = c.alignment;
        settings.animationEnabled = false;  // the still title, not a frame of its entrance
        settings.decorationEnabled = false;  // only the letters are bright
        AppModelTestAccess::isRestoring(model) = true;  // no re-decoration: the timeline stays adopted
        model.setTitleSlideSettings(settings);
        model.setTitleSlideText(c.text);
        AppModelTestAccess::isRestoring(model) = false;
        playback.seek(0.0);
        settle();
        ASSERT_FALSE(playback.titleInPlaceEditorActive());
        // The text's rectangle is moved from canvas to pane coordinates and widened by 40 pixels,
        // so a shifted title still falls inside it. Cutting it to the pane keeps brightBox within
        // the image.
        const QRect area = p.titleOverlay()->textRect().translated(0, 75).toAlignedRect().adjusted(-40, -40, 40, 40) &
                           QRect(QPoint(0, 0), p.size());
        const QImage drawn = p.grab().toImage();
        const QRect drawnBox = brightBox(drawn, area);

        ASSERT_TRUE(p.titleOverlay()->isVisible());
        clickCanvas(p.titleOverlay()->textRect().center());
        ASSERT_TRUE(playback.titleInPlaceEditorActive());
        // Checked before the second grab: with the picture's text still drawn, the boxes would
        // agree whatever the editor did.
        ASSERT_TRUE(p.binding().coordinator().lastTitleHideText);
        QApplication::processEvents();
        p.titleOverlay()->editor()->setTextCursor(QTextCursor());  // no caret in the picture
        p.titleOverlay()->editor()->clearFocus();
        settle();
        const QImage edited = p.grab().toImage();
        const QRect editedBox = brightBox(edited, area);
        testsupport::saveGrab(drawn, QStringLiteral("views"), QStringLiteral("title-drawn-") + c.name);
        testsupport::saveGrab(edited, QStringLiteral("views"), QStringLiteral("title-edited-") + c.name);

        ASSERT_FALSE(drawnBox.isEmpty());
        // Two pixels of play allow for the two ways of drawing smoothing the edges of letters
        // differently.
        EXPECT_NEAR(editedBox.left(), drawnBox.left(), 2);
        EXPECT_NEAR(editedBox.right(), drawnBox.right(), 2);
        EXPECT_NEAR(editedBox.top(), drawnBox.top(), 2);
        EXPECT_NEAR(editedBox.bottom(), drawnBox.bottom(), 2);
        // Ends the edit, so the next case starts again from the drawn title.
        clickCanvas({760, 40});  // outside the editor, away from the transport bar
        ASSERT_FALSE(playback.titleInPlaceEditorActive());
    }
}

TEST_F(SlideshowPreviewTest, LeavingTheTitleEndsTheEdit) {
    adopt(timeline());
    auto& p = makePane();
    const std::pair<const char*, std::function<void()>> leaves[] = {
        {"play", [&] { playback.play(); }},
        {"seek onto a photo", [&] { playback.seek(4.0); }},
        {"scrub over a photo", [&] { playback.scrubPreview(4.0); }},
        {"select a photo", [&] { model.setSelectedClipId(std::string("a")); }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        // Undoes what the previous way of leaving left behind, be it playing, a scrub or a
        // selection, before going back to the title; otherwise the next edit would start under
        // that state.
        playback.pause();
        playback.endScrubPreview();
        model.setSelectedClipId(std::nullopt);
        playback.seek(0.5);
        settle();
        p.titleOverlay()->beginEditing();
        settle();
        QApplication::processEvents();
        ASSERT_TRUE(p.titleOverlay()->editor());
        leave();
        // The edit ends through the refresh, so the flag, the focus and the editor are looked at
        // after it.
        settle();
        EXPECT_FALSE(playback.titleInPlaceEditorActive());
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        EXPECT_FALSE(p.titleOverlay()->editor());
    }
    playback.pause();
}

}  // namespace
}  // namespace corvinelle::views
