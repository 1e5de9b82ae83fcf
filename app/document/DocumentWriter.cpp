#include "app/document/DocumentWriter.h"

#include <QPromise>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/document/DocumentText.h"
#include "app/document/ProjectFile.h"

namespace corvinelle::document::DocumentWriter {

namespace {

struct Job {
    QPromise<void> promise;
    ProjectDocument document;
    std::vector<std::filesystem::path> targets;
    bool removal = false;  // remove the targets instead of writing them
};

// A plain thread taking jobs from the front of our own list. (A QtConcurrent future would let a
// thread waiting on it pull its job out of the pool's queue and run it at once, ahead of earlier
// writes.)
class Queue {
public:
    // Leaving the process finishes the queued writes rather than dropping them.
    ~Queue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    QFuture<void> submit(ProjectDocument document, std::vector<std::filesystem::path> targets, bool removal = false) {
        Job job{QPromise<void>(), std::move(document), std::move(targets), removal};
        QFuture<void> future = job.promise.future();
        job.promise.start();
        std::lock_guard lock(mutex_);
        finishedPromises_.clear();
        jobs_.push_back(std::move(job));
        ++submitted_;
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
        wake_.notify_one();
        return future;
    }

    void waitFor(QFuture<void>& job) {
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return job.isFinished(); });
            finishedPromises_.clear();
        }
        job.waitForFinished();  // finished already; throws the job's failure
    }

    void waitForIdle() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return completed_ == submitted_; });
        finishedPromises_.clear();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();

            try {
                for (const auto& target : job.targets) {
                    if (job.removal) {
                        std::error_code ignored;
                        std::filesystem::remove(target, ignored);
                        continue;
                    }
                    job.document.savedAt = ProjectDocument::Clock::now();
                    ProjectFile::writeAtomically(target, encode(job.document));
                }
            } catch (...) {
                job.promise.setException(std::current_exception());
            }
            job.promise.finish();

            lock.lock();
            // The promise shares Qt's state with the caller's future. Released on a caller's
            // thread after it has taken the mutex, its end is ordered after this thread's last
            // use of that state in a way ThreadSanitizer can follow.
            finishedPromises_.push_back(std::move(job.promise));
            ++completed_;
            finished_.notify_all();
        }
    }

    // -- guarded by mutex_
    std::mutex mutex_;
    std::condition_variable wake_;      // a job or stopping_ for the worker
    std::condition_variable finished_;  // a job finished, for the waits
    std::deque<Job> jobs_;
    std::vector<QPromise<void>> finishedPromises_;  // at most the jobs finished since the last call
    std::uint64_t submitted_ = 0;
    std::uint64_t completed_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // started by the first submit()
};

Queue& queue() {
    static Queue instance;
    return instance;
}

}  // namespace

QFuture<void> submit(ProjectDocument document, std::vector<std::filesystem::path> targets) {
    return queue().submit(std::move(document), std::move(targets));
}

QFuture<void> submitRemoval(std::vector<std::filesystem::path> targets) {
    return queue().submit(ProjectDocument{}, std::move(targets), true);
}

void waitFor(QFuture<void> job) { queue().waitFor(job); }

void waitForIdle() { queue().waitForIdle(); }

}  // namespace corvinelle::document::DocumentWriter
