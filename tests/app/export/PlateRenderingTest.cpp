/*
 * Pixel and geometry checks for drawing a photo plate and the blurred ambience behind it.
 * Generated bitmaps go through the rendering calls, and the result is compared with fixed numbers,
 * with a second render, or with a slower picture put together from imaging primitives such as a
 * full-canvas blur or a separate warp. onCanvas first brings images to one common raster, because
 * maxDifference and meanDifference walk two bitmaps byte by byte. Geometry counts y upwards while
 * bitmap rows count downwards, so a positive ty shows up as a smaller row.
 */
#include "app/export/PlateRendering.h"

#include "app/looks/TiltProjection.h"
#include "app/motion/LookEnvelopes.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/Transform.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace corvinelle::movie {
namespace {

namespace PR = PlateRendering;
using imaging::Image;
using imaging::PointD;
using imaging::RectD;
using imaging::SizeD;

// Keep these whole numbers, because onCanvas casts them to int.
constexpr SizeD kCanvas{192.0, 108.0};

// A smooth gradient photo, so resampling differences stay small away from its outline.
Image gradientPhoto(int w, int h) {
    // For a 160x120 photo red runs from 60 to 209 across and green from 200 to 81 down, so a shift
    // in either direction changes a channel. qRgb sets alpha to 255, where premultiplied and plain
    // colours are the same.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(60 + 150 * x / w, 200 - 120 * y / h, 90));
    return Image::fromQImage(image);
}

// The image as a canvas-sized bitmap (transparent where it has no pixels).
QImage onCanvas(const Image& image, SizeD canvas = kCanvas) {
    return image.rendered({0, 0, int(canvas.width), int(canvas.height)});
}

// The largest channel difference of two equal-sized bitmaps.
int maxDifference(const QImage& a, const QImage& b) {
    // Both bitmaps must have the same size and four bytes per pixel, since the loop bounds come
    // from `a` alone. Alpha and premultiplied colours are compared as stored. Bytes are promoted
    // to int before the subtraction, so 10 - 12 gives -2 and does not wrap.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i) worst = std::max(worst, std::abs(pa[i] - pb[i]));
    }
    return worst;
}

// The mean covers all four channels of the entire bitmap, so empty canvas around a plate dilutes
// it. At 480x270 there are 518400 bytes, and a mean of 0.2 stands for 103680 levels in total.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int i = 0; i < a.width() * 4; ++i) sum += std::abs(a.constScanLine(y)[i] - b.constScanLine(y)[i]);
    return sum / (4.0 * a.width() * a.height());
}

// Without border and shadow the outline is that of the photo, so a single added effect can be
// measured against it.
ExportLooks plainLooks() {
    ExportLooks looks;
    looks.photoBorder = looks::PhotoBorderStyle::none;
    looks.photoShadow = looks::PhotoShadowStyle::none;
    return looks;
}

// The default photo is rebuilt from the same formula on each call, so two calls that differ only
// in the pose can be compared for exact equality.
QImage plateOnCanvas(const motion::LayerPose& pose, const ExportLooks& looks = plainLooks(),
                     const Image& photo = gradientPhoto(160, 120)) {
    return onCanvas(PR::renderPlate(photo, pose, kCanvas, {0.5, 0.5}, looks, "clip", "/p.jpg", 0.85));
}

