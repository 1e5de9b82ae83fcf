#include "app/export/FramePipeline.h"

#include "app/bridge/CorvinelleError.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/platform/async/MainThread.h"
#include "app/platform/desktop/ProcessMemory.h"
#include "app/platform/imaging/KernelRunner.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

namespace corvinelle::movie {
namespace {

namespace media = platform::media;

constexpr double kFallbackFps = 30.0;
constexpr std::int64_t kMaxFrames = std::numeric_limits<std::int32_t>::max();
// How often a writer waiting for a frame looks at the cancel token.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
// Stills are readied this far ahead of the frames handed out (a large JPEG takes a few tenths
// of a second to decode), looked at every so often.
constexpr double kPrefetchAheadSecs = 1.5;
constexpr double kPrefetchEverySecs = 0.25;
// Frames between hand-backs of the heaps' free pages (10 s of a 30 fps movie): often enough to
// keep a long movie's memory from creeping, seldom enough that the workers rarely fault pages in.
constexpr std::int64_t kReturnFreeMemoryEveryFrames = 300;

enum class SlotState { Idle, Queued, Done };

struct Slot {
    // -- guarded by Shared::mutex
    SlotState state = SlotState::Idle;
    bool hasPicture = false;
    // -- the composing worker's until Done, then the writer's
    std::int64_t index = -1;
    double time = 0.0;
    VideoFrames videoFrames;
    media::Yuv420Frame picture;
};

struct Shared {
    const FrameSource& source;
    std::vector<Slot> ring;

    std::mutex mutex;
    std::condition_variable workAvailable;  // a slot was queued, or the run stops
    std::condition_variable slotDone;       // a slot is done, or a worker failed
    // -- guarded by mutex
    std::deque<Slot*> queue;
    std::deque<double> prefetches;  // content times to ready, taken before frames
    bool stopping = false;  // no more work: workers leave once the queue is empty or abandoned
    std::exception_ptr error;
    int running = 0;  // workers that have not left

    explicit Shared(const FrameSource& s) : source(s) {}
};

// One worker: takes queued slots until the run stops, composing and converting each.
class Worker final : public QRunnable {
public:
    explicit Worker(Shared& shared) : shared_(shared) { setAutoDelete(true); }

