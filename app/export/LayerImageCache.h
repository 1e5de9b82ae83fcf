#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// The images of an export's layers that do not change while a clip plays: a still's plate base
// (fitted, bordered, torn and curled), its unit entry glow, its ambience base, the title's fitted
// images; and, for half a second, a held blurred plate rendered at one pose. Keys are made by
// the caller from everything the image depends on; the looks are fixed for an export, so they
// are not part of a key.
//
// Bounded in bytes, least recently used out. An image is built once however many frames ask for
// it at once: the first asker builds it outside the lock, the others wait for its result. An
// image larger than the whole bound is handed out but not kept.
//
// Threads: any thread. The table is guarded by mutex_; builders run unlocked. While others wait
// for a build, its kernels run on the whole pool even on a thread that keeps them to itself.
namespace corvinelle::movie {

struct CachedLayerImage {
    imaging::Image image;
    imaging::SizeD size;  // the plate's fitted size, where it has one
};

class LayerImageCache {
public:
    // A frame asks for at most a few of these at once (a crossfade's two plates with their glows
    // and ambiences, a deck's cards), and each is made for one clip: a whole 60-photo movie built
    // every image once with a bound of four canvases. Six leave room; more only hold memory.
    static constexpr int kBoundCanvases = 6;

    explicit LayerImageCache(std::size_t byteBound) : bound_(byteBound) {}
    // kBoundCanvases canvases of premultiplied BGRA.
    static std::size_t boundFor(imaging::SizeD canvas);

    using Value = std::shared_ptr<const CachedLayerImage>;
    // The image under `key`, built by `build` when absent. What `build` throws reaches every
    // asker waiting for it, and the key is not kept.
    Value get(const std::string& key, const std::function<CachedLayerImage()>& build);

    std::size_t bytes() const;
    std::size_t byteBound() const { return bound_; }
    // How many times a builder ran (tests).
    std::size_t builds() const;

private:
    struct Entry {
        std::string key;
        std::shared_future<Value> value;
        std::size_t bytes = 0;  // 0 while building
        // Askers waiting for the build; shared, so that it outlives an entry dropped meanwhile.
        std::shared_ptr<std::atomic<int>> waiters;
    };
    void evictLocked();

    const std::size_t bound_;
    mutable std::mutex mutex_;
    // -- guarded by mutex_
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    std::size_t builds_ = 0;
};

}  // namespace corvinelle::movie
