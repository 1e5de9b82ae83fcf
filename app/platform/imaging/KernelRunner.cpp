#include "app/platform/imaging/KernelRunner.h"

// Qt's `emit` keyword is a macro that TBB's headers use as a name.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#pragma pop_macro("emit")

#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define CORVINELLE_PLAIN_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVINELLE_PLAIN_THREADS 1
#endif
#endif

namespace corvinelle::imaging {

namespace {

// Rows per block: small enough to spread a plate over the pool, large enough that a block
// outweighs its scheduling.
constexpr int kRowsPerBlock = 16;

thread_local bool onThisThreadOnly = false;
// The waiters of the work this thread does now, while an OnPoolWhileAwaited lives.
thread_local const std::atomic<int>* awaitedBy = nullptr;

// Whether this thread's loops keep to it: inside an OnThisThreadOnly, unless others wait.
bool keptToThisThread() {
    return onThisThreadOnly && !(awaitedBy && awaitedBy->load(std::memory_order_relaxed) > 0);
}
// Set while an OnLoweredWorkers lives, and for good on the lowered workers themselves, so that
// a block that splits again stays on them.
thread_local bool onLoweredWorkers = false;

#ifdef CORVINELLE_PLAIN_THREADS
// ThreadSanitizer cannot follow TBB's uninstrumented hand-off of the blocks;
// under it the blocks run on plain threads instead, so races inside bodies still show.
constexpr int kSanitizerWorkers = 4;

void runBlocks(int blocks, const std::function<void(int)>& block) {
    std::atomic<int> next = 0;
    auto drain = [&] {
        for (int b = next++; b < blocks; b = next++) block(b);
    };
    std::vector<std::thread> workers;
    for (int i = 1; i < std::min(blocks, kSanitizerWorkers); ++i) workers.emplace_back(drain);
    drain();
    for (auto& w : workers) w.join();
}
#else
void runBlocks(int blocks, const std::function<void(int)>& block) {
    // cv::setNumThreads(1) holds these blocks to the calling thread too, as when OpenCV ran them.
    if (cv::getNumThreads() <= 1) {
        for (int b = 0; b < blocks; ++b) block(b);
        return;
    }
    // TBB itself rather than cv::parallel_for_: OpenCV runs one such loop at a time in parallel
    // in the whole process and any other, on any thread, alone on its caller. A picture blurring
    // on a loader's thread made every kernel of the frame on the main thread run on one core.
    tbb::parallel_for(tbb::blocked_range<int>(0, blocks), [&](const tbb::blocked_range<int>& range) {
        for (int b = range.begin(); b < range.end(); ++b) block(b);
    });
}
#endif

// The second set of workers: plain threads that keep the priority of the thread that started
// them. Each run is a batch whose blocks its caller and any idle worker take in turn; the caller
// returns once all are done. A block that runs another batch drains that one itself too, so
// nested runs cannot wait on each other.
class LoweredWorkers {
public:
    static LoweredWorkers& instance() {
        // Never destroyed: background jobs may still run while statics go at exit.
        static LoweredWorkers* const workers = new LoweredWorkers;
        return *workers;
    }

    void run(int blocks, const std::function<void(int)>& block) {
        Batch batch{&block, blocks, 0, 0, {}};
        std::unique_lock lock(mutex_);
        queue_.push_back(&batch);
        const int helpers = std::min(blocks - 1, int(threads_));
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
        while (batch.next < batch.blocks) work(lock, batch);
        batch.finished.wait(lock, [&] { return batch.done == batch.blocks; });
    }

private:
    struct Batch {
        const std::function<void(int)>* block;
        int blocks;
        int next = 0;
        int done = 0;
        std::condition_variable finished;
    };

    LoweredWorkers() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        threads_ = cores - 1;
        for (unsigned i = 0; i < threads_; ++i) std::thread([this] { serve(); }).detach();
    }

    // Takes the batch's next block and runs it with the lock released. Called with the lock held
    // and a block left.
    void work(std::unique_lock<std::mutex>& lock, Batch& batch) {
        const int b = batch.next++;
        if (batch.next == batch.blocks) queue_.erase(std::find(queue_.begin(), queue_.end(), &batch));
        lock.unlock();
        (*batch.block)(b);
        lock.lock();
        // Under the lock: the caller may not see the count and leave before the notify is done.
        if (++batch.done == batch.blocks) batch.finished.notify_all();
    }

