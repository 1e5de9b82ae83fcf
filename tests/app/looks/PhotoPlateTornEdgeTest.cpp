/*
 * Checks the torn paper edge of a photo plate and how it works together with the curl and the drop
 * shadow. Seeds derived from a clip's id or path choose the shape of the tear, so the same clip
 * gives the same edge each time. The tests compare Torn::apply with a whole-plate version of the
 * same drawing, with the mask kernel and with the untouched photo. The final test runs tear, curl
 * and shadow in sequence under different thread counts and expects identical bytes.
 */
#include "app/looks/PhotoPlateTornEdge.h"

#include "app/looks/PhotoPlateCurl.h"
#include "app/looks/TornEdgeKernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <thread>
#include <vector>

namespace corvinelle::looks {
namespace {

using imaging::Image;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;
namespace Torn = PhotoPlateTornEdge;
namespace Curl = PhotoPlateCurl;

constexpr auto kDelicate = PhotoTornEdgeStyle::delicate;
constexpr auto kRough = PhotoTornEdgeStyle::rough;

// A 400 x 300 photo: a diagonal gradient with a disc, so shifts and shades show.
QImage photo(int w = 400, int h = 300) {
    // The bitmap starts uninitialised, and the gradient fill below covers every pixel of it.
    // Drawing is repeatable, so tests call photo() again to get the expected pixels.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 170));
    g.setColorAt(1, QColor(230, 180, 110));
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(60, 140, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(w / 3, h / 2), w / 6, h / 5);
    return image;
}

int maxDifference(const Image& a, const Image& b) {
    // Different grids count as 256, one more than bytes can differ, so they fail every upper bound
    // and are not passed to cv::norm.
    if (a.grid() != b.grid()) return 256;
    return int(cv::norm(a.constMat(), b.constMat(), cv::NORM_INF));
}

TEST(PhotoPlateTornEdge, SeedsHashTheIdElseThePath) {
    const struct {
        const char *id, *path;
        float a, b;
        // Polarity follows the same rule as the seeds: the id decides if there is one, and
        // otherwise the path does, so "c1" gives the same result in either place.
        Curl::Polarity polarity;
    } cases[] = {
        {"", "", 0.37f, 2.11f, Curl::Polarity::forward},
        {"c1", "", 11.4896f, 50.9439f, Curl::Polarity::back},
        {"c2", "", 12.1335f, 51.3228f, Curl::Polarity::forward},
        {"", "c1", 11.4896f, 50.9439f, Curl::Polarity::back},  // an empty id hashes the path
        {"c2", "c1", 12.1335f, 51.3228f, Curl::Polarity::forward},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << "|" << c.path);
        const Torn::Seeds s = Torn::seeds(c.id, c.path);
        EXPECT_NEAR(s.a, c.a, 1e-4);
        EXPECT_NEAR(s.b, c.b, 1e-4);
        EXPECT_EQ(Curl::Polarity::forClip(c.id, c.path), c.polarity);
    }
    EXPECT_EQ(Curl::Polarity::forClip("c1").sign(), -1);
    EXPECT_EQ(Curl::Polarity::forClip("c2").sign(), 1);
    EXPECT_EQ(Curl::Polarity::fromRawValue("back"), Curl::Polarity::back);
    EXPECT_EQ(Curl::Polarity(Curl::Polarity::forward).rawValue(), "forward");
    // The raw value is matched with its case, so "Back" is not a polarity.
    EXPECT_FALSE(Curl::Polarity::fromRawValue("Back").has_value());
}

TEST(PhotoPlateTornEdge, NothingToDrawReturnsTheImageUntouched) {
    const Image plate = Image::fromQImage(photo());
    const Image moved(plate.toQImage(), 100, 50, {100, 50, 400, 300});
    const struct {
        PhotoTornEdgeStyle style;
        double opacity;
    } cases[] = {{PhotoTornEdgeStyle::none, 1}, {kRough, 0.01}, {kDelicate, 0.03}, {kDelicate, NAN}, {kRough, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        for (const Image& in : {plate, moved}) {
            const Image out = Torn::apply(in, c.style, c.opacity, {400, 300});
            // The moved image must keep its place at (100, 50): when nothing is drawn, the plate
            // is not brought to the origin either.
            EXPECT_EQ(out.grid(), in.grid());
            EXPECT_EQ(out.extent(), in.extent());
            EXPECT_EQ(out.toQImage().cacheKey(), in.toQImage().cacheKey());
        }
    }
    // A NaN amplitude scale also counts as nothing to draw, even at full opacity.
    EXPECT_TRUE(Torn::apply(plate, kDelicate, 1, {400, 300}, NAN).toQImage().cacheKey() ==
                plate.toQImage().cacheKey());
    // At 0.04 the tear is 0.18 px deep: the corner goes.
    const Image torn = Torn::apply(plate, kDelicate, 0.04, {400, 300});
    EXPECT_EQ(torn.extent(), (RectD{0, 0, 400, 300}));
    EXPECT_LT(torn.toQImage().pixelColor(0, 0).alpha(), 255);
}

TEST(PhotoPlateTornEdge, TearsTheEdgeAndCropsToThePlate) {
    const Image plate = Image::fromQImage(photo());
    for (const auto style : {kDelicate, kRough}) {
        SCOPED_TRACE(int(style));
        // An image off the origin is moved onto the plate first.
        const Image moved(plate.toQImage(), 100, 50, {100, 50, 400, 300});
        const Image out = Torn::apply(moved, style, 1, {400, 300}, 1, "c1");
        EXPECT_EQ(out.grid(), (PixelRect{0, 0, 400, 300}));
        EXPECT_EQ(out.extent(), (RectD{0, 0, 400, 300}));
        const QImage q = out.toQImage();
        EXPECT_LE(q.pixelColor(0, 150).alpha(), 8);  // the edge is torn away, a trace of shadow left
        // Exact equality is required here, since the tear may only touch pixels near the edge.
        EXPECT_EQ(q.pixel(200, 150), photo().pixel(200, 150));  // the middle is the photo
    }
}

TEST(PhotoPlateTornEdge, StripsAlongTheEdgeEqualTheWholePlate) {
    const Image plate = Image::fromQImage(photo());
    const struct {
        PhotoTornEdgeStyle style;
        double opacity, scale;
        PhotoBorderStyle border;
        // The fractional and larger sizes move the plate's right and top edges off the photo's own
        // pixel edges, where the two ways of drawing could differ most easily.
        SizeD size;
    } cases[] = {
        {kDelicate, 1, 1, PhotoBorderStyle::none, {400, 300}},
        {kRough, 1, 1, PhotoBorderStyle::white, {400, 300}},
        {kRough, 0.7, 1.6, PhotoBorderStyle::black, {400, 300}},
        {kDelicate, 1, 2.3, PhotoBorderStyle::none, {399.4, 300}},
        {kRough, 1, 1, PhotoBorderStyle::none, {420.5, 310}},  // a plate larger than the photo
        // Long sides go in pieces of their own depths, some joined.
        {kRough, 1, 1, PhotoBorderStyle::white, {1100, 760}},
        {kDelicate, 1, 1, PhotoBorderStyle::black, {1100, 760}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.style) << " scale " << c.scale);
        const Image strips = Torn::apply(plate, c.style, c.opacity, c.size, c.scale, "clip-7", "", c.border);
        // The reference gets the same arguments, including the id that seeds the tear, since
        // another seed would give another outline.
        const Image whole =
            Torn::detail::applyWholePlate(plate, c.style, c.opacity, c.size, c.scale, "clip-7", "", c.border);
        EXPECT_LE(maxDifference(strips, whole), 1);
        EXPECT_EQ(strips.extent(), whole.extent());
    }
}

TEST(PhotoPlateTornEdge, FaintRoughTearDrawsOnlyTheCastShadowUnderThePaper) {
    // hi = 0.34 x 0.028 is below 0.01, sh = 0.4 x 0.028 is not.
    const QImage q = photo();
    const Image out = Torn::apply(Image::fromQImage(q), kRough, 0.028, {400, 300}, 1, "c1");
    const Torn::Seeds s = Torn::seeds("c1");
    // This is 0.448 px, so the mask leaves full coverage only in a thin band along the edge.
    const float amp = float(16.0 * 0.028);
    int solid = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            // The kernel takes pixel centres, hence the added 0.5, and counts y from the bottom,
            // while QImage::pixel counts from the top, hence 299 - y.
            const float m = TornEdgeKernels::roughMaskAt(x + 0.5f, y + 0.5f, 400, 300, amp, 0.72f, s.a, s.b);
            // Where the paper covers a pixel only in part, the shadow may show through, so only
            // fully covered pixels have to match the photo.
            if (m != 1.0f) continue;
            ++solid;
            ASSERT_EQ(out.toQImage().pixel(x, 299 - y), q.pixel(x, 299 - y)) << x << "," << y;
        }
    // At least 113,100 of the 120,000 pixels must have been compared, otherwise the loop could
    // pass without checking much.
    EXPECT_GT(solid, 390 * 290);
}

