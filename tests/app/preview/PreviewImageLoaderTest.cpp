#include "app/preview/PreviewImageLoader.h"

#include "app/intake/MediaKind.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/motion/LookEnvelopes.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/async/Task.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvinelle::preview {
namespace {

namespace fs = std::filesystem;
using testing::rangesOf;
using testing::settle;

class PreviewImageLoaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = testing::scratchDir("loader");
        red_ = testing::solidStill(dir_, "red", Qt::red);
        blue_ = testing::solidStill(dir_, "blue", Qt::blue);
    }
    static inline fs::path dir_;
    static inline std::string red_, blue_;
};

// The colour-seconds movie (red, green, blue for a second each) copied into `dir` under a name
// ending in `name`, a fresh path on every call: a file's kind is remembered per path for the life
// of the process, so a repeated run (--gtest_repeat) must not meet the last run's copy.
fs::path movieCopy(const fs::path& dir, const std::string& name) {
    static int made = 0;
    const fs::path copy = dir / (std::to_string(++made) + "-" + name);
    fs::copy_file(testing::colourSecondsClip(dir), copy, fs::copy_options::overwrite_existing);
    return copy;
}

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

int niceOfThisThread() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// The nices of the threads that run `count` pieces of work at once through `run`, each piece
// holding its thread until all have one (or a moment has passed).
template <class Run>
std::vector<int> nicesOfHelpers(int count, Run run) {
    std::mutex mutex;
    std::vector<int> nices;
    std::atomic<int> arrived = 0;
    run([&] {
        ++arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (arrived.load() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        const int nice = niceOfThisThread();
        const std::lock_guard lock(mutex);
        nices.push_back(nice);
    });
    return nices;
}

async::Task<void> runOn(QThreadPool& pool, std::function<void()> work, int& finished) {
    co_await async::runDetached(pool, work);
    ++finished;
}

void waitFor(const int& finished, int count) {
    while (finished < count) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Threads take the priority of the thread that starts them. In a fresh process where a lowered
// load job is the first to need Qt's pool and the kernels' workers, later frames must still get
// their help at normal priority.
TEST(PreviewImageLoaderDeathTest, LoadJobsLeaveTheSharedPoolsAtNormalPriority) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LayerPreviewView view;
            const int normal = niceOfThisThread();
            // What a load does: kernels split over the workers, and a large scaled draw, which
            // Qt splits over its pool.
            std::function<void()> load = [] {
                imaging::KernelRunner::forRows(4096, [](int, int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
                QImage big(4000, 3000, QImage::Format_ARGB32_Premultiplied);
                big.fill(Qt::red);
                QImage smaller(2500, 1800, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&smaller);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(0, 0, 2500, 1800), big);
            };
            int loaded = 0;
            async::spawn(runOn(async::backgroundPool(), load, loaded));
            waitFor(loaded, 1);

            const int cores = int(std::max(2u, std::thread::hardware_concurrency()));
            std::vector<int> nices = nicesOfHelpers(cores, [&](auto piece) {
                imaging::KernelRunner::forEach(cores, [&](int) { piece(); });
            });
            QThreadPool& pool = *QThreadPool::globalInstance();
            const int threads = pool.maxThreadCount();
            for (int n : nicesOfHelpers(threads, [&](auto piece) {
                     int finished = 0;
                     for (int i = 0; i < threads; ++i) async::spawn(runOn(pool, piece, finished));
                     waitFor(finished, threads);
                 }))
                nices.push_back(n);
            std::exit(std::all_of(nices.begin(), nices.end(), [&](int n) { return n == normal; }) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PreviewImageLoaderTest, LoadsPicturesBlursAndSizesAtTheViewsDecodeSize) {
    LayerPreviewView view;
    view.resize(960, 540);
    view.setRanges(rangesOf({{.path = red_}, {.path = blue_}, {.path = red_}}));
    const int renders = view.renders();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.loader().jobsStarted(), 2);  // a path listed twice is loaded once
    EXPECT_GT(view.renders(), renders);          // the completion draws

    auto& store = view.imageStore();
    for (const auto& path : {red_, blue_}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(store.cachedCG(path).size(), QSize(1536, 1152));
        EXPECT_EQ(store.blurredCG(path).size(), QSize(1536, 1152));
        EXPECT_EQ(store.imageSize(path)->width, 1536);
        // The smaller copies small plates are drawn from come with them.
        EXPECT_EQ(store.pictureAtLevel(path, 1).size(), QSize(768, 576));
        EXPECT_EQ(store.pictureAtLevel(path, 2).size(), QSize(384, 288));
        EXPECT_EQ(store.blurredAtLevel(path, 2).size(), QSize(384, 288));
    }
    EXPECT_EQ(view.loader().jobsStarted(), 2);  // those were hits
    // Each clip's own backdrop, grey or colour as its id says.
    const bool grey = motion::TransitionChoreography::usesGrayscaleAmbience("c0");
    EXPECT_FALSE(store.ambienceCG(red_, grey).isNull());

    // The same list again: nothing to load, drawn at once.
    const int before = view.renders();
    view.setRanges(rangesOf({{.path = red_}, {.path = blue_}, {.path = red_}}), false);
    EXPECT_EQ(view.renders(), before + 1);
    EXPECT_EQ(view.loader().jobsStarted(), 2);

    // A larger view loads larger pictures in the background.
    view.show();
    view.resize(1920, 1080);
    QApplication::processEvents();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(store.cachedCG(red_).size(), QSize(2048, 1536));
}

TEST_F(PreviewImageLoaderTest, AMissDrawsNoPlateThenThePicture) {
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = blue_}}), false);
    view.render(1.0);
    const auto& front = *view.state().frontLayer;
    EXPECT_TRUE(front.shownContents().isNull());  // nothing decodes on this thread
    EXPECT_EQ(view.loader().jobsStarted(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !front.shownContents().isNull(); }));
    const QColor centre = front.shownContents().pixelColor(front.shownContents().width() / 2, front.shownContents().height() / 2);
    EXPECT_GT(centre.blue(), 240);
    EXPECT_LT(centre.red(), 16);
    ASSERT_TRUE(settle(view));
}

