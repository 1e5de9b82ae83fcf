/*
 * Measures a media file in one decoding pass and writes a gain-adjusted WAV copy in a second. A
 * request turns its path into a key, then tries the remembered tables, the disk, the known
 * failures and the running builds, and only then queues a build on the pool. The build updates the
 * tables under the lock and afterwards finishes the promise behind the future that requests for
 * that key share. Since the key covers size and modification time, an edited file gets a new key
 * and its old results are simply no longer found.
 */
#include "app/intake/AudioLoudnessCache.h"

#include "app/bridge/CorvinelleError.h"
#include "app/document/MediaInventory.h"
#include "app/intake/PoolHandOver.h"
#include "app/platform/desktop/StandardFolders.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/WavWriter.h"

#include <QCryptographicHash>
#include <QPromise>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

namespace corvinelle::intake::AudioLoudness {
namespace {

namespace fs = std::filesystem;
using platform::media::AudioReader;
using platform::media::WavWriter;

// The writer is given no rate, so the samples must be read at the one it assumes; otherwise copies
// would play at the wrong speed.
static_assert(WavWriter::kSampleRateHz == processSampleRate);

struct Stats {
    double rms = 0.0;
    float peak = 0.0f;
    std::int64_t sampleCount = 0;
};

// Thrown inside a read when the cache is going away; the build gives none.
struct Stopped {};

// A file without audio gives a sampleCount of 0, just like a track that yields no samples; build
// counts both as a failure of the source.
Stats readStats(const fs::path& source, const std::atomic<bool>& stopping) {
    AudioReader reader(source);
    if (!reader.hasAudio()) return {};
    // Summed in double: an hour at 48000 Hz is 172,800,000 squares, and a float total would lose
    // the small ones.
    double sum = 0.0;
    Stats stats;
    reader.readMono(processSampleRate, [&](std::span<const float> samples) {
        if (stopping.load(std::memory_order_relaxed)) throw Stopped{};
        for (const float v : samples) {
            if (std::fabs(v) > stats.peak) stats.peak = std::fabs(v);
            sum += static_cast<double>(v) * static_cast<double>(v);
        }
        stats.sampleCount += static_cast<std::int64_t>(samples.size());
    });
    if (stats.sampleCount >= 1) stats.rms = std::sqrt(sum / static_cast<double>(stats.sampleCount));
    return stats;
}

void writeNormalizedWAV(const fs::path& source, const fs::path& target, float gainValue,
                        const std::atomic<bool>& stopping) {
    AudioReader reader(source);
    if (!reader.hasAudio()) throw Error::decode();
    WavWriter writer(target);
    std::vector<float> scratch;
    reader.readMono(processSampleRate, [&](std::span<const float> samples) {
        if (stopping.load(std::memory_order_relaxed)) throw Stopped{};
        // The reader's chunk is const and applyGain works in place, hence the copy; reusing one
        // vector saves an allocation per chunk.
        scratch.assign(samples.begin(), samples.end());
        applyGain(scratch, gainValue);
        writer.append(scratch);
    });
    // Throws before finish(), so a track that yields no samples leaves no copy for later lookups
    // to find.
    if (writer.samplesWritten() == 0) throw Error::decode();
    writer.finish();
}

// Seconds in plain decimal with the fewest digits that read back as the same double, and at
// least one digit after the point: 1700000000.5, 1700000000.0.
std::string secondsText(double secs) {
    // Large enough for any finite double in fixed form: the largest has 309 digits, the smallest
    // need some 330 characters.
    char text[512];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, secs, std::chars_format::fixed);
    std::string result(text, ec == std::errc() ? end : text);
    if (result.find('.') == std::string::npos) result += ".0";
    return result;
}

}  // namespace

// Looking a key up does not renew its place in the order. The pointer lasts only until the entry
// is evicted, so callers copy the value while they still hold mutex_.
template <typename Value>
const Value* Cache::Remembered<Value>::find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.value;
}