TEST(PlateRendering, GeometryFitsFillsCentresAndTurns) {
    const SizeD hd{1920.0, 1080.0};
    // The box is 0.85 of the canvas, 1632x918. The photo takes the smaller of 1632/4000 = 0.408
    // and 918/3000 = 0.306, which gives 1224x918.
    const PR::PlateFit fit = PR::aspectFitPlate({0, 0, 4000, 3000}, hd, 0.85);
    EXPECT_NEAR(fit.size.width, 1224.0, 1e-9);
    EXPECT_NEAR(fit.size.height, 918.0, 1e-9);
    // A source without area has no aspect ratio; it becomes a square of the box's height, 0.85 *
    // 1080 = 918.
    const PR::PlateFit degenerate = PR::aspectFitPlate({0, 0, 0, 0}, hd, 0.85);
    EXPECT_NEAR(degenerate.size.width, 918.0, 1e-9);
    EXPECT_NEAR(degenerate.size.height, 918.0, 1e-9);

    // Filling takes the larger ratio, 1920/4000 = 0.48 against 1080/3000 = 0.36. The photo is then
    // 1440 high and runs over equally above and below, since centre maps to centre.
    const imaging::AffineD fill = PR::aspectFill({0, 0, 4000, 3000}, hd);
    EXPECT_NEAR(fill.a, 0.48, 1e-9);
    EXPECT_NEAR(fill.d, 0.48, 1e-9);
    const PointD centre = fill.map({2000, 1500});
    EXPECT_NEAR(centre.x, 960.0, 1e-9);
    EXPECT_NEAR(centre.y, 540.0, 1e-9);

    // The angle is in degrees. A point 100 to the right of the centre lands 100 above it, because
    // y points up.
    const PointD turned = PR::slanted(0, 0, 90, hd).map({1060, 540});
    EXPECT_NEAR(turned.x, 960.0, 1e-9);
    EXPECT_NEAR(turned.y, 640.0, 1e-9);
    const PointD up = PR::slanted(0, 10, 0, hd).map({5, 5});
    EXPECT_NEAR(up.x, 5.0, 1e-9);
    EXPECT_NEAR(up.y, 15.0, 1e-9);

    // The rectangle's middle is (10 + 50, 20 + 25) = (60, 45), so its origin has to be taken out
    // when it is centred.
    const PointD placed = PR::placePlate({10, 20, 100, 50}, hd).map({60, 45});
    EXPECT_NEAR(placed.x, 960.0, 1e-9);
    EXPECT_NEAR(placed.y, 540.0, 1e-9);
    const PointD scaled = PR::scaleAboutCenter(2, 2, hd).map({1060, 540});
    EXPECT_NEAR(scaled.x, 1160.0, 1e-9);
    EXPECT_NEAR(scaled.y, 540.0, 1e-9);
}

