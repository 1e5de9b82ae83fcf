/*
 * Keeps layer images by key and shares one build among concurrent askers. get() publishes a
 * pending entry under the lock, runs the builder unlocked, hands the result over through a
 * promise, and then charges its size to the byte total, which may trigger eviction. Values are
 * shared pointers, so an evicted image lives on with whoever still holds it.
 */
#include "app/export/LayerImageCache.h"

#include "app/platform/imaging/KernelRunner.h"

#include <cmath>
#include <exception>

namespace corvinelle::movie {

namespace {

std::size_t bytesOf(const imaging::Image& image) {
    return image.isEmpty() ? 0 : static_cast<std::size_t>(image.bytesPerLine()) * static_cast<std::size_t>(image.height());
}

}  // namespace

std::size_t LayerImageCache::boundFor(imaging::SizeD canvas) {
    // A side that is not finite or is below 1 counts as 1; a 1920 x 1080 canvas gives 6 * 4 * 1920
    // * 1080 = 49,766,400 bytes.
    const double w = std::isfinite(canvas.width) ? std::max(canvas.width, 1.0) : 1.0;
    const double h = std::isfinite(canvas.height) ? std::max(canvas.height, 1.0) : 1.0;
    return static_cast<std::size_t>(kBoundCanvases * 4.0 * std::ceil(w) * std::ceil(h));
}

LayerImageCache::Value LayerImageCache::get(const std::string& key, const std::function<CachedLayerImage()>& build) {
    std::promise<Value> promise;
    std::shared_ptr<std::atomic<int>> waiters;
    {
        std::unique_lock lock(mutex_);
        if (const auto it = index_.find(key); it != index_.end()) {
            // Splicing moves the node without invalidating the iterator held in index_.
            entries_.splice(entries_.begin(), entries_, it->second);
            // Copied under the lock, since the entry may be erased once it is released.
            const std::shared_future<Value> pending = it->second->value;
            waiters = it->second->waiters;
            lock.unlock();
            // Counted while waiting, so that the builder takes the idle cores.
            ++*waiters;
            pending.wait();
            --*waiters;
            return pending.get();
        }
        entries_.push_front({key, promise.get_future().share(), 0, std::make_shared<std::atomic<int>>(0)});
        index_[key] = entries_.begin();
        waiters = entries_.front().waiters;
        ++builds_;
    }
    Value value;
    try {
        const imaging::KernelRunner::OnPoolWhileAwaited spread(*waiters);
        value = std::make_shared<const CachedLayerImage>(build());
    } catch (...) {
        // Askers already waiting get the exception; once the entry is erased, the next get() for
        // the key builds again.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(mutex_);
        if (const auto it = index_.find(key); it != index_.end()) {
            entries_.erase(it->second);
            index_.erase(it);
        }
        throw;
    }
    promise.set_value(value);
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) {
        it->second->bytes = bytesOf(value->image);
        bytes_ += it->second->bytes;
        evictLocked();
    }
    return value;
}

void LayerImageCache::evictLocked() {
    // Oldest first; entries still building hold no bytes and stay.
    for (auto it = entries_.end(); bytes_ > bound_ && it != entries_.begin();) {
        --it;
        if (it->bytes == 0) continue;
        bytes_ -= it->bytes;
        // The index goes first, because the key it is looked up by lives in the entry.
        index_.erase(it->key);
        it = entries_.erase(it);
    }
}

std::size_t LayerImageCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t LayerImageCache::builds() const {
    std::lock_guard lock(mutex_);
    return builds_;
}

}  // namespace corvinelle::movie