TEST_F(PreviewImageLoaderTest, PicturesArrivingTogetherAreDrawnOnce) {
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = red_}}), false);
    ASSERT_TRUE(settle(view));
    QApplication::processEvents();
    const int before = view.renders();
    for (int i = 0; i < 3; ++i) view.loader().onRedraw();
    EXPECT_EQ(view.renders(), before);  // not inside the completions
    QApplication::processEvents();
    EXPECT_EQ(view.renders(), before + 1);
    // A render that comes first leaves nothing to draw again.
    view.loader().onRedraw();
    view.render(0.5);
    QApplication::processEvents();
    EXPECT_EQ(view.renders(), before + 2);
}

TEST_F(PreviewImageLoaderTest, AViewDeletedMidLoadDropsTheResults) {
    auto view = std::make_unique<LayerPreviewView>();
    view->resize(960, 540);
    view->setRanges(rangesOf({{.path = red_}, {.path = blue_}}));
    EXPECT_EQ(view->loader().jobsRunning(), 2);
    view.reset();
    async::backgroundPool().waitForDone();
    QApplication::processEvents();  // the jobs' frames end on this thread
}

// Whether a file is a movie may take a probe of it, which a frame on the main thread must not
// wait for: a new clip list has every file's kind learned in the background.
TEST_F(PreviewImageLoaderTest, ANewClipListLearnsEachFilesKindInTheBackground) {
    // A movie under a name that does not say so, far past the loading window.
    const fs::path unnamed = movieCopy(dir_, "far-movie.dat");
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = red_, .durationSecs = 60.0}, {.path = unnamed.string()}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view.loader().learningKinds(); }));
    // Learned while the file was there: a probe now would find nothing.
    fs::remove(unnamed);
    EXPECT_TRUE(intake::MediaKind::isVideo(unnamed));
    ASSERT_TRUE(settle(view));
}

// A clip in the loading window whose kind is not known yet is not probed on the main thread:
// its job finds the movie and the clip then asks for its frame.
TEST_F(PreviewImageLoaderTest, AMovieUnderAnyNameInTheWindowShowsItsFrame) {
    const fs::path unnamed = movieCopy(dir_, "near-movie.dat");
    ASSERT_FALSE(intake::MediaKind::known(unnamed));
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = unnamed.string(), .durationSecs = 3.0}}));
    const auto& front = *view.state().frontLayer;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        view.render(0.4);  // the first second is red
        const QImage shown = front.shownContents();
        return !shown.isNull() && isRed(shown.pixelColor(shown.width() / 2, shown.height() / 2));
    }, 10000));
    EXPECT_EQ(intake::MediaKind::known(unnamed), std::optional<bool>(true));
    ASSERT_TRUE(settle(view));
}

