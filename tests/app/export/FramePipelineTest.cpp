/*
 * Checks the way from a render plan to encoded pictures: frameTiming turns rate, duration or
 * explicit times into content times, runFramePipeline renders them and passes pictures to a sink
 * with their pts, and writeVideo puts the result in a movie. Some tests paint numbers as bar codes
 * and decode the movie to see which content landed on which pts. Others use sinks in memory to
 * watch threads, order, failures and identical output, with generated photos where the real
 * compositor is needed. Counters that renderFrame shares with a test are atomic, because several
 * workers may run it at once.
 */
#include "app/export/FramePipeline.h"

#include "app/bridge/CorvinelleError.h"
#include "app/export/ExportImages.h"
#include "app/export/FrameCompositor.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/media/MediaError.h"
#include "app/platform/media/VideoFrameReader.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using nlohmann::json;

// Both sides are even, as 4:2:0 chroma at half size needs. The bar code also divides without
// remainder: 192 / 8 gives stripes of 24 pixels and 108 / 4 a band of 27 rows.
constexpr int kW = 192, kH = 108;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Deletes a leftover file of that name but not the folder, so a test that finds the path
// afterwards knows that its own run wrote it.
fs::path scratch(const std::string& name) {
    // One folder per process, so runs side by side never share a movie.
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / ("frame-pipeline-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    return path;
}

// A bar code of `value` modulo 256, as readBarCode reads it: a grey band over the top quarter,
// eight stripes below, most significant bit on the left.
QImage barCode(int value) {
    QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    for (int bit = 0; bit < 8; ++bit) {
        // Stripe 0 carries the bit worth 128 and stripe 7 the bit worth 1. For value 5, binary
        // 00000101, stripes 5 and 7 are white.
        const bool on = (value >> (7 - bit)) & 1;
        p.fillRect(QRect(bit * kW / 8, kH / 4, kW / 8, kH - kH / 4), on ? Qt::white : Qt::black);
    }
    return image;
}

// Content time t drawn as round(t × scale).
FrameSource barCodeSource(double scale) {
    FrameSource source;
    source.renderFrame = [scale](double t, const VideoFrames&) -> std::optional<QImage> {
        return barCode(static_cast<int>(std::lround(t * scale)) & 255);
    };
    return source;
}

// With `times` left empty the frame times follow from fps and duration; otherwise the given list
// is used as it is. The plan has no layers, which suits sources that draw for themselves.
bridge::RenderPlanDTO plan(double fps, double duration, std::vector<double> times = {}) {
    bridge::RenderPlanDTO p;
    p.width = kW;
    p.height = kH;
    p.fps = fps;
    p.duration_secs = duration;
    p.frame_times = std::move(times);
    return p;
}

// The packets' times in ticks of the stream, in presentation order.
std::vector<double> packetTimes(const fs::path& path) {
    const json probe = json::parse(testsupport::runProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "json",
         path.string()}));
    std::vector<double> times;
    // ffprobe gives pts_time as a string of decimal seconds; readBack does the conversion to whole
    // ticks.
    for (const json& p : probe["packets"]) times.push_back(std::stod(p["pts_time"].get<std::string>()));
    // Packets are listed in decoding order, which differs from presentation order when the encoder
    // uses B-frames.
    std::sort(times.begin(), times.end());
    return times;
}

struct Written {
    std::vector<std::int64_t> pts;  // in ticks of 1/timescale
    std::vector<int> shown;         // the bar code of each
};

Written readBack(const fs::path& path, int timescale) {
    Written out;
    media::VideoFrameReader reader(path);
    for (double secs : packetTimes(path)) {
        out.pts.push_back(std::llround(secs * timescale));
        // Asks a quarter of a tick after the pts, about 8 ms at 30 ticks per second, so that a
        // printed time rounded slightly down does not select the frame before.
        const auto code = testsupport::readBarCode(reader.frameAt(secs + 0.25 / timescale, 1920));
        // An unreadable code becomes -1, which can match no expected value, since those lie in 0
        // to 255.
        out.shown.push_back(code.value_or(-1));
    }
    return out;
}

