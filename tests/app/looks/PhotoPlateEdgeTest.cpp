/*
 * Checks a white or black border drawn inside the edge of a photo plate, together with the
 * rounding of the plate's corners. Small tests fix the rules for radius, width and visibility,
 * then read pixels on both sides of the limits those rules give. One test rebuilds the border from
 * separate imaging steps in stepwise() and compares it with the combined pass on noisy input. Both
 * entry points are covered: Edge::apply, which places an image on a plate of a given size, and
 * Edge::applyCG, which takes a bitmap whose own size is the plate.
 */
#include "app/looks/PhotoPlateEdge.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Shapes.h"
#include "app/platform/imaging/Transform.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace corvinelle::looks {
namespace {

using imaging::Image;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;
namespace Edge = PhotoPlateEdge;

constexpr PhotoBorderStyle kWhite = PhotoBorderStyle::white;
constexpr PhotoBorderStyle kBlack = PhotoBorderStyle::black;
constexpr PhotoBorderStyle kNoStyle = PhotoBorderStyle::none;

using Bgra = std::array<int, 4>;

// An opaque plate of one colour.
QImage plate(int w, int h, QColor color = QColor(20, 40, 160)) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Pixel at (x, y) counted from the lower-left corner.
Bgra at(const QImage& image, int x, int y) {
    // Scan lines run from the top, so y is flipped. The step of 4 bytes and the B, G, R, A order
    // hold for the 32-bit QImage formats on a little-endian machine.
    const uchar* p = image.constScanLine(image.height() - 1 - y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}
Bgra at(const Image& image, int x, int y) {
    const PixelRect g = image.grid();
    // Outside its grid an image counts as clear, so a test may ask for a corner without checking
    // that the grid reaches it.
    if (x < g.x || x >= g.maxX() || y < g.y || y >= g.maxY()) return {0, 0, 0, 0};
    return at(image.toQImage(), x - g.x, y - g.y);
}

QImage bordered(const QImage& image, PhotoBorderStyle style, double width, double opacity = 1.0) {
    const auto out = Edge::applyCG(image, style, width, opacity);
    // A failure here is recorded but does not stop the caller, which goes on with a null image.
    EXPECT_TRUE(out.has_value());
    return out.value_or(QImage());
}

const Bgra kWhitePx{255, 255, 255, 255};
const Bgra kBlackPx{0, 0, 0, 255};
// The default plate colour QColor(20, 40, 160) in byte order, blue first.
const Bgra kPhotoPx{160, 40, 20, 255};

TEST(PhotoPlateEdge, RulesForRadiusVisibilityAndWidth) {
    const struct {
        SizeD plate;
        // The expected radii fit 2 % of the shorter side with a floor of 6: 1080 gives 21.6 and
        // 600 gives 12, while 50 would give 1 and is raised to 6.
        double radius;
    } radii[] = {{{300, 300}, 6}, {{1000, 300}, 6}, {{200, 50}, 6}, {{600, 1000}, 12}, {{1920, 1080}, 21.6}};
    for (const auto& c : radii) EXPECT_DOUBLE_EQ(Edge::cornerRadius(c.plate), c.radius) << c.plate.width;

    EXPECT_TRUE(Edge::isVisible(kWhite, 0.1));
    EXPECT_FALSE(Edge::isVisible(kWhite, 0));
    EXPECT_FALSE(Edge::isVisible(kBlack, -1));
    EXPECT_FALSE(Edge::isVisible(kBlack, NAN));
    EXPECT_FALSE(Edge::isVisible(kNoStyle, 20));

    // The limit fits 12 % of the shorter side, 0.12 x 600 = 72, but is not less than 2: a 10 px
    // plate would otherwise allow only 1.2. A negative width becomes 0.
    EXPECT_DOUBLE_EQ(Edge::clampedWidth(100, {1000, 600}), 72);
    EXPECT_DOUBLE_EQ(Edge::clampedWidth(5, {10, 10}), 2);
    EXPECT_DOUBLE_EQ(Edge::clampedWidth(20, {1000, 600}), 20);
    EXPECT_DOUBLE_EQ(Edge::clampedWidth(-3, {1000, 600}), 0);
}

TEST(PhotoPlateEdge, WideBordersAreDrawnAtTheLimit) {
    const struct {
        int w, h;
        double width;
        int ring;  // drawn width
    } cases[] = {{1000, 600, 100, 72}, {400, 300, 20, 20}, {400, 300, 48, 36}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const QImage out = bordered(plate(c.w, c.h), kWhite, c.width);
        const int mid = c.h / 2;
        // Left and right of the middle row: ring up to the drawn width, photo after it.
        EXPECT_EQ(at(out, c.ring - 1, mid), kWhitePx);
        EXPECT_EQ(at(out, c.ring, mid), kPhotoPx);
        EXPECT_EQ(at(out, c.w - c.ring, mid), kWhitePx);
        EXPECT_EQ(at(out, c.w - c.ring - 1, mid), kPhotoPx);
    }
    const QImage wide = bordered(plate(1000, 600), kWhite, 100);
    EXPECT_EQ(at(wide, 70, 300), kWhitePx);
    EXPECT_EQ(at(wide, 74, 300), kPhotoPx);

    // 10 x 10 allows 2: both outlines are circles there, so compare whole results.
    const QImage tiny = plate(10, 10);
    EXPECT_EQ(bordered(tiny, kWhite, 5), bordered(tiny, kWhite, 2));
    // A width of 1.5 is below the limit of 2, so it must look different. Without this check the
    // equality above would also pass if width were ignored.
    EXPECT_NE(bordered(tiny, kWhite, 5), bordered(tiny, kWhite, 1.5));
    EXPECT_EQ(at(bordered(tiny, kWhite, 5), 1, 5), kWhitePx);
    EXPECT_EQ(at(bordered(tiny, kWhite, 5), 3, 5), kPhotoPx);
}

TEST(PhotoPlateEdge, InnerCornersAreLessRoundButNeverBelowThree) {
    // 600 x 1000: outer radius 12. Width 20: inner radius 12 - 8 = 4 about (24, 24), so the
    // pixel centred at (21.5, 21.5) is 96 % inside; width 30: inner radius 3 (not 0) about
    // (33, 33), so (31.5, 31.5) is wholly inside and (30.5, 30.5) wholly outside.
    const QImage black = plate(600, 1000, Qt::black);
    const QImage w20 = bordered(black, kWhite, 20);
    // The pixel centre is 2.5 x sqrt(2) = 3.54 from the corner's centre, 0.46 inside the radius of
    // 4. Coverage is then 0.5 + 0.46 = 0.96, and the white ring adds the remaining 4 %, a byte of
    // about 9 on the black photo.
    EXPECT_NEAR(at(w20, 21, 21)[0], 255 * (1 - (0.5 - (2.5 * std::sqrt(2.0) - 4))), 1.0);
    EXPECT_EQ(at(w20, 20, 20), kWhitePx);
    const QImage w30 = bordered(black, kWhite, 30);
    // The distances are 1.5 x sqrt(2) = 2.12 here and 2.5 x sqrt(2) = 3.54 for the next pixel.
    // Both are more than half a pixel away from the radius of 3, so neither pixel is mixed.
    EXPECT_EQ(at(w30, 31, 31), kBlackPx);
    EXPECT_EQ(at(w30, 30, 30), kWhitePx);
}

TEST(PhotoPlateEdge, CornersAreClearAndNothingLiesOutsideThePlate) {
    // The corners must be cut even when the opacity of -1 leaves no visible ring.
    for (double opacity : {1.0, 0.5, -1.0}) {
        SCOPED_TRACE(opacity);
        const Image out = Edge::apply(Image::fromQImage(plate(300, 200)), kWhite, 12, {300, 200}, opacity);
        EXPECT_EQ(out.grid(), (PixelRect{0, 0, 300, 200}));
        EXPECT_EQ(out.extent(), (RectD{0, 0, 300, 200}));
        for (auto [x, y] : {std::pair{0, 0}, {299, 0}, {0, 199}, {299, 199}})
            EXPECT_EQ(at(out, x, y), (Bgra{0, 0, 0, 0})) << x << "," << y;
    }
    // A photo larger than the plate is cut to it.
    const Image big = Edge::apply(Image::fromQImage(plate(330, 240)), kBlack, 8, {300, 200});
    EXPECT_EQ(big.grid(), (PixelRect{0, 0, 300, 200}));
}

TEST(PhotoPlateEdge, OpacityMixesTheRingWithThePhoto) {
    const QImage grey = plate(200, 100, QColor(128, 128, 128));
    const struct {
        PhotoBorderStyle style;
        double opacity;
        // A range allows for rounding: white at 0.5 over 128 is 191.5, which may become 191 or
        // 192. Opacity above 1 acts as 1, and a negative or NaN opacity leaves the photo's grey in
        // the ring.
        int low, high;
    } cases[] = {
        {kBlack, 0.5, 64, 64}, {kWhite, 0.5, 191, 192}, {kWhite, 1.5, 255, 255},
        {kBlack, 1.5, 0, 0},   {kWhite, -1, 128, 128},  {kBlack, NAN, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        const QImage out = bordered(grey, c.style, 10, c.opacity);
        // Column 4 is well within the 10 px ring, and row 50 is far from the rounded corners.
        const Bgra ring = at(out, 4, 50);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(ring[k], c.low);
            EXPECT_LE(ring[k], c.high);
        }
        EXPECT_EQ(ring[3], 255);
        EXPECT_EQ(at(out, 0, 0)[3], 0);  // corners round at any opacity
    }
}

TEST(PhotoPlateEdge, ImagesAwayFromTheOriginAreMovedOnlyWhenClearlyOff) {
    // Steep ramps show whether pixels were resampled back into place.
    QImage ramp(200, 100, QImage::Format_ARGB32_Premultiplied);
    // Neighbouring columns differ by 5 levels and neighbouring rows by 6, apart from the jumps
    // where the ramps restart, so even a shift of 0.3 px changes a byte.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 100; ++y) ramp.setPixelColor(x, y, QColor(x % 50 * 5, y % 40 * 6, 50));
    const Image source = Image::fromQImage(ramp);

    const Image far = imaging::translated(source, 100, 50);
    const Image movedBack = Edge::apply(far, kWhite, 4, {200, 100});
    EXPECT_EQ(movedBack.grid(), (PixelRect{0, 0, 200, 100}));
    // A move by whole pixels must give the source bytes back exactly.
    EXPECT_EQ(at(movedBack, 120, 40), at(source, 120, 40));

    const Image near = imaging::translated(source, 0.3, 0.2);
    const Image croppedOnly = Edge::apply(near, kWhite, 4, {200, 100});
    EXPECT_EQ(croppedOnly.grid(), (PixelRect{0, 0, 200, 100}));
    // The offset of (0.3, 0.2) stays in the picture. Matching near and differing from source
    // together show that the plate was cropped and not resampled a second time.
    EXPECT_EQ(at(croppedOnly, 120, 40), at(near, 120, 40));
    EXPECT_NE(at(croppedOnly, 120, 40), at(source, 120, 40));
}

TEST(PhotoPlateEdge, NoBorderLeavesTheImageAsItWas) {
    const QImage bitmap = plate(120, 80);
    const Image offset = imaging::translated(Image::fromQImage(bitmap), 7.5, 3);
    const struct {
        PhotoBorderStyle style;
        double width;
    } cases[] = {{kNoStyle, 20}, {kWhite, 0}, {kBlack, -1}, {kWhite, NAN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const Image same = Edge::apply(offset, c.style, c.width, {120, 80});
        // The cache key shows that the pixels are still shared, and the grid and extent show that
        // the plate was not moved to the origin either.
        EXPECT_EQ(same.toQImage().cacheKey(), offset.toQImage().cacheKey());
        EXPECT_EQ(same.grid(), offset.grid());
        EXPECT_EQ(same.extent(), offset.extent());
        const auto out = Edge::applyCG(bitmap, c.style, c.width);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->cacheKey(), bitmap.cacheKey());
    }
}

TEST(PhotoPlateEdge, BitmapFormDrawsIntoANewBitmapOfTheSameSize) {
    QImage straight(64, 48, QImage::Format_RGB32);
    straight.fill(QColor(20, 40, 160));
    // copy() makes a deep copy. A plain assignment would share the pixels and could not reveal a
    // write into them.
    const QImage before = straight.copy();
    const auto out = Edge::applyCG(straight, kWhite, 6);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->size(), straight.size());
    EXPECT_EQ(out->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(at(*out, 2, 24), kWhitePx);
    EXPECT_EQ(straight, before);

    QImage premultiplied = plate(64, 48);
    const QImage premultipliedBefore = premultiplied.copy();
    const auto drawn = Edge::applyCG(premultiplied, kBlack, 6);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(premultiplied, premultipliedBefore);  // shared pixels are copied before the pass
    EXPECT_EQ(at(*drawn, 2, 24), kBlackPx);
}

// The same border composed from the imaging primitives one step at a time.
Image stepwise(Image image, PhotoBorderStyle style, double width, SizeD plate, double opacity) {
    // Any style other than white counts as black here, so this helper is meant for those two
    // styles only.
    const double grey = style == kWhite ? 1.0 : 0.0;
    const double w = Edge::clampedWidth(width, plate);
    const double a = std::clamp(opacity, 0.0, 1.0), r = Edge::cornerRadius(plate);
    const RectD bounds{0, 0, plate.width, plate.height};
    const Image photo = imaging::cropped(std::move(image), bounds);
    const Image rounded =
        imaging::blendWithMask(photo, Image(), imaging::roundedRect({1, 1, 1, 1}, bounds, r));
    const Image inner = imaging::roundedRect(
        {1, 1, 1, 1}, {w, w, std::max(1.0, plate.width - 2 * w), std::max(1.0, plate.height - 2 * w)},
        std::max(3.0, r - 0.4 * w));
    const Image outer = imaging::roundedRect({grey, grey, grey, a}, bounds, r);
    // sourceOut removes the opening from the filled outer shape and leaves the ring, which then
    // goes over the rounded photo.
    return imaging::cropped(imaging::over(imaging::sourceOut(outer, inner), rounded), bounds);
}

TEST(PhotoPlateEdge, FusedPassMatchesTheStepwiseComposition) {
    // Translucent noise, so every term of the blend shows.
    QImage noise(301, 203, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (int x = 0; x < noise.width(); ++x) {
            // The unsigned product wraps at 32 bits, which is well defined and gives the same
            // noise on each run.
            seed = seed * 1664525u + 1013904223u;
            // The top 7 bits give 0 to 127, so alpha runs from 64 to 191, neither clear nor
            // opaque.
            const int a = 64 + int(seed >> 25);
            // Premultiplied colour may not exceed alpha, hence the scaling by a / 255.
            for (int k = 0; k < 3; ++k) line[4 * x + k] = uchar(((seed >> (8 * k)) & 0xff) * a / 255);
            line[4 * x + 3] = uchar(a);
        }
    }
    const Image photo = Image::fromQImage(noise);
    const struct {
        PhotoBorderStyle style;
        double width, opacity;
        SizeD plate;
    } cases[] = {
        {kWhite, 8, 1, {300.6, 202.4}},  {kBlack, 28, 0.5, {300.6, 202.4}}, {kWhite, 2.5, 0.8, {300.6, 202.4}},
        {kBlack, 0.4, 1, {300.6, 202.4}}, {kWhite, 200, 0.3, {300.6, 202.4}},
        // A plate larger than the photo: the pass writes into a new raster.
        {kWhite, 12, 0.7, {320.5, 210}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const Image fused = Edge::apply(photo, c.style, c.width, c.plate, c.opacity);
        const Image steps = stepwise(photo, c.style, c.width, c.plate, c.opacity);
        // The pixel loop below walks this grid for both images, so a mismatch has to stop the test
        // here.
        ASSERT_EQ(fused.grid(), steps.grid());
        EXPECT_EQ(fused.extent(), steps.extent());
        int worst = 0;
        for (int y = 0; y < fused.grid().height; ++y)
            for (int x = 0; x < fused.grid().width; ++x) {
                const Bgra f = at(fused, x, y), s = at(steps, x, y);
                for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(f[k] - s[k]));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(PhotoPlateEdge, ConcurrentCallsAgree) {
    const QImage bitmap = plate(640, 360);
    const auto reference = Edge::applyCG(bitmap, kWhite, 12, 0.8);
    ASSERT_TRUE(reference.has_value());
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start. Each thread writes only its own slot,
    // and nothing is read until all are joined.
    std::vector<QImage> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const Image out = Edge::apply(Image::fromQImage(bitmap), kWhite, 12, {640, 360}, 0.8);
            results[i] = out.toQImage();
        });
    for (auto& t : threads) t.join();
    // The reference comes from the bitmap form and the results from the image form, so this also
    // proves that the two give equal bytes.
    for (const QImage& r : results) EXPECT_EQ(r, *reference);
}

}  // namespace
}  // namespace corvinelle::looks
