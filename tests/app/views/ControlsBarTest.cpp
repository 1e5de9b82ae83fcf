/*
 * Exercises the controls bar from both ends: model writes must show up in its labels, sliders and
 * menus, and clicks, drags and menu choices must reach the model with the right undo steps. The
 * first tests cover the text formatting and the slider on their own, the middle ones the boxes of
 * the bar, and the last two the closing of open menus around playback. Much of the bar's work is
 * deferred to the event loop, so a test has to let events run between a change and the check of
 * its delayed effect.
 */
#include "app/views/ControlsBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/model/AppModel.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ControlSection.h"
#include "app/views/ControlTexts.h"
#include "app/views/DeckAndEffectsSection.h"
#include "app/views/DoubleSlider.h"
#include "app/views/LabeledSliderRow.h"
#include "app/views/MenuPicker.h"
#include "app/views/SegmentedPicker.h"
#include "tests/app/views/ControlsBarFixture.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::saveGrab;

// Halves go away from zero, so 2.5 gives 3, -2.5 gives -3, and 0.125 becomes 12.5 and then 13%.
// Small negatives must not print as "-0". 1e20 is beyond a 64-bit integer, so the digits cannot
// come from a plain integer conversion. NaN falls to the lowest word and to 0.
TEST(ControlTexts, WordsAndNumbersRoundHalfAwayFromZeroWithoutOverflow) {
    const struct {
        double dynamics;
        const char* word;
    } words[] = {{0, "Calm"},        {0.2499, "Calm"},     {0.25, "Steady"}, {0.5, "Energetic"},
                 {0.75, "Intense"},  {1, "Intense"},       {1e300, "Intense"}, {NAN, "Calm"}};
    for (const auto& c : words) {
        SCOPED_TRACE(c.dynamics);
        EXPECT_EQ(ControlTexts::energyWord(c.dynamics), QString::fromUtf8(c.word));
    }
    const struct {
        double value;
        const char* whole;
    } numbers[] = {{2.5, "3"}, {0, "0"}, {28, "28"}, {-0.4, "0"}, {-2.5, "-3"}, {NAN, "0"}, {1e20, "100000000000000000000"}};
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ControlTexts::wholeNumber(c.value), QString::fromUtf8(c.whole));
    }
    EXPECT_EQ(ControlTexts::percentage(0.125), QStringLiteral("13%"));
    EXPECT_EQ(ControlTexts::percentage(1), QStringLiteral("100%"));
    EXPECT_EQ(ControlTexts::percentage(0), QStringLiteral("0%"));
    EXPECT_EQ(ControlTexts::percentage(-0.001), QStringLiteral("0%"));
}

