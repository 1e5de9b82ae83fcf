#include "app/preview/PreviewImageLoader.h"

#include "app/intake/MediaKind.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckSound.h"
#include "app/motion/LookEnvelopes.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/MappedPixels.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::preview {

namespace {

// How far from t a clip is, for loading nearest first: what shows now, then what comes, then
// what has passed.
double distanceFrom(double t, const motion::ClipRange& range) {
    if (range.end < t) return PreviewImageLoader::kWindowAfterSecs + (t - range.end);
    return std::max(0.0, range.start - t);
}

}  // namespace

PreviewImageLoader::PreviewImageLoader(PreviewState& state, PreviewImageStore& store) : state_(state), store_(store) {
    // The load jobs lower their threads' priority and use both shared pools; started from here
    // first, the pools' threads keep the priority the frames need.
    async::startGlobalPoolThreads();
    imaging::KernelRunner::startWorkers();
}

PreviewImageLoader::~PreviewImageLoader() {
    if (stopLearningKinds_) stopLearningKinds_->store(true);
}

void PreviewImageLoader::startLearningKinds(double t) {
    if (stopLearningKinds_) stopLearningKinds_->store(true);
    stopLearningKinds_.reset();
    std::vector<const motion::ClipRange*> order;
    for (const auto& range : state_.ranges)
        if (!looks::TitleSlide::isTitlePath(range.clip.asset_path)) order.push_back(&range);
    if (order.empty()) return;
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto* a, const auto* b) { return distanceFrom(t, *a) < distanceFrom(t, *b); });
    std::vector<std::string> paths;
    std::unordered_set<std::string> seen;
    for (const auto* range : order)
        if (seen.insert(range->clip.asset_path).second) paths.push_back(range->clip.asset_path);
    stopLearningKinds_ = std::make_shared<std::atomic<bool>>(false);
    async::spawn(learnKinds(QPointer<PreviewImageLoader>(this), std::move(paths), stopLearningKinds_));
}

async::Task<void> PreviewImageLoader::learnKinds(QPointer<PreviewImageLoader> self, std::vector<std::string> paths,
                                                 std::shared_ptr<std::atomic<bool>> stop) {
    // Named, so that it lives in the awaiting frame.
    auto job = [&paths, &stop] {
        // A known path costs a table lookup; the answers stay in MediaKind's table.
        for (const auto& path : paths) {
            if (stop->load()) return;
            intake::MediaKind::isVideo(path);
        }
    };
    co_await async::runDetached(async::backgroundPool(), job);
    if (self && self->stopLearningKinds_ == stop) self->stopLearningKinds_.reset();
}

void PreviewImageLoader::setDimension(int dimension) {
    const bool larger = dimension > dimension_;
    dimension_ = dimension;
    if (larger) queueWindow(state_.lastRenderTime);
}

std::vector<PreviewImageLoader::Ambience> PreviewImageLoader::ambiencesFor(const std::string& path) const {
    std::vector<Ambience> wants;
    auto add = [&](Ambience a) {
        if (std::find(wants.begin(), wants.end(), a) == wants.end()) wants.push_back(a);
    };
    for (const auto& range : state_.ranges) {
        if (range.clip.asset_path != path) continue;
        add({motion::TransitionChoreography::usesGrayscaleAmbience(range.clip.id), PreviewImageStore::kAmbienceRadius});
        // The first card of a deck lends the whole group its grey wash.
        if (motion::deck::isDeckClip(range.clip) && range.clip.deckStackIndex == 0)
            add({true, motion::deck::ambienceBlur});
    }
    return wants;
}

bool PreviewImageLoader::lacks(const std::string& path, const std::vector<Ambience>& ambiences) const {
    if (store_.pictureDimension(path) < dimension_) return true;
    if (!store_.hasBudgeted("b|" + path)) return true;
    for (const auto& a : ambiences)
        if (!store_.hasBudgeted("a|" + PreviewImageStore::ambienceKey(path, a.grey, a.radius))) return true;
    return false;
}

void PreviewImageLoader::reload(double t) {
    queue_.clear();
    loadedSinceChange_.clear();
    failed_.clear();
    startLearningKinds(t);
    auto batch = std::make_shared<Reload>();
    const std::size_t before = queue_.size();
    queueWindow(t);
    // The reload waits for its own requests and for the same paths already loading.
    for (auto& request : queue_) request.reloads.push_back(batch);
    batch->remaining = int(queue_.size() - before);
    for (auto& [key, running] : running_) {
        const bool video = key.starts_with("v|");
        const std::string path = key.substr(2);
        const bool wanted = std::any_of(state_.ranges.begin(), state_.ranges.end(),
                                        [&](const auto& r) { return r.clip.asset_path == path; });
        if (wanted && !video) {
            running.reloads.push_back(batch);
            ++batch->remaining;
        }
    }
    if (batch->remaining == 0) {
        if (onReloadDone) onReloadDone();
        return;
    }
    pump();
}

