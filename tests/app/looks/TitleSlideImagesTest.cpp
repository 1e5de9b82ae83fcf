/*
 * Tests the title slide's plate, text and decoration in two forms: a bitmap of canvas size times
 * scale, and an export image in output pixels that, for text and decoration, covers just a part of
 * the canvas. Many checks render a layer, reduce it to the box or column runs of pixels above an
 * alpha threshold, and hold that against the text layout, the editor's rectangle or a second
 * rendering. A threshold of 127 keeps the crisp glyphs without the soft glow, while 0 takes in
 * both. Bitmaps count y downwards and the text layout upwards, so its rectangle is flipped before
 * comparing.
 */
#include "app/looks/TitleSlideImages.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "app/looks/TitleSlideMotion.h"
#include "app/looks/TitleTextLayout.h"
#include "app/platform/imaging/Transform.h"

namespace corvinelle::looks::TitleSlide {
namespace {

const char* const kHebrew = "\u05e7\u05d9\u05e5 \u05d1\u05d0\u05d2\u05dd";

TitleSlideSettings aligned(TitleSlideAlignment alignment,
                           TitleSlideDecorationStyle style = TitleSlideDecorationStyle::flourish) {
    TitleSlideSettings s;
    s.alignment = alignment;
    s.decorationStyle = style;
    return s;
}

// The bounding box (y down) of the pixels whose alpha is above `threshold`; empty for none.
QRect inkBox(const QImage& image, int threshold = 0) {
    // The box starts inside out, so the first inked pixel sets all four sides and x1 stays -1 when
    // there is none.
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading rows as QRgb needs a 32-bit format, which the bitmaps under test have.
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) <= threshold) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    // Both corners are inclusive: ink in columns 3 to 5 gives a width of 3, not 2.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Qt's y-down rectangle of a layout rectangle in a bitmap `height` high.
QRectF yDown(const imaging::RectD& r, int height) { return {r.x, height - r.maxY(), r.width, r.height}; }

// Compares byte by byte, four to a pixel, so both images must be 32-bit, and b at least as large
// as a, whose size sets the loops.
int maxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int i = 0; i < 4 * a.width(); ++i) worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    }
    return worst;
}

TEST(TitleSlideImages, BitmapsFollowTheCanvasAndScale) {
    // Sizes round to the nearest pixel, 100.5 to 101 and 50.25 to 50, and have a floor of 2 a
    // side: 0.4 * 2.0 = 0.8 still gives 2.
    const struct {
        imaging::SizeD size;
        double scale;
        int width, height;
    } cases[] = {{{1920, 1080}, 2.0, 3840, 2160}, {{0.4, 0.4}, 2.0, 2, 2}, {{100.5, 50.25}, 1.0, 101, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto plate = renderPlateCGImage(c.size, c.scale);
        const auto text = renderTextCGImage("Slide Title", false, c.size, c.scale);
        const auto decoration = renderDecorationCGImage("Slide Title", false, c.size, c.scale);
        for (const auto* image : {&plate, &text, &decoration}) {
            ASSERT_TRUE(image->has_value());
            EXPECT_EQ((*image)->size(), QSize(c.width, c.height));
            EXPECT_EQ((*image)->format(), QImage::Format_ARGB32_Premultiplied);
        }
    }
    // A size or scale that is not finite, or a bitmap too large to make, gives no image at all,
    // which callers can tell from a transparent one.
    const struct {
        imaging::SizeD size;
        double scale;
    } refused[] = {{{NAN, 100}, 1.0}, {{100, INFINITY}, 1.0}, {{100, 100}, NAN}, {{1e12, 100}, 1.0}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.size.width);
        EXPECT_FALSE(renderPlateCGImage(c.size, c.scale));
        EXPECT_FALSE(renderTextCGImage("Slide Title", false, c.size, c.scale));
        EXPECT_FALSE(renderDecorationCGImage("Slide Title", false, c.size, c.scale));
    }
    // The export functions take no scale, so a bad output size is the one thing to refuse here.
    EXPECT_FALSE(renderTextCIImage("Slide Title", false, {INFINITY, 1080}));
    EXPECT_FALSE(renderPlateCIImage({1920, NAN}));
}

