#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvinelle::platform::media {
class VideoFrameReader;
}

// The one source of video lengths, frame sizes and frames. The live preview and the inspection
// views take cached frames snapped to a 24-per-second grid (cgImage); the export takes uncached
// frames at the exact time (cgImageExact); the model takes lengths (duration). Failures are
// absence: none, or a length of 0; nothing throws.
//
// Each path has two decode cursors (readers), one for cached frames and one for exact frames,
// so the preview and the export never move each other's cursor. At most maxOpenReaders are open
// in all; the least recently used closes and reopens on demand. The export should ask a path's
// exact frames in increasing time from one thread: that decodes each frame once.
//
// Threads: any thread may call any operation. mutex_ guards the tables below it and is held only
// for lookups and updates, never while a file is probed, opened or decoded. Each reader has its
// own mutex, held for its decode; cgImage looks its key up again under it, so two callers of one
// tick decode it once. Lock order: a caller's own lock (the image cache's), then a reader's, then
// mutex_ (innermost). Readers are shared_ptrs, so closing one never pulls it from under a
// decode. The sampler calls back into nothing.
namespace corvinelle::intake {

class VideoFrameSampler {
public:
    static constexpr std::size_t maxCachedFrames = 48;  // two seconds at the tick rate
    // 48 frames of 1080p are about 400 MB, and larger videos more: the frames are bounded by
    // their pixel bytes as well, oldest out first.
    static constexpr std::int64_t maxCachedFrameBytes = std::int64_t{192} << 20;
    static constexpr double tickHz = 24.0;
    static constexpr int defaultMaxDimension = 2048;
    static constexpr int defaultExactMaxDimension = 1920;
    static constexpr std::size_t maxOpenReaders = 8;  // a decoder holds tens of MB
    // Lengths, sizes and first frame sizes are kept for this many paths, least recently used out.
    static constexpr std::size_t maxRememberedPaths = 65'536;
    // Clamped times stay this far before the end, where every file still has a frame.
    static constexpr double endMarginSecs = 0.02;

    static VideoFrameSampler& shared();

    // The video's length in seconds, or 0 when it cannot be read. A positive length is
    // remembered; a 0 is not, so a file that appears later is measured then. The first call for
    // a path probes the file and blocks on it.
    double duration(const std::filesystem::path& path);

    // The size of the path's most recent cached frame, else of its cached frame at time 0
    // (decoded and cached by this call); none when there is no frame.
    std::optional<QSize> imageSize(const std::filesystem::path& path);

    // The frame at the 1/24 s tick nearest the clamped time, from the frame cache or decoded and
    // cached. A hit returns the cached image whatever size it was made at; a miss decodes at the
    // first maxDimension the path's cached frames were asked with.
    std::optional<QImage> cgImage(const std::filesystem::path& path, double timeSecs,
                                  int maxDimension = defaultMaxDimension);

    // The cached frame cgImage would return for this time, whatever size it was made at, or none;
    // never probes, opens or decodes, so the main thread may ask it every frame. maxDimension is
    // the caller's decode size and does not pick among sizes: a path's frames share one.
    std::optional<QImage> cachedImage(const std::filesystem::path& path, double timeSecs,
                                      int maxDimension = defaultMaxDimension);

    // Test hooks: the frame cache's byte bound (maxCachedFrameBytes by default) and its use.
    void setFrameByteBound(std::int64_t bytes);
    std::int64_t cachedFrameBytes();

    // The frame at the clamped time itself, scaled to fit maxDimension; never cached.
    std::optional<QImage> cgImageExact(const std::filesystem::path& path, double timeSecs,
                                       int maxDimension = defaultExactMaxDimension);

    // Forgets lengths, sizes, cached frames and first sizes, and closes every reader (one in
    // the middle of a decode closes when that decode ends).
    void clear();

    // The time the frame operations use for a file of the given length (0 = unknown): at least 0
    // and, for a length over endMarginSecs, at most endMarginSecs before the end. NaN and -inf
    // count as 0; +inf takes the end when the length is known, else there is no time.
    static std::optional<double> clampedTime(double timeSecs, double lengthSecs);

    // The nearest tick of the 24 Hz grid, halves away from zero; none beyond ±2^53 ticks.
    static std::optional<std::int64_t> tickAt(double clampedSecs);

private:
    VideoFrameSampler();
    ~VideoFrameSampler();
    VideoFrameSampler(const VideoFrameSampler&) = delete;
    VideoFrameSampler& operator=(const VideoFrameSampler&) = delete;

    enum class Cursor { Cached, Exact };

    // A reader that opens lazily under its own mutex; null after a failed open or decode.
    struct ReaderSlot {
        std::mutex mutex;
        // -- guarded by mutex
        std::unique_ptr<platform::media::VideoFrameReader> reader;
    };

    struct FrameKey {
        std::string path;
        std::int64_t tick = 0;
        bool operator==(const FrameKey&) const = default;
    };
    struct FrameKeyHash {
        std::size_t operator()(const FrameKey& k) const;
    };

    struct PathFacts {
        double durationSecs = 0.0;  // only values > 0
        std::optional<QSize> size;  // of the most recent cached frame
        std::optional<int> firstMaxDimension;  // of the path's first cached frame request
    };

    struct ReaderKey {
        std::string path;
        Cursor cursor = Cursor::Cached;
        bool operator==(const ReaderKey&) const = default;
    };
    struct ReaderKeyHash {
        std::size_t operator()(const ReaderKey& k) const;
    };
    struct OpenReader {
        ReaderKey key;
        std::shared_ptr<ReaderSlot> slot;
    };

    std::shared_ptr<ReaderSlot> slotFor(const std::string& path, Cursor cursor);
    void forgetSlot(const std::string& path, Cursor cursor, const std::shared_ptr<ReaderSlot>& slot);
    PathFacts& factsLocked(const std::string& path);
    // Drops the oldest frames past the count or the byte bound.
    void trimFramesLocked();
    std::optional<QImage> decode(ReaderSlot& slot, const std::filesystem::path& path,
                                 double timeSecs, int maxDimension);

    std::mutex mutex_;
    // -- guarded by mutex_
    std::list<std::pair<std::string, PathFacts>> facts_;  // most recently used first
    std::unordered_map<std::string, decltype(facts_)::iterator> factsIndex_;
    std::unordered_map<FrameKey, QImage, FrameKeyHash> frameCache_;
    std::deque<FrameKey> frameOrder_;  // keys of frameCache_, oldest first
    std::int64_t frameBytes_ = 0;      // pixel bytes of frameCache_
    std::int64_t frameByteBound_ = maxCachedFrameBytes;
    std::list<OpenReader> readers_;    // most recently used first
    std::unordered_map<ReaderKey, std::list<OpenReader>::iterator, ReaderKeyHash> readerIndex_;
};

}  // namespace corvinelle::intake