template <typename Value>
void Cache::Remembered<Value>::store(const std::string& key, Value value) {
    if (const auto it = entries_.find(key); it != entries_.end()) {
        it->second.value = std::move(value);
        // Moves the list node itself, so the position kept in the entry stays valid.
        order_.splice(order_.end(), order_, it->second.position);
        return;
    }
    order_.push_back(key);
    entries_.emplace(key, Entry{std::move(value), std::prev(order_.end())});
    if (entries_.size() > maxRememberedKeys) {
        // The map entry goes first: front() refers to the key inside the node that pop_front()
        // destroys.
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

Cache& Cache::shared() {
    static Cache cache;
    return cache;
}

Cache::Cache() { pool_.setMaxThreadCount(buildThreads); }

Cache::~Cache() {
    // Set before the wait: queued builds then return empty-handed and running ones throw Stopped,
    // yet each job still finishes its promise, so nobody is left waiting on a future.
    stopping_.store(true);
    pool_.waitForDone();
    // The last builds wrote the tables under the lock; taking it once orders their writes before
    // the tables are destroyed, where the pool's own wait is out of the thread checker's sight.
    std::lock_guard lock(mutex_);
}

std::optional<float> Cache::cachedGain(const fs::path& path) {
    const std::string key = cacheKey(path);
    std::lock_guard lock(mutex_);
    const float* gainValue = gains_.find(key);
    return gainValue ? std::optional(*gainValue) : std::nullopt;
}

std::optional<fs::path> Cache::cachedNormalizedURL(const fs::path& path) {
    const std::string key = cacheKey(path);
    std::lock_guard lock(mutex_);
    return lookUpLocked(key);
}

std::optional<fs::path> Cache::lookUpLocked(const std::string& key) {
    std::error_code ec;
    // A remembered copy counts only while its file exists; after a deletion the key falls through
    // to the disk check and can be built again.
    if (const fs::path* url = urls_.find(key); url && fs::exists(*url, ec)) return *url;
    fs::path folder;
    try {
        folder = cacheDirectory();
    } catch (const std::exception&) {
        // Without a cache folder there is simply no copy to offer.
        return std::nullopt;
    }
    fs::path file = folder / (key + ".wav");
    if (!fs::exists(file, ec)) return std::nullopt;
    urls_.store(key, file);
    return file;
}

QFuture<std::optional<fs::path>> Cache::normalizedAudioURL(const fs::path& path) {
    const std::string key = cacheKey(path);
    std::lock_guard lock(mutex_);
    // The lock is held from here until the key is in inflight_, so two callers with the same new
    // key cannot both start a build.
    if (auto url = lookUpLocked(key)) return QtFuture::makeReadyFuture(std::move(url));
    // Presence alone is the answer; the stored value is always true.
    if (failed_.find(key)) return QtFuture::makeReadyFuture(std::optional<fs::path>());
    if (const auto it = inflight_.find(key); it != inflight_.end()) return it->second;

    // The promise is finished by the build's own last step, after the tables are updated, so a
    // request that sees the key neither in flight nor known may start the next build.
    auto promise = std::make_shared<QPromise<std::optional<fs::path>>>();
    promise->start();
    QFuture<std::optional<fs::path>> future = promise->future();
    inflight_.emplace(key, future);
    buildsStarted_.fetch_add(1);
    // std::function needs a copyable callable and QPromise can only be moved, hence the
    // shared_ptr. The raw this stays valid because the destructor waits for the pool.
    std::function<void()> work = [this, path, key, promise] {
        PoolHandOver::takeOver();
        const auto [built, sourceFailed] = build(path, key);
        std::optional<fs::path> url;
        {
            std::lock_guard lock(mutex_);
            // Dropping the key and recording the result share one lock; in a gap between them
            // another request would start the same build again.
            inflight_.erase(key);
            if (sourceFailed) failed_.store(key, true);
            if (built) {
                urls_.store(key, built->url);
                gains_.store(key, built->gain);
                url = built->url;
            }
        }
        // Done outside the lock: a continuation may run right here, and one that calls back into
        // the cache would deadlock on mutex_.
        promise->addResult(std::move(url));
        promise->finish();
    };
    PoolHandOver::handOver();
    pool_.start(std::move(work));
    return future;
}

void Cache::prefetch(std::span<const fs::path> paths) {
    // Dropping a QFuture does not cancel its build; the result still reaches the tables.
    for (const auto& path : paths) normalizedAudioURL(path);
}

// Takes the same measure as readStats, but from samples the caller already holds, so cachedGain
// can answer without a build. A later build of the same key replaces the value.
void Cache::storeGain(const fs::path& path, std::span<const float> samples) {
    double sum = 0.0;
    float peak = 0.0f;
    for (const float v : samples) {
        sum += static_cast<double>(v) * static_cast<double>(v);
        peak = std::max(peak, std::fabs(v));
    }
    const double rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    const float gainValue = gain(rms, peak);
    const std::string key = cacheKey(path);
    std::lock_guard lock(mutex_);
    gains_.store(key, gainValue);
}

std::string Cache::cacheKey(const fs::path& path) {
    const fs::path normalized = document::normalizedMediaPath(path);
    struct stat info {};
    // A missing file is keyed by its path alone, so a failure remembered for it no longer applies
    // once the file appears and its size and time join the key.
    if (::stat(normalized.c_str(), &info) != 0) return cacheKey(normalized.native(), std::nullopt, std::nullopt);
    // Near 1.7e9 seconds a double resolves about 0.24 microseconds, so the nanoseconds are kept
    // only roughly.
    const double modified =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return cacheKey(normalized.native(), static_cast<std::uintmax_t>(info.st_size), modified);
}

// The digest names the copies on disk: changing the order or text of what is hashed would orphan
// those written by earlier runs.
std::string Cache::cacheKey(std::string_view normalizedPath, std::optional<std::uintmax_t> sizeBytes,
                            std::optional<double> modifiedSecs) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(normalizedPath.data(), static_cast<qsizetype>(normalizedPath.size())));
    if (sizeBytes) hash.addData(QByteArray::number(static_cast<qulonglong>(*sizeBytes)));
    if (modifiedSecs) hash.addData(QByteArray::fromStdString(secondsText(*modifiedSecs)));
    return hash.result().toHex().toStdString();
}