TEST(TitleSlideImages, BlankTextIsTransparentButItsDecorationIsDrawn) {
    const imaging::SizeD canvas{480, 270};
    const auto text = renderTextCGImage(" \n\t", false, canvas, 1.0);
    ASSERT_TRUE(text);
    EXPECT_TRUE(inkBox(*text).isEmpty());
    // Blank text has no width of its own to decorate, so the decoration comes out exactly as for
    // the default title.
    const auto blank = renderDecorationCGImage(" \n\t", false, canvas, 1.0);
    const auto defaultTitle = renderDecorationCGImage("Slide Title", false, canvas, 1.0);
    ASSERT_TRUE(blank && defaultTitle);
    EXPECT_FALSE(inkBox(*blank).isEmpty());
    EXPECT_EQ(*blank, *defaultTitle);
    // The optional holds a value although the image in it is empty: nothing to draw is not a
    // failure.
    const auto exported = renderTextCIImage("  ", false, {1920, 1080});
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->isEmpty());  // no pixels: transparent everywhere

    TitleSlideSettings off;
    // Switching the decoration off yields no decoration image, yet must leave the text's pixels
    // untouched.
    off.decorationEnabled = false;
    EXPECT_FALSE(renderDecorationCGImage("Title", false, canvas, 1.0, off));
    EXPECT_FALSE(renderDecorationCIImage("Title", false, {1920, 1080}, off));
    EXPECT_EQ(*renderTextCGImage("Title", false, canvas, 1.0, off), *renderTextCGImage("Title", false, canvas, 1.0));
}

TEST(TitleSlideImages, TextImageShowsTheTrimmedTextAndDecorationTheUntrimmedOne) {
    const imaging::SizeD canvas{480, 270};
    EXPECT_EQ(*renderTextCGImage("   Title\n", false, canvas, 1.0), *renderTextCGImage("Title", false, canvas, 1.0));
    // Leading spaces widen the decoration's text, which moves its centre.
    const QRect spaced = inkBox(*renderDecorationCGImage("   Title", false, canvas, 1.0), 64);
    // The threshold of 64 leaves out the faintest pixels, so the widths compare the visible
    // strokes.
    const QRect plain = inkBox(*renderDecorationCGImage("Title", false, canvas, 1.0), 64);
    EXPECT_GT(spaced.width(), plain.width());
}

TEST(TitleSlideImages, TextInkStaysInItsBandAndTheGlowsReach) {
    // Three times half the blur, the blur being glowBlurPoints times the scale of 2.0. The two
    // factors cancel here, but the first must follow the scale passed to the renderer below.
    const double reach = 3.0 * TitleSlideMotion::glowBlurPoints * 2.0 / 2.0;
    const struct {
        const char* text;
        bool rtl;
        TitleSlideAlignment alignment;
    } cases[] = {{"Summer at the Lake", false, TitleSlideAlignment::center},
                 {kHebrew, true, TitleSlideAlignment::right},
                 {"gjpqy \u00c5\u00c9 A long title that wraps onto more than one line of the frame", false,
                  TitleSlideAlignment::left}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TitleSlideSettings settings = aligned(c.alignment);
        const auto image = renderTextCGImage(c.text, c.rtl, {960, 540}, 2.0, settings);
        ASSERT_TRUE(image);
        // The layout is asked for in bitmap pixels, 960 x 540 points at scale 2.0, so that its
        // rectangle and the ink share one unit.
        const TextLayout layout = textLayout(c.text, c.rtl, settings, 1920, 1080, 2.0);
        const QRectF allowed = yDown(layout.drawRect, 1080).adjusted(-reach, -reach, reach, reach);
        const QRect ink = inkBox(*image);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(allowed.contains(QRectF(ink))) << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                                    << ink.height();
        // The glow reaches beyond the crisp text.
        EXPECT_GT(ink.width(), inkBox(*image, 127).width());
    }
}

TEST(TitleSlideImages, DecorationLineSitsSnappedBelowTheTextWithStackedStrokes) {
    QImage bitmap(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the bitmap before pixels
        // are read.
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::Antialiasing);
        drawDecoration(p, bitmap.size(), TitleSlideDecorationStyle::line, {200, 500.3, 600, 100},
                       {1, 1, 1, 0.96}, 2.0);
    }
    // 500.3 - 56 = 444.3, snapped to 444.5: the centre of the row 444 up, 555 down.
    const auto alphaAt = [&](int x, int y) { return qAlpha(bitmap.pixel(x, y)) / 255.0; };
    // Two strokes stacked by source-over: what shows through is the product of what each lets
    // pass, 0.184 * 0.77152 = 0.142, which leaves an alpha of about 0.858.
    const double expected = 1.0 - (1.0 - 0.816) * (1.0 - 0.22848);
    EXPECT_NEAR(alphaAt(500, 555), expected, 0.015);
    EXPECT_NEAR(alphaAt(300, 555), expected, 0.015);  // the line is 420 wide, centred on 500
    // The line covers columns 290 to 710, so these probes lie 15 rows above and below it and then
    // 40 columns beyond its left end.
    EXPECT_LT(alphaAt(500, 540), 0.05);
    EXPECT_LT(alphaAt(500, 570), 0.05);
    EXPECT_LT(alphaAt(250, 555), 0.05);
    EXPECT_GT(alphaAt(500, 552), 0.0);  // the glow
}

