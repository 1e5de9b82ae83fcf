/*
 * Keeps an event filter on a widget and its ancestors up to the window, and measures how much of a
 * rectangle their bounds leave visible. A change of parent rebuilds the chain before the callback
 * runs, so the probe follows the widget into another window.
 */
#include "app/views/timeline/WindowFrameProbe.h"

#include <QEvent>
#include <QWidget>

namespace corvinelle::views {

WindowFrameProbe::WindowFrameProbe(QWidget& target, std::function<void()> onChange)
    : QObject(&target), target_(target), onChange_(std::move(onChange)) {
    watchAncestors();
}

void WindowFrameProbe::watchAncestors() {
    for (const auto& w : watched_) {
        // The pointers are guarded: an ancestor destroyed since the last walk reads as null and is
        // skipped.
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    for (QWidget* w = &target_; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
}

bool WindowFrameProbe::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            watchAncestors();
            onChange_();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            onChange_();
            break;
        default:
            break;
    }
    return false;
}

QRectF WindowFrameProbe::visibleInWindow(const QWidget& widget, const QRectF& rect) {
    if (!widget.isVisible()) return {};
    QRectF r = rect & QRectF(widget.rect());
    for (const QWidget* w = &widget; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (!parent) return {};
        // Each step moves the rectangle into the parent's coordinates and cuts it there: x from 0
        // to 100 in a child at -30 becomes -30 to 70, and a parent 50 wide leaves 0 to 50.
        r = r.translated(w->pos()) & QRectF(parent->rect());
        if (r.isEmpty()) return {};
    }
    return r;
}

}  // namespace corvinelle::views
