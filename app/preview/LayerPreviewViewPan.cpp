// The pan and tap half of LayerPreviewView: while paused a drag moves the framing of an
// enlarged front photo and a click sets its focus point.
#include "app/preview/LayerPreviewView.h"

#include "app/preview/PanGeometry.h"

#include <QMouseEvent>

namespace corvinelle::preview {

namespace {

// Qt's y runs down, the layers' up.
imaging::PointD viewPoint(const QWidget& view, const QMouseEvent& event) {
    // In a view 600 points high, a pointer 100 below the top edge becomes y = 500.
    const QPointF p = event.position();
    return {p.x(), double(view.height()) - p.y()};
}

}  // namespace

// A press records what the whole drag is measured from: the point, the pan and the front layer's
// transform. Other buttons are ignored so that the event can go on to the parent widget.
void LayerPreviewView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (state_.isPlaying) return;
    dragStartPoint_ = viewPoint(*this, *event);
    dragStartPan_ = {state_.panU, state_.panV};
    dragStartFrontTransform_ = state_.frontLayer->transform;
    dragDidMove_ = false;
    setCursor(Qt::ClosedHandCursor);
}

void LayerPreviewView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    if (state_.isPlaying || !dragStartPoint_) return;
    const auto start = *dragStartPoint_;
    const auto now = viewPoint(*this, *event);
    // Once set, this stays set until the release, so a drag that returns to its start does not
    // become a click. It is noted before the pan check, so dragging a photo that cannot pan is not
    // taken for a click either.
    if (PanGeometry::isDrag(start, now)) dragDidMove_ = true;
    if (!dragDidMove_ || !focus_.canPanCurrentImage()) return;
    const double crop = PanGeometry::cropFor(state_.lastFrontScale);
    // With a start pan of 0.5, moving from u = 0.6 to u = 0.7 gives 0.5 - 0.1 = 0.4. At a scale of
    // 2 the crop is 0.5, so the centre may lie between 0.25 and 0.75.
    const auto a = PanGeometry::imageUV(*state_.frontLayer, state_.root.get(), start, &dragStartFrontTransform_, false);
    const auto b = PanGeometry::imageUV(*state_.frontLayer, state_.root.get(), now, &dragStartFrontTransform_, false);
    if (!a || !b) return;
    // The framing centre moves against the pointer, so the photo follows it.
    const auto pan = PanGeometry::clampCenter(dragStartPan_.x - (b->x - a->x), dragStartPan_.y - (b->y - a->y), crop, crop);
    state_.panU = pan.x;
    state_.panV = pan.y;
    render(state_.lastRenderTime);
}

void LayerPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setCursor(Qt::ArrowCursor);
    if (!state_.isPlaying) {
        refreshCursor();
        if (!dragDidMove_) {
            const auto p = viewPoint(*this, *event);
            // A click is measured through the layer's present transform and must hit the photo,
            // whereas a drag may leave it.
            if (const auto uv = PanGeometry::imageUV(*state_.frontLayer, state_.root.get(), p, nullptr, true)) {
                focus_.setFocusRing(false, p);
                // No render happens here, so the ring needs its own commit to be painted. The
                // handler runs after it.
                commit();
                if (onTapNormalized_) onTapNormalized_(QPointF(uv->x, uv->y));
            }
        }
    }
    dragStartPoint_.reset();
    dragDidMove_ = false;
}

}  // namespace corvinelle::preview
