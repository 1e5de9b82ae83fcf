/*
 * Exercises the process-wide picture cache with real files: decoding and reduction, orientation,
 * video frames, eviction, and use from several threads. Two measures tell a cached answer from a
 * new one. QImage copies that share their pixels have equal cacheKey() values, and picturesMade()
 * is compared with an earlier reading because it keeps counting across clear(). As the cache
 * outlives each test, the fixture empties it before and after and puts the budgets back.
 */
#include "app/intake/ImageCache.h"

#include <QColor>
#include <QImageWriter>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/support/VideoFixtures.h"

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;

// A picture with a red block in its top-left corner and a grey gradient elsewhere.
QImage markedPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(40, 60, 80));
    gradient.setColorAt(1, QColor(200, 210, 220));
    p.fillRect(image.rect(), gradient);
    // The marker fills an eighth of each side. The gradient's red runs from 40 to 200 along the
    // diagonal and is about 120 in the middle, so a red above 200 means the marker and one below
    // 150 the background.
    p.fillRect(QRect(0, 0, width / 8, height / 8), Qt::red);
    return image;
}

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Per test process: ctest runs the tests of a suite side by side.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / ("intake_images-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        cache().clear();
    }
    void TearDown() override {
        // The cache is shared by all tests of the process, so the tiny budgets of the eviction
        // test would otherwise carry over.
        cache().setBudgets(ImageCache::fullBudgetBytes, ImageCache::thumbnailBudgetBytes);
        cache().clear();
        std::error_code ec;
        // The overload with an error code does not throw when the folder cannot be removed.
        fs::remove_all(dir_, ec);
    }

    static ImageCache& cache() { return ImageCache::shared(); }

    // With no format given, the writer goes by the suffix of the name.
    QString write(const std::string& name, const QImage& image, const char* format = nullptr) {
        const QString path = QString::fromStdString((dir_ / name).string());
        QImageWriter writer(path, format);
        writer.setCompression(1);  // PNG: big fixtures, written fast
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }

    fs::path dir_;
};