TEST(PlateRendering, FocusPanOnlyWhenZoomedIn) {
    const SizeD plate{1000.0, 500.0};
    // The expected pan is (0.5 - focus) * size * (scale - 1), and zero at scale 1 or below. For
    // scale 1.2 and focus x 1.0 it is -0.5 * 1000 * 0.2 = -100: the enlarged plate's right edge,
    // 600 from the centre, comes back to 500, where it was before the zoom. Focus y 0 is the
    // bottom edge, so the plate moves up by 50.
    const struct {
        double scale;
        PointD focus;
        PointD offset;
    } cases[] = {{1.0, {1.0, 0.5}, {0, 0}}, {0.8, {0.0, 0.0}, {0, 0}}, {1.2, {1.0, 0.5}, {-100.0, 0.0}},
                 {1.2, {0.5, 0.0}, {0.0, 50.0}}, {0.0, {1.0, 1.0}, {0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const PointD o = PR::plateOffset({.scale = c.scale, .tx = 0.0}, c.focus, plate);
        EXPECT_NEAR(o.x, c.offset.x, 1e-9);
        EXPECT_NEAR(o.y, c.offset.y, 1e-9);
    }
    // The default scale does not zoom, so tx and ty come through exactly even with the focus in a
    // corner.
    const PointD moved = PR::plateOffset({.tx = 3.0, .ty = -4.0}, {0.0, 0.0}, plate);
    EXPECT_EQ(moved.x, 3.0);
    EXPECT_EQ(moved.y, -4.0);
}

TEST(PlateRendering, WithAlphaScalesAllChannelsWithinZeroToOne) {
    QImage bitmap(4, 4, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(qRgba(200, 100, 50, 255));
    const Image image = Image::fromQImage(bitmap);
    // Opacity above 1 is held at 1, while negative and NaN values become 0. NaN needs its own
    // care, as ordered comparisons with it are false.
    EXPECT_EQ(PR::withAlpha(image, 1.5).toQImage(), bitmap);
    EXPECT_EQ(PR::withAlpha(image, -1).toQImage().pixel(1, 1), 0u);
    EXPECT_EQ(PR::withAlpha(image, NAN).toQImage().pixel(1, 1), 0u);
    // Colour and alpha shrink together: 200 becomes 100, and 255 becomes 127.5, rounded to 128.
    // Scaling alpha alone would leave a red of 200 above its alpha, which a premultiplied bitmap
    // must not hold.
    EXPECT_EQ(PR::withAlpha(image, 0.5).toQImage().pixel(1, 1), qRgba(100, 50, 25, 128));
    EXPECT_EQ(bitmap.pixel(1, 1), qRgba(200, 100, 50, 255));  // the input is not changed
}

TEST(PlateRendering, LooksBelowTheirThresholdsAreSkipped) {
    // Exact equality with this render shows that a skipped look leaves no trace, not even a
    // rounding difference.
    const QImage plain = plateOnCanvas({});
    EXPECT_EQ(plateOnCanvas({.blur = 0.35}), plain);
    EXPECT_EQ(plateOnCanvas({.contentDim = 0.01}), plain);
    EXPECT_EQ(plateOnCanvas({.entryGlow = 0.005}), plain);
    ExportLooks torn = plainLooks();
    torn.photoTornEdge = looks::PhotoTornEdgeStyle::delicate;
    torn.photoTornEdgeOpacity = 0.01;
    EXPECT_EQ(plateOnCanvas({}, torn), plain);
    // Just above: each changes the plate.
    EXPECT_NE(plateOnCanvas({.blur = 0.36}), plain);
    // The pairs pin the limits closely: blur starts to count between 0.35 and 0.36, dimming
    // between 0.01 and 0.02.
    EXPECT_NE(plateOnCanvas({.contentDim = 0.02}), plain);
    EXPECT_NE(plateOnCanvas({.entryGlow = 0.2}), plain);
    torn.photoTornEdgeOpacity = 0.5;
    EXPECT_NE(plateOnCanvas({}, torn), plain);
}

TEST(PlateRendering, BlurStaysInsideThePlateOutline) {
    // The turn gives the outline slanted, partly covered pixels instead of straight rows and
    // columns.
    const QImage sharp = plateOnCanvas({.rotZ = 0.3});
    const QImage blurred = plateOnCanvas({.rotZ = 0.3, .blur = 0.36 + 5.0});
    int inside = 0;
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x) {
            // Where the sharp plate is fully transparent, the blur must not bleed out. The else
            // belongs to the outer if, because EXPECT_EQ expands to a complete if/else of its own.
            if (qAlpha(sharp.pixel(x, y)) == 0) EXPECT_EQ(qAlpha(blurred.pixel(x, y)), 0) << x << "," << y;
            else ++inside;
        }
    // An empty plate would satisfy the loop above, so enough covered pixels are required; the next
    // check proves that the blur was applied.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(maxDifference(sharp, blurred), 20);
}

// The plate over a shadow built from the primitives: its silhouette at `alpha`, blurred with the
// exact Gaussian, moved down.
QImage referenceShadow(const Image& plate, double alpha, double sigma, int down,
                       imaging::BlurPath path = imaging::BlurPath::exact) {
    // Coverage runs from 0 to 1, so the factor sets the shadow's strength, and convertTo scales
    // the blurred values by 255 into bytes.
    imaging::Mask m = imaging::Mask::fromAlpha(plate);
    m.mat() *= alpha;
    const imaging::Mask blurred = imaging::gaussianBlur(std::move(m), sigma, path);
    const imaging::PixelRect g = blurred.grid();
    cv::Mat alpha8;
    blurred.mat().convertTo(alpha8, CV_8U, 255.0);
    // Black is the same premultiplied at any alpha, so the mask value can be stored directly as
    // the pixel's alpha.
    QImage shadow(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) shadow.setPixel(x, y, qRgba(0, 0, 0, alpha8.at<uchar>(y, x)));
    // Image coordinates count upwards, so subtracting `down` lowers the shadow. Pixel origin and
    // extent carry the same shift and must stay in step.
    Image under(shadow, g.x, g.y - down, {double(g.x), double(g.y - down), double(g.width), double(g.height)});
    // The canvas size is fixed here, so callers have to compare with a 400x300 render.
    return onCanvas(imaging::over(plate, under), {400, 300});
}

TEST(PlateRendering, PoseShadowReplacesTheStyleShadow) {
    ExportLooks strong = plainLooks();
    strong.photoShadow = looks::PhotoShadowStyle::strong;
    const SizeD big{400.0, 300.0};
    const Image photo = gradientPhoto(160, 120);
    const Image bare = PR::renderPlate(photo, {}, big, {0.5, 0.5}, plainLooks(), "c", "/p.jpg", 0.5);
    // A pose shadow of 0.2 must match black at 0.26, blurred with sigma 11.2 and lowered by 8;
    // full strength gives 0.55, 24 and 16.
    const struct {
        double shadow, alpha, sigma;
        int down;
    } cases[] = {{0.2, 0.26, 11.2, 8}, {1.0, 0.55, 24.0, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shadow);
        // The looks ask for the strong style shadow, yet the reference has the pose shadow alone
        // over a bare plate. Drawing both would show up as a difference.
        const Image shadowed = PR::renderPlate(photo, {.shadow = c.shadow}, big, {0.5, 0.5}, strong, "c", "/p.jpg", 0.5);
        EXPECT_LE(maxDifference(onCanvas(shadowed, big), referenceShadow(bare, c.alpha, c.sigma, c.down)), 3);
    }
    // Without a pose shadow the style draws its own.
    const Image styled = PR::renderPlate(photo, {}, big, {0.5, 0.5}, strong, "c", "/p.jpg", 0.5);
    EXPECT_GT(maxDifference(onCanvas(styled, big), onCanvas(bare, big)), 10);
}

TEST(PlateRendering, OffsetsMoveUpAndTurnsGoAnticlockwise) {
    QImage marked(160, 120, QImage::Format_ARGB32_Premultiplied);
    marked.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // bitmap is handed on.
    QPainter(&marked).fillRect(130, 50, 30, 20, Qt::red);  // the right edge's middle
    const Image photo = Image::fromQImage(marked);
    auto redCentroid = [&](const motion::LayerPose& pose) {
        const QImage frame = onCanvas(PR::renderPlate(photo, pose, kCanvas, {0.5, 0.5}, plainLooks(), "c", "/p", 0.85));
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QColor c = frame.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 80) sx += x, sy += y, ++n;
            }
        // With no red pixel this is 0/0, and the resulting NaN fails the comparisons below.
        return QPointF(sx / n, sy / n);
    };
    const QPointF still = redCentroid({});
    // The photo is scaled by 0.765 to 122.4x91.8, so the red patch's middle at x 145 lands near
    // 34.8 + 145 * 0.765 = 145.7, level with the canvas centre at row 54.
    EXPECT_GT(still.x(), 140);
    EXPECT_NEAR(still.y(), 54, 3);
    EXPECT_NEAR(redCentroid({.ty = 10}).y(), still.y() - 10, 0.5);  // up is a smaller row
    // The pose takes radians. The red patch begins about 38 px from the centre, so after a quarter
    // turn it fills rows 0 to about 16 and the rest lies past the top edge.
    const QPointF turned = redCentroid({.rotZ = std::numbers::pi / 2});
    EXPECT_NEAR(turned.x(), 96, 3);
    EXPECT_LT(turned.y(), 20);  // the right edge went to the top
}

