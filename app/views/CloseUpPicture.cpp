/*
 * Holds one image that is loaded off the main thread and draws it fitted on black. A fetch starts
 * run(), which awaits the loader and hands the result to adopt(), while show() sets an image
 * without loading. Both entry points cancel the token and raise generation_, so adopt() can tell a
 * late result from the current one.
 */
#include "app/views/CloseUpPicture.h"

#include <QFontInfo>

#include <utility>

#include "app/platform/async/RunDetached.h"
#include "app/views/CloseUpGeometry.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

CloseUpPicture::CloseUpPicture(QObject* parent) : QObject(parent) {}

CloseUpPicture::~CloseUpPicture() { token_.cancel(); }

void CloseUpPicture::fetch(Loader load, bool keepShown) {
    token_.cancel();
    token_ = async::CancelToken();
    ++generation_;
    loading_ = true;
    // loading_ is already true here, so a listener to imageChanged that asks sees a load under
    // way, not a missing picture.
    if (!keepShown && !image_.isNull()) {
        image_ = QImage();
        emit imageChanged();
    }
    async::spawn(run(QPointer<CloseUpPicture>(this), std::move(load), generation_), token_);
}

void CloseUpPicture::show(const QImage& image) {
    token_.cancel();
    ++generation_;
    loading_ = false;
    image_ = image;
    emit imageChanged();
}

async::Task<void> CloseUpPicture::run(QPointer<CloseUpPicture> self, Loader load, quint64 generation) {
    auto guarded = [&load]() -> std::optional<QImage> {
        try {
            return load();
        } catch (...) {
            return std::nullopt;  // an unreadable file shows the placeholder
        }
    };
    std::optional<QImage> image = co_await async::runDetached(guarded);
    // The object may have been destroyed during the wait; the QPointer is null then and the result
    // is dropped.
    if (self) self->adopt(std::move(image), generation);
}

void CloseUpPicture::adopt(std::optional<QImage> image, quint64 generation) {
    // After two fetches on a new object generation_ is 2, so a result tagged 1 leaves here and
    // loading_ stays true for the second.
    if (generation != generation_) return;  // newer inputs were given meanwhile
    loading_ = false;
    // A failed load and a null image both end as a null image_, even when the fetch kept the old
    // picture.
    image_ = image && !image->isNull() ? std::move(*image) : QImage();
    emit imageChanged();
}

std::optional<QRectF> CloseUpPicture::paint(QPainter& painter, const QRectF& bounds, const QImage& image,
                                            Symbol placeholder) {
    painter.fillRect(bounds, Qt::black);
    if (image.isNull()) {
        const double side = QFontInfo(TextStyles::font(TextStyle::LargeTitle)).pixelSize();
        const QRectF glyph(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
        // The area is black under any theme: the secondary label colour as it reads on a dark one.
        QColor secondary(Qt::white);
        secondary.setAlphaF(static_cast<float>(TextStyles::foregroundOpacity(Foreground::Secondary)));
        paintSymbol(painter, placeholder, glyph, secondary);
        return std::nullopt;
    }
    // An image of 4000 by 3000 pixels at ratio 2 counts as 2000 by 1500 logical units.
    const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    const QRectF local = CloseUpGeometry::aspectFitRect(size, bounds.size());
    const QRectF fit = local.translated(bounds.topLeft());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fit, image);
    painter.restore();
    return fit;
}

}  // namespace corvinelle::views
