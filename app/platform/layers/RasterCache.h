#pragma once

#include <QImage>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace corvinelle::layers {

// Images the rasteriser derives from layer contents (smaller levels, blurred shadow sprites),
// by key, least recently used first out once their bytes pass the bound. An image no frame has
// used in the last kKeepFrames frames goes as the next frame starts: the frames on screen keep
// what they use, while the sprites and levels of clips long gone (a long show played or
// scrubbed through) do not sit in memory until the bound pushes them out.
//
// Threads: main thread only.
class RasterCache {
public:
    static constexpr std::int64_t kDefaultBoundBytes = std::int64_t{96} << 20;
    static constexpr std::uint64_t kKeepFrames = 120;  // two seconds at sixty frames a second
    explicit RasterCache(std::int64_t boundBytes = kDefaultBoundBytes) : bound_(boundBytes) {}

    // The image under `key`, now the most recently used; null when there is none.
    const QImage* find(const std::string& key);
    // Stores `image` under `key` (replacing one there) and drops the least recently used
    // images until the bytes fit; an image larger than the bound is not kept.
    void insert(const std::string& key, QImage image);

    // A frame begins: drops the images the last kKeepFrames frames did not use.
    void startFrame();

    std::int64_t bytes() const { return bytes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        QImage image;
        std::uint64_t frame;  // the last frame that used it
    };
    void dropLast();

    std::int64_t bound_;
    std::uint64_t frame_ = 0;
    std::int64_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace corvinelle::layers