TEST(PlateRendering, OneWarpMatchesTiltThenPlaceScaleAndTurn) {
    const motion::LayerPose pose{.scale = 1.1, .tx = 6, .ty = -3, .rotX = 0.2, .rotY = -0.15, .rotZ = 0.1};
    const SizeD canvas{400, 300};
    const Image photo = gradientPhoto(320, 240);
    // Both routes start from this one base, so they differ in the transform and not in how the
    // plate was prepared.
    const PR::PlateBase base = PR::plateBase(photo, canvas, 0.7, plainLooks(), "c", "/p");
    const QImage once = onCanvas(PR::renderPlate(base, pose, canvas, {0.3, 0.6}, plainLooks()), canvas);

    // Step by step: the tilt on its own raster, then the affine moves.
    const Image tilted = looks::LensEffects::perspectiveTilt(base.image, pose.rotX, pose.rotY);
    const PointD move = PR::plateOffset(pose, {0.3, 0.6}, base.size);
    // The order matters: scaling after the slant would also multiply the offset by 1.1. The pose's
    // turn is in radians, whereas slanted takes degrees.
    const imaging::AffineD m = PR::placePlate(tilted.extent(), canvas)
                                   .then(PR::scaleAboutCenter(pose.scale, pose.scale, canvas))
                                   .then(PR::slanted(move.x, move.y, pose.rotZ * 180 / std::numbers::pi, canvas));
    const RectD e = tilted.extent();
    // The corners run clockwise from the top left, with maxY as the top edge.
    const std::array<PointD, 4> corners{m.map({e.minX(), e.maxY()}), m.map({e.maxX(), e.maxY()}),
                                        m.map({e.maxX(), e.minY()}), m.map({e.minX(), e.minY()})};
    const QImage steps = onCanvas(imaging::perspectiveWarp(tilted, corners, {0, 0, 400, 300}), canvas);

    int compared = 0, worst = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb a = once.pixel(x, y), b = steps.pixel(x, y);
            if (qAlpha(a) < 255 || qAlpha(b) < 255) continue;  // outline pixels are sampled twice in steps
            ++compared;
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    // Requires real overlap, since two plates that miss the canvas would agree with nothing
    // compared.
    EXPECT_GT(compared, 30000);
    EXPECT_LE(worst, 2);
}