fs::path Cache::cacheDirectory() {
    fs::path folder = platform::desktop::StandardFolders::cacheHome() / "Corvinelle" / "AudioNorm";
    // An existing folder is no error; lookUpLocked and build both turn a throw into "no copy".
    fs::create_directories(folder);
    return folder;
}

Cache::Outcome Cache::build(const fs::path& path, const std::string& key) const {
    if (stopping_.load()) return {};
    std::error_code ec;
    // With ec clear the file is really absent and the source is blamed; if the check itself
    // failed, nothing is remembered and a later request tries again.
    if (!fs::exists(path, ec)) return {std::nullopt, !ec};
    Stats stats;
    try {
        stats = readStats(path, stopping_);
    } catch (const Stopped&) {
        // Kept apart from the catch-all below: stopping says nothing about the source, so it must
        // not be recorded as a failure.
        return {};
    } catch (...) {
        return {std::nullopt, true};  // unreadable until the file changes
    }
    if (stats.sampleCount == 0) return {std::nullopt, true};
    const float gainValue = gain(stats.rms, stats.peak);
    try {
        const fs::path target = cacheDirectory() / (key + ".wav");
        // Another process may have written it meanwhile: then it is only measured.
        if (!fs::exists(target, ec)) writeNormalizedWAV(path, target, gainValue, stopping_);
        return {Built{target, gainValue}};
    } catch (...) {
        // The copy could not be written (or the cache is going away): the caller plays the file
        // itself, and a later request tries again.
        return {};
    }
}

}  // namespace corvinelle::intake::AudioLoudness
