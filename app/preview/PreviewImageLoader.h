#pragma once

#include "app/motion/ClipRange.h"
#include "app/platform/async/Task.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewState.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvinelle::preview {

// Fills the preview's store in the background, so that no picture is decoded or blurred on the
// main thread: each job makes a clip's picture at the view's decode size, its blurred copy and
// its ambience backdrops (or a video frame with its blur and backdrop), and the main thread only
// stores them and asks for a redraw.
//
// What is loaded: the clips near the playhead (from kWindowBeforeSecs before to kWindowAfterSecs
// after it, a deck-of-cards group whole) whenever the clips on screen change; a picture the
// frame asked for and missed, first in line; and video frames as the slots ask for them, one job
// per video at a time, the newest time winning. At most kMaxJobs run at once. A reload (a new
// clip list) drops what has not started; jobs under way still store their results.
//
// A reload also learns, in one job and nearest first, whether each clip's file is a video: the
// answer may take a probe of the file, which the frames on the main thread should not wait for.
//
// Threads: main thread, except the jobs, which run on the global pool, touch nothing of this
// object and hand their results back to the main thread; a loader destroyed meanwhile drops them.
class PreviewImageLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxJobs = 4;
    static constexpr double kWindowBeforeSecs = 2.0;
    static constexpr double kWindowAfterSecs = 15.0;

    PreviewImageLoader(PreviewState& state, PreviewImageStore& store);
    ~PreviewImageLoader() override;

    // A job stored something: the frame should be drawn again.
    std::function<void()> onRedraw;
    // Every job of a reload has ended (at once when it had nothing to load).
    std::function<void()> onReloadDone;

    // The decode size for new pictures; a larger one than before loads the window again.
    void setDimension(int dimension);
    int dimension() const { return dimension_; }

    // A new clip list: drops unstarted jobs and loads the window around t as one reload.
    void reload(double t);
    // Queues the clips near t that the store lacks at the current decode size.
    void queueWindow(double t);
    // A picture a frame needed: loaded next, unless it is loading, failed, or was already loaded
    // since the clips on screen last changed (which keeps a tight budget from looping).
    void queueMiss(const std::string& path);
    // A video's frame at a media time with its blur and backdrop, the newest time winning; with
    // prefetch only decoded into the sampler's cache, so that the frame is at hand when due.
    void requestVideoFrame(const std::string& path, double mediaTime, const std::string& clipId,
                           bool prefetch = false);

    // Test hooks.
    int jobsRunning() const { return int(running_.size()); }
    bool idle() const { return running_.empty() && queue_.empty(); }
    int jobsStarted() const { return jobsStarted_; }
    bool learningKinds() const { return stopLearningKinds_ != nullptr; }

private:
    struct Reload {
        int remaining = 0;
    };
    struct Ambience {
        bool grey = false;
        double radius = PreviewImageStore::kAmbienceRadius;
        bool operator==(const Ambience&) const = default;
    };
    struct Request {
        bool video = false;
        bool prefetch = false;  // videos: decode into the sampler only
        std::string path;
        int dimension = 0;
        double mediaTime = 0.0;     // videos, and a path whose kind is learnt: its clip's trim
        // A path whose kind was not known when it was queued is loaded as a still unless the job,
        // off the main thread, finds it holds a video; then the clip asks for its frame.
        bool learnsKind = false;
        std::string clipId;
        std::int64_t tick = 0;      // videos
        std::vector<Ambience> ambiences;
        std::vector<std::shared_ptr<Reload>> reloads;
        std::string key() const { return (prefetch ? "w|" : video ? "v|" : "s|") + path; }
    };
    struct Result {
        QImage picture;
        QImage blurred;
        std::vector<QImage> ambiences;  // in the request's order
        // Stills only: the smaller copies small plates are drawn from.
        PreviewImageStore::Levels levels, blurredLevels;
        std::optional<imaging::SizeD> size;
        bool turnedVideo = false;
    };

    static Result load(const Request& request);
    static async::Task<void> run(QPointer<PreviewImageLoader> self, Request request);
    // Asks MediaKind about each path in turn until `stop` is set.
    static async::Task<void> learnKinds(QPointer<PreviewImageLoader> self, std::vector<std::string> paths,
                                        std::shared_ptr<std::atomic<bool>> stop);
    void startLearningKinds(double t);
    void finish(const Request& request, Result result);
    void pump();
    void enqueue(Request request, bool first);
    std::vector<Ambience> ambiencesFor(const std::string& path) const;
    bool lacks(const std::string& path, const std::vector<Ambience>& ambiences) const;
    void endReloads(const std::vector<std::shared_ptr<Reload>>& reloads);

    PreviewState& state_;
    PreviewImageStore& store_;
    int dimension_ = PreviewImageStore::kDecodeSizes.back();
    std::deque<Request> queue_;
    struct Running {
        int dimension = 0;
        std::vector<std::shared_ptr<Reload>> reloads;
    };
    std::unordered_map<std::string, Running> running_;  // by request key
    std::unordered_set<std::string> loadedSinceChange_;
    std::unordered_set<std::string> failed_;
    int jobsStarted_ = 0;
    std::shared_ptr<std::atomic<bool>> stopLearningKinds_;
};

}  // namespace corvinelle::preview
