/*
 * Checks what an asynchronously loaded thumbnail shows before, during and after a load. The tests
 * write one-colour pictures to a folder of their own, hand the paths to the view or to a bare
 * ThumbnailRequest, turn the event loop with waitUntil and read single pixels back. They share the
 * process-wide ImageCache, which the fixture clears before and after each test, so a picture found
 * there was loaded by the test itself.
 */
#include "app/views/AsyncMediaThumbnail.h"

#include <QApplication>
#include <QImageWriter>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/intake/ImageCache.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
using testsupport::waitUntil;
using Mode = AsyncMediaThumbnail::ContentMode;

// A 64 x 64 view on a white window.
struct Window {
    // Declared before thumb, since the constructor passes its address as the parent; as parent it
    // also deletes thumb.
    QWidget window;
    AsyncMediaThumbnail* thumb;
    Window() : thumb(new AsyncMediaThumbnail(&window)) {
        // The bands beside a fitted picture are read as white, so the window's background is fixed
        // here instead of coming from the style.
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.resize(64, 64);
        thumb->setGeometry(0, 0, 64, 64);
    }
    QImage grab() const { return thumb->grab().toImage(); }
};

class AsyncMediaThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs going on at the same time apart; remove_all clears what an
        // earlier process with the same id may have left.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / ("views_thumbs-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        intake::ImageCache::shared().clear();
    }
    void TearDown() override {
        intake::ImageCache::shared().clear();
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    QString solid(const std::string& name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QString::fromStdString((dir_ / name).string());
        // No format is given, so the writer takes it from the suffix of the name.
        EXPECT_TRUE(QImageWriter(path).write(image));
        return path;
    }

    fs::path dir_;
};

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

void expectNear(QColor actual, QColor expected, int tolerance = 3) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

TEST_F(AsyncMediaThumbnailTest, PlaceholderUntilThePictureArrives) {
    Window w;
    w.thumb->setPath(solid("blue.png", {300, 300}, Qt::blue));
    w.window.show();
    // The answer comes by the event loop, which has not run yet.
    expectNear(at(w.grab(), 32, 32), QColor(230, 230, 230));
    ASSERT_TRUE(waitUntil([&] { return !w.thumb->image().isNull(); }));
    // The 300 x 300 file arrives reduced to 256 x 256, although the view is only 64 wide.
    EXPECT_EQ(w.thumb->image().size(), QSize(256, 256));
    expectNear(at(w.grab(), 32, 32), QColor(Qt::blue), 1);
}

TEST_F(AsyncMediaThumbnailTest, PrefetchedPictureShowsOnTheFirstPaint) {
    const QString path = solid("green.png", {300, 200}, Qt::green);
    intake::ImageCache::shared().prefetch({path});
    // The picture has to be in the cache before the view exists: no wait follows setPath below, so
    // only a cached picture can show in that first grab.
    ASSERT_TRUE(waitUntil([&] { return !intake::ImageCache::shared().cachedThumbnail(path).isNull(); }));
    Window w;
    w.thumb->setPath(path);
    w.window.show();
    expectNear(at(w.grab(), 32, 32), QColor(Qt::green), 1);
}

TEST_F(AsyncMediaThumbnailTest, PathChangeKeepsTheOldPictureUntilTheNewResult) {
    Window w;
    w.thumb->setPath(solid("red.png", {100, 100}, Qt::red));
    w.window.show();
    ASSERT_TRUE(waitUntil([&] { return !w.thumb->image().isNull(); }));

    w.thumb->setPath(solid("yellow.png", {100, 100}, Qt::yellow));
    expectNear(at(w.grab(), 32, 32), QColor(Qt::red), 1);
    // The old picture stays in place meanwhile, so a null check would pass at once; the colour
    // tells that the new one has come.
    ASSERT_TRUE(waitUntil([&] { return w.thumb->image().pixelColor(50, 50) == QColor(Qt::yellow); }));
    expectNear(at(w.grab(), 32, 32), QColor(Qt::yellow), 1);

    // A path that gives nothing brings the placeholder back once its answer is in.
    w.thumb->setPath(QString::fromStdString((dir_ / "missing.png").string()));
    expectNear(at(w.grab(), 32, 32), QColor(Qt::yellow), 1);
    ASSERT_TRUE(waitUntil([&] { return w.thumb->image().isNull(); }));
    expectNear(at(w.grab(), 32, 32), QColor(230, 230, 230));
}

TEST_F(AsyncMediaThumbnailTest, StaleResultIsDropped) {
    ThumbnailRequest request;
    // At 2000 x 2000 this takes much longer to decode than the 50 x 50 picture, so its answer is
    // still due when the second request is made.
    const QString slow = solid("slow.png", {2000, 2000}, Qt::red);
    const QString quick = solid("quick.png", {50, 50}, Qt::cyan);
    intake::ImageCache::shared().thumbnail(quick);  // cached: answered at once
    request.request(slow, 256);
    request.request(quick, 256);
    EXPECT_EQ(request.image().pixelColor(0, 0), QColor(Qt::cyan));
    // Let the slow load finish and deliver: it must not replace the newer picture.
    ASSERT_TRUE(waitUntil([&] { return !intake::ImageCache::shared().cachedThumbnail(slow).isNull(); }));
    // The condition never holds: this just runs the event loop for 50 ms, because the cache may
    // hold the slow picture before its result is delivered to the request.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(request.image().pixelColor(0, 0), QColor(Qt::cyan));
    // The size 256.7 gives the same identity as the 256 requested above, so the fraction does not
    // count.
    EXPECT_EQ(request.identity(), ThumbnailRequest::identityFor(quick, 256.7));
}

TEST_F(AsyncMediaThumbnailTest, FillCoversAndFitLetterboxes) {
    const QString wide = solid("wide.png", {200, 100}, Qt::magenta);
    for (const Mode mode : {Mode::Fill, Mode::Fit}) {
        Window w;
        w.thumb->setContentMode(mode);
        w.thumb->setPath(wide);
        w.window.show();
        ASSERT_TRUE(waitUntil([&] { return !w.thumb->image().isNull(); }));
        const QImage shown = w.grab();
        expectNear(at(shown, 32, 32), QColor(Qt::magenta), 1);
        // Row 2 tells the modes apart: the fitted picture covers only rows 16 to 47, and row 17
        // lies just inside it.
        if (mode == Mode::Fill) {
            expectNear(at(shown, 32, 2), QColor(Qt::magenta), 1);
        } else {
            expectNear(at(shown, 32, 2), QColor(Qt::white), 1);  // the band above the picture
            expectNear(at(shown, 32, 17), QColor(Qt::magenta), 1);
        }
    }
    // Fill scales 200 x 100 by 0.64, the larger ratio, to 128 x 64 and centres it at x = (64 -
    // 128) / 2 = -32. Fit scales by 0.32 to 64 x 32, centred at y = (64 - 32) / 2 = 16.
    EXPECT_EQ(AsyncMediaThumbnail::placement({200, 100}, {0, 0, 64, 64}, Mode::Fill), QRectF(-32, 0, 128, 64));
    EXPECT_EQ(AsyncMediaThumbnail::placement({200, 100}, {0, 0, 64, 64}, Mode::Fit), QRectF(0, 16, 64, 32));
}

}  // namespace
}  // namespace corvinelle::views
