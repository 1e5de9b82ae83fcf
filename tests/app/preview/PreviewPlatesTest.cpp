/*
 * Checks how PreviewPlates turns a photo into the bitmap a layer shows: its cache key, border,
 * glow, fade and tilt, and when each is worked out. presentPlate hands back a plate that may still
 * be undrawn; calling picture() draws it, and lookedBuilds() counts how often the costly look is
 * put on. plateSource goes before it and picks a smaller stored copy for small plates, whose level
 * then becomes part of the key. The later tests bound the cache by count and bytes and compare the
 * tilt transform with a real perspective warp.
 */
#include "app/preview/PreviewPlates.h"

#include "app/looks/EntryGlow.h"
#include "app/looks/TiltProjection.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Transform.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Rasteriser.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <optional>
#include <string>
#include <thread>

namespace corvinelle::preview {
namespace {

// Premultiplied, so the colour channels have to shrink together with alpha in a fade; the tests
// read both.
QImage opaque(int w, int h, QColor colour = Qt::red) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

class PreviewPlatesTest : public ::testing::Test {
protected:
    // The fixed shadow and curl account for the cnone and sh-soft parts in the expected keys.
    void SetUp() override {
        view_.setPhotoShadow(looks::PhotoShadowStyle::soft);
        view_.setPhotoCurl(looks::PhotoCurlStyle::none);
    }
    PreviewPlates& plates() { return view_.plates(); }
    LayerPreviewView view_;
};

// Widths in the key are in picture pixels: 400 pixels fitted to 200 points are 2 a point, so a
// border of 8 is written w16. Opacity is kept in steps of 1/32, hence a32 for 1 and a16 for 0.5,
// and tear opacity in whole percent, so 0.555 becomes o56. A border without width or a tear of
// opacity 0.01 gets the same key as none at all, and so shares its plate.
TEST_F(PreviewPlatesTest, KeysNameEveryLookAtThePlatesPixelScale) {
    const struct {
        const char* name;
        looks::PhotoBorderStyle border;
        double width;
        looks::PhotoTornEdgeStyle torn;
        double tornOpacity;
        double fitWidth;  // of a 400-pixel picture
        motion::LayerPose pose;
        std::string key;
    } cases[] = {
        {"two pixels a point", looks::PhotoBorderStyle::white, 8, looks::PhotoTornEdgeStyle::none, 1, 200, {},
         "/m/a.jpg|c1|white|w16|o100|tnone|cnone|sh-soft|back|g0|a32"},
        {"no width, no border", looks::PhotoBorderStyle::white, 0, looks::PhotoTornEdgeStyle::none, 1, 200, {},
         "/m/a.jpg|c1|none|tnone|cnone|sh-soft|back|g0|a32"},
        {"style none", looks::PhotoBorderStyle::none, 8, looks::PhotoTornEdgeStyle::none, 1, 200, {},
         "/m/a.jpg|c1|none|tnone|cnone|sh-soft|back|g0|a32"},
        {"a faint tear is none", looks::PhotoBorderStyle::none, 8, looks::PhotoTornEdgeStyle::rough, 0.01, 200, {},
         "/m/a.jpg|c1|none|tnone|cnone|sh-soft|back|g0|a32"},
        {"a tear", looks::PhotoBorderStyle::black, 8, looks::PhotoTornEdgeStyle::rough, 0.555, 200, {},
         "/m/a.jpg|c1|black|w16|o100|trough|o56|cnone|sh-soft|back|g0|a32"},
        {"a fit of one point is one pixel a point", looks::PhotoBorderStyle::white, 8, looks::PhotoTornEdgeStyle::none,
         1, 1, {}, "/m/a.jpg|c1|white|w8|o100|tnone|cnone|sh-soft|back|g0|a32"},
        {"glow and opacity quantised", looks::PhotoBorderStyle::none, 8, looks::PhotoTornEdgeStyle::none, 1, 200,
         {.opacity = 0.5, .entryGlow = 0.3125}, "/m/a.jpg|c1|none|tnone|cnone|sh-soft|back|g8|a16"},
    };
    const QImage picture = opaque(400, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four settings are given for each case, since the view is shared and would otherwise
        // keep those of the case before.
        view_.setPhotoBorder(c.border);
        view_.setPhotoBorderWidth(c.width);
        view_.setPhotoTornEdge(c.torn);
        view_.setPhotoTornEdgeOpacity(c.tornOpacity);
        // A fit of one point stands for no real size, and the scale falls back to 1 where the
        // plain division would give 400.
        const double pxPerPt = PreviewPlates::pixelsPerPoint(picture, {c.fitWidth, 150});
        EXPECT_EQ(plates().plateKey("/m/a.jpg", "c1", c.pose, pxPerPt), c.key);
    }
    // The blurred copy depends on neither clip nor border, so its key holds just the path and the
    // opacity step.
    EXPECT_EQ(PreviewPlates::blurredPlateKey("/m/a.jpg", 0.5), "/m/a.jpg|blur|a16");
}

TEST_F(PreviewPlatesTest, FadesExactlyOnceAndReusesTheQuantisedPlate) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::none);
    const QImage picture = opaque(40, 30);
    const std::string prefix = "/m/a.jpg|c1|none|tnone|cnone|sh-soft|back";

