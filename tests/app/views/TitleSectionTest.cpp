/*
 * Checks the title controls against a real model in a bar window: which rows show, what each
 * control writes, and what it leaves alone when the model holds a value it cannot display. Control
 * clicks and direct model writes are mixed, so both directions are covered, with undo steps and
 * change signals used to count the writes. Separate tests cover the colour comparison and the
 * conversion of a picked colour into settings, which the colour well's behaviour rests on.
 */
#include "app/views/TitleSection.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

#include "app/views/ControlTexts.h"
#include "app/views/DoubleSlider.h"
#include "app/views/MenuPicker.h"
#include "app/views/PopoverColorWell.h"
#include "app/views/SegmentedPicker.h"
#include "app/views/TitleColor.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/views/ControlsBarFixture.h"

namespace corvinelle::views {
namespace {

using testsupport::saveGrab;

TitleSection* titleOf(const BarWindow& w) { return w.find<TitleSection>("titleSection"); }

// The section is 160 pt wide while off and may grow to 220 while on. Widths are read after
// settling, once on and once off again, so growth that is not undone would show.
TEST(TitleSection, ShowsItsStyleRowsOnlyWhileTheTitleSlideIsOn) {
    BarWindow w;
    TitleSection* title = titleOf(w);
    EXPECT_FALSE(title->styleRows()->isVisible());
    EXPECT_EQ(title->width(), 160);

    w.click(title->titleSwitch());
    BarWindow::settle();
    EXPECT_TRUE(w.model.titleSlideEnabled());
    EXPECT_TRUE(title->styleRows()->isVisible());
    EXPECT_GE(title->width(), 160);
    EXPECT_LE(title->width(), 220);
    EXPECT_EQ(itemTexts(title->fontMenu()),
              (QStringList{"System", "Helvetica Neue", "Avenir Next", "Georgia", "Palatino", "Baskerville"}));
    EXPECT_EQ(segmentTexts(title->alignPicker()), (QStringList{"Left", "Center", "Right"}));
    EXPECT_EQ(segmentTexts(title->decorationStylePicker()), (QStringList{"Line", "Floral"}));
    saveGrab(*w.bar, QStringLiteral("controls"), QStringLiteral("bar-title-on"));

    // The decoration's style hides with it and keeps its value.
    w.click(title->decorationStylePicker()->button(0));
    EXPECT_EQ(w.model.titleSlideSettings().decorationStyle, looks::TitleSlideDecorationStyle::line);
    w.click(title->decorationBox());
    EXPECT_FALSE(w.model.titleSlideSettings().decorationEnabled);
    EXPECT_FALSE(title->decorationStylePicker()->isVisible());
    EXPECT_EQ(w.model.titleSlideSettings().decorationStyle, looks::TitleSlideDecorationStyle::line);
    w.click(title->decorationBox());
    EXPECT_TRUE(title->decorationStylePicker()->isVisible());
    EXPECT_EQ(title->decorationStylePicker()->currentId(), QStringLiteral("line"));

    w.click(title->titleSwitch());
    BarWindow::settle();
    EXPECT_FALSE(w.model.titleSlideEnabled());
    EXPECT_EQ(title->width(), 160);
}

TEST(TitleSection, SizeLabelIsAutoBelowHalfAPointAndNeverConvertsAHugeValue) {
    // The label rounds to whole points, so 0.5 gives 1 and 119.6 gives 120. NaN has its own row
    // because comparing it with 0.5 is false, so a plain below-half test would not catch it.
    const struct {
        double points;
        const char* text;
    } cases[] = {{0, "Auto"}, {0.49, "Auto"}, {0.5, "1"}, {119.6, "120"}, {120, "120"}, {NAN, "Auto"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(ControlTexts::titleSize(c.points), QString::fromUtf8(c.text));
    }
    BarWindow w;
    w.model.setTitleSlideEnabled(true);
    auto settings = w.model.titleSlideSettings();
    // Far beyond the range of int, where a direct conversion has no defined result in C++.
    settings.fontSizePoints = 1e300;
    w.model.setTitleSlideSettings(settings);
    // The qualified call reads the slider's whole-number position, which must stand at its upper
    // end.
    EXPECT_EQ(titleOf(w)->sizeSlider()->QSlider::value(), DoubleSlider::steps);
    EXPECT_EQ(w.model.titleSlideSettings().fontSizePoints, 1e300);  // shown, not written back
}

TEST(TitleSection, FontMenuStoresTheFamilyTextAndKeepsAnUnknownOne) {
    BarWindow w;
    w.model.setTitleSlideEnabled(true);
    BarWindow::settle();
    TitleSection* title = titleOf(w);
    // Switching the title slide on may leave undo steps of its own; clearing them lets the check
    // below expect exactly one.
    w.model.clearUndoStack();
    w.choose(title->fontMenu(), QStringLiteral("Georgia"));
    EXPECT_EQ(w.model.titleSlideSettings().fontFamily, "Georgia");
    EXPECT_EQ(undoSteps(w.model), (std::vector<std::string>{"Title Style"}));

    auto settings = w.model.titleSlideSettings();
    settings.fontFamily = "No Such Face";
    w.model.setTitleSlideSettings(settings);
    // An index of -1 means that no entry is selected: a family outside the menu is neither
    // replaced by an entry nor added to the list.
    EXPECT_EQ(title->fontMenu()->currentIndex(), -1);
    // Dismissing menus and switching the section off and on are moments when a control might write
    // its own value back; the unknown family has to survive them.
    bridge::NotificationHub::instance().post(QString(bridge::corvinelleControlsMenusShouldDismiss));
    w.model.setTitleSlideEnabled(false);
    w.model.setTitleSlideEnabled(true);
    EXPECT_EQ(title->fontMenu()->currentIndex(), -1);
    EXPECT_EQ(w.model.titleSlideSettings().fontFamily, "No Such Face");
}

TEST(TitleSection, AlignmentSegmentsStayLeftToRightInARightToLeftApplication) {
    // The direction belongs to the whole application, so it is put back at the end, after the
    // inner scope has destroyed the window. The checks in between are non-fatal, since a fatal one
    // would return before the reset.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    {
        BarWindow w;
        w.model.setTitleSlideEnabled(true);
        BarWindow::settle();
        SegmentedPicker* align = titleOf(w)->alignPicker();
        EXPECT_LT(align->button(0)->x(), align->button(1)->x());
        EXPECT_LT(align->button(1)->x(), align->button(2)->x());
        EXPECT_EQ(align->button(0)->text(), QStringLiteral("Left"));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(TitleColor, RoughEqualityIsStrictlyBelowTwoThousandthsInEveryComponent) {
    // Extended colours keep float components, so the steps are not rounded to 16 bits.
    const auto extended = [](float r, float a) {
        QColor c = QColor(Qt::black).toExtendedRgb();
        c.setRedF(r);
        c.setAlphaF(a);
        return c;
    };
    // The limit itself counts as different: 0.0019 is equal, 0.002 is not. Red in HSV shows that
    // the colour model does not matter. An invalid colour has the components of black, so the last
    // row needs validity to be compared as well.
    const struct {
        QColor a, b;
        bool equal;
    } cases[] = {
        {extended(0.f, 1.f), extended(0.0019f, 1.f), true},
        {extended(0.f, 1.f), extended(0.002f, 1.f), false},
        {extended(0.f, 1.f), extended(0.f, 0.99f), false},
        {QColor(Qt::red), QColor(Qt::red).toHsv(), true},
        {QColor(), QColor(), true},
        {QColor(), QColor(Qt::black), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colorsRoughlyEqual(cases[i].a, cases[i].b), cases[i].equal);
    }
}

TEST(TitleColor, APickedColourIsStoredOnlyWhenItChangesTheSettings) {
    const looks::TitleSlideSettings stored;  // white at 0.96
    // An invalid colour gives no settings at all, so callers must check the result before using
    // it.
    EXPECT_FALSE(applyTitleTextColor(stored, QColor()));
    // What the 8-bit dialog gives back for the stored colour is no change.
    EXPECT_FALSE(applyTitleTextColor(stored, QColor::fromRgba(titleTextColor(stored).rgba())));
    const auto bright = applyTitleTextColor(stored, QColor::fromRgbF(1.5f, 0.25f, -0.5f, 1.f));
    ASSERT_TRUE(bright);
    EXPECT_FLOAT_EQ(bright->textColorR, 1.5);  // extended components are not limited
    EXPECT_FLOAT_EQ(bright->textColorB, -0.5);
    const auto red = applyTitleTextColor(stored, QColor(255, 0, 0));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->textColorG, 0.0);
    EXPECT_EQ(red->textColorA, 1.0);
    // The result is a full copy of the stored settings with only the colour replaced.
    EXPECT_EQ(red->fontFamily, stored.fontFamily);
}

TEST(TitleSection, ColourWellWritesCommittedColoursAndHoldsItsSwatchWhileOpen) {
    BarWindow w;
    w.model.setTitleSlideEnabled(true);
    BarWindow::settle();
    PopoverColorWell* well = titleOf(w)->colorWell();
    EXPECT_EQ(well->size(), QSize(44, 22));
    int changes = 0;
    QObject::connect(&w.model, &model::AppModel::titleSlideSettingsChanged, [&] { ++changes; });

    w.click(well);
    ASSERT_TRUE(waitUntil([&] { return well->isActive(); }));
    // Accepting the colour already shown must emit no change.
    well->dialog()->setCurrentColor(well->color());
    well->dialog()->accept();
    EXPECT_FALSE(well->isActive());
    EXPECT_EQ(changes, 0);

    w.click(well);
    ASSERT_TRUE(waitUntil([&] { return well->isActive(); }));
    const QColor before = well->color();
    auto settings = w.model.titleSlideSettings();
    // Changes the model behind the open dialog; the swatch must keep the colour the user started
    // from.
    settings.textColorR = 0.0;
    w.model.setTitleSlideSettings(settings);  // from elsewhere, while the user chooses
    EXPECT_EQ(well->color(), before);
    // The write from elsewhere was counted too, so the count restarts before the dialog commits.
    changes = 0;
    well->dialog()->setCurrentColor(QColor(0, 128, 255, 200));
    well->dialog()->accept();
    // All four components arrive in a single write, so there is one signal and not one per
    // component.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(undoSteps(w.model).back(), "Title Style");
    const auto& stored = w.model.titleSlideSettings();
    EXPECT_DOUBLE_EQ(stored.textColorR, 0.0);
    // QColor keeps 16 bits per component, so the stored value can differ slightly from the exact
    // fraction.
    EXPECT_NEAR(stored.textColorG, 128 / 255.0, 1e-4);
    EXPECT_DOUBLE_EQ(stored.textColorB, 1.0);
    EXPECT_NEAR(stored.textColorA, 200 / 255.0, 1e-4);
    EXPECT_TRUE(colorsRoughlyEqual(well->color(), QColor(0, 128, 255, 200)));

    // A dismissal closes the dialog without writing.
    w.click(well);
    ASSERT_TRUE(waitUntil([&] { return well->isActive(); }));
    bridge::NotificationHub::instance().post(QString(bridge::corvinelleControlsMenusShouldDismiss));
    EXPECT_FALSE(well->isActive());
    // Still the one change from the commit before.
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace corvinelle::views
