#pragma once

#include "app/intake/AudioLoudness.h"

#include <QFuture>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Loudness gains of media files, and loudness-normalised copies of their sound: one WAVE file
// per file version (32-bit float, mono, 48000 Hz) in "Corvinelle/AudioNorm" under the user's
// cache folder, named by the version's key and reused by later runs. The folder is never
// cleaned here. A copy appears only complete: it is written under a temporary name and renamed.
//
// Threads: any operation may be called from any thread. mutex_ guards gains_, urls_, failed_
// and inflight_; it is held for lookups and updates and for the existence checks that decide whether
// a build starts, never while a key is computed or a file decoded. Builds run on the cache's own
// pool of buildThreads threads; a build's last step records its result and drops its key under
// mutex_ before its future finishes. Destruction stops running builds at their next chunk of
// sound and waits for them.
namespace corvinelle::intake::AudioLoudness {

class Cache {
public:
    static constexpr int buildThreads = 2;
    // Gains, known copies and sources without sound are kept for this many keys each, least
    // recently stored out; a forgotten copy is found again on disk, a forgotten gain is stored
    // again by its next import, a forgotten failure is tried again.
    static constexpr std::size_t maxRememberedKeys = 65'536;

    // The application's one cache, made on first use.
    static Cache& shared();

    // A cache with empty tables over the same folder (the application uses shared()).
    Cache();
    ~Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The gain stored for the path's key, or none. Computes the key only.
    std::optional<float> cachedGain(const std::filesystem::path& path);

    // An existing copy for the path's key, or none; a copy found on disk is remembered.
    // Never builds.
    std::optional<std::filesystem::path> cachedNormalizedURL(const std::filesystem::path& path);

    // Returns at once. The future gives the copy, built first when needed, or none when the path
    // holds no file or no sound, or the copy cannot be read or written. Requests for a key whose
    // build runs share that build's future. A build that fails for its source (no file, no
    // sound, not decodable) is remembered for the key: later requests give none at once until
    // the file changes; a copy that could not be written is tried again.
    QFuture<std::optional<std::filesystem::path>> normalizedAudioURL(const std::filesystem::path& path);

    // Starts normalizedAudioURL for each path and forgets the futures. Returns once the builds
    // are queued; each path's key is computed on the calling thread (a path resolution and a
    // stat), which never waits for a build.
    void prefetch(std::span<const std::filesystem::path> paths);

    // Stores the gain of the path's decoded mono samples (1 for no samples).
    void storeGain(const std::filesystem::path& path, std::span<const float> samples);

    // 64 lower-case hex digits: SHA-256 of the normalised path, the size in decimal and the
    // modification time in seconds (shortest plain decimal, at least one digit after the point);
    // of the path alone when the file's attributes cannot be read. Computed on every call.
    static std::string cacheKey(const std::filesystem::path& path);
    static std::string cacheKey(std::string_view normalizedPath, std::optional<std::uintmax_t> sizeBytes,
                                std::optional<double> modifiedSecs);

    // $XDG_CACHE_HOME/Corvinelle/AudioNorm (or ~/.cache/...), created when missing. Throws
    // std::filesystem::filesystem_error when it cannot be made.
    static std::filesystem::path cacheDirectory();

    // How many builds this cache has started; for tests.
    int buildsStarted() const { return buildsStarted_.load(); }

private:
    struct Built {
        std::filesystem::path url;
        float gain = 1.0f;
    };

    // A map that forgets its least recently stored key beyond maxRememberedKeys.
    template <typename Value>
    class Remembered {
    public:
        const Value* find(const std::string& key) const;
        void store(const std::string& key, Value value);

    private:
        std::list<std::string> order_;  // least recently stored first
        struct Entry {
            Value value;
            std::list<std::string>::iterator position;
        };
        std::unordered_map<std::string, Entry> entries_;
    };

    // The lookup of cachedNormalizedURL, with mutex_ held.
    std::optional<std::filesystem::path> lookUpLocked(const std::string& key);
    // A build gives a copy, or none and whether the source is to blame.
    struct Outcome {
        std::optional<Built> built;
        bool sourceFailed = false;
    };
    Outcome build(const std::filesystem::path& path, const std::string& key) const;

    std::mutex mutex_;
    // -- guarded by mutex_
    Remembered<float> gains_;
    Remembered<std::filesystem::path> urls_;
    Remembered<bool> failed_;  // keys whose source gave no sound
    std::unordered_map<std::string, QFuture<std::optional<std::filesystem::path>>> inflight_;
    // -- end of guarded state

    std::atomic<bool> stopping_{false};
    std::atomic<int> buildsStarted_{0};
    QThreadPool pool_;
};

}  // namespace corvinelle::intake::AudioLoudness
