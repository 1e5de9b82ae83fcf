#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/views/SymbolGlyphs.h"

// The picture of an inspection view: fetched off the main thread whenever the view's inputs
// change (a large photo takes tens of milliseconds to decode), kept once it has arrived, and
// drawn fitted on black with a placeholder symbol while there is none. A result that arrives
// after newer inputs were given is dropped.
//
// Threads: main thread. The loader runs on the thread pool and must touch no main-thread state;
// its result comes back on the main thread.
namespace corvinelle::views {

class CloseUpPicture : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<std::optional<QImage>()>;

    explicit CloseUpPicture(QObject* parent = nullptr);
    ~CloseUpPicture() override;

    // Drops the current picture (unless `keepShown`) and starts `load`; an earlier load still
    // running is forgotten.
    void fetch(Loader load, bool keepShown = false);
    // Shows `image` at once (a picture the cache already held); forgets any load in flight.
    void show(const QImage& image);

    const QImage& image() const { return image_; }
    bool isLoading() const { return loading_; }

    // Black over `bounds`, then the picture in its fit rectangle, or `placeholder` centred at the
    // large-title size in a secondary label colour. Returns the fit rectangle, or none when there
    // is no picture.
    static std::optional<QRectF> paint(QPainter& painter, const QRectF& bounds, const QImage& image, Symbol placeholder);

signals:
    void imageChanged();

private:
    static async::Task<void> run(QPointer<CloseUpPicture> self, Loader load, quint64 generation);
    void adopt(std::optional<QImage> image, quint64 generation);

    QImage image_;
    quint64 generation_ = 0;
    bool loading_ = false;
    async::CancelToken token_ = async::CancelToken::none();
};

}  // namespace corvinelle::views
