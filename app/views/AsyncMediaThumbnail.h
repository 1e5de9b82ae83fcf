#pragma once

#include <QWidget>

#include "app/views/ThumbnailRequest.h"

// A path's thumbnail, with a faint grey placeholder until it is ready. The load starts when the
// view is shown and stops when it is hidden; it never decodes on the main thread.
//
// Threads: main thread.
namespace corvinelle::views {

class AsyncMediaThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode {
        Fill,  // covers the whole view, cut at the sides that overflow
        Fit,   // lies inside the view, bands where it does not reach
    };
    static constexpr double defaultMaxDimension = 256.0;
    static constexpr double placeholderOpacity = 0.2;

    explicit AsyncMediaThumbnail(QWidget* parent = nullptr);

    void setPath(const QString& path);
    void setMaxDimension(double maxDimension);
    void setContentMode(ContentMode mode);

    const QString& path() const { return path_; }
    double maxDimension() const { return maxDimension_; }
    ContentMode contentMode() const { return mode_; }
    const QImage& image() const { return request_.image(); }

    // Where an image of `imageSize` is drawn in `bounds` for `mode`, centred.
    static QRectF placement(QSizeF imageSize, const QRectF& bounds, ContentMode mode);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restart();

    QString path_;
    double maxDimension_ = defaultMaxDimension;
    ContentMode mode_ = ContentMode::Fill;
    ThumbnailRequest request_;
};

}  // namespace corvinelle::views