    void serve() {
        onLoweredWorkers = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            work(lock, *queue_.front());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Batch*> queue_;  // batches with blocks not yet taken, oldest first
    unsigned threads_ = 0;
};

// OpenCV's loops, cut into the pieces OpenCV chooses, run by our rules: over TBB's workers, on
// the lowered workers, or all on the calling thread while an OnThisThreadOnly lives there.
// OpenCV's own backend hands them all to TBB's workers.
class OpenCvLoops final : public cv::parallel::ParallelForAPI {
public:
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        KernelRunner::forEach(tasks, [&](int i) { body(i, i + 1, data); });
    }
    int getThreadNum() const override {
#ifdef CORVINELLE_PLAIN_THREADS
        return 0;
#else
        return std::max(0, tbb::this_task_arena::current_thread_index());
#endif
    }
    int getNumThreads() const override {
        // As cv::setNumThreads counts: below 0 the default, 0 none besides the caller.
        const int set = threads_.load();
        if (set >= 0) return std::max(1, set);
#ifdef CORVINELLE_PLAIN_THREADS
        return kSanitizerWorkers;
#else
        return tbb::this_task_arena::max_concurrency();
#endif
    }
    int setNumThreads(int threads) override { return threads_.exchange(threads); }
    const char* getName() const override { return "corvinelle"; }

private:
    std::atomic<int> threads_ = -1;
};

// OpenCV's backend may only change while nothing else runs: here, before main.
[[maybe_unused]] const bool openCvLoopsRouted = [] {
    cv::parallel::setParallelForBackend(std::make_shared<OpenCvLoops>());
    return true;
}();

}  // namespace

void KernelRunner::clearUpperVectorHalves() {
#if defined(__x86_64__) && !defined(__AVX__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) asm volatile("vzeroupper");
#endif
}

bool KernelRunner::hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

void KernelRunner::startWorkers() {
#ifndef CORVINELLE_PLAIN_THREADS
    static std::once_flag once;
    std::call_once(once, [] {
        const int count = tbb::this_task_arena::max_concurrency();
        if (count <= 1) return;
        // Each index holds its thread until all have one (or a moment has passed), so the pool
        // must wake every worker it has.
        std::atomic<int> arrived = 0;
        tbb::parallel_for(
            0, count,
            [&](int) {
                ++arrived;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                while (arrived.load() < count && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            },
            tbb::simple_partitioner());
    });
#endif
}

KernelRunner::OnThisThreadOnly::OnThisThreadOnly() : before_(onThisThreadOnly) { onThisThreadOnly = true; }

KernelRunner::OnThisThreadOnly::~OnThisThreadOnly() { onThisThreadOnly = before_; }

KernelRunner::OnPoolWhileAwaited::OnPoolWhileAwaited(const std::atomic<int>& waiters) : before_(awaitedBy) {
    awaitedBy = &waiters;
}

KernelRunner::OnPoolWhileAwaited::~OnPoolWhileAwaited() { awaitedBy = before_; }

KernelRunner::OnLoweredWorkers::OnLoweredWorkers() : before_(onLoweredWorkers) { onLoweredWorkers = true; }

KernelRunner::OnLoweredWorkers::~OnLoweredWorkers() { onLoweredWorkers = before_; }

void KernelRunner::forRows(int rows, const std::function<void(int, int)>& body) {
    if (rows <= 0) return;
    const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
    if (blocks == 1 || keptToThisThread()) {
        clearUpperVectorHalves();
        body(0, rows);
        return;
    }
    runGuarded(blocks, [&](int b) { body(b * kRowsPerBlock, std::min(rows, (b + 1) * kRowsPerBlock)); });
}

void KernelRunner::forEach(int count, const std::function<void(int)>& fn) {
    if (count <= 0) return;
    if (count == 1 || keptToThisThread()) {
        clearUpperVectorHalves();
        for (int i = 0; i < count; ++i) fn(i);
        return;
    }
    runGuarded(count, fn);
}

void KernelRunner::runGuarded(int blocks, const std::function<void(int)>& block) {
    // No exception may escape a worker; keep the first and rethrow it here.
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto guarded = [&](int b) {
        try {
            clearUpperVectorHalves();
            block(b);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    if (onLoweredWorkers)
        LoweredWorkers::instance().run(blocks, guarded);
    else
        runBlocks(blocks, guarded);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvinelle::imaging