void PreviewImageLoader::queueWindow(double t) {
    loadedSinceChange_.clear();
    const auto& ranges = state_.ranges;
    std::vector<bool> wanted(ranges.size(), false);
    for (std::size_t i = 0; i < ranges.size(); ++i)
        wanted[i] = ranges[i].end >= t - kWindowBeforeSecs && ranges[i].start <= t + kWindowAfterSecs;
    // A deck group comes whole: its cards show together.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!wanted[i] || !motion::deck::isDeckClip(ranges[i].clip)) continue;
        for (std::size_t j = i; j > 0 && motion::deck::isDeckClip(ranges[j].clip) && ranges[j].clip.deckStackIndex > 0 &&
                                motion::deck::isDeckClip(ranges[j - 1].clip);
             --j)
            wanted[j - 1] = true;
        for (std::size_t j = i + 1; j < ranges.size() && motion::deck::isDeckClip(ranges[j].clip) &&
                                    ranges[j].clip.deckStackIndex > ranges[j - 1].clip.deckStackIndex;
             ++j)
            wanted[j] = true;
    }
    // Nearest first.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (wanted[i]) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return distanceFrom(t, ranges[a]) < distanceFrom(t, ranges[b]); });

    for (const std::size_t i : order) {
        const auto& clip = ranges[i].clip;
        const std::string& path = clip.asset_path;
        if (looks::TitleSlide::isTitlePath(path) || failed_.count(path)) continue;
        // The kinds are learnt in the background: probing a file here would hold up the frame.
        const std::optional<bool> video = intake::MediaKind::known(path);
        if (video.value_or(false)) {
            if (!store_.videoFrame(path)) requestVideoFrame(path, clip.trim_in_secs, clip.id);
            continue;
        }
        auto ambiences = ambiencesFor(path);
        if (const auto running = running_.find("s|" + path);
            running != running_.end() && running->second.dimension >= dimension_)
            continue;
        if (!lacks(path, ambiences)) continue;
        Request request;
        request.path = path;
        request.dimension = dimension_;
        request.ambiences = std::move(ambiences);
        if (!video) {
            request.learnsKind = true;
            request.mediaTime = clip.trim_in_secs;
            request.clipId = clip.id;
        }
        enqueue(std::move(request), false);
    }
    pump();
}

void PreviewImageLoader::queueMiss(const std::string& path) {
    if (running_.count("s|" + path) || failed_.count(path) || loadedSinceChange_.count(path)) return;
    Request request;
    request.path = path;
    request.dimension = dimension_;
    request.ambiences = ambiencesFor(path);
    enqueue(std::move(request), true);
    pump();
}

void PreviewImageLoader::requestVideoFrame(const std::string& path, double mediaTime, const std::string& clipId,
                                           bool prefetch) {
    if (failed_.count(path)) return;
    const auto tick = intake::VideoFrameSampler::tickAt(std::max(0.0, std::isfinite(mediaTime) ? mediaTime : 0.0));
    if (!tick) return;
    Request request;
    request.video = true;
    request.prefetch = prefetch;
    request.path = path;
    request.dimension = dimension_;
    request.mediaTime = mediaTime;
    request.tick = *tick;
    request.ambiences.push_back(
        {motion::TransitionChoreography::usesGrayscaleAmbience(clipId), PreviewImageStore::kAmbienceRadius});
    enqueue(std::move(request), !prefetch);
    pump();
}

void PreviewImageLoader::enqueue(Request request, bool first) {
    const std::string key = request.key();
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Request& r) { return r.key() == key; });
    if (queued != queue_.end()) {
        if (request.video) {
            if (queued->tick == request.tick) return;
            // The newest time wins.
            queued->mediaTime = request.mediaTime;
            queued->tick = request.tick;
            queued->ambiences = request.ambiences;
            return;
        }
        for (const auto& a : request.ambiences)
            if (std::find(queued->ambiences.begin(), queued->ambiences.end(), a) == queued->ambiences.end())
                queued->ambiences.push_back(a);
        queued->dimension = std::max(queued->dimension, request.dimension);
        if (!first) return;
        request = std::move(*queued);
        queue_.erase(queued);
    }
    if (first) queue_.push_front(std::move(request));
    else queue_.push_back(std::move(request));
}

void PreviewImageLoader::pump() {
    while (int(running_.size()) < kMaxJobs) {
        // One job per path at a time: a request whose path is loading waits its turn.
        const auto next =
            std::find_if(queue_.begin(), queue_.end(), [&](const Request& r) { return !running_.count(r.key()); });
        if (next == queue_.end()) return;
        Request request = std::move(*next);
        queue_.erase(next);
        running_[request.key()] = Running{request.dimension, request.reloads};
        ++jobsStarted_;
        async::spawn(run(QPointer<PreviewImageLoader>(this), std::move(request)));
    }
}