TEST(TitleSlideImages, StrokeWidthsHaveFloors) {
    // Widths grow with the scale from 2.2 and 1.35 at 1.0. At 0.5 that would give 1.1 and 0.675,
    // but the floors of 2.1 and 1.25 hold.
    const struct {
        double scale, glow, crisp;
    } cases[] = {{1.0, 2.2, 1.35}, {0.5, 2.1, 1.25}, {2.0, 4.4, 2.7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_DOUBLE_EQ(glowStrokeWidth(c.scale), c.glow);
        EXPECT_DOUBLE_EQ(crispStrokeWidth(c.scale), c.crisp);
    }
}

TEST(TitleSlideImages, FlourishIsAWaveAndACurlScaledByWidthAndAmplitude) {
    // The amplitude is not a fixed share of the width: 56 / 700 is 0.08 but 8 / 50 is 0.16, so a
    // narrow flourish is relatively taller.
    const struct {
        double width, amplitude;
    } cases[] = {{700, 56}, {50, 8}};
    const imaging::PointD centre{400, 300};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QPainterPath path = flourishPath(centre, c.width, 2.0);
        // Offsets in units of the width (x) and the amplitude (y).
        const double table[10][2] = {{-0.5, 0},   {-0.28, -1}, {-0.12, 1},    {0, 0.35},    {0.12, -1},
                                     {0.28, 1},   {0.5, 0},    {0.48, -0.6},  {0.32, -0.55}, {0.22, -0.15}};
        // One move and three cubic curves of three points each. The first two curves form the wave
        // from -0.5 to 0.5, the third curls back to 0.22.
        ASSERT_EQ(path.elementCount(), 10);
        EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            // Qt marks the first control point of a cubic as CurveToElement and its other two
            // points as data, hence elements 1, 4 and 7.
            EXPECT_EQ(path.elementAt(i).type == QPainterPath::CurveToElement, i % 3 == 1);
            // For width 700, element 1 lies at x = 400 - 0.28 * 700 = 204 and y = 300 - 56 = 244.
            EXPECT_NEAR(path.elementAt(i).x, centre.x + table[i][0] * c.width, 1e-9);
            EXPECT_NEAR(path.elementAt(i).y, centre.y + table[i][1] * c.amplitude, 1e-9);
        }
    }
}

// The export's image laid over a transparent canvas, against the whole supersampled bitmap
// scaled down.
void expectExportMatchesBitmap(const std::optional<imaging::Image>& exported, const std::optional<QImage>& bitmap,
                               const imaging::PixelRect& canvas) {
    // A fatal failure leaves this helper but not the calling test, so the remaining comparisons
    // still run.
    ASSERT_TRUE(exported && bitmap);
    ASSERT_FALSE(exported->isEmpty());
    // Only the ink is held.
    EXPECT_LT(qint64(exported->width()) * exported->height(), qint64(canvas.width) * canvas.height / 2);
    // The extent is fixed at 3840 x 2160, so the bitmap must come from a 1920 x 1080 output at
    // scale 2.0. Rendering both images onto the same canvas makes up for the export's smaller
    // grid.
    const QImage expected =
        imaging::scaled(imaging::Image::fromQImage(*bitmap).withExtent({0, 0, 3840, 2160}), 0.5).rendered(canvas);
    const QImage actual = exported->rendered(canvas);
    // One level of difference is allowed for rounding.
    EXPECT_LE(maxChannelDifference(actual, expected), 1);
}