    // Nearly opaque and barely glowing: no fade, no glow, stored as full.
    auto plate = plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = 0.999, .entryGlow = 0.004}, {40, 30});
    // 0.999 x 32 is 31.97 and rounds to the full step, so the picture must come through unchanged,
    // not darkened by a hair.
    EXPECT_EQ(plate.picture().pixel(20, 15), picture.pixel(20, 15));
    EXPECT_TRUE(plates().isCached(prefix + "|g0|a32"));

    plate = plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = 0.5}, {40, 30});
    EXPECT_EQ(qAlpha(plate.picture().pixel(20, 15)), 128);  // 255 x 0.5, rounded
    // pixel() gives the stored premultiplied value, so pure red at half opacity reads 128 here as
    // well. A second fade on top would bring both down to 64.
    EXPECT_EQ(qRed(plate.picture().pixel(20, 15)), 128);
    EXPECT_TRUE(plates().isCached(prefix + "|g0|a16"));
    // 0.49 quantises to the same step and shows the 0.5 plate, not one faded by 0.49.
    const auto reused = plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = 0.49}, {40, 30});
    // 0.49 x 32 is 15.68, which rounds to 16 just as 0.5 does. The equal cache key shows that the
    // very same bitmap is handed out.
    EXPECT_EQ(reused.picture().cacheKey(), plate.picture().cacheKey());

    // A glowing plate brightens towards the warm glow; no picture, no plate.
    const auto glowing = plates().presentPlate("/m/a.jpg", "c1", opaque(40, 30, QColor(60, 60, 60)),
                                               {.entryGlow = 1.0}, {40, 30});
    // Any rise in green is enough here; the exact glow is compared pixel by pixel in a later test.
    EXPECT_GT(qGreen(glowing.picture().pixel(20, 15)), 60);
    EXPECT_TRUE(plates().presentPlate("/m/a.jpg", "c1", QImage(), {}, {40, 30}).isNull());

    const auto faded = PreviewPlates::multiplyAlpha(opaque(2, 2, QColor(200, 100, 0)), 0.25);
    // 200 and 100 become 50 and 25, and 255 x 0.25 = 63.75 rounds to an alpha of 64.
    EXPECT_EQ(faded.pixel(0, 0), qRgba(50, 25, 0, 64));
}

