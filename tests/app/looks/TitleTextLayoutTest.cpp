/*
 * Checks how a title's font, text box and lines are worked out for the rendered bitmap and for the
 * editor's preview. textLayout works in bitmap pixels with y growing upwards, and its drawRect
 * spans the content area while contentRect hugs the widest line. The preview functions round the
 * canvas to whole pixels, use that same layout and flip the result for a view whose y grows
 * downwards. Sizes depend on the canvas's short edge, so bitmap and preview keep the same
 * proportions.
 */
#include "app/looks/TitleTextLayout.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

#include "app/looks/TitleSlideMotion.h"

namespace corvinelle::looks::TitleSlide {
namespace {

TitleSlideSettings aligned(TitleSlideAlignment alignment) {
    TitleSlideSettings s;
    s.alignment = alignment;
    return s;
}

TEST(TitleTextLayout, FullHdCanvasAtScaleTwoAndOne) {
    // The automatic font size is 0.11 of the short edge and the inset 0.096 of it: 2160 × 0.11 =
    // 237.6 and 2160 × 0.096 = 207.36. The area is what two insets leave, 3840 - 414.72 = 3425.28
    // wide. Letter spacing is 1.75 times the scale.
    const struct {
        double scale;
        int pixelW, pixelH;
        double fontSize, inset, areaW, areaH, kern;
    } cases[] = {
        {2.0, 3840, 2160, 237.6, 207.36, 3425.28, 1745.28, 3.5},
        {1.0, 1920, 1080, 118.8, 103.68, 1712.64, 872.64, 1.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(bitmapPixels(1920, c.scale), c.pixelW);
        EXPECT_EQ(bitmapPixels(1080, c.scale), c.pixelH);
        const TextLayout layout = textLayout("Slide Title", false, {}, c.pixelW, c.pixelH, c.scale);
        EXPECT_NEAR(layout.fontSize, c.fontSize, 1e-9);
        // The band spans the content area's width; its height is the text's.
        EXPECT_NEAR(layout.drawRect.x, c.inset, 1e-9);
        EXPECT_NEAR(layout.drawRect.width, c.areaW, 1e-9);
        EXPECT_NEAR(layout.drawRect.midY(), c.inset + c.areaH / 2.0, 1e-9);
        EXPECT_GE(layout.drawRect.height, c.fontSize * 1.2);
        EXPECT_GE(layout.contentRect.width, c.fontSize * 0.5);
        // The two boxes differ only across: contentRect is as high as drawRect and starts at the
        // same y.
        EXPECT_EQ(layout.contentRect.y, layout.drawRect.y);
        EXPECT_EQ(layout.contentRect.height, layout.drawRect.height);
        const TextAttributes attributes = scaledTextAttributes(layout, false, {}, c.scale);
        EXPECT_DOUBLE_EQ(attributes.kern, c.kern);
        EXPECT_DOUBLE_EQ(attributes.font.letterSpacing(), c.kern);
        EXPECT_DOUBLE_EQ(attributes.font.pointSizeF(), c.fontSize);
    }
}

TEST(TitleTextLayout, ExplicitSizesScaleWithTheShortEdgeAndSmallOnesAreAutomatic) {
    // Sizes above 0.5 are meant for a short edge of 1080 and scale with it: 72 at 540 gives 36,
    // and 0.51 at 2160 gives 1.02. Anything else, NaN included, is automatic with a floor of 28:
    // at 200 the 0.11 rule would give 22. This function sets no upper limit, so 1e300 passes
    // through.
    const struct {
        double points, shortEdge, expected;
    } cases[] = {
        {72, 1080, 72},         {72, 540, 36},          {0.5, 1080, 118.8},  {0.51, 2160, 1.02},
        {0, 200, 28},           {-4, 1080, 118.8},      {NAN, 1080, 118.8},  {1e300, 1080, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points);
        TitleSlideSettings s;
        s.fontSizePoints = c.points;
        EXPECT_DOUBLE_EQ(resolvedFontSize(s, c.shortEdge), c.expected);
    }
}

TEST(TitleTextLayout, AbsurdSizesLayOutWithAFiniteFont) {
    // resolvedFontSize lets huge values through, so textLayout has to keep the font and both boxes
    // finite itself.
    for (double points : {1e300, double(INFINITY), -4.0, double(NAN)}) {
        SCOPED_TRACE(points);
        TitleSlideSettings s;
        s.fontSizePoints = points;
        const TextLayout layout = textLayout("Slide Title", false, s, 1920, 1080, 1.0);
        EXPECT_TRUE(std::isfinite(layout.fontSize));
        EXPECT_GT(layout.fontSize, 0.0);
        EXPECT_TRUE(std::isfinite(layout.contentRect.width) && std::isfinite(layout.drawRect.height));
    }
}

TEST(TitleTextLayout, AlignmentPlacesTheTightBoxWhateverTheDirection) {
    // The content area of a 1920 × 1080 canvas: 103.68 is the inset on each side, and 1920 -
    // 207.36 = 1712.64.
    const imaging::RectD area{103.68, 103.68, 1712.64, 872.64};
    for (const bool rtl : {false, true}) {
        for (const char* text : {"Summer at the Lake", "\u05e7\u05d9\u05e5 \u05d1\u05d0\u05d2\u05dd"}) {
            SCOPED_TRACE(std::string(text) + (rtl ? " rtl" : " ltr"));
            const auto box = [&](TitleSlideAlignment a) {
                return textLayout(text, rtl, aligned(a), 1920, 1080, 1.0).contentRect;
            };
            // Left means the left edge for both scripts and both values of rtl; neither the
            // letters nor the flag may mirror it.
            EXPECT_NEAR(box(TitleSlideAlignment::left).minX(), area.minX(), 1e-9);
            EXPECT_NEAR(box(TitleSlideAlignment::right).maxX(), area.maxX(), 1e-9);
            EXPECT_NEAR(box(TitleSlideAlignment::center).midX(), area.midX(), 1e-9);
        }
    }
}

TEST(TitleTextLayout, NarrowTextsGetHalfTheFontSizeAndLongOnesWrapWithinTheArea) {
    const TextLayout one = textLayout("I", false, {}, 1920, 1080, 1.0);
    // A single thin letter is narrower than this, so the minimum applies: 0.5 × 118.8 = 59.4.
    EXPECT_DOUBLE_EQ(one.contentRect.width, 0.5 * one.fontSize);

    const TextLayout single = textLayout("Summer", false, {}, 1920, 1080, 1.0);
    const TextLayout wrapped = textLayout(
        "A very long title that keeps going well past the width of one line and then some", false, {}, 1920, 1080,
        1.0);
    EXPECT_LE(wrapped.contentRect.width, wrapped.drawRect.width);
    EXPECT_GT(wrapped.contentRect.width, wrapped.drawRect.width * 0.6);  // the widest line, not the whole text
    EXPECT_GT(wrapped.drawRect.height, 2.0 * single.drawRect.height);
    // 872.64 is the height of the content area. Lines that would pass it are left out, so the band
    // cannot leave the canvas.
    EXPECT_LE(wrapped.drawRect.height, 872.64);  // only the lines the area holds
}

TEST(TitleTextLayout, TypedLineBreaksStartNewLines) {
    const TextAttributes attributes = previewTextAttributes(40.0, false, {});
    // Covers LF, CR LF, a lone CR and the paragraph separator U+2029. The width of 1000 holds all
    // the words on one line at size 40, so the three lines come from the typed breaks and not from
    // wrapping.
    for (const QString& text : {QStringLiteral("Summer\nTrip\n2026"), QStringLiteral("Summer\r\nTrip\r2026"),
                                QStringLiteral("Summer\u2029Trip\u20292026")}) {
        SCOPED_TRACE(text.toStdString());
        const TitleLines lines(text, attributes, 1000.0);
        // Must be an ASSERT, as the checks below ask for the lines by index.
        ASSERT_EQ(lines.lineCount(), 3);
        // A CR LF keeps a zero-width mark where its CR stood.
        EXPECT_EQ(lines.lineText(0).remove(QChar(0x200B)).trimmed(), QStringLiteral("Summer"));
        EXPECT_EQ(lines.lineText(2).trimmed(), QStringLiteral("2026"));
    }
    // The laid-out block is three lines high, as the editor shows it.
    const TextLayout one = textLayout("Summer Trip 2026", false, {}, 1920, 1080, 1.0);
    const TextLayout three = textLayout("Summer\nTrip\n2026", false, {}, 1920, 1080, 1.0);
    EXPECT_GT(three.drawRect.height, 2.5 * one.drawRect.height);
}

TEST(TitleTextLayout, FontNamesResolveWithoutFailing) {
    const QFont system = resolveFont("System", 40);
    EXPECT_EQ(system.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(system.weight(), QFont::DemiBold);
    EXPECT_EQ(system.hintingPreference(), QFont::PreferNoHinting);
    EXPECT_DOUBLE_EQ(system.pointSizeF(), 40);
    // Case and surrounding white space don't matter for "System". An empty name and an unknown one
    // end at the same family, and all of them get the heavier weight.
    for (const char* name : {" system\n", "SYSTEM", "", "No Such Family 123"}) {
        SCOPED_TRACE(name);
        const QFont font = resolveFont(name, 40);
        EXPECT_EQ(font.family(), system.family());
        EXPECT_EQ(font.weight(), QFont::DemiBold);
    }
    // A family that is found is matched without regard to case, returned under its proper spelling
    // and kept at normal weight. The check needs this family on the machine, since an unknown name
    // falls back to the system font.
    const QFont serif = resolveFont("dejavu serif", 40);
    EXPECT_EQ(serif.family(), "DejaVu Serif");
    EXPECT_EQ(serif.weight(), QFont::Normal);

    // The Font menu's names: each gives a font that draws, whatever is installed.
    for (const char* name : {"System", "Helvetica Neue", "Avenir Next", "Georgia", "Palatino", "Baskerville"}) {
        SCOPED_TRACE(name);
        const QFont font = resolveFont(name, 40);
        // QFontInfo reports the font that Qt really matched, not the one asked for.
        EXPECT_FALSE(QFontInfo(font).family().isEmpty());
        EXPECT_TRUE(QFontDatabase::families().contains(font.family(), Qt::CaseInsensitive))
            << font.family().toStdString();
    }
}

TEST(TitleTextLayout, EditorFontHasTheSamePixelSizeOnADeviceOfAnotherDpi) {
    const TextAttributes a = previewTextAttributes(48, false, {});
    QImage screen(1, 1, QImage::Format_ARGB32_Premultiplied);  // 96 dpi, as a screen
    // 3780 dots per metre is 96 dpi: 3780 × 0.0254 = 96.01, which Qt rounds to a whole number.
    screen.setDotsPerMeterX(3780);
    screen.setDotsPerMeterY(3780);
    const QFont onScreen = a.fontFor(screen);
    // The layout counts one point as one pixel, as at 72 dpi. At 96 dpi the same 48 pixels need 48
    // × 72 / 96 = 36 points. Letter spacing is already in pixels and must not be converted.
    EXPECT_NEAR(onScreen.pointSizeF(), 36.0, 1e-9);
    EXPECT_DOUBLE_EQ(onScreen.letterSpacing(), TitleSlideMotion::letterSpacing);
    EXPECT_NEAR(QFontInfo(onScreen).pixelSize(), 48, 1);
}

TEST(TitleTextLayout, EditorMetricsInCanvasPoints) {
    EXPECT_DOUBLE_EQ(previewFontSize({960, 540}), 59.4);
    EXPECT_DOUBLE_EQ(previewTextInset({960, 540}), 51.84);
    // The font has a floor of 28, as 120 × 0.11 would be 13.2, but the inset has none and stays at
    // 120 × 0.096 = 11.52.
    EXPECT_DOUBLE_EQ(previewFontSize({200, 120}), 28.0);
    EXPECT_NEAR(previewTextInset({200, 120}), 11.52, 1e-12);
    TitleSlideSettings ninety;
    ninety.fontSizePoints = 90;
    EXPECT_DOUBLE_EQ(previewFontSize({960, 540}, ninety), 45.0);

    // A blank text is measured as the default title.
    EXPECT_EQ(previewTextLayoutRect(" \n", false, {960, 540}), previewTextLayoutRect("Slide Title", false, {960, 540}));
    EXPECT_FALSE(previewTextLayoutRect("Slide Title", false, {960, 540}).isEmpty());
    // A canvas size that is not a number gives an empty rectangle instead of one with NaN edges.
    EXPECT_TRUE(previewTextLayoutRect("Slide Title", false, {NAN, 540}).isEmpty());

    // Laid out on whole pixels, flipped with the canvas's own height.
    const TextLayout onPixels = textLayout("Slide Title", false, {}, 1000, 563, 1.0);
    const QRectF rect = previewTextLayoutRect("Slide Title", false, {1000.4, 562.6});
    EXPECT_DOUBLE_EQ(rect.top(), 562.6 - onPixels.contentRect.maxY());
    EXPECT_DOUBLE_EQ(rect.left(), onPixels.contentRect.minX());
    EXPECT_DOUBLE_EQ(rect.width(), onPixels.contentRect.width);

    const imaging::SizeD canvas{1000.4, 562.6};
    const double inset = previewTextInset(canvas);
    // Half a point of tolerance covers the rounding of the canvas: on the right the layout ends at
    // 1000 - 54.05 = 945.95, while the unrounded canvas gives 1000.4 - 54.01 = 946.39.
    EXPECT_NEAR(previewTextLayoutRect("Title", false, canvas, aligned(TitleSlideAlignment::left)).left(), inset, 0.5);
    EXPECT_NEAR(previewTextLayoutRect("Title", false, canvas, aligned(TitleSlideAlignment::right)).right(),
                canvas.width - inset, 0.5);
}

}  // namespace
}  // namespace corvinelle::looks::TitleSlide
