#include "app/views/StillCloseUpView.h"
#include "app/views/VideoTrimPreviewView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/platform/media/H264FileWriter.h"
#include "app/views/StatusBar.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
using testsupport::pixelAt;
using testsupport::saveGrab;
using testsupport::waitUntil;

class CloseUpViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(CORVINELLE_TEST_TMP) / ("views_inspect-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        intake::ImageCache::shared().clear();
    }
    void TearDown() override {
        intake::ImageCache::shared().clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    QString path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }

    // 400 x 300, red on the left half, blue on the right.
    QString redBluePng() {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, 200, 300, Qt::red);
        const QString target = path("red-blue.png");
        EXPECT_TRUE(image.save(target));
        return target;
    }

    // Three seconds at 10 frames a second: red, then green, then blue.
    QString rgbSecondsMovie() {
        const QString target = path("rgb.mp4");
        platform::media::H264FileWriter writer;
        writer.open(target.toStdString(), 64, 48, 10);
        platform::media::BgraToYuv420 convert;
        platform::media::Yuv420Frame frame;
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 30; ++i) {
            QImage canvas(64, 48, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(colours[i / 10]);
            convert.convert(canvas, frame);
            writer.write(frame, i);
        }
        writer.finish();
        return target;
    }

    fs::path dir_;
};

// A 200 x 200 window filled by the view.
template <typename View>
struct Window {
    QWidget window;
    View* view = new View(&window);
    Window() {
        window.resize(200, 200);
        view->setGeometry(0, 0, 200, 200);
    }
    QImage grab() { return view->grab().toImage(); }
};

bool isBlack(QColor c) { return c.red() < 8 && c.green() < 8 && c.blue() < 8; }

// Lit pixels (not black) inside and outside `box`.
std::pair<int, int> litInsideAndOutside(const QImage& image, const QRect& box) {
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!isBlack(image.pixelColor(x, y))) ++(box.contains(x, y) ? inside : outside);
    return {inside, outside};
}

TEST_F(CloseUpViewsTest, StillShowsThePhotoWithItsRingAndReportsClicksOnIt) {
    Window<StillCloseUpView> w;
    w.view->setInputs(redBluePng(), std::vector<double>{0.25, 0.75});
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_TRUE(waitUntil([&] { return !w.view->image().isNull(); }));
    ASSERT_EQ(w.view->pictureRect(), QRectF(0, 25, 200, 150));

    const QImage shown = w.grab();
    saveGrab(shown, QStringLiteral("views"), QStringLiteral("still-inspect"));
    EXPECT_TRUE(isBlack(pixelAt(shown, {100, 10})));  // the band above the photo
    EXPECT_TRUE(isBlack(pixelAt(shown, {100, 190})));
    EXPECT_GT(pixelAt(shown, {30, 60}).red(), 240);     // the photo away from the ring
    EXPECT_GT(pixelAt(shown, {170, 60}).blue(), 240);
    // The focus point is (50, 137.5): the dark band 12 px to its right darkens the red, the
    // faint disc at its centre lightens it.
    const QColor rim = pixelAt(shown, {62, 137});
    EXPECT_GT(rim.red(), 70);
    EXPECT_LT(rim.red(), 160);
    EXPECT_LT(rim.green(), 10);
    const QColor centre = pixelAt(shown, {50, 137});
    EXPECT_GT(centre.red(), 245);
    EXPECT_GT(centre.green(), 30);
    EXPECT_LT(centre.green(), 65);
    EXPECT_GT(pixelAt(shown, {50, 137 - 10}).green(), 200);  // the bright rim of the disc

    QSignalSpy tapped(w.view, &StillCloseUpView::tapped);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped.takeFirst().at(0).toPointF(), QPointF(0.5, 0.5));
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseClick(w.window.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(tapped.count(), 0);

    // A press that travels before its release is a drag, not a click.
    QTest::mousePress(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseMove(w.window.windowHandle(), QPoint(90, 60));
    QTest::mouseRelease(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(90, 60));
    EXPECT_EQ(tapped.count(), 0);

    // A new centre moves the ring without fetching the photo again.
    w.view->setInputs(w.view->assetPath(), std::vector<double>{0.75, 0.25});
    EXPECT_FALSE(w.view->image().isNull());
    const QImage moved = w.grab();
    EXPECT_LT(pixelAt(moved, {50, 137}).green(), 10);  // plain red where the ring was
    EXPECT_GT(pixelAt(moved, {150, 62}).green(), 30);   // the disc over the blue half
}

TEST_F(CloseUpViewsTest, UnreadablePhotoShowsThePlaceholderAndIgnoresClicks) {
    Window<StillCloseUpView> w;
    w.view->setInputs(path("missing.jpg"), std::nullopt);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_TRUE(waitUntil([&] { return !w.view->isLoading(); }));
    EXPECT_TRUE(w.view->image().isNull());
    EXPECT_FALSE(w.view->pictureRect());

    const QImage shown = w.grab();
    saveGrab(shown, QStringLiteral("views"), QStringLiteral("still-placeholder"));
    // The symbol alone, centred, at the large-title size (about 27 px at 10 pt body text).
    const auto [inside, outside] = litInsideAndOutside(shown, QRect(80, 80, 40, 40));
    EXPECT_GT(inside, 60);
    EXPECT_EQ(outside, 0);

    QSignalSpy tapped(w.view, &StillCloseUpView::tapped);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(tapped.count(), 0);
}

TEST_F(CloseUpViewsTest, StillKeepsOnlyTheLatestPathsPicture) {
    const QString first = redBluePng();
    QImage green(50, 80, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString second = path("green.png");
    ASSERT_TRUE(green.save(second));

    Window<StillCloseUpView> w;
    w.view->setInputs(first, std::nullopt);
    w.view->setInputs(second, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !w.view->isLoading(); }));
    // Let a late answer for the first path arrive, if it is still on its way.
    ASSERT_TRUE(waitUntil([&] { return !intake::ImageCache::shared().cachedThumbnail(first, 2048).isNull(); }));
    QTest::qWait(50);
    EXPECT_EQ(w.view->image().size(), QSize(50, 80));
}