TEST(TitleSlideImages, ExportImagesEqualTheSupersampledBitmapScaledDown) {
    const imaging::SizeD output{1920, 1080};
    const imaging::PixelRect canvas{0, 0, 1920, 1080};
    const struct {
        const char* text;
        bool rtl;
        TitleSlideSettings settings;
    } cases[] = {{"Summer at the Lake", false, {}},
                 {kHebrew, true, aligned(TitleSlideAlignment::right, TitleSlideDecorationStyle::line)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectExportMatchesBitmap(renderTextCIImage(c.text, c.rtl, output, c.settings),
                                  renderTextCGImage(c.text, c.rtl, output, 2.0, c.settings), canvas);
        expectExportMatchesBitmap(renderDecorationCIImage(c.text, c.rtl, output, c.settings),
                                  renderDecorationCGImage(c.text, c.rtl, output, 2.0, c.settings), canvas);
    }

    const auto plate = renderPlateCIImage(output);
    ASSERT_TRUE(plate);
    // Unlike the text and decoration, the plate fills the whole canvas, and it is opaque black at
    // the points probed.
    EXPECT_EQ(plate->grid(), canvas);
    EXPECT_EQ(plate->extent(), (imaging::RectD{0, 0, 1920, 1080}));
    const QImage& pixels = plate->toQImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(1919, 1079), QPoint(960, 540)}) EXPECT_EQ(pixels.pixel(p), 0xff000000);
}

TEST(TitleSlideImages, CanvasMatchingLeavesScalesNearOneAlone) {
    const imaging::Image image = imaging::Image::fromQImage(*renderPlateCGImage({40, 20}, 1.0));
    // An equal cache key means the same pixel data is handed back, with no resampling, for a scale
    // this close to 1.
    EXPECT_EQ(ciImageMatchingCanvas(image, 1.0005).toQImage().cacheKey(), image.toQImage().cacheKey());
    // The scale is that of the bitmap, so matching the canvas divides by it: 40 x 20 becomes 20 x
    // 10.
    const imaging::Image halved = ciImageMatchingCanvas(image, 2.0);
    EXPECT_EQ(halved.grid(), (imaging::PixelRect{0, 0, 20, 10}));
    EXPECT_EQ(halved.extent(), (imaging::RectD{0, 0, 20, 10}));
}

TEST(TitleSlideImages, EditorRectangleHoldsTheRenderedText) {
    const imaging::SizeD canvas{960, 540};
    const struct {
        const char* text;
        bool rtl;
        TitleSlideAlignment alignment;
    } cases[] = {{"Summer at the Lake", false, TitleSlideAlignment::center},
                 {kHebrew, true, TitleSlideAlignment::right}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TitleSlideSettings settings = aligned(c.alignment);
        const auto image = renderTextCGImage(c.text, c.rtl, canvas, 2.0, settings);
        ASSERT_TRUE(image);
        const QRect ink = inkBox(*image, 127);
        ASSERT_FALSE(ink.isEmpty());
        // Ink is measured in pixels at scale 2.0 and halved to points, the unit of the editor's
        // rectangle, which gets one point of slack on every side.
        const QRectF inPoints(ink.x() / 2.0, ink.y() / 2.0, (ink.width()) / 2.0, (ink.height()) / 2.0);
        const QRectF editor = previewTextLayoutRect(c.text, c.rtl, canvas, settings).adjusted(-1, -1, 1, 1);
        EXPECT_TRUE(editor.contains(inPoints)) << "ink " << inPoints.left() << ".." << inPoints.right() << " x "
                                               << inPoints.top() << ".." << inPoints.bottom() << ", editor "
                                               << editor.left() << ".." << editor.right() << " x " << editor.top()
                                               << ".." << editor.bottom();
    }
}

// The runs of columns holding crisp ink, left to right, split where a gap of `gap` columns is
// clear.
std::vector<std::pair<int, int>> inkRuns(const QImage& image, int gap) {
    std::vector<std::pair<int, int>> runs;
    // Starting with a full gap makes the first inked column open a run, even at x = 0. Without it,
    // runs.back() would be called on an empty vector.
    int clear = gap;
    for (int x = 0; x < image.width(); ++x) {
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) inked = qAlpha(image.pixel(x, y)) > 127;
        if (!inked) {
            ++clear;
            continue;
        }
        // With a gap of 20, ink after 12 clear columns extends the current run and ink after 30
        // begins a new one. Both ends of a run are inclusive.
        if (clear >= gap) runs.push_back({x, x});
        runs.back().second = x;
        clear = 0;
    }
    return runs;
}

