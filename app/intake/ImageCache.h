#pragma once

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <future>

// The one process-wide store of pictures of media paths, premultiplied ARGB32 (a null QImage
// means none):
//   full image   a still decoded from its file, or a video's first frame, at most
//                fullMaxDimension on its longer side;
//   thumbnail    at most ⌊maxDimension⌋ on its longer side. Made from the full image when that is
//                cached; otherwise a still is decoded straight at thumbnail size, so that the
//                library's many thumbnails never pull full images in behind them.
// A missing or unreadable file gives none and stores nothing, so a later request tries again.
// Entries are not invalidated when a file changes on disk.
//
// Memory: full images and thumbnails are two least-recently-used caches bounded by the bytes of
// their pixels (fullBudgetBytes, thumbnailBudgetBytes). A picture larger than its whole budget is
// returned but not kept.
//
// Threads: any thread may call anything. mutex_ guards the caches and the in-flight table and
// is never held while a file is decoded or the video sampler is asked: one key decodes once
// (later callers wait on the first one's future), different keys decode in parallel.
// loadThumbnail's misses and prefetch run on this cache's own pool; at exit prefetch stops at its
// next path and the pool is waited for. Lock order: mutex_ is innermost here; the video sampler
// and the media-kind table are called without it.
namespace corvinelle::intake {

class ImageCache {
public:
    static constexpr int fullMaxDimension = 2048;
    static constexpr double defaultThumbnailDimension = 256.0;
    static constexpr qsizetype fullBudgetBytes = qsizetype{512} << 20;
    static constexpr qsizetype thumbnailBudgetBytes = qsizetype{256} << 20;
    static constexpr int poolThreads = 4;

    static ImageCache& shared();

    // The full image, from the cache or made and cached.
    QImage image(const QString& path);

    // The thumbnail at ⌊maxDimension⌋ (256 and 256.9 share an entry); from maxDimension 2048 up
    // the full image itself. A non-finite maxDimension, or one below 1, gives none.
    QImage thumbnail(const QString& path, double maxDimension = defaultThumbnailDimension);

    // The cached thumbnail only; never decodes.
    QImage cachedThumbnail(const QString& path, double maxDimension = defaultThumbnailDimension);

    // Ready at once on a hit; otherwise made on the cache's pool.
    QFuture<QImage> loadThumbnail(const QString& path, double maxDimension = defaultThumbnailDimension);

    // Returns at once; the pool makes the default-size thumbnails of `paths` in their order.
    void prefetch(const QStringList& paths);

    void clear();
    // Blocks until the pool has no work: a caller about to destroy the application first lets
    // decodes that are still loading image plugins finish.
    void waitForIdle();

    // A still read from `path` with its orientation applied, reduced so that its longer side is at
    // most ⌊maxDimension⌋ by area averaging (a JPEG decodes at 1/2, 1/4 or 1/8 first, where that
    // is exact and no smaller), without Qt's shared pool; none when it does not decode. Uncached.
    static QImage decode(const QString& path, double maxDimension);

    // The size `stored` reduced to fit `maxDimension`: each side rounded to the nearest pixel and
    // at least 1; unchanged when it already fits.
    static QSize reducedSize(QSize stored, int maxDimension);

    // Test hooks: the budgets in bytes, and how many pictures were made from files or frames.
    void setBudgets(qsizetype fullBytes, qsizetype thumbnailBytes);
    int picturesMade() const { return picturesMade_.load(); }

private:
    ImageCache();
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    enum class Kind { Full, Thumbnail };
    // Looks `key` up; on a miss, makes it with `make` unless another caller already is, in which
    // case waits for that one's result.
    template <typename Make>
    QImage lookupOrMake(Kind kind, const QString& key, Make&& make);
    QImage makeThumbnail(const QString& path, int maxDimension);
    // The still or first frame at fullMaxDimension.
    QImage makeFull(const QString& path);

    std::atomic<bool> stopping_{false};
    std::atomic<int> picturesMade_{0};

    mutable QMutex mutex_;
    // -- guarded by mutex_
    QCache<QString, QImage> full_;
    QCache<QString, QImage> thumbnails_;
    QHash<QString, std::shared_future<QImage>> inFlight_;  // keys of both kinds

    QThreadPool pool_;  // last: destroyed (and waited for) first
};

}  // namespace corvinelle::intake
