#pragma once

// A few rendered images kept by key, the least recently used dropped first once `capacity` are
// held. Lookups walk the list: it is meant for tens of entries.
//
// Threads: one thread at a time (the painting one).

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <list>
#include <utility>

namespace corvinelle::views {

template <class Key>
class ImageLru {
public:
    explicit ImageLru(std::size_t capacity) : capacity_(capacity) {}

    // The image kept for `key`, made by `render()` on a miss.
    template <class Render>
    const QImage& get(const Key& key, Render&& render) {
        const auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
        if (hit != entries_.end()) {
            entries_.splice(entries_.begin(), entries_, hit);
        } else {
            QImage image = render();
            if (entries_.size() >= capacity_) entries_.pop_back();
            entries_.emplace_front(key, std::move(image));
        }
        return entries_.front().second;
    }
    std::size_t size() const { return entries_.size(); }
    std::size_t capacity() const { return capacity_; }
    void clear() { entries_.clear(); }

private:
    std::size_t capacity_;
    std::list<std::pair<Key, QImage>> entries_;  // most recently used first
};

}  // namespace corvinelle::views
