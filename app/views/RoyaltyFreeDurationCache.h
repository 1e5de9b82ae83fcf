#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/views/RoyaltyFreeLibrary.h"

// The lengths of the built-in tracks, measured in the background once each and kept while the
// cache lives (the picker sheet owns one per opening).
//
// Threads: created, used and destroyed on the main thread. Each measurement runs the probe on
// the thread pool and stores its answer back on the main thread; durations_ and inFlight_ are
// main-thread only. A cache destroyed while probes run cancels their chains, which then end
// without touching it.
namespace corvinelle::views {

class RoyaltyFreeDurationCache : public QObject {
    Q_OBJECT
public:
    // Seconds of the file at a path; 0 (or anything not positive and finite) when unknown. Runs
    // on a pool thread; may throw (taken as 0).
    using Probe = std::function<double(const std::filesystem::path&)>;

    // The default probe reads the whole file with platform::media::probe (Depth::Full).
    static Probe defaultProbe();

    explicit RoyaltyFreeDurationCache(Probe probe = defaultProbe(), QObject* parent = nullptr);
    ~RoyaltyFreeDurationCache() override;

    // Positive lengths by track id.
    const std::map<QString, double>& durations() const { return durations_; }
    std::optional<double> duration(const QString& id) const;

    // Starts measuring each listed track that has a file, no length and no measurement running.
    // Returns at once.
    void ensureLoaded(const std::vector<RoyaltyFreeLibrary::Track>& tracks);

signals:
    // A length was stored.
    void durationsChanged(const QString& id);

private:
    async::Task<void> measure(QString id, std::filesystem::path file);

    Probe probe_;
    std::map<QString, double> durations_;
    QSet<QString> inFlight_;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::views