TEST(PlateRendering, BoxedBlurAndShadowMatchTheWholeCanvas) {
    const SizeD canvas{400, 300};
    const Image photo = gradientPhoto(160, 120);
    for (const double sigma : {3.0, 9.0}) {
        SCOPED_TRACE(sigma);
        const motion::LayerPose sharpPose{.rotZ = 0.2};
        const Image sharp = PR::renderPlate(photo, sharpPose, canvas, {0.5, 0.5}, plainLooks(), "c", "/p", 0.5);
        // Whole canvas: the plate on a canvas-sized raster, blurred, cropped, cut to its alpha.
        const Image whole = Image::fromQImage(onCanvas(sharp, canvas));
        const Image blurredWhole = imaging::cropped(imaging::gaussianBlur(whole, sigma), {0, 0, 400, 300});
        // With an empty image as the second input nothing is left where the mask is 0, which cuts
        // the blur back to the sharp outline.
        const QImage reference =
            onCanvas(imaging::blendWithMask(blurredWhole, Image(), imaging::Mask::fromAlpha(whole)), canvas);
        motion::LayerPose blurPose = sharpPose;
        blurPose.blur = sigma;
        const QImage boxed =
            onCanvas(PR::renderPlate(photo, blurPose, canvas, {0.5, 0.5}, plainLooks(), "c", "/p", 0.5), canvas);
        EXPECT_LE(maxDifference(boxed, reference), 1);
    }
    // The pose's shadow, blurred over the plate's box or over a canvas-sized copy.
    const Image bare = PR::renderPlate(photo, {.rotZ = 0.2}, canvas, {0.5, 0.5}, plainLooks(), "c", "/p", 0.5);
    // 0.26, 11.2 and 8 are what a pose shadow of 0.2 stands for in
    // PoseShadowReplacesTheStyleShadow. With the automatic blur path instead of the exact one, the
    // allowed gap is 1 level and not 3.
    const QImage wholeShadow = referenceShadow(Image::fromQImage(onCanvas(bare, canvas)), 0.26, 11.2, 8,
                                               imaging::BlurPath::automatic);
    const QImage boxedShadow = onCanvas(
        PR::renderPlate(photo, {.rotZ = 0.2, .shadow = 0.2}, canvas, {0.5, 0.5}, plainLooks(), "c", "/p", 0.5), canvas);
    EXPECT_LE(maxDifference(boxedShadow, wholeShadow), 1);
}

// A shadowed or moved plate drawn straight onto the canvas gives the pixels of its image laid
// over, also where the plate or its shadow runs off the canvas and where nothing is cast.
TEST(PlateRendering, PosedPlateDrawnOntoTheCanvasEqualsItsImageLaidOver) {
    const SizeD canvas{400, 300};
    const PR::PlateBase base = PR::plateBase(gradientPhoto(160, 120), canvas, 0.5, ExportLooks{}, "c", "/p");
    const imaging::PixelRect grid{0, 0, 400, 300};
    // An opaque pattern that varies across the canvas, so a wrong blend or a layer one pixel off
    // cannot hide on a flat colour.
    QImage backdrop(400, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) backdrop.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 200, 255));
    const auto drawnAsLaidOver = [&](const PR::PosedPlate& posed) {
        Image expected(backdrop, 0, 0, {0, 0, 400, 300});
        imaging::overOnto(expected, PR::flattened(posed, canvas));
        // The deep copy gives `direct` its own pixels, so drawing into it cannot change the
        // backdrop for later rounds.
        Image direct(backdrop.copy(), 0, 0, {0, 0, 400, 300});
        PR::drawOnto(direct, posed, canvas);
        EXPECT_EQ(direct.rendered(grid), expected.rendered(grid));
    };
    // The second pose moves a plate of about 200x150 by 150 right and 110 down, so its right edge
    // reaches about 450 of 400 and its bottom row about 335 of 300. The last pose has no shadow,
    // so `posed.shadow` must be empty.
    for (const motion::LayerPose& pose :
         {motion::LayerPose{.rotZ = 0.2, .shadow = 0.2}, motion::LayerPose{.tx = 150, .ty = -110, .shadow = 0.6},
          motion::LayerPose{.opacity = 0.6, .scale = 1.4, .tx = -30, .rotZ = -0.4, .shadow = 0.35},
          motion::LayerPose{.rotZ = 0.1}}) {
        SCOPED_TRACE(pose.shadow);
        const PR::PosedPlate posed = PR::posePlate(base, pose, canvas, {0.5, 0.5}, ExportLooks{});
        EXPECT_EQ(posed.shadow.has_value(), pose.shadow > 0.0);
        drawnAsLaidOver(posed);
        EXPECT_EQ(onCanvas(PR::flattened(posed, canvas), canvas),
                  onCanvas(PR::renderPlate(base, pose, canvas, {0.5, 0.5}, ExportLooks{}), canvas));
    }
    // Moved by a fraction of a pixel, turned a little, or run off the canvas's edge.
    const motion::LayerPose from{.tx = 10, .ty = 10, .rotZ = 0.13, .blur = 2.8, .shadow = 0.27};
    const Image rendered = PR::renderPlate(base, from, canvas, {0.5, 0.5}, ExportLooks{});
    // The source pose lies within the canvas, as movedPlate refuses a cut one, but the target may
    // run off: at 120 the centre goes to 200 + 130 = 330 and the right edge to about 430.
    for (const double dx : {0.3, 7.6, 120.0}) {
        SCOPED_TRACE(dx);
        motion::LayerPose to = from;
        to.tx += dx;
        to.ty -= dx / 3.0;
        to.rotZ += 0.005;
        const std::optional<PR::PosedPlate> moved = PR::movedPlate(rendered, base, from, to, canvas, {0.5, 0.5});
        // Without a stored move the comparison would just repeat the unmoved case.
        ASSERT_TRUE(moved && moved->move);
        drawnAsLaidOver(*moved);
    }
}