// Setting up a frame draws no plate: the thread that first shows it does, once, at the size and
// with the tilt the frame was set up with.
TEST_F(PreviewPlatesTest, APlateIsDrawnOnceByTheThreadThatFirstShowsIt) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::white);
    view_.setPhotoBorderWidth(4);
    const QImage picture = opaque(80, 60, QColor(40, 90, 160));
    const motion::LayerPose pose{.opacity = 0.5, .rotX = 0.2, .entryGlow = 0.5};
    const auto plate = plates().presentPlate("/m/a.jpg", "c1", picture, pose, {80, 60});
    ASSERT_TRUE(plate.deferred);
    // Asking for a plate must stay cheap, so the size, the tilt and the byte count are all known
    // at this point while no pixel has been drawn.
    EXPECT_FALSE(plate.deferred->isMade());
    EXPECT_EQ(plates().lookedBuilds(), 0u);
    EXPECT_EQ(plate.size, picture.size());
    EXPECT_EQ(plate.perspective, PreviewPlates::tiltTransform({80, 60}, {80, 60}, 0.2, 0.0));
    // The bytes are charged from the size in advance, 80 x 60 x 4 = 19200, so undrawn plates
    // already count towards the cache's bound.
    EXPECT_EQ(plates().cachedBytes(), 80 * 60 * 4);

    QImage drawn;
    // Joined before drawn is read, so the two threads do not touch it at once. The plate is drawn
    // by this thread because it is the first to ask for the picture.
    std::thread([&] { drawn = plate.picture(); }).join();
    EXPECT_EQ(plates().lookedBuilds(), 1u);
    EXPECT_EQ(drawn.size(), plate.size);
    EXPECT_EQ(qAlpha(drawn.pixel(40, 30)), 128);
    const auto again = plates().presentPlate("/m/a.jpg", "c1", picture, pose, {80, 60});
    // The same pointer means both callers share one deferred plate, so whichever draws it serves
    // the other.
    EXPECT_EQ(again.deferred, plate.deferred);
    EXPECT_EQ(again.picture().cacheKey(), drawn.cacheKey());
    EXPECT_EQ(plates().lookedBuilds(), 1u);
}

// A fade ramp puts the border on once and each step's plate is the one a fresh view makes; a
// new border or a new picture puts it on again.
TEST_F(PreviewPlatesTest, AFadeRampReusesTheBorderedPicture) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::white);
    view_.setPhotoBorderWidth(4);
    const QImage picture = opaque(80, 60, QColor(40, 90, 160));
    // In steps of 1/32 the ramp is 6, 13, 19, 26 and 19 again, so four different plates are asked
    // for and the last one repeats the third.
    for (const double a : {0.2, 0.4, 0.6, 0.8, 0.6}) {
        const auto plate = plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = a}, {80, 60});
        // A new view has its own empty cache and puts the border on from scratch, which makes it
        // the reference for a plate derived from the kept bordered picture.
        LayerPreviewView fresh;
        fresh.setPhotoShadow(looks::PhotoShadowStyle::soft);
        fresh.setPhotoCurl(looks::PhotoCurlStyle::none);
        fresh.setPhotoBorder(looks::PhotoBorderStyle::white);
        fresh.setPhotoBorderWidth(4);
        const auto expected = fresh.plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = a}, {80, 60});
        EXPECT_EQ(plate.picture(), expected.picture()) << a;
    }
    // Four distinct plates but a single build: the border was put on once and only the fade
    // differs between them.
    EXPECT_EQ(plates().lookedBuilds(), 1u);

    view_.setPhotoBorder(looks::PhotoBorderStyle::black);
    // picture() is called although its result is dropped, because without it the plate stays
    // undrawn and the count would not move.
    plates().presentPlate("/m/a.jpg", "c1", picture, {.opacity = 0.3}, {80, 60}).picture();
    EXPECT_EQ(plates().lookedBuilds(), 2u);
    // Path, clip and border are as before, so only the different picture can make the build
    // necessary. The opacity 0.9 is step 29, which has no plate yet under this border.
    plates().presentPlate("/m/a.jpg", "c1", opaque(80, 60, Qt::green), {.opacity = 0.9}, {80, 60}).picture();
    EXPECT_EQ(plates().lookedBuilds(), 3u);
}

