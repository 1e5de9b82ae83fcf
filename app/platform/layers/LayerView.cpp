#include "app/platform/layers/LayerView.h"

#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/HostClock.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <exception>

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
    connect(&nextFrame_, &QTimer::timeout, this, &LayerView::commit);
}

LayerView::~LayerView() = default;

void LayerView::setRoot(std::shared_ptr<Layer> root) {
    root_ = std::move(root);
    commit();
}

void LayerView::commit() {
    ++generation_;
    // The frame now on its way runs the tracks on if they still run.
    nextFrame_.stop();
    // Hidden, nothing is painted; the first paint once shown draws the tree here.
    if (!isVisible()) return;
    if (!root_ || rendererFailed_) {
        update();
        return;
    }
    if (!renderer_) {
        try {
            renderer_ = std::make_unique<FrameRenderer>([this](FrameRenderer::Frame frame) { present(std::move(frame)); });
        } catch (const std::exception&) {
            // Without a thread of its own the view draws every frame in its paints.
            rendererFailed_ = true;
            update();
            return;
        }
    }
    renderer_->submit({root_->cloneTree(), {double(width()), double(height())}, devicePixelRatioF(), generation_});
    inFlight_ = generation_;
}

void LayerView::present(FrameRenderer::Frame frame) {
    // A frame of an older tree: the newer one is on its way.
    if (frame.generation != generation_) return;
    presented_ = std::move(frame.image);
    presentedGeneration_ = frame.generation;
    update();
    runOnIfAnimating(frame.hostTime);
}

void LayerView::runOnIfAnimating(double hostTime) {
    if (root_ && runsAt(*root_, hostTime)) {
        const double hz = screen() && screen()->refreshRate() > 1.0 ? screen()->refreshRate() : kFallbackRefreshHz;
        nextFrame_.start(std::max(1, int(std::lround(1000.0 / hz))));
    }
}

void LayerView::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (presented_.size() == pixels) {
        QPainter painter(this);
        // A paint into the window's backing store may show the last frame for the moment, until
        // the one on its way comes; a grab (or any other target) shows the tree as it stands.
        const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
        const bool toWindow = target && backingStore() && target == backingStore()->paintDevice();
        if (presentedGeneration_ == generation_ || (toWindow && inFlight_ == generation_)) {
            painter.drawImage(QPoint(0, 0), presented_);
            return;
        }
    }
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
    runOnIfAnimating(h);
}

}  // namespace corvinelle::layers