// The range 0 to 28 is spread over 1000 integer steps, so 14 lands on 500. Values outside the
// range stop at the nearer end, and NaN goes to 0, because converting an unlimited double to int
// is undefined.
TEST(DoubleSlider, LimitsAModelValueBeforeShowingIt) {
    DoubleSlider slider(0.0, 28.0);
    const struct {
        double value;
        int position;
    } cases[] = {{0, 0}, {14, 500}, {28, 1000}, {1e300, 1000}, {std::numeric_limits<double>::infinity(), 1000},
                 {NAN, 0}, {-5, 0}};
    int emitted = 0;
    QObject::connect(&slider, &DoubleSlider::valueEdited, [&] { ++emitted; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        slider.setValue(c.value);
        // Reads the base class's integer position, since the slider itself deals in doubles.
        EXPECT_EQ(slider.QSlider::value(), c.position);
    }
    EXPECT_EQ(emitted, 0);  // showing a value never writes it back
}

// The first five boxes are checked by title and width limits from the table, the last three one by
// one. Positions are then checked for all eight in a single walk from left to right.
TEST(ControlsBar, BoxesStandInOrderWithinTheirWidthsAndTheRowScrollsWhenNarrow) {
    BarWindow w(2400);
    const auto& sections = w.bar->sections();
    ASSERT_EQ(sections.size(), 8u);
    const struct {
        const char* title;
        int minWidth, maxWidth;
    } frames[] = {{"Energy", 200, 280}, {"Slide Edge", 180, 240}, {"Photo Curl", 140, 180}, {"Output", 160, 200},
                  {"Title", 160, 160}};
    EXPECT_EQ(sections[5], w.deck());
    EXPECT_EQ(qobject_cast<ControlSection*>(sections[6])->titleLabel()->text(), QStringLiteral("Timeline"));
    EXPECT_EQ(qobject_cast<ControlSection*>(sections[7])->titleLabel()->text(), QStringLiteral("Music"));
    EXPECT_GE(sections[7]->width(), 160);
    EXPECT_LE(sections[7]->width(), 240);
    // Starts one spacing short of the padding, so that the first box obeys the same rule as the
    // others: previous right edge plus spacing.
    int right = ControlsBar::rowPaddingX - ControlsBar::sectionSpacing;
    for (size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        QWidget* box = sections[i];
        EXPECT_EQ(box->x(), right + ControlsBar::sectionSpacing);
        EXPECT_EQ(box->y(), ControlsBar::rowPaddingY);
        // QRect::right() is the last pixel inside the rectangle, so the edge where the next gap
        // begins is one further.
        right = box->geometry().right() + 1;
        if (i < std::size(frames)) {
            auto* section = qobject_cast<ControlSection*>(box);
            ASSERT_NE(section, nullptr);
            EXPECT_EQ(section->titleLabel()->text(), QString::fromUtf8(frames[i].title));
            EXPECT_GE(box->width(), frames[i].minWidth);
            EXPECT_LE(box->width(), frames[i].maxWidth);
        }
    }
    // The deck box: 10 + 150 + 16 + 320 + 10 with the deck off, up to 200 for its column when on.
    w.model.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(false, 4, 4));
    BarWindow::settle();
    // With the deck off the width is exact: 10 + 150 + 16 + 320 + 10 = 506. With it on, the first
    // column may grow from 150 to 200, which sets the upper limit at 556.
    EXPECT_EQ(w.deck()->width(), 506);
    w.model.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(true, 4, 4));
    BarWindow::settle();
    EXPECT_GE(w.deck()->width(), 506);
    EXPECT_LE(w.deck()->width(), 556);
    saveGrab(*w.bar, QStringLiteral("controls"), QStringLiteral("bar-2400"));

    w.resize(600);
    QScrollArea* scroll = w.bar->scrollArea();
    // A maximum above zero means there is something to scroll to, although neither scroll bar is
    // shown. At 3000 px everything fits, the range drops to zero and the row stays at the left
    // padding instead of being centred.
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    w.resize(3000);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(sections.front()->x(), ControlsBar::rowPaddingX);
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    // The filter only watches: it returns false, so each paint still reaches the widget. It has to
    // be destroyed before or together with its use of the widget, and Qt drops a destroyed filter
    // by itself.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The slider keeps a mark that a repaint is pending. If a paint failed to clear it, or a move made