// Every byte value, in rows whose length is not a multiple of the wide path's step, scaled by
// alpha with rounding to nearest, alpha exactly as given.
TEST(PreviewPlatesFade, EveryByteScalesWithNearestRounding) {
    QImage ramp(67, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ramp.height(); ++y) {
        uchar* row = ramp.scanLine(y);
        // 7 shares no factor with 256, so 256 neighbouring bytes take all values, and a row has 67
        // x 4 = 268. Colour may exceed alpha in these pixels, which does no harm as the bytes are
        // scaled independently.
        for (int i = 0; i < ramp.width() * 4; ++i) row[i] = uchar((i * 7 + y * 61) % 256);
    }
    for (const double alpha : {0.0, 1.0 / 32.0, 0.25, 0.49, 0.5, 0.7313, 31.0 / 32.0, 0.9999, 1.0}) {
        const QImage faded = PreviewPlates::multiplyAlpha(ramp, alpha);
        // The expected value is in fixed point with 16 fraction bits, and adding 32768 rounds to
        // nearest. For 0.5 and a byte of 255 that is (255 x 32768 + 32768) >> 16 = 128.
        const long factor = std::lround(alpha * 65536.0);
        // Differences are counted and checked once per alpha, so a failure gives one message
        // instead of a thousand.
        int wrong = 0;
        for (int y = 0; y < ramp.height(); ++y)
            for (int i = 0; i < ramp.width() * 4; ++i)
                wrong += faded.constScanLine(y)[i] != uchar((ramp.constScanLine(y)[i] * factor + 32768) >> 16);
        EXPECT_EQ(wrong, 0) << "alpha " << alpha;
    }
}

// The chosen level is the smallest stored copy that is still drawn at half its size or more. A fit
// of 100 is exactly half of the 200-pixel copy and keeps level 1; 90 would be 0.45 of it, so the
// 100-pixel copy is taken. Pose scale and screen density multiply the fit first: 100 x 2.5 = 250
// needs the full 400, and 50 x 2 = 100 is level 1 again.
TEST_F(PreviewPlatesTest, ASmallPlateIsMadeFromTheStoredSmallerPicture) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::white);
    view_.setPhotoBorderWidth(4);
    const QImage picture = opaque(400, 300);
    // Stores the picture with its halved copies, 200 and 100 pixels wide. A different image under
    // the same path, or a video path, does not use them and stays at full size.
    view_.imageStore().storePicture("/m/a.jpg", picture, 512, PreviewImageStore::makeLevels(picture));
    const struct {
        const char* name;
        const char* path;
        QImage sharp;
        double fitWidth, scale, dpr;
        int level, width;
        bool drawnAsIs;
        double rotX = 0.0, rotY = 0.0;
    } cases[] = {
        {"drawn at three quarters", "/m/a.jpg", picture, 300, 1, 1, 0, 400, true},
        {"drawn at a quarter", "/m/a.jpg", picture, 100, 1, 1, 1, 200, true},
        {"below a quarter", "/m/a.jpg", picture, 90, 1, 1, 2, 100, true},
        {"enlarged by the pose", "/m/a.jpg", picture, 100, 2.5, 1, 0, 400, true},
        {"on a doubled screen", "/m/a.jpg", picture, 50, 1, 2, 1, 200, true},
        // Just above a quarter untilted; the tilt draws it smaller than that.
        {"tilted below a quarter", "/m/a.jpg", picture, 102, 1, 1, 2, 100, true, -0.17, 0.18},
        {"not the stored picture", "/m/a.jpg", opaque(400, 300), 90, 1, 1, 0, 400, false},
        {"a video frame", "/m/a.mp4", picture, 90, 1, 1, 0, 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_.state().devicePixelRatio = c.dpr;
        const motion::LayerPose pose{.scale = c.scale, .rotX = c.rotX, .rotY = c.rotY};
        const imaging::SizeD fit{c.fitWidth, c.fitWidth * 0.75};
        const auto source = plates().plateSource(c.path, c.sharp, pose, fit);
        EXPECT_EQ(source.level, c.level);
        EXPECT_EQ(source.image.width(), c.width);
        // The rasteriser draws the plate as it is, reducing nothing more.
        const auto plate = plates().presentPlate(c.path, "c1", source.image, pose, fit, source.level);
        // Device pixels drawn for each plate pixel. The tilt shrinks part of the plate further,
        // which is why a fit of 102, at 0.51 of the 200-pixel copy, still goes down a level.
        double drawn = fit.width / plate.picture().width() * c.scale * c.dpr;
        if (plate.perspective) drawn *= layers::Rasteriser::deviceScale(*plate.perspective);
        if (c.drawnAsIs) {
            // Level 0 means that the rasteriser would pick no smaller copy of its own. The two
            // cases left out keep the full picture and may well be reduced there.
            EXPECT_EQ(layers::Rasteriser::levelForScale(drawn, plate.picture().size()), 0);
        }
    }
    // Plates of the reduced picture are kept apart from those of the full one.
    view_.state().devicePixelRatio = 1;
    // 400 pixels over 100 points are 4 a point, and the level 1 copy has half as many, so the key
    // is built with 2 and the suffix added. The plate itself was stored by the case drawn at a
    // quarter.
    const double pxPerPt = PreviewPlates::pixelsPerPoint(picture, {100, 75});
    EXPECT_TRUE(plates().isCached(plates().plateKey("/m/a.jpg", "c1", {}, pxPerPt / 2) + "|l1"));
    EXPECT_EQ(PreviewPlates::blurredPlateKey("/m/a.jpg", 0.5, 2), "/m/a.jpg|blur|a16|l2");
}