TEST_F(ImageCacheTest, StillsAreCappedAndThumbnailsReduced) {
    const QImage large = markedPicture(4000, 3000);
    for (const char* name : {"large.png", "large.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = write(name, large);
        // A thumbnail first decodes straight at its size; the full image afterwards.
        const QImage thumb = cache().thumbnail(path, 256);
        EXPECT_EQ(thumb.size(), QSize(256, 192));
        EXPECT_EQ(thumb.format(), QImage::Format_ARGB32_Premultiplied);
        const QImage full = cache().image(path);
        // The longer side is capped at 2048, and 3000 * 2048 / 4000 gives 1536.
        EXPECT_EQ(full.size(), QSize(2048, 1536));
        EXPECT_EQ(full.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(QColor(full.pixel(10, 10)).red() > 200, true);
        // With the full image cached, a new size comes from it.
        const int made = cache().picturesMade();
        EXPECT_EQ(cache().thumbnail(path, 100).size(), QSize(100, 75));
        // Reducing a picture that is already cached does not count as making one, so an unchanged
        // count shows that the file was not decoded again.
        EXPECT_EQ(cache().picturesMade(), made);
    }
}

TEST_F(ImageCacheTest, SmallStillIsKeptWholeAndThumbnailsRound) {
    const QString path = write("small.png", markedPicture(1200, 800));
    const QImage first = cache().image(path);
    EXPECT_EQ(first.size(), QSize(1200, 800));
    // An equal key means the second call handed out the stored picture and not an equal-looking
    // new one.
    EXPECT_EQ(cache().image(path).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache().thumbnail(path, 256).size(), QSize(256, 171));

    // The longer side becomes the maximum and the other is rounded: 800 * 256 / 1200 = 170.67
    // gives 171. A side never falls below one pixel, so 2 * 256 / 5000 = 0.1 gives 1, and a
    // picture that already fits is not enlarged.
    const struct { QSize stored; int max; QSize reduced; } cases[] = {
        {{1200, 800}, 256, {256, 171}}, {{4000, 3000}, 2048, {2048, 1536}}, {{5000, 2}, 256, {256, 1}},
        {{100, 50}, 256, {100, 50}},    {{3, 3000}, 256, {1, 256}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageCache::reducedSize(c.stored, c.max), c.reduced) << c.max;
}

TEST_F(ImageCacheTest, OrientationTagIsAppliedAfterTheReduction) {
    // Stored sideways as a camera held upright writes it: the upright picture turned a quarter
    // counter-clockwise, with orientation 6 saying "turn clockwise to show".
    const QImage upright = markedPicture(3000, 4000);
    const QString path = write("turned.jpg", upright.transformed(QTransform().rotate(-90)));
    // The tag is added once Qt has written the pixels, so the file stays 4000 x 3000 and lying on
    // its side, and only the tag says how to show it.
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    image->setExifData(exif);
    image->writeMetadata();

    const QImage full = cache().image(path);
    // The stored 4000 x 3000 is reduced to 2048 x 1536, and the quarter turn then swaps the sides.
    ASSERT_EQ(full.size(), QSize(1536, 2048));
    // Size alone cannot prove the turn: one in the wrong direction gives the same size but puts
    // the marker at the bottom right. The background's red is about 98 at the top right and 142 at
    // the bottom left, so the limit of 150 holds for both.
    EXPECT_GT(QColor(full.pixel(20, 20)).red(), 200);      // the marker is top-left again
    EXPECT_LT(QColor(full.pixel(1515, 20)).red(), 150);
    EXPECT_LT(QColor(full.pixel(20, 2027)).red(), 150);
    EXPECT_EQ(cache().thumbnail(path, 256).size(), QSize(192, 256));
}

TEST_F(ImageCacheTest, DecodeReducesToTheLongerSideWithTheMarkerInPlace) {
    struct Case {
        const char* name;
        QSize stored;
        double maxDimension;
        QSize decoded;
    };
    // A coarse JPEG step must divide both sides exactly and not fall below the target. 4000 x 3000
    // gives 2000 x 1500 at a half, enough for 1536, and 500 x 375 at an eighth, enough for 256;
    // 4001 x 2999 cannot be halved exactly. The final side is rounded: 2999 * 1536 / 4001 = 1151.3
    // gives 1151.
    const Case cases[] = {
        {"half.jpg", {4000, 3000}, 1536, {1536, 1152}},   // 1/2 is exact and no smaller: reduced from it
        {"eighth.jpg", {4000, 3000}, 256, {256, 192}},    // from 1/8
        {"odd.jpg", {4001, 2999}, 1536, {1536, 1151}},    // no exact step: reduced from the whole
        {"small.jpg", {640, 480}, 1536, {640, 480}},      // already fits
        {"picture.png", {1000, 800}, 512, {512, 410}},    // not a JPEG
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, markedPicture(c.stored.width(), c.stored.height()));
        const QImage image = ImageCache::decode(path, c.maxDimension);
        ASSERT_EQ(image.size(), c.decoded);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Even in the smallest result, 256 x 192, the marker covers 32 x 24 pixels, so this point
        // lies well clear of its blurred edge.
        EXPECT_GT(QColor(image.pixel(2, 2)).red(), 200);  // the marker stays top-left
        // The background's red comes close to 200 in this corner, so the limit is looser than in
        // the middle but still below the marker's 255.
        EXPECT_LT(QColor(image.pixel(image.width() - 3, image.height() - 3)).red(), 230);
        EXPECT_LT(QColor(image.pixel(image.width() / 2, image.height() / 2)).red(), 150);
    }
    EXPECT_TRUE(ImageCache::decode(QString::fromStdString((dir_ / "none.jpg").string()), 512).isNull());
}

TEST_F(ImageCacheTest, ThumbnailSizesShareWholePixelEntries) {
    const QString path = write("entries.png", markedPicture(1200, 800));
    // A size beyond the picture's own 1200 pixels yields the full image itself, so no second copy
    // is kept.
    EXPECT_EQ(cache().thumbnail(path, 4096).cacheKey(), cache().image(path).cacheKey());

    const QImage first = cache().thumbnail(path, 256);
    const int made = cache().picturesMade();
    // Fractions are cut off and not rounded, so 256.9 finds the entry for 256. Without this,
    // nearly equal sizes would each take an entry of their own.
    EXPECT_EQ(cache().thumbnail(path, 256.9).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache().cachedThumbnail(path, 256.5).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache().picturesMade(), made);

    // After the cut 0.5 is zero, which is refused like NaN, infinity and negative sizes. The
    // asynchronous call must still deliver a null picture, as result() waits for one.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 0.5, -3.0}) {
        EXPECT_TRUE(cache().thumbnail(path, bad).isNull()) << bad;
        EXPECT_TRUE(cache().loadThumbnail(path, bad).result().isNull()) << bad;
    }
}

TEST_F(ImageCacheTest, WebPAndTiffDecode) {
    for (const char* name : {"picture.webp", "picture.tiff"}) {
        SCOPED_TRACE(name);
        // Qt handles WebP and TIFF through separate image plugins, so the test needs them for
        // writing as well as for reading.
        const QString path = write(name, markedPicture(300, 200));
        EXPECT_EQ(cache().image(path).size(), QSize(300, 200));
        EXPECT_EQ(cache().thumbnail(path, 150).size(), QSize(150, 100));
    }
}

TEST_F(ImageCacheTest, MissingFileStoresNothingAndIsFoundOnceWritten) {
    const QString path = QString::fromStdString((dir_ / "later.png").string());
    EXPECT_TRUE(cache().image(path).isNull());
    EXPECT_TRUE(cache().thumbnail(path).isNull());
    EXPECT_TRUE(cache().cachedThumbnail(path).isNull());
    write("later.png", markedPicture(64, 48));
    // The earlier failures must not be remembered: the same path works as soon as the file exists,
    // with no clear() in between.
    EXPECT_EQ(cache().thumbnail(path).size(), QSize(64, 48));
    EXPECT_EQ(cache().image(path).size(), QSize(64, 48));
}

TEST_F(ImageCacheTest, VideoGivesItsFirstFrame) {
    const fs::path clip = dir_ / "red.mp4";
    testsupport::ColourClipSpec red;  // BT.601 limited-range red
    red.y = 81;
    red.cb = 90;
    red.cr = 240;
    red.matrix = testsupport::ColourMatrix::Bt601;
    testsupport::writeColourClip(clip, red);
    const QString path = QString::fromStdString(clip.string());
    const QImage full = cache().image(path);
    ASSERT_EQ(full.size(), QSize(64, 48));
    const QColor centre = full.pixelColor(32, 24);
    // The loose bounds leave room for lossy coding and for rounding in the colour conversion.
    EXPECT_GT(centre.red(), 220);
    EXPECT_LT(centre.green(), 40);
    EXPECT_LT(centre.blue(), 40);
    EXPECT_EQ(cache().thumbnail(path, 32).size(), QSize(32, 24));
}

TEST_F(ImageCacheTest, BudgetEvictsTheLeastRecentlyUsed) {
    const QImage sample = markedPicture(100, 100);
    std::vector<QString> paths;
    for (int i = 1; i <= 4; ++i) paths.push_back(write("lru" + std::to_string(i) + ".png", sample));
    // Decoded pictures are held as premultiplied ARGB at four bytes a pixel, so one takes 40,000
    // bytes and the budget of 120,000 holds exactly three.
    const qsizetype one = QImage(100, 100, QImage::Format_ARGB32_Premultiplied).sizeInBytes();
    cache().setBudgets(3 * one, 3 * one);

    for (int i = 0; i < 3; ++i) cache().image(paths[i]);
    // Reading counts as use. The order from oldest is now #2, #3, #1, so adding #4 removes #2 and
    // not the first one loaded.
    cache().image(paths[0]);  // #1 is now the most recent
    cache().image(paths[3]);  // #4 pushes out #2
    const int made = cache().picturesMade();
    // Only the survivors are read before the count is checked; reading #2 earlier would decode it
    // and push out another.
    for (const int kept : {0, 2, 3}) cache().image(paths[kept]);
    EXPECT_EQ(cache().picturesMade(), made);
    cache().image(paths[1]);
    EXPECT_EQ(cache().picturesMade(), made + 1);

    // A picture over the whole budget is handed out but not kept.
    cache().setBudgets(one / 2, one / 2);
    // Drops what the larger budget had let in, so that both following calls start without a stored
    // picture.
    cache().clear();
    EXPECT_FALSE(cache().image(paths[0]).isNull());
    EXPECT_FALSE(cache().image(paths[0]).isNull());
    // One for the reload of #2 and two for the calls just made, each of which had to decode again.
    EXPECT_EQ(cache().picturesMade(), made + 3);
}

TEST_F(ImageCacheTest, ConcurrentCallersOfOnePathDecodeItOnce) {
    const QString path = write("shared.jpg", markedPicture(4000, 3000));
    const int made = cache().picturesMade();
    std::vector<QImage> results(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so the results need no
    // lock; i is captured by value because the loop goes on changing it.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[i] = cache().image(path); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(cache().picturesMade(), made + 1);
    // All eight must hold the same pixels: a caller that arrives during the decode has to wait for
    // its result and not start another.
    for (const QImage& r : results) EXPECT_EQ(r.cacheKey(), results[0].cacheKey());
    EXPECT_EQ(results[0].size(), QSize(2048, 1536));
}

TEST_F(ImageCacheTest, LoadThumbnailAndPrefetchWorkOffTheCallersThread) {
    const QString a = write("a.png", markedPicture(640, 480));
    const QString b = write("b.png", markedPicture(480, 640));

    QFuture<QImage> miss = cache().loadThumbnail(a);
    // Waits until the thumbnail is stored, which the next request relies on to find it.
    EXPECT_EQ(miss.result().size(), QSize(256, 192));
    QFuture<QImage> hit = cache().loadThumbnail(a);
    // A stored thumbnail comes back in a future that is already finished, so the caller need not
    // wait for a worker.
    EXPECT_TRUE(hit.isFinished());
    EXPECT_EQ(hit.result().cacheKey(), miss.result().cacheKey());

    // The missing file comes first to show that a failure does not keep the later paths from being
    // loaded.
    cache().prefetch({QString::fromStdString((dir_ / "none.png").string()), b});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The test has no future to wait on here, so it polls cachedThumbnail(), which is null until
    // the thumbnail is stored. The deadline turns a prefetch that never delivers into a failed
    // check below instead of an endless loop.
    while (cache().cachedThumbnail(b).isNull() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cache().cachedThumbnail(b).size(), QSize(192, 256));
}

}  // namespace
}  // namespace corvinelle::intake
