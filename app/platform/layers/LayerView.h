#pragma once

#include "app/platform/layers/FrameRenderer.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Rasteriser.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace corvinelle::layers {

// A widget that shows a layer tree.
//
// A commit (setRoot, commit) hands a copy of the tree to the view's FrameRenderer, which draws
// it on its own thread; the paint that frame asks for only blits it. So the main thread stays
// free while frames are drawn, and a change shows on screen a frame's drawing after its
// commit. Paints onto the window show the renderer's last frame while a newer one is on its
// way. Other paints (the first, after a resize, a grab before the frame of the last commit has
// come) draw the tree as it stands on the main thread, at the host time, into the widget's own
// device-pixel image. While a keyframe track or an emitter still runs, the view commits again
// at the screen's refresh interval (a single-shot timer per frame, no busy loop).
//
// Threads: main thread only (the renderer's thread sees only the copies).
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget* parent = nullptr);
    ~LayerView() override;

    // The tree to show, its root sized to the widget by the caller. Commits.
    void setRoot(std::shared_ptr<Layer> root);
    // Shows the tree as it now stands. A hidden view only notes that its tree changed.
    void commit();
    const std::shared_ptr<Layer>& root() const { return root_; }
    Rasteriser& rasteriser() { return rasteriser_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void present(FrameRenderer::Frame frame);
    void runOnIfAnimating(double hostTime);

    std::shared_ptr<Layer> root_;
    Rasteriser rasteriser_;  // for the paints drawn here
    QImage frame_;
    QTimer nextFrame_;
    std::unique_ptr<FrameRenderer> renderer_;  // made at the first commit of a visible view
    bool rendererFailed_ = false;
    std::uint64_t generation_ = 0;  // commits so far
    std::uint64_t inFlight_ = 0;    // the generation last handed to the renderer
    QImage presented_;              // the renderer's last frame
    std::uint64_t presentedGeneration_ = 0;
};

}  // namespace corvinelle::layers
