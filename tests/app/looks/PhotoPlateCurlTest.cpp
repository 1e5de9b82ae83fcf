/*
 * Checks the bending of a photo plate, its shading and the shadow it casts, by reading single
 * pixels and by comparing whole images. Most tests use a plain white plate, so that alpha shows
 * where the outline went and a colour byte shows the shade directly. The shadow is also rebuilt
 * from separate imaging steps in shadowSteps() and compared with the combined pass. Coordinates
 * count up from the lower left, while QImage and cv::Mat rows count down from the top.
 */
#include "app/looks/PhotoPlateCurl.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Transform.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QColor>
#include <QImage>

#include <cmath>

namespace corvinelle::looks {
namespace {

using imaging::Image;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;
namespace Curl = PhotoPlateCurl;
using Curl::Polarity;

Image whitePlate(int w, int h) {
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    q.fill(Qt::white);
    return Image::fromQImage(q);
}

// (B, G, R, A) at (x, y) counted up from the grid's lower-left pixel.
cv::Vec4b at(const Image& image, int x, int y) {
    const PixelRect g = image.grid();
    // Points outside the grid read as clear, which keeps the lookup below inside the matrix. That
    // lookup flips y: on a grid 800 high at the origin, y = 0 reads row 799.
    if (x < g.x || x >= g.maxX() || y < g.y || y >= g.maxY()) return {0, 0, 0, 0};
    return image.constMat().at<cv::Vec4b>(g.maxY() - 1 - y, x - g.x);
}

int maxDifference(const Image& a, const Image& b) {
    // Two bytes differ by 255 at most, so 256 fails the equality and upper-bound checks. It also
    // keeps matrices of unequal size away from cv::norm.
    if (a.grid() != b.grid()) return 256;
    return int(cv::norm(a.constMat(), b.constMat(), cv::NORM_INF));
}

TEST(PhotoPlateCurl, NarrowPlatesStayFlat) {
    const Image wide = whitePlate(40, 30), narrow = whitePlate(20, 30);
    EXPECT_GT(maxDifference(Curl::apply(wide, PhotoCurlStyle::light, {40, 30}), wide), 0);  // lift 0.88
    EXPECT_EQ(maxDifference(Curl::apply(narrow, PhotoCurlStyle::light, {20, 30}), narrow), 0);  // lift 0.44
}

TEST(PhotoPlateCurl, SideEdgesBowInAtMidHeightAndCornersStay) {
    const Image plate = whitePlate(1000, 800);
    const Image curled = Curl::apply(plate, PhotoCurlStyle::light, {1000, 800});
    EXPECT_EQ(curled.grid(), plate.grid());
    // These are the two middle rows of 800, where the bow is deepest. About 0.3 coverage in column
    // 21 puts the left outline near x = 21.7, and the same coverage in column 978 puts the right
    // one near 978.3.
    for (const int y : {399, 400}) {
        SCOPED_TRACE(y);
        for (int x = 0; x <= 20; ++x) EXPECT_EQ(at(curled, x, y)[3], 0) << x;
        EXPECT_NEAR(at(curled, 21, y)[3], 0.3 * 255, 0.05 * 255);
        EXPECT_GE(at(curled, 22, y)[3], 254);
        EXPECT_EQ(at(curled, 979, y)[3], 0);  // and the right edge alike
        EXPECT_NEAR(at(curled, 978, y)[3], 0.3 * 255, 0.05 * 255);
    }
    // Top and bottom rows move by less than a tenth of a pixel.
    for (const int y : {0, 799}) {
        EXPECT_GE(at(curled, 0, y)[3], 0.9 * 255);
        EXPECT_GE(at(curled, 999, y)[3], 0.9 * 255);
    }
}

TEST(PhotoPlateCurl, ShadeDarkensTheSidesForwardAndTheMiddleBack) {
    const Image plate = whitePlate(1000, 800);
    const Image forward = Curl::apply(plate, PhotoCurlStyle::light, {1000, 800}, 1, Polarity::forward);
    const Image back = Curl::apply(plate, PhotoCurlStyle::light, {1000, 800}, 1, Polarity::back);
    // Mid-height, 30 px inside the bowed edge; and the centre line.
    EXPECT_NEAR(at(forward, 52, 400)[1] / 255.0, 0.84, 0.02);
    EXPECT_NEAR(at(forward, 500, 400)[1] / 255.0, 1.0, 0.01);
    EXPECT_NEAR(at(back, 500, 400)[1] / 255.0, 0.84, 0.01);
    EXPECT_GT(at(back, 52, 400)[1] / 255.0, 0.95);
    EXPECT_EQ(at(back, 500, 400)[3], 255);  // alpha kept
    EXPECT_EQ(at(back, 500, 0)[1], 255);    // no bend at the bottom
}

TEST(PhotoPlateCurl, VerticalPullFollowsThePolarity) {
    // A plate white above mid-height and clear below: near the side edge the boundary moves.
    QImage q(400, 300, QImage::Format_ARGB32_Premultiplied);
    q.fill(Qt::transparent);
    // Rows 0 to 149 from the top are y = 150 to 299, so the row read below, y = 150, is the lowest
    // white one and reacts first when the boundary moves.
    for (int r = 0; r < 150; ++r)
        for (int c = 0; c < 400; ++c) q.setPixel(c, r, 0xffffffff);
    const Image plate = Image::fromQImage(q);
    const Image forward = Curl::apply(plate, PhotoCurlStyle::light, {400, 300}, 1, Polarity::forward);
    const Image back = Curl::apply(plate, PhotoCurlStyle::light, {400, 300}, 1, Polarity::back);
    // Forward samples from below (dy < 0): the white moves up; back moves it down.
    EXPECT_LT(at(forward, 20, 150)[3], at(back, 20, 150)[3]);
}

TEST(PhotoPlateCurl, LiftScaleAndShadowChangeNothing) {
    const Image plate = whitePlate(300, 200);
    const Image base = Curl::apply(plate, PhotoCurlStyle::subtle, {300, 200}, 1, Polarity::back);
    // A lift scale of 3 and a strong shadow style must leave every byte as it was with a scale of
    // 1 and the default shadow.
    EXPECT_EQ(maxDifference(Curl::apply(plate, PhotoCurlStyle::subtle, {300, 200}, 3, Polarity::back,
                                        PhotoShadowStyle::strong),
                            base),
              0);
}

TEST(PhotoPlateCurl, StyleNoneOnlyNormalisesAndOddSizesReturnTheInput) {
    const Image plate = whitePlate(300, 200);
    // The extent starts at (100, 50), so a result at the origin shows that the plate was moved
    // even though nothing was bent.
    const Image far(plate.toQImage(), 100, 50, {100, 50, 300, 200});
    const Image moved = Curl::apply(far, PhotoCurlStyle::none, {300, 200});
    EXPECT_EQ(moved.grid(), (PixelRect{0, 0, 300, 200}));
    EXPECT_EQ(moved.extent(), (RectD{0, 0, 300, 200}));
    const Image near(plate.toQImage(), 0, 0, {0.3, 0.2, 300, 200});
    const Image cropped = Curl::apply(near, PhotoCurlStyle::none, {300, 200});
    EXPECT_EQ(cropped.grid(), (PixelRect{0, 0, 300, 200}));
    // An offset below one pixel is not moved back, only cropped to the plate: 300 - 0.3 = 299.7
    // wide and 200 - 0.2 = 199.8 high.
    EXPECT_EQ(cropped.extent(), (RectD{0.3, 0.2, 299.7, 199.8}));
    // For a size that is not finite and positive, even the move to the origin is skipped, so the
    // extent stays at (100, 50).
    for (const SizeD size : {SizeD{NAN, 200}, SizeD{300, 0}, SizeD{INFINITY, 200}, SizeD{-3, 200}}) {
        EXPECT_EQ(Curl::apply(far, PhotoCurlStyle::light, size).extent(), far.extent());
    }
    const QImage q = plate.toQImage();
    const auto bitmap = Curl::applyCG(q, PhotoCurlStyle::none);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(*bitmap, q);
    const auto curled = Curl::applyCG(q, PhotoCurlStyle::light);
    ASSERT_TRUE(curled.has_value());
    EXPECT_EQ(curled->size(), q.size());
    EXPECT_EQ(curled->pixelColor(0, 100).alpha(), 0);
}

// The shadow one step at a time, with the exact blur.
Image shadowSteps(const Image& under, PhotoShadowStyle style, SizeD canvas) {
    imaging::ColorMatrix silhouette;
    // Zero colour rows turn the plate black, and the alpha row scales its coverage by the style's
    // opacity. The result is a silhouette that keeps the plate's curled outline.
    silhouette.r = silhouette.g = silhouette.b = {0, 0, 0, 0};
    silhouette.a = {0, 0, 0, opacity(style)};
    Image shadow = imaging::colorMatrix(under, silhouette);
    shadow = imaging::gaussianBlur(shadow, blurRadius(style), imaging::BlurPath::exact);
    // The vertical offset is negated because y counts up here and a positive offset has to lower
    // the shadow.
    shadow = imaging::translated(shadow, offsetX(style), -offsetY(style));
    return imaging::cropped(imaging::over(under, shadow), {0, 0, canvas.width, canvas.height});
}

TEST(PhotoPlateCurl, DropShadowMatchesTheStepsAndStaysOnTheCanvas) {
    // A translucent, curled plate partly off the canvas.
    const Image plate = Curl::apply(whitePlate(200, 200), PhotoCurlStyle::light, {200, 200});
    // The plate now spans x = 300 to 500, so 20 px of it lie beyond the 480 px canvas and have to
    // be cut off.
    const Image placed = imaging::translated(plate, 300, 20);
    const SizeD canvas{480, 360};
    for (const auto style : {PhotoShadowStyle::soft, PhotoShadowStyle::strong}) {
        SCOPED_TRACE(int(style));
        const Image fused = Curl::dropShadow(placed, style, canvas);
        const Image steps = shadowSteps(placed, style, canvas);
        ASSERT_EQ(fused.grid(), steps.grid());
        // A difference of up to 3 levels is allowed because the reference uses the exact blur path
        // and rounds after each step.
        EXPECT_LE(maxDifference(fused, steps), 3);
        EXPECT_EQ(fused.grid().maxX(), 480);
        EXPECT_GE(fused.grid().y, 0);
    }
    const Image none = Curl::dropShadow(placed, PhotoShadowStyle::none, canvas);
    // Equal cache keys mean that both QImages share the same pixel data, so style none made no
    // copy.
    EXPECT_EQ(none.toQImage().cacheKey(), placed.toQImage().cacheKey());
    EXPECT_EQ(none.grid(), placed.grid());

    // Under a square in the middle: darker below than above, right than left.
    QImage square(200, 200, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::white);
    const Image centred = imaging::translated(Image::fromQImage(square), 100, 100);
    const Image shadowed = Curl::dropShadow(centred, PhotoShadowStyle::strong, {400, 400});
    // The square covers 100 to 300 both ways, so all four points read here lie about 20 px outside
    // it. A shadow without an offset would be about equally strong at each pair, and the margins
    // of 20 and 5 levels prove the shift.
    EXPECT_GT(at(shadowed, 200, 80)[3], at(shadowed, 200, 320)[3] + 20);
    EXPECT_GT(at(shadowed, 320, 200)[3], at(shadowed, 80, 200)[3] + 5);
    EXPECT_EQ(at(shadowed, 200, 200), (cv::Vec4b{255, 255, 255, 255}));
}

}  // namespace
}  // namespace corvinelle::looks
