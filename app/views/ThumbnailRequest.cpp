/*
 * Serves a view's thumbnail from the cache within the call, or later through a future watcher.
 * identity_ and watcher_ together decide whether an answer still counts: request() replaces both,
 * cancel() drops both, and adopt() is the one place that changes the picture and signals it.
 */
#include "app/views/ThumbnailRequest.h"

#include <cmath>

#include "app/intake/ImageCache.h"

namespace corvinelle::views {

ThumbnailRequest::ThumbnailRequest(QObject* parent) : QObject(parent) {}

ThumbnailRequest::~ThumbnailRequest() = default;

QString ThumbnailRequest::identityFor(const QString& path, double maxDimension) {
    // Rounded down, so "a.jpg" at 159.2 and at 159.9 share the identity "a.jpg#159" and the second
    // request does nothing.
    return path + QLatin1Char('#') + QString::number(std::floor(maxDimension), 'f', 0);
}

void ThumbnailRequest::request(const QString& path, double maxDimension) {
    const QString identity = identityFor(path, maxDimension);
    if (identity == identity_) return;
    // Must come before the assignment below, because cancel() clears identity_.
    cancel();
    identity_ = identity;

    auto& cache = intake::ImageCache::shared();
    if (QImage hit = cache.cachedThumbnail(path, maxDimension); !hit.isNull()) {
        adopt(hit);
        return;
    }
    watcher_ = std::make_unique<QFutureWatcher<QImage>>();
    QFutureWatcher<QImage>* watcher = watcher_.get();
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, identity] {
        if (watcher != watcher_.get() || identity != identity_) return;  // a stale answer
        const QFuture<QImage> future = watcher->future();
        // A future can finish without a result, for example when cancelled; the null image then
        // clears the old picture.
        adopt(future.resultCount() > 0 ? future.result() : QImage());
        watcher_.release()->deleteLater();  // inside its own signal: not deleted here
    });
    // Set after connecting, so that a load already finished is not missed.
    watcher->setFuture(cache.loadThumbnail(path, maxDimension));
}

void ThumbnailRequest::cancel() {
    identity_.clear();
    if (watcher_) {
        watcher_->disconnect(this);
        watcher_.reset();
    }
}

void ThumbnailRequest::adopt(const QImage& image) {
    // Going from no picture to no picture is not a change, so a failed first load emits nothing.
    if (image.isNull() && image_.isNull()) return;
    image_ = image;
    emit imageChanged();
}

}  // namespace corvinelle::views