PreviewImageLoader::Result PreviewImageLoader::load(const Request& request) {
    // The kernels' blocks stay at this thread's lowered priority: on TBB's workers they would
    // take the cores from the main thread as if they were a frame's.
    const imaging::KernelRunner::OnLoweredWorkers lowered;
    Result out;
    QImage picture;
    if (request.prefetch) {
        intake::VideoFrameSampler::shared().cgImage(request.path, request.mediaTime, request.dimension);
        return out;
    }
    if (request.video) {
        auto& sampler = intake::VideoFrameSampler::shared();
        if (auto frame = sampler.cgImage(request.path, request.mediaTime, request.dimension))
            picture = PreviewImageStore::fitted(*frame, request.dimension);
        if (picture.isNull()) {
            if (const auto size = sampler.imageSize(request.path))
                out.size = imaging::SizeD{double(size->width()), double(size->height())};
            return out;
        }
    } else {
        if (request.learnsKind && intake::MediaKind::isVideo(request.path)) {
            out.turnedVideo = true;
            return out;
        }
        picture = PreviewImageStore::makeCGImage(request.path, request.dimension);
        if (picture.isNull()) return out;
    }
    out.size = imaging::SizeD{double(picture.width()), double(picture.height())};
    out.blurred = PreviewImageStore::makeBlurred(picture, PreviewImageStore::kBlurRadius);
    for (const auto& a : request.ambiences) out.ambiences.push_back(PreviewImageStore::makeAmbience(picture, a.radius, a.grey));
    if (!request.video) {
        // Made here so that neither the plates nor the paint reduce a picture on the main thread.
        out.levels = PreviewImageStore::makeLevels(picture);
        out.blurredLevels = PreviewImageStore::makeLevels(out.blurred);
        // What the store keeps goes into pages of its own, so that the heaps hold only the
        // passing work of the loads: a long show turning the store over then leaves them no
        // larger than a short one does. A video's frames turn over each tick and stay put.
        auto keep = [](QImage& image) { image = imaging::inMappedPages(image); };
        keep(picture);
        keep(out.blurred);
        for (QImage& ambience : out.ambiences) keep(ambience);
        for (QImage& level : out.levels) keep(level);
        for (QImage& level : out.blurredLevels) keep(level);
    }
    out.picture = std::move(picture);
    return out;
}

async::Task<void> PreviewImageLoader::run(QPointer<PreviewImageLoader> self, Request request) {
    Result result;
    // The decode and scaling buffers a load frees stay in the heaps for the next loads. Handing
    // them back to the system after each load kept the peak about a tenth lower, but a trim
    // holds each heap's lock for 3-30 ms while it walks the free pages, and the main thread's
    // next allocation waited behind it: the preview stalled for a frame or two.
    auto job = [&request, &result] { result = load(request); };
    co_await async::runDetached(async::backgroundPool(), job);
    if (!self) co_return;  // the view went away: the pictures go with the frame
    self->finish(request, std::move(result));
}

void PreviewImageLoader::finish(const Request& request, Result result) {
    std::vector<std::shared_ptr<Reload>> reloads;
    if (const auto entry = running_.find(request.key()); entry != running_.end()) {
        reloads = std::move(entry->second.reloads);  // also the reloads that joined while it ran
        running_.erase(entry);
    }
    bool stored = false;
    if (request.prefetch) {
        // Nothing to store: the sampler keeps the frame for the tick it is due.
    } else if (request.video) {
        if (!result.picture.isNull()) {
            PreviewImageStore::VideoFrame frame{request.tick, result.picture, result.blurred,
                                                result.ambiences.empty() ? QImage() : result.ambiences.front(),
                                                !request.ambiences.empty() && request.ambiences.front().grey};
            store_.storeVideoFrame(request.path, std::move(frame));
            stored = true;
        } else {
            failed_.insert(request.path);
        }
        if (result.size) store_.storeSize(request.path, *result.size);
    } else if (result.turnedVideo) {
        if (!store_.videoFrame(request.path)) requestVideoFrame(request.path, request.mediaTime, request.clipId);
    } else if (!result.picture.isNull()) {
        store_.storePicture(request.path, result.picture, request.dimension, std::move(result.levels));
        if (!result.blurred.isNull()) store_.storeBlurred(request.path, result.blurred, std::move(result.blurredLevels));
        for (std::size_t i = 0; i < result.ambiences.size() && i < request.ambiences.size(); ++i) {
            const auto& a = request.ambiences[i];
            store_.storeAmbience(PreviewImageStore::ambienceKey(request.path, a.grey, a.radius), result.ambiences[i]);
        }
        store_.storeSize(request.path, *result.size);
        loadedSinceChange_.insert(request.path);
        stored = true;
    } else {
        failed_.insert(request.path);
    }

    bool reloadDone = false;
    for (const auto& reload : reloads)
        if (--reload->remaining == 0) reloadDone = true;
    pump();
    if (reloadDone && onReloadDone) onReloadDone();
    else if (stored && onRedraw) onRedraw();
}

}  // namespace corvinelle::preview
