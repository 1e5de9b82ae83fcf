/*
 * Measures track lengths on the thread pool and keeps the usable ones by track id. ensureLoaded()
 * starts a coroutine for each track that needs one, measure() stores the result and emits
 * durationsChanged(). The id sits in inFlight_ for as long as its measurement runs, which lets
 * ensureLoaded() be called repeatedly without duplicate work.
 */
#include "app/views/RoyaltyFreeDurationCache.h"

#include <cmath>

#include "app/platform/async/RunDetached.h"
#include "app/platform/media/MediaProbe.h"

namespace corvinelle::views {

RoyaltyFreeDurationCache::Probe RoyaltyFreeDurationCache::defaultProbe() {
    return [](const std::filesystem::path& file) {
        const auto info = platform::media::probe(file, platform::media::Depth::Full);
        return info ? info->durationSecs : 0.0;
    };
}

RoyaltyFreeDurationCache::RoyaltyFreeDurationCache(Probe probe, QObject* parent)
    : QObject(parent), probe_(std::move(probe)) {}

RoyaltyFreeDurationCache::~RoyaltyFreeDurationCache() { lifetime_.cancel(); }

std::optional<double> RoyaltyFreeDurationCache::duration(const QString& id) const {
    const auto it = durations_.find(id);
    if (it == durations_.end()) return std::nullopt;
    return it->second;
}

void RoyaltyFreeDurationCache::ensureLoaded(const std::vector<RoyaltyFreeLibrary::Track>& tracks) {
    for (const auto& track : tracks) {
        if (durations_.contains(track.id) || inFlight_.contains(track.id)) continue;
        auto file = track.bundleURL();
        if (!file) continue;
        inFlight_.insert(track.id);
        async::spawn(measure(track.id, std::move(*file)), lifetime_);
    }
}

async::Task<void> RoyaltyFreeDurationCache::measure(QString id, std::filesystem::path file) {
    // The job holds its own copy of the probe: it may outlive this cache.
    auto job = [probe = probe_, file] {
        // Caught inside the job so that the code after the await still runs. An exception passing
        // through it would leave the id in inFlight_, and the track would be skipped from then on.
        try {
            return probe(file);
        } catch (...) {
            return 0.0;
        }
    };
    const double secs = co_await async::runDetached(job);
    // A destroyed cache cancelled this chain: the await above threw and nothing here runs.
    inFlight_.remove(id);
    // A failed measurement (0, negative, infinite or NaN) stores and reports nothing; with the id
    // out of inFlight_, a later ensureLoaded() tries the track again.
    if (std::isfinite(secs) && secs > 0.0) {
        durations_[id] = secs;
        emit durationsChanged(id);
    }
}

}  // namespace corvinelle::views