TEST_F(CloseUpViewsTest, VideoShowsTheFrameAtItsTimeAndLetsClicksThrough) {
    QWidget window;
    window.resize(200, 200);
    auto* beneath = new QPushButton(&window);
    beneath->setGeometry(0, 0, 200, 200);
    auto* view = new VideoTrimPreviewView(&window);
    view->setGeometry(0, 0, 200, 200);
    view->setInputs(rgbSecondsMovie(), 1.5);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }));

    const QImage shown = view->grab().toImage();
    saveGrab(shown, QStringLiteral("views"), QStringLiteral("video-trim"));
    const QColor centre = pixelAt(shown, {100, 100});
    EXPECT_GT(centre.green(), 200);
    EXPECT_LT(centre.red(), 40);
    EXPECT_TRUE(isBlack(pixelAt(shown, {100, 5})));  // 64 x 48 fitted: bands above and below

    QSignalSpy clicked(beneath, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(clicked.count(), 1);

    // Another time of the same movie keeps the frame up until the new one replaces it.
    view->setInputs(view->assetPath(), 2.5);
    EXPECT_FALSE(view->image().isNull());
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }));
    EXPECT_GT(pixelAt(view->grab().toImage(), {100, 100}).blue(), 200);
}

TEST_F(CloseUpViewsTest, MissingVideoShowsItsOwnPlaceholder) {
    Window<VideoTrimPreviewView> video;
    video.view->setInputs(path("missing.mp4"), 1.0);
    Window<StillCloseUpView> still;
    still.view->setInputs(path("missing.jpg"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !video.view->isLoading() && !still.view->isLoading(); }));
    EXPECT_TRUE(video.view->image().isNull());
    const QImage shown = video.grab();
    const auto [inside, outside] = litInsideAndOutside(shown, QRect(80, 80, 40, 40));
    EXPECT_GT(inside, 60);
    EXPECT_EQ(outside, 0);
    EXPECT_NE(shown, still.grab());  // "video", not "photo"
}

// A window as the main window will hold them: the two views side by side over the status bar.
// Under a display server (xvfb-run with QT_QPA_PLATFORM=xcb) the screen itself is captured.
TEST_F(CloseUpViewsTest, WindowWithBothViewsOverTheStatusBar) {
    model::AppModel model;
    model.setProjectURL(std::filesystem::path("/tmp/Trip.corvinelle"));
    model.setLastAutosavedAt(QDateTime(QDate(2026, 3, 14), QTime(15, 4)));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    auto* still = new StillCloseUpView(&window);
    auto* video = new VideoTrimPreviewView(&window);
    row->addWidget(still);
    row->addWidget(video);
    column->addLayout(row, 1);
    auto* bar = new StatusBar(model, &window);
    column->addWidget(bar);
    still->setInputs(redBluePng(), std::vector<double>{0.3, 0.4});
    video->setInputs(rgbSecondsMovie(), 0.5);
    window.resize(900, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return !still->isLoading() && !video->isLoading(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(bar->height(), StatusBar::minimumHeight);
    EXPECT_EQ(still->height(), 360 - StatusBar::minimumHeight);
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        QTest::qWait(200);
        saveGrab(window.screen()->grabWindow(0).toImage(), QStringLiteral("views"), QStringLiteral("window-screen"));
    } else {
        saveGrab(window, QStringLiteral("views"), QStringLiteral("window"));
    }
}

}  // namespace
}  // namespace corvinelle::views
