#include "app/platform/imaging/KernelRunner.h"

// Qt's `emit` keyword is a macro that TBB's headers use as a name.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#pragma pop_macro("emit")

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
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

void KernelRunner::forRows(int rows, const std::function<void(int, int)>& body) {
    if (rows <= 0) return;
    const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
    if (blocks == 1 || onThisThreadOnly) {
        clearUpperVectorHalves();
        body(0, rows);
        return;
    }
    runGuarded(blocks, [&](int b) { body(b * kRowsPerBlock, std::min(rows, (b + 1) * kRowsPerBlock)); });
}

void KernelRunner::forEach(int count, const std::function<void(int)>& fn) {
    if (count <= 0) return;
    if (count == 1 || onThisThreadOnly) {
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
    runBlocks(blocks, [&](int b) {
        try {
            clearUpperVectorHalves();
            block(b);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvinelle::imaging
