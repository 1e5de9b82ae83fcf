#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <exception>
#include <mutex>

namespace corvinelle::imaging {

namespace {

// Rows per block: small enough to spread a plate over the pool, large enough that a block
// outweighs its scheduling.
constexpr int kRowsPerBlock = 16;

}  // namespace

void KernelRunner::forRows(int rows, const std::function<void(int, int)>& body) {
    if (rows <= 0) return;
    const int blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
    if (blocks == 1) {
        body(0, rows);
        return;
    }
    // OpenCV's pool must not see an exception escape a worker; keep the first and rethrow it.
    std::mutex failureMutex;
    std::exception_ptr failure;
    cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
        try {
            const int r0 = range.start * kRowsPerBlock;
            const int r1 = std::min(rows, range.end * kRowsPerBlock);
            body(r0, r1);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvinelle::imaging