TEST(PhotoPlateTornEdge, BorderColourMattersOnlyToTheRoughRim) {
    const Image plate = Image::fromQImage(photo());
    auto tear = [&](PhotoTornEdgeStyle style, PhotoBorderStyle border) {
        return Torn::apply(plate, style, 1, {400, 300}, 1, "c2", "", border);
    };
    // The same id on both sides keeps the tear's shape equal, so any difference comes from the
    // border colour alone.
    EXPECT_EQ(maxDifference(tear(kDelicate, PhotoBorderStyle::white), tear(kDelicate, PhotoBorderStyle::black)), 0);
    EXPECT_GT(maxDifference(tear(kRough, PhotoBorderStyle::white), tear(kRough, PhotoBorderStyle::black)), 10);
}

TEST(PhotoPlateTornEdge, HugeAmplitudeScalesTearThePlateAwayWithoutThrowing) {
    const Image plate = Image::fromQImage(photo());
    for (const auto style : {kDelicate, kRough}) {
        // Infinity is treated as a very large scale and tears everything away, unlike NaN, which
        // leaves the plate untouched.
        for (const double scale : {1e6, double(INFINITY)}) {
            SCOPED_TRACE(scale);
            Image out;
            ASSERT_NO_THROW(out = Torn::apply(plate, style, 1, {400, 300}, scale, "c1"));
            EXPECT_EQ(out.grid(), (PixelRect{0, 0, 400, 300}));
            // countNonZero accepts one channel only, so reshape(1) lays the four channels side by
            // side. Zero means that every byte of the plate is clear.
            EXPECT_EQ(cv::countNonZero(out.constMat().reshape(1)), 0);
        }
    }
}