    void run() override {
        async::takeOver(this);
        const imaging::KernelRunner::OnThisThreadOnly serial;
        media::BgraToYuv420 converter;
        for (;;) {
            Slot* slot = nullptr;
            std::optional<double> ahead;
            {
                std::unique_lock lock(shared_.mutex);
                shared_.workAvailable.wait(lock, [&] {
                    return !shared_.queue.empty() || !shared_.prefetches.empty() || shared_.stopping;
                });
                if (shared_.error) break;  // abandoned after a failure
                if (!shared_.prefetches.empty() && !shared_.stopping) {
                    ahead = shared_.prefetches.front();
                    shared_.prefetches.pop_front();
                } else {
                    if (shared_.queue.empty()) break;  // stopping
                    slot = shared_.queue.front();
                    shared_.queue.pop_front();
                }
            }
            if (ahead) {
                try {
                    shared_.source.prefetch(*ahead);
                } catch (...) {
                    // Only a head start: the frame that needs it meets the failure itself.
                }
                continue;
            }
            bool hasPicture = false;
            std::exception_ptr failure;
            try {
                std::optional<QImage> canvas = shared_.source.renderFrame(slot->time, slot->videoFrames);
                slot->videoFrames.clear();
                if (canvas) {
                    converter.convert(*canvas, slot->picture);
                    hasPicture = true;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(shared_.mutex);
                slot->state = SlotState::Done;
                slot->hasPicture = hasPicture;
                if (failure && !shared_.error) shared_.error = failure;
            }
            shared_.slotDone.notify_all();
            if (failure) shared_.workAvailable.notify_all();
        }
        // Notified under the lock: once the writer sees no worker running it frees the shared
        // state, so a worker touches nothing after its unlock.
        std::lock_guard lock(shared_.mutex);
        --shared_.running;
        shared_.slotDone.notify_all();
    }

private:
    Shared& shared_;
};

std::optional<QImage> exactFrame(const VideoFrameRequest& request) {
    return intake::VideoFrameSampler::shared().cgImageExact(request.path, request.mediaSecs, request.maxDimension);
}

}  // namespace

FrameTiming frameTiming(const bridge::RenderPlanDTO& plan) {
    const double rate = plan.fps > 0.0 ? plan.fps : kFallbackFps;  // NaN is not above 0
    const double rounded = std::round(rate);
    if (!std::isfinite(rate) || rounded < 1.0 || rounded > static_cast<double>(kMaxFrames))
        throw Error::core("unsupported frame rate");
    FrameTiming timing;
    timing.timescale = static_cast<int>(rounded);
    if (!plan.frame_times.empty()) {
        if (plan.frame_times.size() > static_cast<std::size_t>(kMaxFrames)) throw Error::core("unsupported frame rate");
        timing.times = plan.frame_times;
        return timing;
    }
    const double duration = plan.duration_secs;
    if (!(duration >= 0.0)) return timing;  // negative or NaN: no frame lies within it
    if (!(duration * rate < static_cast<double>(kMaxFrames))) throw Error::core("unsupported frame rate");
    // Each time from its own index, so that a long movie does not drift.
    for (std::int64_t k = 0;; ++k) {
        const double t = static_cast<double>(k) / rate;
        if (t > duration) break;
        timing.times.push_back(t);
    }
    return timing;
}

void runFramePipeline(const FrameSource& source, const std::vector<double>& times, const FrameSink& sink,
                      const FramePipelineOptions& options) {
    const auto n = static_cast<std::int64_t>(times.size());
    if (n == 0) return;
    const int workers = std::max(1, options.workers > 0 ? options.workers : QThread::idealThreadCount());
    const std::int64_t window = 2 * static_cast<std::int64_t>(workers);
    const auto fetch = options.fetchVideoFrame ? options.fetchVideoFrame : exactFrame;

    Shared shared(source);
    shared.ring.resize(static_cast<std::size_t>(window));
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    shared.running = workers;
    for (int w = 0; w < workers; ++w) {
        auto* worker = new Worker(shared);
        async::handOver(worker);
        pool.start(worker);
    }

    std::exception_ptr failure;
    std::int64_t dispatched = 0;
    double nextPrefetch = -std::numeric_limits<double>::infinity();
    try {
        for (std::int64_t next = 0; next < n; ++next) {
            // Hand out what the window allows; video frames are fetched here, in frame order.
            for (; dispatched < n && dispatched < next + window; ++dispatched) {
                options.cancel.throwIfCancelled();
                Slot& slot = shared.ring[static_cast<std::size_t>(dispatched % window)];
                slot.index = dispatched;
                slot.time = times[static_cast<std::size_t>(dispatched)];
                slot.videoFrames.clear();
                if (source.videoFrameRequests) {
                    for (VideoFrameRequest& request : source.videoFrameRequests(slot.time)) {
                        std::optional<QImage> image = fetch(request);
                        slot.videoFrames.push_back({std::move(request), std::move(image)});
                    }
                }
                bool ahead = false;
                {
                    std::lock_guard lock(shared.mutex);
                    if (shared.error) break;
                    slot.state = SlotState::Queued;
                    shared.queue.push_back(&slot);
                    if (source.prefetch && !(slot.time < nextPrefetch)) {
                        // The first frames wait for their own stills too: readied together, they
                        // are decoded side by side rather than one after another by each frame.
                        if (dispatched == 0) shared.prefetches.push_back(slot.time);
                        nextPrefetch = slot.time + kPrefetchEverySecs;
                        shared.prefetches.push_back(slot.time + kPrefetchAheadSecs);
                        ahead = true;
                    }
                }
                if (ahead) shared.workAvailable.notify_all();
                else shared.workAvailable.notify_one();
            }
            Slot& slot = shared.ring[static_cast<std::size_t>(next % window)];
            bool hasPicture = false;
            {
                std::unique_lock lock(shared.mutex);
                for (;;) {
                    if (shared.error) std::rethrow_exception(shared.error);
                    if (slot.state == SlotState::Done) break;
                    if (options.cancel.isCancelled()) throw async::Cancelled{};
                    shared.slotDone.wait_for(lock, kCancelPoll);
                }
                slot.state = SlotState::Idle;
                hasPicture = slot.hasPicture;
            }
            if (hasPicture) sink(slot.picture, next);
            if ((next + 1) % kReturnFreeMemoryEveryFrames == 0) platform::desktop::ProcessMemory::returnFreeMemory();
            if (options.progress) options.progress(static_cast<double>(next + 1) / static_cast<double>(n));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Frames in flight are finished (a worker cannot be interrupted); queued ones are dropped.
    {
        std::unique_lock lock(shared.mutex);
        shared.stopping = true;
        if (failure) {
            shared.queue.clear();
            if (!shared.error) shared.error = failure;
        }
        shared.workAvailable.notify_all();
        shared.slotDone.wait(lock, [&] { return shared.running == 0; });
    }
    pool.waitForDone();
    if (failure) std::rethrow_exception(failure);
}

void writeVideo(const bridge::RenderPlanDTO& plan, const FrameSource& source, const std::filesystem::path& path,
                const media::H264Settings& settings, const FramePipelineOptions& options) {
    const FrameTiming timing = frameTiming(plan);
    media::H264FileWriter writer;
    // A side beyond int counts as 0, which the writer refuses.
    const auto side = [](std::uint32_t v) { return v > static_cast<std::uint32_t>(kMaxFrames) ? 0 : static_cast<int>(v); };
    writer.open(path, side(plan.width), side(plan.height), timing.timescale, settings);
    runFramePipeline(
        source, timing.times,
        [&](const media::Yuv420Frame& frame, std::int64_t pts) {
            if (options.beforeEncode) options.beforeEncode(pts);
            writer.write(frame, pts);
        },
        options);
    // The last frame lasts until the plan's end, so the movie (and the sound cut to it) is as
    // long as the plan rather than a part of a frame longer.
    writer.finish(plan.duration_secs);
}

}  // namespace corvinelle::movie