// while hidden left it set, later moves would no longer be drawn; the steps below go through both
// situations.
TEST(DoubleSlider, EveryMoveIsPaintedAgainAfterTheLastPaint) {
    QWidget window;
    auto* slider = new DoubleSlider(0.0, 1.0, &window);
    slider->setGeometry(0, 0, 200, 30);
    window.resize(220, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaintCount paints(slider);
    int edits = 0;
    QObject::connect(slider, &DoubleSlider::valueEdited, [&] { ++edits; });
    // Resets the count, moves the slider through its base class and lets the event loop deliver
    // the paint. The result covers this one move, plus whatever was still pending from earlier
    // ones.
    const auto paintsAfter = [&](int position) {
        paints.count = 0;
        slider->QSlider::setValue(position);
        QApplication::processEvents();
        return paints.count;
    };
    // Two moves with no event processing between them may share one paint, so only the paint after
    // the third is checked. Both still count as edits: 100, 200, 300, 400, 500 and 600 make the
    // six expected at the end.
    slider->QSlider::setValue(100);
    slider->QSlider::setValue(200);
    EXPECT_GE(paintsAfter(300), 1);
    EXPECT_GE(paintsAfter(400), 1);  // the pending mark was cleared by the paint
    // A move while hidden paints nothing; showing paints, and the next move paints again.
    slider->hide();
    EXPECT_EQ(paintsAfter(500), 0);
    slider->show();
    QApplication::processEvents();
    EXPECT_GE(paintsAfter(600), 1);
    EXPECT_EQ(edits, 6);  // every move told once
}

// The word and the slider position are derived from the same model value but limited separately,
// so both are checked for each extreme. 0.3 gives "Steady" and step 300 of 1000; 1e300 is stored
// in the model and limited only for display.
TEST(ControlsBar, EnergyFollowsTheModelAndSurvivesUnlimitedValues) {
    BarWindow w;
    auto* energy = qobject_cast<ControlSection*>(w.bar->sections()[0]);
    auto* slider = w.find<DoubleSlider>("energySlider");
    w.model.setDynamics(0.3);
    EXPECT_EQ(energy->trailingLabel()->text(), QStringLiteral("Steady"));
    EXPECT_EQ(slider->QSlider::value(), 300);
    w.model.setDynamics(1e300);
    EXPECT_EQ(energy->trailingLabel()->text(), QStringLiteral("Intense"));
    EXPECT_EQ(slider->QSlider::value(), DoubleSlider::steps);
    w.model.setDynamics(std::nan(""));
    EXPECT_EQ(energy->trailingLabel()->text(), QStringLiteral("Calm"));
    EXPECT_EQ(slider->QSlider::value(), 0);

    // Each word fits in the label, which keeps its place: the box is not laid out again.
    QApplication::processEvents();
    // Taken after events have run, so that the layout is final. A label sized to its current word
    // would change its geometry as the words below change.
    const QRect place = energy->trailingLabel()->geometry();
    for (double dynamics : {0.3, 0.6, 0.9, 0.1}) {
        w.model.setDynamics(dynamics);
        QApplication::processEvents();
        SCOPED_TRACE(energy->trailingLabel()->text().toStdString());
        EXPECT_LE(energy->trailingLabel()->sizeHint().width(), energy->trailingLabel()->width());
        EXPECT_EQ(energy->trailingLabel()->geometry(), place);
    }
}

// The border picker offers no "none" choice; as its tooltip says, a width of 0 hides the band. The
// torn edge does have one, and its strength row is visible only while another choice is active.
TEST(ControlsBar, SlideEdgeOffersTwoBordersAndShowsTheTornRowOnlyWithATornEdge) {
    BarWindow w;
    auto* border = w.find<SegmentedPicker>("borderPicker");
    auto* torn = w.find<SegmentedPicker>("tornPicker");
    auto* tornRow = w.find<LabeledSliderRow>("tornStrengthRow");
    EXPECT_EQ(segmentTexts(border), (QStringList{"White", "Black"}));
    EXPECT_EQ(segmentTexts(torn), (QStringList{"None", "Soft", "Rough"}));
    EXPECT_EQ(border->toolTip(), QStringLiteral("Hard white/black frame band — set width to 0 to hide"));

    w.click(border->button(1));
    EXPECT_EQ(w.model.photoBorder(), looks::PhotoBorderStyle::black);
    // Undo names are compared as a whole list, so an extra step written by a refresh would fail
    // here as well.
    EXPECT_EQ(undoSteps(w.model), (std::vector<std::string>{"Photo Border"}));

    EXPECT_FALSE(tornRow->isVisible());  // four rows
    w.click(torn->button(1));
    BarWindow::settle();
    EXPECT_EQ(w.model.photoTornEdge(), looks::PhotoTornEdgeStyle::delicate);
    ASSERT_TRUE(tornRow->isVisible());
    // The row must be inserted below its picker with an 8 px gap, not appended at the end of the
    // box. The + 1 is there because bottom() is the last pixel inside the picker.
    EXPECT_EQ(tornRow->y(), torn->geometry().bottom() + 1 + 8);  // directly under the torn picker
    w.click(torn->button(0));
    EXPECT_FALSE(tornRow->isVisible());

    // At width 0 the band is invisible, yet both of its rows stay shown and enabled. Otherwise the
    // user could not raise the width again from the bar.
    w.model.setPhotoBorderWidth(0.0);
    auto* width = w.find<LabeledSliderRow>("borderWidthRow");
    auto* opacity = w.find<LabeledSliderRow>("borderOpacityRow");
    EXPECT_TRUE(width->isVisible() && width->isEnabled());
    EXPECT_TRUE(opacity->isVisible() && opacity->isEnabled());
    EXPECT_EQ(width->valueLabel()->text(), QStringLiteral("0"));
    w.model.setPhotoBorderOpacity(0.125);
    EXPECT_EQ(opacity->valueLabel()->text(), QStringLiteral("13%"));
}

// Checks three things about a drag: the model is written while the pointer moves and not just on
// release, the label shows the value last written, and all the writes merge into one undo step.
TEST(ControlsBar, DraggingTheWidthSliderWritesAsItMoves) {
    BarWindow w;
    w.model.setPhotoBorderWidth(0.0);
    auto* row = w.find<LabeledSliderRow>("borderWidthRow");
    QSlider* slider = row->slider();
    // The width was set to 0 above to give the drag a known start, and any undo step from that
    // must not be counted with the drag's own.
    w.model.clearUndoStack();
    int writes = 0;
    QObject::connect(&w.model, &model::AppModel::photoBorderWidthChanged, [&] { ++writes; });

    // The press is 4 px from the left end, where the handle stands at value 0, so it grabs the
    // handle. The release comes 4 px before the right end.
    const QPoint start = w.inWindow(slider, QPoint(4, slider->height() / 2));
    QTest::mousePress(w.handle(), Qt::LeftButton, {}, start);
    for (int dx = 10; dx <= slider->width() - 8; dx += 10) {
        QTest::mouseMove(w.handle(), start + QPoint(dx, 0));
        // Handles each move before the next is sent, so that the steps arrive as separate changes.
        BarWindow::settle();
    }
    QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, start + QPoint(slider->width() - 8, 0));
    EXPECT_GT(writes, 3);
    EXPECT_GT(w.model.photoBorderWidth(), 20.0);
    EXPECT_EQ(row->valueLabel()->text(), ControlTexts::wholeNumber(w.model.photoBorderWidth()));
    EXPECT_EQ(undoSteps(w.model), (std::vector<std::string>{"Border Width"}));  // the whole drag
}