TEST_F(PreviewPlatesTest, TheEntryGlowFollowsEachPlatesSize) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::none);
    // Two sizes in turn, as the two plates of a transition glow together.
    for (const QSize size : {QSize(40, 30), QSize(20, 16), QSize(40, 30)}) {
        SCOPED_TRACE(size.width());
        const QImage grey = opaque(size.width(), size.height(), QColor(60, 60, 60));
        // The clip name carries the width, so the two sizes have separate keys and neither can be
        // answered with the other's plate.
        const auto plate = plates().presentPlate("/m/a.jpg", "c" + std::to_string(size.width()), grey,
                                                 {.entryGlow = 0.75}, {double(size.width()), double(size.height())});
        // The reference applies the glow straight to the grey image without any cache, so a glow
        // kept for another size would show up as differing pixels.
        const QImage fresh = looks::LensEffects::entryGlowed(imaging::Image::fromQImage(grey), 0.75)
                                 .rendered({0, 0, size.width(), size.height()});
        // Checked first, because reading pixels beyond a smaller image would be invalid.
        ASSERT_EQ(plate.picture().size(), fresh.size());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) ASSERT_EQ(plate.picture().pixel(x, y), fresh.pixel(x, y)) << x << "," << y;
    }
}

TEST_F(PreviewPlatesTest, TheCacheEmptiesPastNinetySixAndHoldsItsByteBound) {
    view_.setPhotoBorder(looks::PhotoBorderStyle::none);
    const QImage picture = opaque(8, 8);
    // The pictures are not asked for, so these plates are counted without having been drawn.
    for (int i = 0; i < 96; ++i) plates().presentPlate("/m/" + std::to_string(i) + ".jpg", "c", picture, {}, {8, 8});
    EXPECT_EQ(plates().cachedCount(), 96u);
    plates().presentPlate("/m/96.jpg", "c", picture, {}, {8, 8});
    EXPECT_EQ(plates().cachedCount(), 0u);  // the 97th empties it, itself included
    plates().presentPlate("/m/97.jpg", "c", picture, {}, {8, 8});
    EXPECT_EQ(plates().cachedCount(), 1u);

    // Videos are drawn anew and never kept.
    for (const char* video : {"/m/a.mp4", "/m/b.mov"}) plates().presentPlate(video, "v", picture, {}, {8, 8});
    EXPECT_EQ(plates().cachedCount(), 1u);

    // Past the byte bound the least recently used plates go.
    plates().setBudgetBytes(3 * picture.sizeInBytes());
    for (const char* path : {"/m/x.jpg", "/m/y.jpg", "/m/z.jpg"}) plates().presentPlate(path, "c", picture, {}, {8, 8});
    EXPECT_EQ(plates().cachedCount(), 3u);
    EXPECT_LE(plates().cachedBytes(), 3 * picture.sizeInBytes());
    // The plate of 97.jpg is the oldest of the four and the one to go when z.jpg would bring the
    // total to 1024 bytes. Its key uses scale 1.0 because 8 pixels are fitted to 8 points.
    EXPECT_FALSE(plates().isCached(plates().plateKey("/m/97.jpg", "c", {}, 1.0)));
}