TEST(PlateRendering, ABlurredPlateMovedStandsForOneRenderedWhereItIs) {
    const SizeD canvas{480, 270};
    const ExportLooks looks;  // white border
    const PR::PlateBase base = PR::plateBase(gradientPhoto(200, 150), canvas, 0.45, looks, "c", "/p.jpg");
    const PointD focus{0.5, 0.5};
    const motion::LayerPose from{.scale = 0.9, .tx = -20, .ty = 10, .rotZ = 0.13, .blur = 2.8, .shadow = 0.27,
                                 .contentDim = 0.1};
    // The step stays small: 0.008 rad and 0.8 percent are accepted, while 0.02 rad and 2 percent
    // are refused further down.
    motion::LayerPose to = from;
    to.tx += 7.3;
    to.ty -= 3.6;
    to.scale *= 1.008;
    to.rotZ += 0.008;
    ASSERT_TRUE(PR::movable(from, to));
    const Image rendered = PR::renderPlate(base, from, canvas, focus, looks);
    const std::optional<PR::PosedPlate> moved = PR::movedPlate(rendered, base, from, to, canvas, focus);
    ASSERT_TRUE(moved);
    const QImage exact = onCanvas(PR::renderPlate(base, to, canvas, focus, looks), canvas);
    const QImage shown = onCanvas(PR::flattened(*moved, canvas), canvas);
    // Within a level or so on the whole, and a few inside the plate; by more only along its sharp
    // outline, which is sampled twice.
    EXPECT_LE(meanDifference(shown, exact), 0.2);
    int inside = 0, worstInside = 0;
    // Leaving out the outermost pixels keeps the 3x3 neighbourhood inside the bitmap. A pixel
    // counts when all nine are opaque in both renders.
    for (int y = 1; y + 1 < exact.height(); ++y)
        for (int x = 1; x + 1 < exact.width(); ++x) {
            bool solid = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    solid = solid && qAlpha(exact.pixel(x + dx, y + dy)) == 255 &&
                            qAlpha(shown.pixel(x + dx, y + dy)) == 255;
            if (!solid) continue;
            ++inside;
            worstInside = std::max(worstInside, maxDifference(shown.copy(x, y, 1, 1), exact.copy(x, y, 1, 1)));
        }
    EXPECT_GT(inside, 10000);
    EXPECT_LE(worstInside, 3);
    EXPECT_GT(meanDifference(onCanvas(rendered, canvas), exact), 2.0);  // it did have to move

    // One cut by the canvas's edge, or nothing, cannot stand in.
    motion::LayerPose edge = from;
    // The plate is about 146 wide and its centre goes to 440, so it crosses the edge at 480. The
    // same pose is passed twice below, so the refusal comes from the cut and not from a change of
    // pose.
    edge.tx = 200;
    EXPECT_FALSE(PR::movedPlate(PR::renderPlate(base, edge, canvas, focus, looks), base, edge, edge, canvas, focus));
    EXPECT_FALSE(PR::movedPlate(Image(), base, from, to, canvas, focus));

    // Starts from `to`, which was asserted to be movable, and alters one field, so a refusal can
    // be put down to that field.
    const auto changed = [&](auto change) {
        motion::LayerPose other = to;
        change(other);
        return PR::movable(from, other);
    };
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.blur = 2.9; }));
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.shadow = 0.3; }));
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.contentDim = 0.2; }));
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.opacity = 0.9; }));
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.entryGlow = 0.5; }));
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.rotX = 0.3; }));
    EXPECT_FALSE(changed([&](motion::LayerPose& p) { p.rotZ = from.rotZ + 0.02; }));
    EXPECT_FALSE(changed([&](motion::LayerPose& p) { p.scale = from.scale * 1.02; }));
    // A check of the form `difference > limit` would let NaN through, so this case guards how the
    // test in movable is phrased.
    EXPECT_FALSE(changed([](motion::LayerPose& p) { p.tx = NAN; }));
    motion::LayerPose sharp = from;
    // Even an unchanged pose is refused when the plate is too sharp; the limit lies between this
    // 1.9 and the 2.8 accepted above.
    sharp.blur = 1.9;
    EXPECT_FALSE(PR::movable(sharp, sharp));
}