// The item lists are compared in full and in order, so adding or renaming a case means changing
// them here too. Choices are made by clicking in the pop-up, which covers the path from the menu
// to the model.
TEST(ControlsBar, CurlAndOutputMenusListTheirCasesAndWriteTheChoice) {
    BarWindow w;
    EXPECT_EQ(itemTexts(w.find<MenuPicker>("curlMenu")), (QStringList{"None", "Subtle Curl", "Light Curl"}));
    EXPECT_EQ(itemTexts(w.find<MenuPicker>("shadowMenu")), (QStringList{"None", "Soft Shadow", "Strong Shadow"}));
    EXPECT_EQ(itemTexts(w.find<MenuPicker>("glowMenu")), (QStringList{"None", "Soft Glow", "Strong Glow"}));
    auto* output = w.find<MenuPicker>("outputMenu");
    EXPECT_EQ(itemTexts(output), (QStringList{"16:9 · YouTube · TV", "9:16 · Reels · Stories", "1:1 · Instagram",
                                              "4:5 · Feed", "4:3 · Classic", "21:9 · Cinema", "3:2 · Photo"}));

    w.choose(output, QStringLiteral("9:16 · Reels · Stories"));
    EXPECT_EQ(w.model.outputFormat(), document::VideoOutputFormat::portrait9x16);
    // The label follows from the chosen format: 9:16 is shown as 1080 wide and 1920 high.
    EXPECT_EQ(w.find<QLabel>("resolutionLabel")->text(), QStringLiteral("1080×1920"));
    w.choose(w.find<MenuPicker>("curlMenu"), QStringLiteral("Light Curl"));
    EXPECT_EQ(w.model.photoCurl(), looks::PhotoCurlStyle::light);

    auto* fade = w.find<QCheckBox>("fadeToBlack");
    EXPECT_TRUE(fade->isChecked());
    w.click(fade);
    EXPECT_FALSE(w.model.endFadeToBlack());
    saveGrab(*w.bar, QStringLiteral("controls"), QStringLiteral("bar-portrait-no-fade"));
}

