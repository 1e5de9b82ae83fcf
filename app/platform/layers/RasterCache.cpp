/*
 * Keeps images in a list ordered by use with an index of iterators into it, so that lookup is by
 * key and eviction takes from the back.
 */
#include "app/platform/layers/RasterCache.h"

namespace corvinelle::layers {

const QImage* RasterCache::find(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // Splicing moves the node without invalidating the iterator held in index_.
    entries_.splice(entries_.begin(), entries_, it->second);
    it->second->frame = frame_;
    return &it->second->image;
}

void RasterCache::insert(const std::string& key, QImage image) {
    if (const auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->image.sizeInBytes();
        entries_.erase(it->second);
        index_.erase(it);
    }
    const std::int64_t size = image.sizeInBytes();
    // By now any older image under this key is gone, so an oversized replacement leaves the key
    // empty.
    if (size > bound_) return;
    entries_.push_front({key, std::move(image), frame_});
    index_[key] = entries_.begin();
    bytes_ += size;
    while (bytes_ > bound_ && !entries_.empty()) dropLast();
}

void RasterCache::startFrame() {
    ++frame_;
    // Most recently used first: the unused ones are at the back.
    while (!entries_.empty() && frame_ - entries_.back().frame > kKeepFrames) dropLast();
}

// The index entry goes first, while the key in the list entry still exists.
void RasterCache::dropLast() {
    bytes_ -= entries_.back().image.sizeInBytes();
    index_.erase(entries_.back().key);
    entries_.pop_back();
}

}  // namespace corvinelle::layers
