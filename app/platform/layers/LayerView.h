#pragma once

#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Rasteriser.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace corvinelle::layers {

// A widget that shows a layer tree: each paint renders the root into the widget's own
// device-pixel image at the host time and blits it. While a keyframe track still runs it
// paints again at the screen's refresh interval (a single-shot timer per frame, no busy loop).
//
// Threads: main thread only.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget* parent = nullptr);

    // The tree to show, its root sized to the widget by the caller. Schedules a paint.
    void setRoot(std::shared_ptr<Layer> root);
    const std::shared_ptr<Layer>& root() const { return root_; }
    Rasteriser& rasteriser() { return rasteriser_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Layer> root_;
    Rasteriser rasteriser_;
    QImage frame_;
    QTimer nextFrame_;
};

}  // namespace corvinelle::layers