TEST_F(PreviewImageLoaderTest, AMovieUnderAnyNameFurtherInTheWindowGetsItsFrameBeforeItShows) {
    // Paused on a still, with the movie coming next, and the window queued by a render rather
    // than a reload (so no kind is learnt ahead): the movie's frame is still made ahead, as a
    // named movie's would be, though nothing asks for its time yet.
    const fs::path unnamed = movieCopy(dir_, "later-movie.dat");
    ASSERT_FALSE(intake::MediaKind::known(unnamed));
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = blue_}, {.path = unnamed.string(), .durationSecs = 3.0}}), false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view.imageStore().videoFrame(unnamed.string()) != nullptr; }, 10000));
    const QImage frame = view.imageStore().videoFrame(unnamed.string())->frame;
    ASSERT_FALSE(frame.isNull());
    const QColor c = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    EXPECT_TRUE(isRed(c)) << c.name().toStdString();  // its first second
    ASSERT_TRUE(settle(view));
}

TEST_F(PreviewImageLoaderTest, AnUnreadableVideoKeepsItsSize) {
    const fs::path copy = movieCopy(dir_, "broken.mp4");
    LayerPreviewView view;
    view.resize(480, 270);
    const auto ranges = rangesOf({{.path = copy.string()}});
    view.setRanges(ranges);
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(view.imageStore().imageSize(copy.string()));
    EXPECT_EQ(view.imageStore().imageSize(copy.string())->width, 160);

    std::ofstream(copy, std::ios::trunc) << "not a movie";
    intake::VideoFrameSampler::shared().clear();
    view.setRanges(ranges);
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(view.imageStore().imageSize(copy.string()));
    EXPECT_EQ(view.imageStore().imageSize(copy.string())->width, 160);
}

TEST_F(PreviewImageLoaderTest, AVideoSlotShowsTheFrameAtTrimPlusLocalTime) {
    // Red, green, blue for a second each; trimmed to start at 1 s.
    const auto clip = testing::colourSecondsClip(dir_);
    LayerPreviewView view;
    view.resize(480, 270);
    view.setRanges(rangesOf({{.path = clip, .durationSecs = 2.0, .trimIn = 1.0}}), false);
    const auto& front = *view.state().frontLayer;
    auto centre = [&] {
        return front.shownContents().isNull() ? QColor() : front.shownContents().pixelColor(front.shownContents().width() / 2, 45);
    };
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    const struct {
        double t;
        QColor colour;
    } cases[] = {{0.3, Qt::green}, {1.4, Qt::blue}, {0.1, Qt::green}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // Drawn again as the clock would, until the frame is in.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            view.render(c.t);
            return near(centre(), c.colour);
        }, 10000));
    }
    ASSERT_TRUE(settle(view));
}

}  // namespace
}  // namespace corvinelle::preview

namespace corvinelle::preview {
namespace {

// The picture a person sees halfway through a red to blue crossfade; also written as a PNG
// beside the test's files, to be looked at.
TEST_F(PreviewImageLoaderTest, ACrossfadeShowsBothPictures) {
    LayerPreviewView view;
    view.resize(800, 450);
    view.show();
    view.setRanges(rangesOf({{.path = red_, .durationSecs = 5.0}, {.path = blue_, .durationSecs = 5.0,
                                                                    .transitionSecs = 2.0}}));
    ASSERT_TRUE(settle(view));
    view.render(4.0);  // one second into the two-second overlap
    ASSERT_TRUE(settle(view));
    const QImage frame = view.grab().toImage();
    frame.save(QString::fromStdString((dir_ / "crossfade.png").string()));
    const QColor inside = frame.pixelColor(330, 260);  // both plates, off the focus ring
    EXPECT_GT(inside.red(), 40);
    EXPECT_GT(inside.blue(), 40);
}

}  // namespace
}  // namespace corvinelle::preview
