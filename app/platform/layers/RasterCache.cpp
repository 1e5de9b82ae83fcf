#include "app/platform/layers/RasterCache.h"

namespace corvinelle::layers {

const QImage* RasterCache::find(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->image;
}

void RasterCache::insert(const std::string& key, QImage image) {
    if (const auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->image.sizeInBytes();
        entries_.erase(it->second);
        index_.erase(it);
    }
    const std::int64_t size = image.sizeInBytes();
    if (size > bound_) return;
    entries_.push_front({key, std::move(image)});
    index_[key] = entries_.begin();
    bytes_ += size;
    while (bytes_ > bound_ && !entries_.empty()) {
        bytes_ -= entries_.back().image.sizeInBytes();
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

}  // namespace corvinelle::layers
