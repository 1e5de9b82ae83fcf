#include "app/platform/layers/LayerView.h"

#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/HostClock.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace corvinelle::layers {

namespace {

constexpr double kFallbackRefreshHz = 60.0;

bool runsAt(const Layer& layer, double h) {
    if (layer.hasRunningAnimations(h)) return true;
    if (const auto* emitter = dynamic_cast<const EmitterLayer*>(&layer); emitter && emitter->isActive(h)) return true;
    for (const auto& sub : layer.sublayers())
        if (runsAt(*sub, h)) return true;
    return false;
}

}  // namespace

LayerView::LayerView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    nextFrame_.setSingleShot(true);
    connect(&nextFrame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void LayerView::setRoot(std::shared_ptr<Layer> root) {
    root_ = std::move(root);
    update();
}

void LayerView::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (frame_.size() != pixels) frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(dpr);
    frame_.fill(Qt::black);
    const double h = hostTimeSecs();
    if (root_) {
        QPainter p(&frame_);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        rasteriser_.render(*root_, p, {double(width()), double(height())}, h);
    }
    QPainter(this).drawImage(QPoint(0, 0), frame_);
    if (root_ && runsAt(*root_, h)) {
        const double hz = screen() && screen()->refreshRate() > 1.0 ? screen()->refreshRate() : kFallbackRefreshHz;
        nextFrame_.start(std::max(1, int(std::lround(1000.0 / hz))));
    }
}

}  // namespace corvinelle::layers