TEST(PhotoPlateTornEdge, BitmapFormReturnsTheInputWhenNothingShowsAndANewBitmapOtherwise) {
    const QImage q = photo(120, 90);
    EXPECT_EQ(Torn::applyCG(q, PhotoTornEdgeStyle::none)->cacheKey(), q.cacheKey());
    EXPECT_EQ(Torn::applyCG(q, kRough, 0.01)->cacheKey(), q.cacheKey());
    const auto torn = Torn::applyCG(q, kRough, 1, 2, "c1");
    ASSERT_TRUE(torn.has_value());
    EXPECT_EQ(torn->size(), q.size());
    // This is the left edge at half height, where the doubled amplitude scale leaves nothing, not
    // even shadow.
    EXPECT_EQ(torn->pixelColor(0, 45).alpha(), 0);
    // QImage copies share their pixels, so a write without detaching first would show up in q.
    EXPECT_EQ(q, photo(120, 90));  // the caller's pixels are untouched
}

// The export tears and curls plates on several workers at once, the preview on the main thread.
TEST(PlateLooks, ThreadsAndOpenCvWorkersGiveTheOneThreadBytes) {
    const Image plate = Image::fromQImage(photo());
    auto render = [&] {
        Image out = Torn::apply(plate, kRough, 1, {400, 300}, 1, "c1", "", PhotoBorderStyle::white);
        out = Curl::apply(out, PhotoCurlStyle::light, {400, 300}, 1, Curl::Polarity::back);
        return Curl::dropShadow(out.withExtent(out.extent()), PhotoShadowStyle::strong, {500, 400});
    };
    // OpenCV's thread count applies to the whole process, so it is saved here and put back before
    // the other threads start.
    const int threadsBefore = cv::getNumThreads();
    cv::setNumThreads(1);
    const Image reference = render();
    cv::setNumThreads(8);
    // No tolerance is allowed: splitting the work between OpenCV's workers must not change even
    // the rounding.
    EXPECT_EQ(maxDifference(render(), reference), 0);
    cv::setNumThreads(threadsBefore);

    std::vector<Image> results(4);
    std::vector<std::thread> threads;
    // The vector already has its four elements, so the captured references stay valid. The threads
    // share plate but only read it, and each writes its own result.
    for (auto& r : results) threads.emplace_back([&r, &render] { r = render(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(maxDifference(r, reference), 0);
}

}  // namespace
}  // namespace corvinelle::looks