TEST(TitleSlideImages, RightToLeftTitlesRunFromTheRightAndStartAtTheChosenSide) {
    const imaging::SizeD canvas{960, 540};
    const TitleSlideSettings left = aligned(TitleSlideAlignment::left);
    // The inset is in points, which equal pixels here because these titles are rendered at scale
    // 1.0.
    const double inset = previewTextInset(canvas);
    // The line starts at the inset: the ink at the leftmost letter's own side bearing, as that
    // letter shows alone.
    const struct {
        const char* text;
        const char* leftmostLetter;  // the last one typed
    } titles[] = {{"\u05e8\u05d0\u05e9\u05d9\u05ea", "\u05ea"}, {kHebrew, "\u05dd"}};
    for (const auto& t : titles) {
        SCOPED_TRACE(t.text);
        // The last letter typed stands leftmost in a right-to-left word, so its left edge must
        // match that of the same letter rendered alone with the same alignment.
        const QRect ink = inkBox(*renderTextCGImage(t.text, true, canvas, 1.0, left), 127);
        const QRect letter = inkBox(*renderTextCGImage(t.leftmostLetter, false, canvas, 1.0, left), 127);
        EXPECT_NEAR(ink.left(), letter.left(), 1.0);
    }
    EXPECT_NEAR(inkBox(*renderTextCGImage(titles[0].text, true, canvas, 1.0, left), 127).left(), inset, 2.0);

    // Each word alone, then both: the direction decides which run comes first.
    const auto widthOf = [&](const char* text) {
        const QRect box = inkBox(*renderTextCGImage(text, false, canvas, 1.0, left), 127);
        return box.width();
    };
    const int latinWidth = widthOf("abc");
    const int hebrewWidth = widthOf("\u05e9\u05dc\u05d5\u05dd");
    // The widths must differ clearly, or the tolerance of 2 below could not tell which word a run
    // is.
    ASSERT_GT(std::abs(latinWidth - hebrewWidth), 8);
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl);
        // Letters stand some 12 pixels apart at this size, words over 30.
        const auto runs = inkRuns(*renderTextCGImage("abc \u05e9\u05dc\u05d5\u05dd", rtl, canvas, 1.0, left), 20);
        ASSERT_EQ(runs.size(), 2u);
        // Left to right puts the Latin word first, right to left puts it second, at the right-hand
        // end.
        const auto& latin = rtl ? runs[1] : runs[0];
        EXPECT_NEAR(latin.second - latin.first + 1, latinWidth, 2);
    }
}

TEST(TitleSlideImages, AbsurdFontSizesStillGiveImages) {
    // A bad font size must not lose the title: an image still comes back, whereas a bad canvas
    // size is refused.
    for (double points : {1e300, double(NAN), -4.0}) {
        SCOPED_TRACE(points);
        TitleSlideSettings s;
        s.fontSizePoints = points;
        EXPECT_TRUE(renderTextCGImage("Slide Title", false, {480, 270}, 2.0, s));
        EXPECT_TRUE(renderDecorationCGImage("Slide Title", false, {480, 270}, 2.0, s));
        EXPECT_TRUE(renderTextCIImage("Slide Title", false, {480, 270}, s));
    }
}

TEST(TitleSlideImages, ImagesMadeOnSeveralThreadsAtOnceEqualTheMainThreads) {
    const imaging::SizeD canvas{640, 360};
    const TitleSlideSettings settings = aligned(TitleSlideAlignment::right);
    // Odd k renders the right-to-left title and even k the other, so neighbouring threads work on
    // different texts.
    const auto render = [&](int k) {
        const char* text = k % 2 ? kHebrew : "Summer at the Lake";
        std::vector<QImage> out{*renderTextCGImage(text, k % 2, canvas, 2.0, settings),
                                *renderDecorationCGImage(text, k % 2, canvas, 2.0, settings),
                                renderTextCIImage(text, k % 2, canvas, settings)->rendered({0, 0, 640, 360}),
                                renderDecorationCIImage(text, k % 2, canvas, settings)->rendered({0, 0, 640, 360})};
        return out;
    };
    // Rendered before any thread starts, so the reference results come from undisturbed calls.
    const std::vector<QImage> expected[2] = {render(0), render(1)};
    std::vector<QImage> results[4];
    std::vector<std::thread> threads;
    // Each thread writes just its own slot of a fixed array, which needs no lock. k is captured by
    // value because the loop goes on changing it.
    for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { results[k] = render(k); });
    // All threads are joined before the results are read, and the assertions then run on the main
    // thread.
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(results[k].size(), expected[k % 2].size());
        for (std::size_t i = 0; i < results[k].size(); ++i) EXPECT_EQ(results[k][i], expected[k % 2][i]) << i;
    }
}

}  // namespace
}  // namespace corvinelle::looks::TitleSlide
