/*
 * Fetches a single video frame for the latest path and time and repaints when the picture reports
 * a new image.
 */
#include "app/views/VideoTrimPreviewView.h"

#include <QPainter>

#include <filesystem>

#include "app/intake/VideoFrameSampler.h"

namespace corvinelle::views {

VideoTrimPreviewView::VideoTrimPreviewView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&picture_, &CloseUpPicture::imageChanged, this, qOverload<>(&QWidget::update));
}

void VideoTrimPreviewView::setInputs(const QString& assetPath, double mediaSecs) {
    // The flag makes the first call go through whatever its values are; after that, repeated
    // inputs start no new fetch.
    if (hasInputs_ && assetPath == assetPath_ && mediaSecs == mediaSecs_) return;
    // Must be worked out before the members are overwritten below.
    const bool samePath = hasInputs_ && assetPath == assetPath_;
    hasInputs_ = true;
    assetPath_ = assetPath;
    mediaSecs_ = mediaSecs;
    const std::filesystem::path path = assetPath.toStdString();
    // The path and time are captured by value, so later inputs cannot alter this request.
    picture_.fetch(
        [path, mediaSecs]() { return intake::VideoFrameSampler::shared().cgImage(path, mediaSecs, frameMaxDimension); },
        samePath);
}

void VideoTrimPreviewView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CloseUpPicture::paint(p, QRectF(rect()), picture_.image(), Symbol::Video);
}

}  // namespace corvinelle::views