// Each case is checked twice, in the table from frameTiming and in the decoded movie. The
// timescale is the rate rounded to a whole number (29.97 gives 30, 23.5 gives 24), while the
// content times keep the exact rate.
TEST(FramePipeline, FrameTableFollowsThePlansRateAndTimes) {
    const struct {
        const char* name;
        double fps, duration;
        std::vector<double> frameTimes;
        double scale;  // the content time is drawn as round(t × scale)
        int timescale;
        std::vector<double> times;  // expected content times; empty: k / fps up to the duration
    } cases[] = {
        {"30 fps, 2 s", 30, 2, {}, 30, 30, {}},
        {"fps 0", 0, 0.5, {}, 30, 30, {}},
        {"fps -1", -1, 0.5, {}, 30, 30, {}},
        {"fps NaN", kNaN, 0.5, {}, 30, 30, {}},
        {"29.97", 29.97, 1, {}, 29.97, 30, {}},
        {"23.5", 23.5, 1, {}, 23.5, 24, {}},
        {"uneven", 30, 9, {0.0, 0.1, 0.15, 0.6, 0.3}, 100, 30, {0.0, 0.1, 0.15, 0.6, 0.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bridge::RenderPlanDTO p = plan(c.fps, c.duration, c.frameTimes);
        std::vector<double> expected = c.times;
        if (expected.empty()) {
            // Zero, negative and NaN rates all fail `> 0`, so they fall back to 30.
            const double rate = c.fps > 0 ? c.fps : 30.0;
            // The end is included: 0.5 s at 30 fps gives k = 0 to 15, so 16 frames. Each time is a
            // division and not a running sum, because the tables are compared for exact equality.
            for (int k = 0; k / rate <= c.duration; ++k) expected.push_back(k / rate);
        }
        const FrameTiming timing = frameTiming(p);
        EXPECT_EQ(timing.timescale, c.timescale);
        EXPECT_EQ(timing.times, expected);

        const fs::path path = scratch("table.mp4");
        std::vector<double> progress;
        FramePipelineOptions options;
        options.progress = [&](double f) { progress.push_back(f); };
        writeVideo(p, barCodeSource(c.scale), path, {}, options);

        const Written w = readBack(path, c.timescale);
        ASSERT_EQ(w.pts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The pts is the position in the table, not the content time. In the uneven case,
            // where the times even step back from 0.6 to 0.3, the pts still run 0 to 4 and the
            // codes read 0, 10, 15, 60, 30.
            EXPECT_EQ(w.pts[i], static_cast<std::int64_t>(i));
            EXPECT_EQ(w.shown[i], static_cast<int>(std::lround(expected[i] * c.scale)) & 255) << "frame " << i;
        }
        ASSERT_EQ(progress.size(), expected.size());
        EXPECT_EQ(progress.back(), 1.0);
    }
    if (::testing::Test::HasFailure()) return;
    // A literal count, independent of the loop that builds the expected times above: frames 0 to
    // 60, both ends included.
    EXPECT_EQ(frameTiming(plan(30, 2)).times.size(), 61u);
}

TEST(FramePipeline, RefusesRatesAndSizesItCannotWrite) {
    // These are positive, so the fallback to 30 does not apply. Rounded to a timescale, 0.4 would
    // become 0, and the other two do not fit a 32-bit signed integer.
    for (double fps : {0.4, std::numeric_limits<double>::infinity(), 3e9}) {
        SCOPED_TRACE(fps);
        try {
            frameTiming(plan(fps, 1));
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "unsupported frame rate");
        }
    }
    // 1e9 s at 30 fps is about 3e10 frames. The refusal has to come before the table is filled,
    // which would take some 240 GB of doubles.
    EXPECT_THROW(frameTiming(plan(30, 1e9)), Error);  // beyond 2^31 - 1 frames
    bridge::RenderPlanDTO odd = plan(30, 1);
    // An odd width cannot be halved for the chroma planes.
    odd.width = 191;
    const fs::path path = scratch("odd.mp4");
    try {
        writeVideo(odd, barCodeSource(30), path);
        ADD_FAILURE() << "accepted";
    } catch (const media::MediaError& e) {
        EXPECT_STREQ(e.what(), "unsupported frame size");
    }
    // scratch removed any earlier file, so this shows that the refused call left none behind.
    EXPECT_FALSE(fs::exists(path));
}

TEST(FramePipeline, AMissingFrameLeavesItsPtsEmptyButCountsForProgress) {
    FrameSource source = barCodeSource(30);
    // A copy taken before renderFrame is replaced; calling source.renderFrame from inside the new
    // function would call itself.
    const auto draw = source.renderFrame;
    source.renderFrame = [draw](double t, const VideoFrames& frames) -> std::optional<QImage> {
        if (std::lround(t * 30) == 5) return std::nullopt;
        return draw(t, frames);
    };
    const fs::path path = scratch("missing.mp4");
    std::vector<double> progress;
    FramePipelineOptions options;
    options.progress = [&](double f) { progress.push_back(f); };
    // 9/30 s with the end included makes ten frames, 0 to 9. Frame 5 yields no picture, so nine
    // are written, and index 5 of what is read back holds pts 6.
    writeVideo(plan(30, 9.0 / 30), source, path, {}, options);

    const Written w = readBack(path, 30);
    EXPECT_EQ(w.pts, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
    ASSERT_EQ(w.shown.size(), 9u);
    EXPECT_EQ(w.shown[5], 6);
    ASSERT_EQ(progress.size(), 10u);
    // The sixth call belongs to the missing frame and still moves progress on to 6/10, so the
    // total reaches 1 however many pictures are absent.
    EXPECT_DOUBLE_EQ(progress[5], 6.0 / 10);

    progress.clear();
    // With a duration of -1 even time 0 lies past the end, so the table is empty: the call must
    // return without an error and without reporting progress.
    writeVideo(plan(30, -1), source, scratch("empty.mp4"), {}, options);
    EXPECT_TRUE(progress.empty());
}

TEST(FramePipeline, VideoFramesAreFetchedOnTheWriterThreadInFrameOrder) {
    const std::thread::id writer = std::this_thread::get_id();
    std::vector<double> fetched;
    bool offThread = false;
    FrameSource source;
    // Two requests per frame, one that will be answered and one that will not. The offsets of 1 s
    // and 2 s tie each answer to its frame and its request.
    source.videoFrameRequests = [](double t) {
        return std::vector<VideoFrameRequest>{{"a.mp4", t + 1.0, 1920}, {"b.mp4", t + 2.0, 1920}};
    };
    // Atomic because the workers count here; `fetched` and `offThread` are plain, as fetches are
    // expected on the calling thread.
    std::atomic<int> mismatches{0};
    source.renderFrame = [&](double t, const VideoFrames& frames) -> std::optional<QImage> {
        // A failed fetch keeps its place in the list with an empty image, so the answers stay in
        // the order of the requests.
        if (frames.size() != 2 || !frames[0].image || frames[0].request.mediaSecs != t + 1.0 ||
            frames[1].image || frames[1].request.path != "b.mp4")
            ++mismatches;
        return std::nullopt;
    };
    FramePipelineOptions options;
    options.workers = 4;
    options.fetchVideoFrame = [&](const VideoFrameRequest& r) -> std::optional<QImage> {
        // Checked before the path, so that the requests for b.mp4 are covered as well.
        if (std::this_thread::get_id() != writer) offThread = true;
        if (r.path != "a.mp4") return std::nullopt;
        fetched.push_back(r.mediaSecs);
        return QImage(2, 2, QImage::Format_ARGB32_Premultiplied);
    };
    const FrameTiming timing = frameTiming(plan(30, 2));
    int written = 0;
    runFramePipeline(source, timing.times, [&](const media::Yuv420Frame&, std::int64_t) { ++written; }, options);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(mismatches.load(), 0);
    // renderFrame returned no picture for any frame, so the sink must not have been called.
    EXPECT_EQ(written, 0);
    ASSERT_EQ(fetched.size(), timing.times.size());
    // Together with the matching count this shows one fetch of a.mp4 per frame, in the order of
    // the table.
    EXPECT_TRUE(std::is_sorted(fetched.begin(), fetched.end()));
}

// The workers are already one per core: a frame's row blocks stay on the worker composing it.
TEST(FramePipeline, AFramesRowBlocksRunOnItsOwnWorker) {
    std::atomic<int> blocksElsewhere{0}, frames{0};
    FrameSource source;
    source.renderFrame = [&](double, const VideoFrames&) -> std::optional<QImage> {
        const std::thread::id worker = std::this_thread::get_id();
        imaging::KernelRunner::forRows(256, [&](int, int) {
            if (std::this_thread::get_id() != worker) ++blocksElsewhere;
            // Keeps each block busy long enough for another thread to take one, if the blocks were
            // shared out; without it the worker might finish them all before that showed.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        ++frames;
        return std::nullopt;
    };
    FramePipelineOptions options;
    options.workers = 2;
    const FrameTiming timing = frameTiming(plan(30, 0.5));
    runFramePipeline(source, timing.times, [](const media::Yuv420Frame&, std::int64_t) {}, options);
    EXPECT_EQ(frames.load(), static_cast<int>(timing.times.size()));
    EXPECT_EQ(blocksElsewhere.load(), 0);
}

// A worker failure, a sink failure and a cancel each stop the hand-out at once; frames in
// flight finish before the call returns, and no frame runs ahead of the writer by 2N or more.
TEST(FramePipeline, FailuresAndCancelStopTheRunAndJoinTheWorkers) {
    // With 8 workers the window is 16 frames: before anything is written (writtenUpTo is -1)
    // frames 0 to 15 may start, and frame 16 has to wait for pts 0.
    constexpr int kWorkers = 8;
    constexpr int kStopAt = 10;
    enum class Stop { Worker, Sink, Cancel };
    for (Stop stop : {Stop::Worker, Stop::Sink, Stop::Cancel}) {
        SCOPED_TRACE(static_cast<int>(stop));
        std::atomic<int> rendering{0}, rendered{0}, aheadOfWriter{0};
        std::atomic<std::int64_t> writtenUpTo{-1};
        async::CancelToken token;
        FrameSource source;
        source.renderFrame = [&](double t, const VideoFrames&) -> std::optional<QImage> {
            ++rendering;
            const auto i = std::lround(t * 30);
            if (i >= writtenUpTo.load() + 1 + 2 * kWorkers) ++aheadOfWriter;
            if (stop == Stop::Worker && i == kStopAt) {
                // The throw skips the decrement further down, so it is done here; otherwise
                // `rendering` would end at 1 and look like a frame in flight.
                --rendering;
                throw std::runtime_error("worker failed");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++rendered;
            --rendering;
            return barCode(static_cast<int>(i));
        };
        FramePipelineOptions options;
        options.workers = kWorkers;
        // This copy has to share its state with `token`, since the sink cancels through `token`
        // and the run watches the copy.
        options.cancel = token;
        int sinkCalls = 0;
        const FrameSink sink = [&](const media::Yuv420Frame&, std::int64_t pts) {
            ++sinkCalls;
            // Set before the throw or cancel below, so the window check counts the frame at which
            // the run stops.
            writtenUpTo = pts;
            if (stop == Stop::Sink && pts == kStopAt) throw media::MediaError("encoder failed");
            if (stop == Stop::Cancel && pts == kStopAt) token.cancel();
        };
        // 601 frames, far more than the window, so a run that ignores the stop goes well past the
        // limits checked below.
        const FrameTiming timing = frameTiming(plan(30, 20));
        try {
            runFramePipeline(source, timing.times, sink, options);
            ADD_FAILURE() << "finished";
        } catch (const std::runtime_error& e) {
            // Worker and sink failures both arrive as a std::runtime_error; a cancel must not, and
            // has its own handler below.
            EXPECT_NE(stop, Stop::Cancel) << e.what();
        } catch (const async::Cancelled&) {
            EXPECT_EQ(stop, Stop::Cancel);
        }
        EXPECT_EQ(rendering.load(), 0);  // nothing still in flight
        const int after = rendered.load();
        // A frame takes about 2 ms, so a worker still running would raise `rendered` several times
        // within these 30 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(rendered.load(), after);
        // Once pts 10 is written, frames up to 10 + 16 = 26 may have started. That is 27 frames,
        // just below the limit of 28.
        EXPECT_LT(after, kStopAt + 1 + 2 * kWorkers + 1);
        // pts 0 to 10 make eleven calls at most; when the worker fails at frame 10, that frame
        // never reaches the sink.
        EXPECT_LE(sinkCalls, kStopAt + 1);
        EXPECT_EQ(aheadOfWriter.load(), 0);
    }
}

// A photo with detail at every scale, so that plates, ambience and encoder all have work.
void writePhoto(const fs::path& path, int seed) {
    QImage image(800, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 800, 600);
    gradient.setColorAt(0, QColor::fromHsv(seed * 70 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 70 + 150) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 40; ++k) {
        p.setBrush(QColor::fromHsv((seed * 37 + k * 23) % 360, 160, 240));
        p.drawEllipse(QPointF((k * 97 + seed * 31) % 800, (k * 53 + seed * 17) % 600), 10 + k % 30, 8 + k % 20);
    }
    // Painting has to be finished before the image is saved.
    p.end();
    // A fatal assertion leaves this function only, which must return void for it; the caller goes
    // on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG", 90));
}

// Layer `index` of a plan: a photo written as <name><index>.jpg, shown from `start` for `length`.
bridge::LayerDTO photoLayer(const std::string& name, int index, int seed, double start, double length, const char* kind) {
    const fs::path photo = scratch(name + std::to_string(index) + ".jpg");
    writePhoto(photo, seed);
    bridge::LayerDTO l;
    l.asset_path = photo.string();
    l.clip_id = "clip" + std::to_string(index);
    l.start_secs = start;
    l.end_secs = start + length;
    l.z_index = index;
    // transition_in starts out empty and must be given a value before `kind` can be set through
    // it.
    l.transition_in.emplace();
    l.transition_in->kind = kind;
    return l;
}

// A small 3 s plan of two photos, the second from `secondStart`.
bridge::RenderPlanDTO twoPhotos(const std::string& name, double secondStart) {
    // The first photo is shown from 0 to 2 s. A secondStart of 1.0 gives one second of overlap,
    // and 2.0 gives none.
    bridge::RenderPlanDTO photos = plan(30, 3.0);
    photos.width = 320;
    photos.height = 180;
    photos.layers.push_back(photoLayer(name, 0, 5, 0.0, 2.0, "ken_burns_subject"));
    photos.layers.push_back(photoLayer(name, 1, 6, secondStart, 2.0, "zoom_burst"));
    return photos;
}

TEST(FramePipeline, OneAndManyWorkersHandTheSamePicturesToTheEncoder) {
    // A stand-in with moving detail, and the real compositor over three overlapping photos.
    FrameSource standIn;
    standIn.renderFrame = [](double t, const VideoFrames&) -> std::optional<QImage> {
        QImage image = barCode(static_cast<int>(std::lround(t * 30)));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(220, 60, 30));
        p.drawEllipse(QPointF(20 + t * 120, 60 + 20 * std::sin(t * 7)), 14, 10);
        return image;
    };
    const bridge::RenderPlanDTO standInPlan = plan(30, 1.5);

    bridge::RenderPlanDTO photos = plan(30, 3.0);
    photos.width = 320;
    photos.height = 180;
    const char* kinds[] = {"ken_burns_subject", "slide_rotate_bounce", "zoom_burst"};
    // The starts are 0, 0.9 and 1.8 s with 1.3 s each, so neighbours overlap for 0.4 s and no more
    // than two photos are on show at once.
    for (int i = 0; i < 3; ++i) photos.layers.push_back(photoLayer("photo", i, i, i * 0.9, 1.3, kinds[i]));

    struct Case {
        const char* name;
        const bridge::RenderPlanDTO& plan;
        bool compositor;
    } cases[] = {{"stand-in", standInPlan, false}, {"compositor", photos, true}};
    // The pictures, not the file: the encoder's own threads may make other (equally valid)
    // choices from run to run on a busy machine.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> times = frameTiming(c.plan).times;
        std::vector<std::string> pictures[2];
        const int workers[2] = {1, 8};
        for (int run = 0; run < 2; ++run) {
            // New for each run, so that the run with 8 workers decodes its stills itself and does
            // not find those of the first run.
            ExportImages images(c.plan, {});
            const FrameSource source = c.compositor ? compositorFrameSource(c.plan, images, ExportLooks{}) : standIn;
            FramePipelineOptions options;
            options.workers = workers[run];
            pictures[run].resize(times.size());
            runFramePipeline(
                source, times,
                [&](const media::Yuv420Frame& frame, std::int64_t pts) {
                    // The pts serves as index, which is why the vector gets its full size before
                    // the run. A frame that never arrives leaves an empty string, caught below.
                    std::string& bytes = pictures[run][static_cast<std::size_t>(pts)];
                    for (const auto& plane : frame.planes)
                        bytes.append(reinterpret_cast<const char*>(plane.data()), plane.size());
                },
                options);
        }
        ASSERT_EQ(pictures[0].size(), times.size());
        for (std::size_t k = 0; k < times.size(); ++k) {
            EXPECT_FALSE(pictures[0][k].empty()) << "frame " << k;
            // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pictures as
            // raw bytes.
            EXPECT_TRUE(pictures[0][k] == pictures[1][k]) << "frame " << k;
        }
    }
}

// Stills are readied on the workers ahead of the frames that show them, at the size those
// frames ask for; a failing head start fails nothing.
TEST(FramePipeline, StillsAreDecodedAheadOfTheFramesThatShowThem) {
    const bridge::RenderPlanDTO photos = twoPhotos("ahead", 2.0);
    const std::string second = photos.layers[1].asset_path;

    // Ahead: the second photo is decoded before its first frame is composed, off the writer.
    ExportImages images(photos, {});
    FrameSource source = compositorFrameSource(photos, images, ExportLooks{});
    const std::thread::id writer = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<double> readied;
    bool onWriter = false, heldAtItsFirstFrame = false;
    // `ready` holds the original function, copied before the assignment replaces it.
    source.prefetch = [&, ready = source.prefetch](double t) {
        ready(t);
        // Taken only after the decoding, so the lock guards the record without making the workers
        // wait for each other's stills.
        std::lock_guard lock(mutex);
        readied.push_back(t);
        onWriter = onWriter || std::this_thread::get_id() == writer;
    };
    source.renderFrame = [&, render = source.renderFrame](double t, const VideoFrames& frames) {
        // Asked before render, which would itself load the photo and make the answer true in any
        // case.
        if (std::abs(t - 2.0) < 1e-9) heldAtItsFirstFrame = images.holds(second);
        return render(t, frames);
    };
    FramePipelineOptions options;
    options.workers = 2;
    std::vector<std::string> ahead;
    const auto keep = [](std::vector<std::string>& into) {
        // The sink appends in the order of its calls, so the comparison of the two runs also
        // relies on frames arriving in the same order.
        return [&into](const media::Yuv420Frame& frame, std::int64_t) {
            std::string bytes;
            for (const auto& plane : frame.planes) bytes.append(reinterpret_cast<const char*>(plane.data()), plane.size());
            into.push_back(std::move(bytes));
        };
    };
    const std::vector<double> times = frameTiming(photos).times;
    runFramePipeline(source, times, keep(ahead), options);
    EXPECT_TRUE(heldAtItsFirstFrame);
    EXPECT_FALSE(onWriter);
    // The first frame's own time, then 1.5 s on.
    std::sort(readied.begin(), readied.end());
    // Calls may come from several workers, so the list is sorted first. No time may lie between 0
    // and 1.5.
    ASSERT_GE(readied.size(), 2u);
    EXPECT_NEAR(readied[0], 0.0, 1e-9);
    EXPECT_NEAR(readied[1], 1.5, 1e-9);

    // The same pictures as frames that decode for themselves, and with a head start that throws.
    ExportImages plain(photos, {});
    FrameSource unreadied = compositorFrameSource(photos, plain, ExportLooks{});
    // The exception must be swallowed by the run: the frames then decode for themselves and have
    // to give the same pictures.
    unreadied.prefetch = [](double) { throw std::runtime_error("no head start"); };
    std::vector<std::string> own;
    runFramePipeline(unreadied, times, keep(own), options);
    ASSERT_EQ(own.size(), times.size());
    EXPECT_TRUE(own == ahead);
    // Equal totals show that the head start decoded at the size the frames use and kept no further
    // copies.
    EXPECT_EQ(plain.stillBytes(), images.stillBytes());
}

// A head start at a crossfade makes both stills' layer images: the frame then builds nothing.
TEST(FramePipeline, AHeadStartMakesTheLayerImagesOfTheNewStills) {
    const bridge::RenderPlanDTO photos = twoPhotos("warm", 1.0);
    // Photo 0 runs from 0 to 2 s and photo 1 from 1 to 3 s, so both are on show here.
    const double both = 1.5;

    ExportImages images(photos, {});
    // Shared with the source so that the test can read its build counter. No pipeline runs here;
    // prefetch and renderFrame are called directly, one after the other.
    auto cache = std::make_shared<LayerImageCache>(LayerImageCache::boundFor({320.0, 180.0}));
    const FrameSource source = compositorFrameSource(photos, images, ExportLooks{}, cache);
    source.prefetch(both);
    EXPECT_TRUE(images.holds(photos.layers[0].asset_path));
    EXPECT_TRUE(images.holds(photos.layers[1].asset_path));
    const std::size_t made = cache->builds();
    EXPECT_GE(made, 2u);  // a plate base for each
    ASSERT_TRUE(source.renderFrame(both, {}).has_value());
    // Every layer image the frame needed was made by the head start; a build here would mean that
    // the two ask for different images.
    EXPECT_EQ(cache->builds(), made);

    // Once the stills are held there is nothing to start early.
    source.prefetch(both);
    EXPECT_EQ(cache->builds(), made);
}

}  // namespace
}  // namespace corvinelle::movie
