/*
 * Delivers video frames for a path and a time, keeping decoded frames, open readers and facts
 * about each path in bounded tables. cgImage() clamps the time, rounds it to a tick, looks in the
 * frame cache and only then decodes; cgImageExact() decodes at the clamped time through a reader
 * of its own and caches no frame. mutex_ guards the tables and is released while a file is probed
 * or decoded. A slot's mutex guards its reader; where both are held, the slot's is taken first,
 * and the reverse order could deadlock.
 */
#include "app/intake/VideoFrameSampler.h"

#include "app/platform/media/MediaProbe.h"
#include "app/platform/media/VideoFrameReader.h"

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace corvinelle::intake {

namespace media = platform::media;

namespace {
// Beyond 2^53 ticks a double no longer holds every integer, and far beyond it no integer type
// holds the value at all.
constexpr double kMaxTicks = 9007199254740992.0;  // 2^53
}  // namespace

// The multiplication spreads neighbouring ticks over the whole word, so that frames of one path do
// not differ in their low bits alone.
std::size_t VideoFrameSampler::FrameKeyHash::operator()(const FrameKey& k) const {
    return std::hash<std::string>{}(k.path) ^ (std::hash<std::int64_t>{}(k.tick) * 0x9e3779b97f4a7c15ull);
}

std::size_t VideoFrameSampler::ReaderKeyHash::operator()(const ReaderKey& k) const {
    return std::hash<std::string>{}(k.path) ^ static_cast<std::size_t>(k.cursor);
}

VideoFrameSampler::VideoFrameSampler() = default;
VideoFrameSampler::~VideoFrameSampler() = default;

VideoFrameSampler& VideoFrameSampler::shared() {
    static VideoFrameSampler instance;
    return instance;
}

// NaN and minus infinity count as the start, plus infinity as the end, which needs a known length.
// With a length of 10, a time of 12 becomes 10 - endMarginSecs and -3 becomes 0. Without a usable
// length a finite time has no upper bound.
std::optional<double> VideoFrameSampler::clampedTime(double timeSecs, double lengthSecs) {
    const double length = std::isfinite(lengthSecs) && lengthSecs > 0.0 ? lengthSecs : 0.0;
    if (std::isnan(timeSecs) || timeSecs == -std::numeric_limits<double>::infinity())
        timeSecs = 0.0;
    if (timeSecs == std::numeric_limits<double>::infinity()) {
        if (length <= 0.0) return std::nullopt;
        return std::max(0.0, length - endMarginSecs);
    }
    const double t = std::max(0.0, timeSecs);
    if (length > endMarginSecs) return std::min(t, length - endMarginSecs);
    return t;
}

// Times that round to the same tick share one cached frame: 2.5 ticks and 3.4 ticks both become 3.
std::optional<std::int64_t> VideoFrameSampler::tickAt(double clampedSecs) {
    const double ticks = std::round(clampedSecs * tickHz);  // halves away from zero
    if (!(std::fabs(ticks) <= kMaxTicks)) return std::nullopt;  // NaN fails this too
    return static_cast<std::int64_t>(ticks);
}

// The caller must hold mutex_ and use the reference only while holding it, since a later call may
// evict the entry. A new or found path moves to the front; splice() keeps the iterators in the
// index valid.
VideoFrameSampler::PathFacts& VideoFrameSampler::factsLocked(const std::string& path) {
    if (const auto found = factsIndex_.find(path); found != factsIndex_.end()) {
        facts_.splice(facts_.begin(), facts_, found->second);
        return found->second->second;
    }
    facts_.emplace_front(path, PathFacts{});
    factsIndex_.emplace(path, facts_.begin());
    if (facts_.size() > maxRememberedPaths) {
        // The index entry goes first, because the path used to find it lives in the list node that
        // pop_back() destroys.
        factsIndex_.erase(facts_.back().first);
        facts_.pop_back();
    }
    return facts_.front().second;
}

// The lock is dropped while probing, so two threads may probe the same new path and store one
// after the other. Any failure gives 0.
double VideoFrameSampler::duration(const std::filesystem::path& path) {
    const std::string key = path.native();
    {
        std::lock_guard lock(mutex_);
        if (const auto found = factsIndex_.find(key); found != factsIndex_.end()) {
            // An entry may exist without a length, since cgImage() also creates entries, so
            // finding one is not enough.
            const double known = found->second->second.durationSecs;
            if (known > 0.0) return known;
        }
    }
    double secs = 0.0;
    try {
        if (const auto info = media::probe(path, media::Depth::Full)) secs = info->durationSecs;
    } catch (const std::exception&) {
        return 0.0;
    }
    if (!std::isfinite(secs) || secs <= 0.0) return 0.0;  // not stored: asked again next time
    std::lock_guard lock(mutex_);
    factsLocked(key).durationSecs = secs;
    return secs;
}

// This is the size of a decoded frame, limited by the dimension it was decoded at. If nothing is
// remembered, it decodes the frame at time 0, which may also fix defaultMaxDimension as the decode
// size for the path's later cached frames.
std::optional<QSize> VideoFrameSampler::imageSize(const std::filesystem::path& path) {
    {
        std::lock_guard lock(mutex_);
        if (const auto found = factsIndex_.find(path.native()); found != factsIndex_.end())
            if (const auto& size = found->second->second.size) return size;
    }
    const auto frame = cgImage(path, 0.0, defaultMaxDimension);
    if (!frame) return std::nullopt;
    return frame->size();
}

// Returns a slot whose reader may still be null; the caller locks the slot's mutex and opens the
// reader. Eviction only drops the table's share, so a thread still decoding keeps its slot alive.
std::shared_ptr<VideoFrameSampler::ReaderSlot> VideoFrameSampler::slotFor(const std::string& path,
                                                                          Cursor cursor) {
    // It must be declared before the lock: locals are destroyed in reverse order, so the mutex is
    // free before the reader closes.
    std::shared_ptr<ReaderSlot> closing;  // released after the unlock: closing a decoder takes a while
    std::lock_guard lock(mutex_);
    ReaderKey key{path, cursor};
    if (const auto found = readerIndex_.find(key); found != readerIndex_.end()) {
        readers_.splice(readers_.begin(), readers_, found->second);
        return found->second->slot;
    }
    auto slot = std::make_shared<ReaderSlot>();
    readers_.push_front({key, slot});
    readerIndex_.emplace(std::move(key), readers_.begin());
    if (readers_.size() > maxOpenReaders) {
        closing = std::move(readers_.back().slot);
        readerIndex_.erase(readers_.back().key);
        readers_.pop_back();
    }
    return slot;
}

// Called with the slot's mutex held, so the caller's own shared_ptr must outlive that lock.
// Comparing slots keeps a failed reader from removing a newer one under the same key.
void VideoFrameSampler::forgetSlot(const std::string& path, Cursor cursor,
                                   const std::shared_ptr<ReaderSlot>& slot) {
    std::lock_guard lock(mutex_);
    const auto found = readerIndex_.find(ReaderKey{path, cursor});
    if (found == readerIndex_.end() || found->second->slot != slot) return;  // already replaced
    readers_.erase(found->second);
    readerIndex_.erase(found);
}

std::optional<QImage> VideoFrameSampler::cgImage(const std::filesystem::path& path,
                                                 double timeSecs, int maxDimension) {
    // duration() takes mutex_ itself, so it has to run before any lock here.
    const auto clamped = clampedTime(timeSecs, duration(path));
    if (!clamped) return std::nullopt;
    const auto tick = tickAt(*clamped);
    if (!tick) return std::nullopt;
    FrameKey key{path.native(), *tick};
    {
        std::lock_guard lock(mutex_);
        // A hit is returned whatever size it was made at, and keeps its place in the order.
        if (const auto hit = frameCache_.find(key); hit != frameCache_.end()) return hit->second;
    }

    const auto slot = slotFor(key.path, Cursor::Cached);
    // Lets one caller at a time use this reader; the others wait here.
    std::lock_guard readerLock(slot->mutex);
    {
        // Another caller may have decoded this tick while this one waited for the reader.
        std::lock_guard lock(mutex_);
        if (const auto hit = frameCache_.find(key); hit != frameCache_.end()) return hit->second;
    }

    QImage image;
    try {
        if (!slot->reader) slot->reader = std::make_unique<media::VideoFrameReader>(path);
        // After a first request at 320, one at 1280 is also decoded at 320, for as long as the
        // path's facts are remembered.
        int decodeDimension = maxDimension;
        {
            // Cached frames of a path keep the size of its first request that found a file,
            // also after the reader was closed and reopened; a missing file records nothing.
            std::lock_guard lock(mutex_);
            PathFacts& facts = factsLocked(key.path);
            if (!facts.firstMaxDimension) facts.firstMaxDimension = maxDimension;
            decodeDimension = *facts.firstMaxDimension;
        }
        // Decodes at the tick's time, not the requested one, so the cached image does not depend
        // on which request came first.
        image = slot->reader->frameAt(static_cast<double>(*tick) / tickHz, decodeDimension);
    } catch (const std::exception&) {
        // Nothing is remembered: the next request opens the file again and retries.
        slot->reader.reset();
        forgetSlot(key.path, Cursor::Cached, slot);
        return std::nullopt;
    }

    std::lock_guard lock(mutex_);
    factsLocked(key.path).size = image.size();
    // Adding the key again would count its bytes twice and put it in frameOrder_ twice.
    if (const auto hit = frameCache_.find(key); hit != frameCache_.end())
        return hit->second;  // decoded meanwhile by a reader that replaced a closed one
    frameCache_.emplace(key, image);
    frameBytes_ += image.sizeInBytes();
    frameOrder_.push_back(std::move(key));
    trimFramesLocked();
    return image;
}

// The caller must hold mutex_. Frames leave in the order they were stored, whatever their use:
// with a bound of 100 bytes, frames of 60 and then 50 make 110, so the 60 goes and 50 remain.
void VideoFrameSampler::trimFramesLocked() {
    // The newest frame stays even when it alone passes the byte bound: its caller holds it anyway.
    while (frameOrder_.size() > maxCachedFrames || (frameOrder_.size() > 1 && frameBytes_ > frameByteBound_)) {
        if (const auto found = frameCache_.find(frameOrder_.front()); found != frameCache_.end()) {
            frameBytes_ -= found->second.sizeInBytes();
            frameCache_.erase(found);
        }
        frameOrder_.pop_front();
    }
}

// Only looks in the tables and neither opens nor decodes a file. The dimension is ignored, as a
// cached frame is returned at the size it has.
std::optional<QImage> VideoFrameSampler::cachedImage(const std::filesystem::path& path, double timeSecs, int) {
    std::lock_guard lock(mutex_);
    const auto facts = factsIndex_.find(path.native());
    // Without a known length the time cannot be clamped the way cgImage clamps it.
    if (facts == factsIndex_.end() || !(facts->second->second.durationSecs > 0.0)) return std::nullopt;
    const auto clamped = clampedTime(timeSecs, facts->second->second.durationSecs);
    if (!clamped) return std::nullopt;
    const auto tick = tickAt(*clamped);
    if (!tick) return std::nullopt;
    if (const auto hit = frameCache_.find(FrameKey{path.native(), *tick}); hit != frameCache_.end()) return hit->second;
    return std::nullopt;
}

// Takes effect at once; even a bound of 0 leaves the newest frame in place.
void VideoFrameSampler::setFrameByteBound(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    frameByteBound_ = bytes;
    trimFramesLocked();
}

std::int64_t VideoFrameSampler::cachedFrameBytes() {
    std::lock_guard lock(mutex_);
    return frameBytes_;
}

// Each call decodes anew at the size asked for. Its separate cursor keeps it from waiting on the
// reader that cgImage() uses for the same path.
std::optional<QImage> VideoFrameSampler::cgImageExact(const std::filesystem::path& path,
                                                      double timeSecs, int maxDimension) {
    const auto clamped = clampedTime(timeSecs, duration(path));
    if (!clamped) return std::nullopt;
    const std::string key = path.native();
    const auto slot = slotFor(key, Cursor::Exact);
    std::lock_guard readerLock(slot->mutex);
    try {
        if (!slot->reader) slot->reader = std::make_unique<media::VideoFrameReader>(path);
        return slot->reader->frameAt(*clamped, maxDimension);
    } catch (const std::exception&) {
        slot->reader.reset();
        forgetSlot(key, Cursor::Exact, slot);
        return std::nullopt;
    }
}

// A decode already running holds its own share of the slot, so it finishes and may store its frame
// after the clear. The byte bound is kept.
void VideoFrameSampler::clear() {
    std::list<OpenReader> closing;  // released after the unlock
    std::lock_guard lock(mutex_);
    facts_.clear();
    factsIndex_.clear();
    frameCache_.clear();
    frameOrder_.clear();
    frameBytes_ = 0;
    closing.swap(readers_);
    readerIndex_.clear();
}

}  // namespace corvinelle::intake
