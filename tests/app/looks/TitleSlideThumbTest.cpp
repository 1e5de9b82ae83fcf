/*
 * Checks the small title picture by comparing its computed layout with the pixels it paints.
 * titleThumbLayout gives the text box, the font size and the optional capsule under the text;
 * paintTitleThumb draws into a transparent image of the same size, which brightColumns then scans.
 * Cell and image share one coordinate system, so a layout position can be used directly as a pixel
 * position.
 */
#include "app/looks/TitleSlideThumb.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvinelle::looks::TitleSlide {
namespace {

const QRectF kCell(0, 0, 160, 90);
// Right-to-left letters written as escapes, so the test doesn't depend on the encoding of the
// source.
const char* const kHebrew = "\u05e7\u05d9\u05e5 \u05d1\u05d0\u05d2\u05dd";

TitleSlideSettings settingsFor(TitleSlideAlignment alignment, bool decoration = true) {
    TitleSlideSettings s;
    s.alignment = alignment;
    s.decorationEnabled = decoration;
    return s;
}

QImage thumb(const char* text, bool rtl, const TitleSlideSettings& settings) {
    QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent so that the corner checks mean something: opaque black there can come
    // only from the painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintTitleThumb(p, kCell, text, rtl, settings);
    return image;
}

// Columns (first, last) of bright pixels in rows y0 ... y1; (-1, -1) for none.
std::pair<int, int> brightColumns(const QImage& image, int y0, int y1) {
    // -1 marks that no bright pixel has been seen yet; the caller tests for it before using the
    // columns.
    int first = -1, last = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 100) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(TitleSlideThumb, TextAndCapsuleTakeTheirSides) {
    // With rtl set, the text takes the side opposite to its alignment, while the capsule follows
    // the alignment alone. The capsule is 28 wide and keeps 6 from the edge: 160 - 6 - 28 = 126 on
    // the right, 6 on the left, and (160 - 28) / 2 = 66 in the centre.
    const struct {
        const char* text;
        bool rtl;
        TitleSlideAlignment alignment;
        bool textLeft;  // text in the left half, else in the right half
        double capsuleX;
    } cases[] = {
        {kHebrew, true, TitleSlideAlignment::right, true, 126},
        {"Summer", false, TitleSlideAlignment::right, false, 126},
        {kHebrew, true, TitleSlideAlignment::left, false, 6},
        {"Summer", false, TitleSlideAlignment::left, true, 6},
        {"Summer", false, TitleSlideAlignment::center, false, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.rtl ? " rtl" : ""));
        const TitleSlideSettings settings = settingsFor(c.alignment);
        const TitleThumbLayout layout = titleThumbLayout(kCell, c.text, c.rtl, settings);
        ASSERT_TRUE(layout.capsule);
        EXPECT_DOUBLE_EQ(layout.capsule->left(), c.capsuleX);
        EXPECT_DOUBLE_EQ(layout.capsule->width(), 28);
        EXPECT_DOUBLE_EQ(layout.capsule->top(), layout.textRect.bottom() + 4);

        const QImage image = thumb(c.text, c.rtl, settings);
        EXPECT_EQ(image.pixel(0, 0), 0xff000000);
        EXPECT_EQ(image.pixel(159, 89), 0xff000000);
        // The text box ends at its bottom edge, so the last row scanned is the one before it. The
        // capsule begins 4 lower and stays out of the result.
        const auto text = brightColumns(image, int(layout.textRect.top()), int(layout.textRect.bottom()) - 1);
        ASSERT_GE(text.first, 0);
        if (c.alignment == TitleSlideAlignment::center) {
            EXPECT_NEAR((text.first + text.second) / 2.0, 80, 2);
        } else if (c.textLeft) {
            EXPECT_LE(text.first, 8);
            EXPECT_LT(text.second, 80);
        } else {
            EXPECT_GE(text.second, 151);
            EXPECT_GT(text.first, 80);
        }
        const int row = int(layout.capsule->top());
        // Samples the capsule at half its width, away from its rounded ends. Two rows further down
        // the background must be black again, which keeps the capsule thin.
        const QColor capsule = image.pixelColor(int(c.capsuleX) + 14, row);
        EXPECT_NEAR(capsule.redF(), 0.7 * 0.96, 0.02);  // white at 0.96 × 0.7 over black
        EXPECT_EQ(qGray(image.pixel(int(c.capsuleX) + 14, row + 2)), 0);
    }
}

TEST(TitleSlideThumb, WithoutDecorationTheTextAloneIsCentred) {
    const TitleThumbLayout layout =
        titleThumbLayout(kCell, "Summer", false, settingsFor(TitleSlideAlignment::right, false));
    EXPECT_FALSE(layout.capsule);
    // 45 is half the cell's height. With the decoration, text and capsule are centred together, so
    // the text moves up.
    EXPECT_NEAR(layout.textRect.center().y(), 45, 1e-9);
    const TitleThumbLayout decorated =
        titleThumbLayout(kCell, "Summer", false, settingsFor(TitleSlideAlignment::right));
    EXPECT_LT(decorated.textRect.top(), layout.textRect.top());
}

TEST(TitleSlideThumb, LongTitlesShrinkToTwoLinesThenAreCutOff) {
    const TitleSlideSettings settings;
    const TitleThumbLayout blank = titleThumbLayout(kCell, "  ", false, settings);
    EXPECT_EQ(blank.text, "Slide Title");
    EXPECT_DOUBLE_EQ(blank.fontSize, 11);
    EXPECT_EQ(blank.lineCount, 1);

    // This text fits on two lines once the font is smaller, so it is kept whole: no ellipsis, and
    // a size between the floor of 11 × 0.35 = 3.85 and the full 11.
    const TitleThumbLayout longer = titleThumbLayout(
        kCell, "A long title that keeps going well past the width of one line, and a few words more", false, settings);
    EXPECT_LT(longer.fontSize, 11);
    EXPECT_GT(longer.fontSize, 3.85);
    EXPECT_LE(longer.lineCount, 2);
    EXPECT_FALSE(longer.text.endsWith(QChar(0x2026)));

    // Sixty words don't fit even at the smallest size. Shrinking stops at 3.85, and the text is
    // then cut after two lines with an ellipsis.
    std::string endless;
    for (int i = 0; i < 60; ++i) endless += "word" + std::to_string(i) + " ";
    const TitleThumbLayout cut = titleThumbLayout(kCell, endless, false, settings);
    EXPECT_DOUBLE_EQ(cut.fontSize, 11 * 0.35);
    EXPECT_EQ(cut.lineCount, 2);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026))) << cut.text.toStdString();
    EXPECT_LE(cut.textRect.height(), 90 - 12 - 5);
}

}  // namespace
}  // namespace corvinelle::looks::TitleSlide