TEST(PlateRendering, AmbienceNeedsScaleOpacityAndBlursAboveItsThreshold) {
    const Image photo = gradientPhoto(320, 180);
    const motion::LayerPose on{.bgScale = 2.2, .bgBlur = 6.0, .bgOpacity = 0.8, .bgTx = 10, .bgTy = -5, .bgRotZ = 0.05};
    ASSERT_TRUE(PR::renderAmbience(photo, on, kCanvas));
    // An unset bgScale means no ambience, even at full opacity.
    EXPECT_FALSE(PR::renderAmbience(photo, {.bgScale = std::nullopt, .bgOpacity = 1.0}, kCanvas));
    EXPECT_FALSE(PR::renderAmbience(photo, {.bgScale = 2.0, .bgOpacity = 0.001}, kCanvas));
    motion::LayerPose threshold = on;
    // A blur of 0.2 counts as none, so the two renders must be identical.
    threshold.bgBlur = 0.2;
    motion::LayerPose none = on;
    none.bgBlur = 0.0;
    EXPECT_EQ(onCanvas(*PR::renderAmbience(photo, threshold, kCanvas)), onCanvas(*PR::renderAmbience(photo, none, kCanvas)));

    // Computed over the read region only, it equals the whole canvas's base.
    for (const bool grey : {false, true}) {
        motion::LayerPose pose = on;
        pose.bgGrayscale = grey;
        // The base already carries greyscale and blur; renderAmbienceFromBase adds scale, shift,
        // turn and opacity.
        const Image wholeBase = PR::ambienceBase(photo, kCanvas, grey, pose.bgBlur);
        const QImage fromWhole = onCanvas(*PR::renderAmbienceFromBase(wholeBase, pose, kCanvas));
        const QImage regional = onCanvas(*PR::renderAmbience(photo, pose, kCanvas));
        EXPECT_LE(maxDifference(fromWhole, regional), 1);
        // 0.8 * 255 = 204. A corner is where a shift or turn would first uncover the canvas.
        EXPECT_EQ(qAlpha(regional.pixel(0, 0)), 204);  // covers the canvas at its opacity
        if (grey) {
            const QRgb p = regional.pixel(96, 54);
            EXPECT_NEAR(qRed(p), qGreen(p), 1);
            EXPECT_NEAR(qGreen(p), qBlue(p), 1);
        }
    }
}