// The deck switch must change nothing but the enabled flag. The spacing of 6 and the stack of 5
// survive while their rows are hidden and are shown again when the deck comes back on.
TEST(ControlsBar, DeckRowsHideWithTheDeckAndAnUnofferedSpacingStays) {
    BarWindow w;
    DeckAndEffectsSection* deck = w.deck();
    EXPECT_EQ(itemTexts(deck->everyMenu()), (QStringList{"3", "4", "5", "6", "8"}));
    EXPECT_EQ(segmentTexts(deck->stackPicker()), (QStringList{"3", "4", "5"}));

    w.model.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(true, 6, 5));
    w.click(deck->deckSwitch());
    EXPECT_FALSE(w.model.deckOfCardsSettings().enabled);
    EXPECT_EQ(w.model.deckOfCardsSettings().everyNSlides, 6);
    EXPECT_EQ(w.model.deckOfCardsSettings().stackCount, 5);
    EXPECT_FALSE(deck->everyRow()->isVisible());
    EXPECT_FALSE(deck->stackRow()->isVisible());
    w.click(deck->deckSwitch());
    EXPECT_TRUE(deck->everyRow()->isVisible());
    EXPECT_EQ(deck->everyMenu()->currentText(), QStringLiteral("6"));
    EXPECT_EQ(deck->stackPicker()->currentId(), QStringLiteral("5"));

    // A document's 7 matches no item: none is shown, and neither a refresh nor a dismissal writes.
    auto seven = w.model.deckOfCardsSettings();
    seven.everyNSlides = 7;
    w.model.setDeckOfCardsSettings(seven);
    // -1 is Qt's index for no current item. A fallback to the first item could end up writing 3
    // over the document's 7.
    EXPECT_EQ(deck->everyMenu()->currentIndex(), -1);
    // Changes something that has nothing to do with the deck, to provoke a refresh of the bar
    // while the spacing has no matching item.
    w.model.setDynamics(0.9);
    bridge::NotificationHub::instance().post(QString(bridge::corvinelleControlsMenusShouldDismiss));
    EXPECT_EQ(deck->everyMenu()->currentIndex(), -1);
    EXPECT_EQ(w.model.deckOfCardsSettings().everyNSlides, 7);

    // Re-picking the chosen spacing writes an equal value: the model sees no change.
    w.model.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(true, 5, 4));
    int changes = 0;
    QObject::connect(&w.model, &model::AppModel::deckOfCardsSettingsChanged, [&] { ++changes; });
    // Drops the steps left by the switch clicks and writes above, so that an empty list means that
    // re-picking 5 added none.
    w.model.clearUndoStack();
    w.choose(deck->everyMenu(), QStringLiteral("5"));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(undoSteps(w.model).empty());
    w.choose(deck->everyMenu(), QStringLiteral("8"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(w.model.deckOfCardsSettings(), motion::deck::DeckOfCardsSettings(true, 8, 4));
}

// Covers the seven effect boxes, their tooltips and their places in the grid, then the two ways
// they act on the model: each box flips one flag, and the wind menu decides whether the direction
// menu is seen.
TEST(ControlsBar, EffectsGridFlagsAreIndependentAndTheWindDirectionFollowsTheWind) {
    BarWindow w;
    DeckAndEffectsSection* deck = w.deck();
    const char* tooltips[7] = {
        "", "", "Subtle drifting circles during hold",
        "Soft bokeh ribbon crosses the whole frame on a per-photo diagonal", "Tiny pulses near subject highlights",
        "Full-frame fairy-dust particles (once per photo; birth edge + trigger vary per photo)",
        "Per photo: 1–2 effects from the checked ones — or from ALL (flare/vignette/bokeh/sparkle) if none are checked"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(deck->effectBox(i)->toolTip(), QString::fromUtf8(tooltips[i])) << i;
    // "Random" alone in the third row, under "Sweep".
    QCheckBox* random = deck->effectBox(6);
    EXPECT_EQ(random->text(), QStringLiteral("Random"));
    EXPECT_EQ(random->x(), deck->effectBox(3)->x());
    EXPECT_GT(random->y(), deck->effectBox(3)->y());
    EXPECT_EQ(deck->effectsColumn()->width(), 320);

    // This local copy is kept in step with the clicks and compared as a whole, so a click that
    // disturbed another flag would fail. "Random" in particular must not clear the vignette and
    // sweep flags already set.
    looks::LensEffectsSettings lens;
    lens.random = false;
    lens.vignette = true;
    lens.bokehSweep = true;
    w.model.setLensEffects(lens);
    w.click(random);
    lens.random = true;
    EXPECT_EQ(w.model.lensEffects(), lens);
    w.click(deck->effectBox(1));
    lens.vignette = false;
    EXPECT_EQ(w.model.lensEffects(), lens);

    // The direction is set while its menu is still hidden. When choosing a wind reveals the menu,
    // it must already show this value and not a default.
    w.model.setWindDirection(looks::WindDirection::diagonalDown);
    EXPECT_FALSE(deck->directionMenu()->isVisible());
    w.choose(deck->windMenu(), QStringLiteral("Gentle Wind"));
    EXPECT_EQ(w.model.windEffect(), looks::WindEffectStyle::gentle);
    EXPECT_TRUE(deck->directionMenu()->isVisible());
    EXPECT_EQ(deck->directionMenu()->currentText(), QStringLiteral("Diagonal ↘"));
    EXPECT_EQ(itemTexts(deck->lightLeakMenu()), (QStringList{"None", "Subtle Warm Leak", "Soft Colored Leak"}));
}

// Counts dismissals in two ways: the bar's own epoch and the notifications seen by the fixture's
// observer. The playing transport stands at 0, so the playhead cannot cause changes of its own.
TEST(ControlsBar, AWatchedChangeWhilePlayingClosesTheOpenMenusOneTurnLater) {
    PlayingBar w;
    ASSERT_TRUE(w.model.timeline().has_value());
    w.play();
    ASSERT_TRUE(playback::PlaybackController::playbackActive());
    auto* curl = w.find<MenuPicker>("curlMenu");
    curl->showPopup();
    ASSERT_TRUE(curl->view()->isVisible());
    // Read after playback has begun, because starting it raises the epoch too. The fixture's
    // play() likewise resets the posted count, so both count from this point.
    const auto epoch = w.bar->menuDismissEpoch();

    // The write only schedules the dismissal. The menu is still open when the setter returns and
    // closes once the event loop has run.
    w.model.setOutputFormat(document::VideoOutputFormat::square1x1);
    EXPECT_TRUE(curl->view()->isVisible());  // not within the write
    BarWindow::settle();
    EXPECT_FALSE(curl->view()->isVisible());
    EXPECT_EQ(w.bar->menuDismissEpoch(), epoch + 1);
    EXPECT_EQ(w.posted, 1);

    // Unwatched values, and a watched one written equal, ask nothing.
    w.model.setDynamics(0.1);
    w.model.setPhotoBorderWidth(3.0);
    w.model.setOutputFormat(document::VideoOutputFormat::square1x1);
    BarWindow::settle();
    EXPECT_EQ(w.posted, 1);

    // One write that changes two watched fields asks twice.
    const auto deck = w.model.deckOfCardsSettings();
    // Inverting the flag and picking 3 or 4, whichever is not current, guarantees that both fields
    // change whatever the defaults are. The two requests are not merged, which takes the epoch
    // from 1 to 3 above its starting value.
    w.model.setDeckOfCardsSettings(motion::deck::DeckOfCardsSettings(!deck.enabled, deck.everyNSlides == 3 ? 4 : 3, 4));
    BarWindow::settle();
    EXPECT_EQ(w.bar->menuDismissEpoch(), epoch + 3);
    EXPECT_EQ(w.posted, 3);

    // Paused, a watched change asks nothing.
    w.playback->pause();
    // Curl is changed only after the pause, so the count still being 3 shows that the request
    // depends on playback and not just on the value changing.
    w.model.setPhotoCurl(looks::PhotoCurlStyle::subtle);
    BarWindow::settle();
    EXPECT_EQ(w.posted, 3);
}

// Here no watched value changes: the start of playback is itself the reason to close the menu. It
// raises the epoch exactly once, again after the event loop has run.
TEST(ControlsBar, StartingPlaybackClosesAnOpenMenuOfTheBar) {
    PlayingBar w;
    auto* glow = w.find<MenuPicker>("glowMenu");
    glow->showPopup();
    ASSERT_TRUE(glow->view()->isVisible());
    const auto epoch = w.bar->menuDismissEpoch();
    w.playback->play();
    BarWindow::settle();
    EXPECT_FALSE(glow->view()->isVisible());
    EXPECT_EQ(w.bar->menuDismissEpoch(), epoch + 1);
}

}  // namespace
}  // namespace corvinelle::views
