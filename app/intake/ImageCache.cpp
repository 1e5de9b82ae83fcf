#include "app/intake/ImageCache.h"

#include <QFile>
#include <QImageReader>
#include <QMutexLocker>
#include <QPromise>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "app/intake/MediaKind.h"
#include "app/intake/PoolHandOver.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/platform/imaging/Transform.h"

namespace corvinelle::intake {

namespace {

namespace fs = std::filesystem;

fs::path fileSystemPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QImage premultiplied(QImage image) {
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The whole-pixel dimension a request stands for; none (0) when it is not a usable number.
int wholeDimension(double maxDimension) {
    if (!std::isfinite(maxDimension) || maxDimension < 1.0) return 0;
    if (maxDimension >= ImageCache::fullMaxDimension) return ImageCache::fullMaxDimension;
    return static_cast<int>(maxDimension);  // toward zero: 256.9 is 256
}

QImage reduced(const QImage& image, int maxDimension) {
    const QSize size = ImageCache::reducedSize(image.size(), maxDimension);
    if (size == image.size()) return image;  // the same picture, uncopied
    return premultiplied(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QString fullKey(const QString& path) { return path; }
QString thumbnailKey(const QString& path, int maxDimension) {
    return QStringLiteral("thumb:%1:%2").arg(maxDimension).arg(path);
}

}  // namespace

ImageCache& ImageCache::shared() {
    static ImageCache cache;
    return cache;
}

ImageCache::ImageCache() : full_(fullBudgetBytes), thumbnails_(thumbnailBudgetBytes) {
    // The services the pool's work calls into are made first, so they are destroyed after this
    // cache has waited for its pool at exit.
    VideoFrameSampler::shared();
    MediaKind::isVideo(fs::path());
    pool_.setMaxThreadCount(poolThreads);
}

ImageCache::~ImageCache() {
    stopping_.store(true);
    waitForIdle();
}

QSize ImageCache::reducedSize(QSize stored, int maxDimension) {
    const int longer = std::max(stored.width(), stored.height());
    if (longer <= 0 || maxDimension <= 0 || longer <= maxDimension) return stored;
    const double scale = static_cast<double>(maxDimension) / longer;
    return {std::max(1, static_cast<int>(std::lround(stored.width() * scale))),
            std::max(1, static_cast<int>(std::lround(stored.height() * scale)))};
}

QImage ImageCache::decode(const QString& path, double maxDimension) {
    const int dimension = wholeDimension(maxDimension);
    if (dimension == 0) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The stored size, before any turn: the reader scales before it turns.
    const QSize stored = reader.size();
    const QSize target = reducedSize(stored, dimension);
    // The reader's own scaling, and QImage's, spread the work over Qt's shared pool, which runs at
    // the frames' priority whoever asks (the preview's loads run lowered). So the reader is asked
    // only for a JPEG's exact 1/2, 1/4 or 1/8, which its decoder makes without any scaling, and
    // the rest is reduced here.
    if (stored.isValid() && target != stored && reader.format() == "jpeg") {
        for (int step = 8; step >= 2; step /= 2) {
            const QSize exact(stored.width() / step, stored.height() / step);
            if (stored.width() % step == 0 && stored.height() % step == 0 && exact.width() >= target.width() &&
                exact.height() >= target.height()) {
                reader.setScaledSize(exact);
                break;
            }
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    const QSize size = reducedSize(image.size(), dimension);
    if (size == image.size()) return premultiplied(std::move(image));
    try {
        return imaging::areaReduced(image, size);
    } catch (const std::bad_alloc&) {
        return {};  // a picture that cannot be made is none, as a bad file is
    }
}

template <typename Make>
QImage ImageCache::lookupOrMake(Kind kind, const QString& key, Make&& make) {
    std::promise<QImage> promise;
    {
        QMutexLocker lock(&mutex_);
        auto& cache = kind == Kind::Full ? full_ : thumbnails_;
        if (const QImage* hit = cache.object(key)) return *hit;  // object() also marks it recent
        if (const auto running = inFlight_.constFind(key); running != inFlight_.cend()) {
            const std::shared_future<QImage> result = *running;
            lock.unlock();
            return result.get();
        }
        inFlight_.insert(key, promise.get_future().share());
    }
    QImage made;
    try {
        made = make();
    } catch (...) {
        made = QImage();  // a picture that cannot be made (out of memory) is none, as a bad file is
    }
    {
        QMutexLocker lock(&mutex_);
        if (!made.isNull()) {
            auto& cache = kind == Kind::Full ? full_ : thumbnails_;
            // Over the whole budget the cache refuses (and frees) its copy; the caller keeps ours.
            cache.insert(key, new QImage(made), made.sizeInBytes());
        }
        inFlight_.remove(key);
    }
    promise.set_value(made);
    return made;
}

QImage ImageCache::makeFull(const QString& path) {
    const fs::path file = fileSystemPath(path);
    if (MediaKind::isVideo(file)) {
        if (auto frame = VideoFrameSampler::shared().cgImage(file, 0.0, fullMaxDimension)) {
            ++picturesMade_;
            return reduced(premultiplied(std::move(*frame)), fullMaxDimension);
        }
    }
    QImage still = decode(path, fullMaxDimension);
    if (!still.isNull()) ++picturesMade_;
    return still;
}

QImage ImageCache::image(const QString& path) {
    return lookupOrMake(Kind::Full, fullKey(path), [&] { return makeFull(path); });
}

QImage ImageCache::makeThumbnail(const QString& path, int maxDimension) {
    QImage full;
    {
        QMutexLocker lock(&mutex_);
        if (const QImage* hit = full_.object(fullKey(path))) full = *hit;
    }
    if (full.isNull() && MediaKind::isVideo(fileSystemPath(path))) full = image(path);
    if (!full.isNull()) return reduced(full, maxDimension);
    QImage still = decode(path, maxDimension);
    if (!still.isNull()) ++picturesMade_;
    return still;
}

QImage ImageCache::thumbnail(const QString& path, double maxDimension) {
    const int dimension = wholeDimension(maxDimension);
    if (dimension == 0) return {};
    if (dimension >= fullMaxDimension) return image(path);
    return lookupOrMake(Kind::Thumbnail, thumbnailKey(path, dimension),
                        [&] { return makeThumbnail(path, dimension); });
}

QImage ImageCache::cachedThumbnail(const QString& path, double maxDimension) {
    const int dimension = wholeDimension(maxDimension);
    if (dimension == 0) return {};
    QMutexLocker lock(&mutex_);
    const QImage* hit = dimension >= fullMaxDimension ? full_.object(fullKey(path))
                                                      : thumbnails_.object(thumbnailKey(path, dimension));
    return hit ? *hit : QImage();
}

QFuture<QImage> ImageCache::loadThumbnail(const QString& path, double maxDimension) {
    if (QImage hit = cachedThumbnail(path, maxDimension); !hit.isNull() || wholeDimension(maxDimension) == 0)
        return QtFuture::makeReadyFuture(hit);
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    // The work is made before the hand-over is declared, so everything it holds is covered.
    std::function<void()> work = [this, promise, path, maxDimension] {
        PoolHandOver::takeOver();
        const PoolHandOver::Returning back;
        promise->addResult(stopping_.load() ? QImage() : thumbnail(path, maxDimension));
        promise->finish();
    };
    PoolHandOver::handOver();
    pool_.start(std::move(work));
    return future;
}

void ImageCache::prefetch(const QStringList& paths) {
    if (paths.isEmpty()) return;
    std::function<void()> work = [this, paths] {
        PoolHandOver::takeOver();
        const PoolHandOver::Returning back;
        for (const QString& path : paths) {
            if (stopping_.load()) return;
            thumbnail(path, defaultThumbnailDimension);
        }
    };
    PoolHandOver::handOver();
    pool_.start(std::move(work));
}

void ImageCache::clear() {
    QMutexLocker lock(&mutex_);
    full_.clear();
    thumbnails_.clear();
}

void ImageCache::setBudgets(qsizetype fullBytes, qsizetype thumbnailBytes) {
    QMutexLocker lock(&mutex_);
    full_.setMaxCost(fullBytes);
    thumbnails_.setMaxCost(thumbnailBytes);
}

void ImageCache::waitForIdle() {
    pool_.waitForDone();
    PoolHandOver::takeBack();
}

}  // namespace corvinelle::intake