// Drawn straight onto the canvas, an ambience is what its image laid over the canvas gives, to
// the byte: over the untouched black canvas (whose old pixels are not read) and over another one.
TEST(PlateRendering, AmbienceDrawnOntoTheCanvasEqualsItsImageLaidOver) {
    const Image photo = gradientPhoto(320, 180);
    const Image base = PR::ambienceBase(photo, kCanvas, false, 6.0);
    const imaging::PixelRect grid{0, 0, 192, 108};
    // One buffer serves all rounds, so what an earlier draw left in it must not show in the next.
    QImage scratch;
    // 0.002 lies just above the 0.001 that draws nothing, and 1.7 tries an opacity over 1.
    for (const double opacity : {0.002, 0.37, 0.8, 1.0, 1.7}) {
        SCOPED_TRACE(opacity);
        const motion::LayerPose pose{.bgScale = 2.2, .bgBlur = 6.0, .bgOpacity = opacity, .bgTx = 10, .bgTy = -5,
                                     .bgRotZ = 0.05};
        const Image image = *PR::renderAmbienceFromBase(base, pose, kCanvas);
        QImage black(192, 108, QImage::Format_ARGB32_Premultiplied);
        black.fill(0xff000000u);
        Image expected(black, 0, 0, {0.0, 0.0, 192.0, 108.0});
        imaging::overOnto(expected, image);

        QImage garbage(192, 108, QImage::Format_ARGB32_Premultiplied);
        garbage.fill(0x80402010u);  // stands for last frame's pixels
        Image direct(garbage, 0, 0, {0.0, 0.0, 192.0, 108.0});
        ASSERT_TRUE(PR::drawAmbienceOnto(direct, base, pose, kCanvas, true, scratch));
        EXPECT_EQ(direct.rendered(grid), expected.rendered(grid));

        // `direct` already holds the first layer and its old pixels count now, so the expected
        // picture gets the same layer a second time.
        Image twiceExpected = expected;
        imaging::overOnto(twiceExpected, image);
        ASSERT_TRUE(PR::drawAmbienceOnto(direct, base, pose, kCanvas, false, scratch));
        EXPECT_EQ(direct.rendered(grid), twiceExpected.rendered(grid));
    }
    // The pixels are left unset, which is enough because they are not compared here.
    Image untouched = Image::fromQImage(QImage(192, 108, QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(PR::drawAmbienceOnto(untouched, base, {.bgScale = 2.0, .bgOpacity = 0.001}, kCanvas, true, scratch));
    EXPECT_FALSE(untouched.isEmpty());
}

// A blurred, magnified ambience is drawn at half resolution (from blur 4 here, at a quarter) and
// scaled up. Over a checkerboard's hard edges it stays within a few levels of a warp at full
// resolution, and on average far below one (a quarter-pixel misplacement doubles the mean); a
// sharp one is the warp exactly.
TEST(PlateRendering, AmbienceAtHalfResolutionMatchesTheFullWarp) {
    QImage checker(320, 180, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) checker.setPixel(x, y, (x / 20 + y / 20) % 2 ? qRgb(230, 40, 20) : qRgb(10, 60, 240));
    const Image photo = Image::fromQImage(checker);
    struct Case {
        double blur;
        int worst;
        double mean;
    };
    // Each case gives the blur, the largest allowed difference and the allowed mean. The limits
    // rise again from 3.6 to 4.0, where the drawing drops to a quarter of the size; blur 1.0 has
    // to match exactly.
    for (const Case c : {Case{2.2, 8, 0.55}, Case{3.6, 4, 0.35}, Case{1.0, 0, 0.0}, Case{4.0, 10, 0.6},
                         Case{6.0, 4, 0.25}}) {
        SCOPED_TRACE(c.blur);
        const motion::LayerPose pose{.bgScale = 2.1, .bgBlur = c.blur, .bgOpacity = 0.8, .bgTx = 7.3, .bgTy = -4.6,
                                     .bgRotZ = 0.05};
        const Image base = PR::ambienceBase(photo, kCanvas, false, c.blur);
        // Scale and shift come from resolvedAmbienceCoverage and not straight from the pose; the
        // turn is the pose's own.
        const auto cover = motion::TransitionChoreography::resolvedAmbienceCoverage(*pose.bgScale, pose.bgTx,
                                                                                    pose.bgTy, kCanvas);
        const imaging::AffineD map = PR::scaleAboutCenter(cover.scale, cover.scale, kCanvas)
                                         .then(PR::slanted(cover.tx, cover.ty, pose.bgRotZ * 180.0 / std::numbers::pi,
                                                           kCanvas));
        // The matrix is listed row by row, x' = a*x + c*y + tx and then y' = b*x + d*y + ty, so c
        // comes before b.
        const Image full = PR::withAlpha(
            imaging::perspectiveWarp(base, {map.a, map.c, map.tx, map.b, map.d, map.ty, 0.0, 0.0, 1.0},
                                     {0.0, 0.0, kCanvas.width, kCanvas.height}),
            pose.bgOpacity);
        const QImage drawn = onCanvas(*PR::renderAmbienceFromBase(base, pose, kCanvas)), reference = onCanvas(full);
        EXPECT_LE(maxDifference(drawn, reference), c.worst);
        EXPECT_LE(meanDifference(drawn, reference), c.mean);
    }
}

TEST(PlateRendering, DegenerateSourcesAndPosesDrawNothingOrStayInside) {
    const Image empty;
    EXPECT_TRUE(PR::renderPlate(empty, {}, kCanvas, {0.5, 0.5}, ExportLooks{}, "c", "/p", 0.85).isEmpty());
    EXPECT_FALSE(PR::renderAmbience(empty, {.bgScale = 2.0, .bgOpacity = 1.0}, kCanvas).has_value());
    const Image photo = gradientPhoto(40, 30);
    for (const double v : {double(NAN), double(INFINITY), -1e300}) {
        SCOPED_TRACE(v);
        const motion::LayerPose pose{.opacity = v, .scale = v, .tx = v, .ty = v, .rotX = v, .rotY = v, .rotZ = v,
                                     .blur = v, .shadow = v, .contentDim = v, .entryGlow = v, .bgScale = v,
                                     .bgBlur = v, .bgOpacity = v, .bgTx = v, .bgTy = v, .bgRotZ = v};
        const Image plate = PR::renderPlate(photo, pose, kCanvas, {v, v}, ExportLooks{}, "c", "/p", 0.85);
        // An empty plate is an accepted outcome. Otherwise its grid must stay within 192x108,
        // however large or undefined the pose's numbers are.
        if (!plate.isEmpty()) {
            const imaging::PixelRect g = plate.grid();
            EXPECT_GE(g.x, 0);
            EXPECT_GE(g.y, 0);
            EXPECT_LE(g.maxX(), 192);
            EXPECT_LE(g.maxY(), 108);
        }
        (void)PR::renderAmbience(photo, pose, kCanvas);
    }
}

}  // namespace
}  // namespace corvinelle::movie