// Where the alpha of row `y` (or column) first and last crosses one half, to a fraction of a pixel.
std::optional<std::pair<double, double>> halfCrossings(const QImage& image, int index, bool row) {
    const int n = row ? image.width() : image.height();
    auto alpha = [&](int i) { return qAlpha(row ? image.pixel(i, index) : image.pixel(index, i)) / 255.0; };
    std::optional<double> first, last;
    for (int i = 1; i < n; ++i) {
        const double a = alpha(i - 1), b = alpha(i);
        if ((a < 0.5) != (b < 0.5)) {
            // The centre of pixel i - 1 lies at i - 0.5, and the rest is linear interpolation.
            // With i = 10 and alphas 0.2 and 0.8 the crossing is at 9.5 + 0.5 = 10. The divisor
            // cannot be zero, as the two alphas lie on different sides of one half.
            const double at = i - 0.5 + (0.5 - a) / (b - a);
            if (!first) first = at;
            last = at;
        }
    }
    if (!first) return std::nullopt;
    return std::pair{*first, *last};
}

TEST(PreviewPlatesTilt, TheLayerMapMatchesTheWarpedPlateStretchedOverTheBounds) {
    // Tilts this small count as flat and give no transform, and neither does an angle that is not
    // a number, even beside a usable one.
    EXPECT_FALSE(PreviewPlates::tiltTransform({400, 300}, {400, 300}, 0.0005, -0.0005));
    EXPECT_FALSE(PreviewPlates::tiltTransform({400, 300}, {400, 300}, NAN, 0.3));

    const QImage plate = opaque(400, 300, Qt::white);
    const imaging::RectD extent{0, 0, 400, 300};
    const double rotX = 0.0, rotY = 0.3;
    const auto grown = looks::LensEffects::tiltedExtent(extent, rotX, rotY);
    // Rounded outwards to whole pixels, so the warped bitmap cuts nothing off the tilted plate.
    const imaging::RectD whole{std::floor(grown.x), std::floor(grown.y),
                               std::ceil(grown.maxX()) - std::floor(grown.x),
                               std::ceil(grown.maxY()) - std::floor(grown.y)};
    const auto warped = imaging::perspectiveWarp(imaging::Image::fromQImage(plate),
                                                 looks::LensEffects::tiltCorners(extent, rotX, rotY), whole);
    const QImage warpedBitmap = warped.rendered({int(whole.x), int(whole.y), int(whole.width), int(whole.height)});

    const imaging::SizeD view{600, 400};
    // Draws one plate, 400 x 300, in the middle of a 600 x 400 view. This leaves a transparent
    // margin of 100 points at the sides and 50 above and below, so both edges of the plate can be
    // found by alpha.
    auto frame = [&](const QImage& contents, std::optional<QTransform> perspective, double dpr) {
        auto root = layers::Layer::create("root");
        root->bounds = {0, 0, view.width, view.height};
        root->position = {view.width / 2, view.height / 2};
        auto layer = layers::Layer::create("plate");
        layer->bounds = {0, 0, 400, 300};
        layer->position = {300, 200};
        layer->contents = contents;
        layer->perspective = perspective;
        root->addSublayer(layer);
        layers::Rasteriser rasteriser;
        return rasteriser.renderToImage(*root, view, dpr, 0.0);
    };
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        // Ours keeps the flat plate and tilts it by the layer's perspective; the reference has the
        // tilt in its pixels and a plain layer that stretches them over the same bounds. The
        // transform has to include that stretch to match.
        const QImage ours = frame(plate, PreviewPlates::tiltTransform({400, 300}, {400, 300}, rotX, rotY), dpr);
        const QImage reference = frame(warpedBitmap, std::nullopt, dpr);
        for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const auto row = int(f * ours.height()), column = int(f * ours.width());
            const auto a = halfCrossings(ours, row, true), b = halfCrossings(reference, row, true);
            // At 0.1 the line runs through the margin, at row 40 where the plate starts at 50, so
            // both must agree on finding no edge.
            ASSERT_EQ(a.has_value(), b.has_value());
            if (a) {
                // Half a device pixel is allowed, since the two ways resample the edge
                // differently.
                EXPECT_NEAR(a->first, b->first, 0.5);
                EXPECT_NEAR(a->second, b->second, 0.5);
            }
            const auto c = halfCrossings(ours, column, false), d = halfCrossings(reference, column, false);
            ASSERT_EQ(c.has_value(), d.has_value());
            if (c) {
                EXPECT_NEAR(c->first, d->first, 0.5);
                EXPECT_NEAR(c->second, d->second, 0.5);
            }
        }
    }
}

}  // namespace
}  // namespace corvinelle::preview
