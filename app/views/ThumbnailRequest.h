#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

// The thumbnail of one path at one size, for a view that shows it: the cache's picture at once
// when it holds one, else the cache's load off the main thread. The identity is the path, "#"
// and the whole-pixel size; a result that arrives for an identity no longer asked for is
// dropped. The picture is kept when the identity changes, until the new result replaces it (or
// the new path gives none).
//
// Threads: main thread. Loads run on the image cache's pool and report here by the watcher.
namespace corvinelle::views {

class ThumbnailRequest : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailRequest(QObject* parent = nullptr);
    ~ThumbnailRequest() override;

    static QString identityFor(const QString& path, double maxDimension);

    // Asks for the thumbnail; nothing new when this identity is already asked for or shown.
    void request(const QString& path, double maxDimension);
    // Stops waiting (the view left the screen); the picture stays, and the next request starts
    // afresh.
    void cancel();

    const QImage& image() const { return image_; }
    const QString& identity() const { return identity_; }

signals:
    void imageChanged();

private:
    void adopt(const QImage& image);

    QString identity_;  // empty after cancel()
    QImage image_;
    std::unique_ptr<QFutureWatcher<QImage>> watcher_;
};

}  // namespace corvinelle::views
