/*
 * Pins down VideoOutputFormat as a fixed set of picture shapes: their order, stored text, labels,
 * pixel sizes and the way each is fitted into an area. The stored text ties the parts together, as
 * fromRaw and the JSON reader and writer all go through it; changing one would make values saved
 * earlier unreadable. The labels are compared byte by byte in UTF-8.
 */
#include "app/document/VideoOutputFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace corvinelle::document {
namespace {

using bridge::JsonError;
using bridge::JsonView;
using nlohmann::json;
using F = VideoOutputFormat;

TEST(VideoOutputFormat, ShapesTableInMenuOrder) {
    const struct {
        F format;
        const char *raw, *label, *detail;
        PixelSize pixels;
        double aspect;
    } rows[] = {
        {F::landscape16x9, "landscape16x9", "16:9", "YouTube \xC2\xB7 TV", {1920, 1080}, 1920.0 / 1080.0},
        {F::portrait9x16, "portrait9x16", "9:16", "Reels \xC2\xB7 Stories", {1080, 1920}, 0.5625},
        {F::square1x1, "square1x1", "1:1", "Instagram", {1080, 1080}, 1.0},
        {F::portrait4x5, "portrait4x5", "4:5", "Feed", {1080, 1350}, 0.8},
        {F::classic4x3, "classic4x3", "4:3", "Classic", {1440, 1080}, 1440.0 / 1080.0},
        {F::ultrawide21x9, "ultrawide21x9", "21:9", "Cinema", {2560, 1080}, 2560.0 / 1080.0},
        {F::photo3x2, "photo3x2", "3:2", "Photo", {1620, 1080}, 1.5},
    };
    const auto all = F::allCases();
    // An assertion that stops the test, because the loop uses the same index for both lists and
    // would run past the table if there were more formats than rows.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(all[i], row.format);
        EXPECT_EQ(row.format.rawValue(), row.raw);
        EXPECT_EQ(row.format.id(), row.raw);
        EXPECT_EQ(row.format.label(), row.label);
        EXPECT_EQ(row.format.detail(), row.detail);
        EXPECT_EQ(row.format.pixelSize(), row.pixels);
        EXPECT_DOUBLE_EQ(row.format.aspectRatio(), row.aspect);
        EXPECT_EQ(F::fromRaw(row.raw), row.format);
    }
    EXPECT_EQ(F(), F::landscape16x9);
}

TEST(VideoOutputFormat, LabelsAreExactUtf8) {
    // The bytes C2 B7 are the middle dot.
    EXPECT_EQ(F(F::landscape16x9).menuLabel(), "16:9 \xC2\xB7 YouTube \xC2\xB7 TV");
    EXPECT_EQ(F(F::portrait9x16).menuLabel(), "9:16 \xC2\xB7 Reels \xC2\xB7 Stories");
    EXPECT_EQ(F(F::square1x1).menuLabel(), "1:1 \xC2\xB7 Instagram");
    // The bytes C3 97 are the multiplication sign. The literal is split after them because a hex
    // escape takes in all hex digits that follow and would swallow "1080".
    EXPECT_EQ(F(F::landscape16x9).resolutionLabel(), "1920\xC3\x97" "1080");
    EXPECT_EQ(F(F::ultrawide21x9).resolutionLabel(), "2560\xC3\x97" "1080");
}

TEST(VideoOutputFormat, FittedSizeKeepsTheShapeInsideTheArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The side that limits the shape is kept and the other derived from it. In 1000 by 1000, 16:9
    // keeps the width and gets 1000 / (16 / 9) = 562.5 as height, while 9:16 keeps the height and
    // gets 1000 * 0.5625 = 562.5 as width. A side of 1 already counts as degenerate.
    const struct { F format; QSizeF area; QSizeF fitted; } cases[] = {
        {F::landscape16x9, {1000, 1000}, {1000, 562.5}},
        {F::portrait9x16, {1000, 1000}, {562.5, 1000}},
        {F::landscape16x9, {1920, 1080}, {1920, 1080}},  // exact proportions: width kept
        {F::square1x1, {300, 200}, {200, 200}},
        {F::ultrawide21x9, {1000, 1000}, {1000, 1000 / (2560.0 / 1080.0)}},
        // Degenerate areas come back as given.
        {F::landscape16x9, {1, 500}, {1, 500}},
        {F::landscape16x9, {500, 1}, {500, 1}},
        {F::landscape16x9, {0, 0}, {0, 0}},
        {F::portrait9x16, {-5, 10}, {-5, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format.rawValue()) + " " + std::to_string(c.area.width()) + "x" +
                     std::to_string(c.area.height()));
        const QSizeF fitted = c.format.fittedSize(c.area);
        EXPECT_DOUBLE_EQ(fitted.width(), c.fitted.width());
        EXPECT_DOUBLE_EQ(fitted.height(), c.fitted.height());
    }
    const QSizeF withNan = F(F::landscape16x9).fittedSize({nan, 10});
    // NaN is unequal even to itself, so it needs isnan. The other side must come back unchanged,
    // as with the degenerate areas above.
    EXPECT_TRUE(std::isnan(withNan.width()));
    EXPECT_EQ(withNan.height(), 10);
    const QSizeF nanHeight = F(F::portrait4x5).fittedSize({10, nan});
    EXPECT_EQ(nanHeight.width(), 10);
    EXPECT_TRUE(std::isnan(nanHeight.height()));
}

TEST(VideoOutputFormat, FromRawIsExactAndCaseSensitive) {
    EXPECT_EQ(F::fromRaw("photo3x2"), F::photo3x2);
    // Near misses: a capital letter, the label in place of the stored text, a space before or
    // after, nothing at all, and a mere beginning.
    for (const char* text : {"Landscape16x9", "16:9", " landscape16x9", "landscape16x9 ", "", "landscape"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(F::fromRaw(text).has_value());
    }
}

TEST(VideoOutputFormat, CodedAsItsStoredText) {
    for (const F f : F::allCases()) {
        const json j = writeVideoOutputFormat(f);
        // The JSON value is the bare string, with no object around it.
        EXPECT_EQ(j, json(std::string(f.rawValue())));
        EXPECT_EQ(readVideoOutputFormat(JsonView(j)), f);
    }
    // The type is right but the text names no format, which is reported as corrupted data together
    // with the path given to the view. A number, further down, has the wrong type and is refused
    // as well.
    const json wrongText = "landscape";
    try {
        readVideoOutputFormat(JsonView(wrongText, "outputFormat"));
        // Without this the test would pass if nothing were thrown.
        FAIL() << "read an unknown format";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.kind(), JsonError::Kind::DataCorrupted);
        EXPECT_EQ(e.path(), "outputFormat");
    }
    const json number = 3;
    EXPECT_THROW(readVideoOutputFormat(JsonView(number)), JsonError);
}

TEST(VideoOutputFormat, EqualityAndHashFollowTheCase) {
    const auto all = F::allCases();
    const std::unordered_set<F> set(all.begin(), all.end());
    // The set drops equal elements, so a full count shows that no two formats compare equal.
    EXPECT_EQ(set.size(), F::caseCount);
    EXPECT_EQ(F(F::classic4x3), F::classic4x3);
    EXPECT_NE(F(F::classic4x3), F(F::photo3x2));
}

}  // namespace
}  // namespace corvinelle::document
