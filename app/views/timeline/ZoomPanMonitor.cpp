/*
 * Turns wheel, pinch and middle-button events of the watched objects into timeline zoom and
 * horizontal panning. Wheel and pinch both arrive at a factor, which zoomBy() passes through
 * applyZoomFactor() before the model is touched. A pan lives in panLastX_: the press sets it, each
 * move brings it up to date, and endPan() clears it and takes the cursor back. Events not used
 * here return false and go on to their object.
 */
#include "app/views/timeline/ZoomPanMonitor.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/motion/Clamp.h"

namespace corvinelle::views {

namespace {

constexpr double kPreciseStep = 0.0035;  // per pixel of a trackpad
constexpr double kLineStep = 0.045;      // per wheel line
constexpr double kMinFactor = 0.8, kMaxFactor = 1.25;
constexpr double kMinScrollDelta = 0.01;
constexpr double kMinPinch = 0.0005;
constexpr double kMinZoomChange = 0.0005;
constexpr double kWheelLine = 120.0;  // angleDelta units per notch

bool panButton(Qt::MouseButton button) { return button != Qt::LeftButton && button != Qt::RightButton; }

}  // namespace

ZoomPanMonitor::ZoomPanMonitor(model::AppModel& model, QScrollArea& area, QObject* parent)
    : QObject(parent), model_(model), area_(&area) {}

// A monitor destroyed in mid-pan would otherwise leave the closed hand on the override stack.
ZoomPanMonitor::~ZoomPanMonitor() { endPan(); }

void ZoomPanMonitor::watch(QObject* object) { object->installEventFilter(this); }

std::optional<double> ZoomPanMonitor::zoomFactorForScroll(double dx, double dy, bool precise,
                                                         Qt::KeyboardModifiers modifiers) {
    double delta = dy;
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier)) {
        // With Alt or Ctrl the larger axis drives the zoom, sideways with its sign turned: dx = 3,
        // dy = 1 gives a delta of -3, which zooms in.
        delta = std::abs(dy) >= std::abs(dx) ? dy : -dx;
    } else if (std::abs(dx) > kMinScrollDelta) {
        return std::nullopt;  // a horizontal swipe scrolls the strip
    }
    // Written as a negation so that a NaN delta is turned away too.
    if (!(std::abs(delta) > kMinScrollDelta)) return std::nullopt;
    const double k = precise ? kPreciseStep : kLineStep;
    // The exponential makes equal steps cancel out: one line gives about 0.956, one line back
    // about 1.046, and their product is 1. One event is limited, so 100 trackpad pixels, about
    // 0.705, become 0.8.
    return motion::clamped(std::exp(-(delta * k)), kMinFactor, kMaxFactor);
}

std::optional<double> ZoomPanMonitor::applyZoomFactor(double zoom, double factor) {
    // A pinch value of -1 or less arrives here as a factor of 0 or below.
    if (!std::isfinite(factor) || !(factor > 0)) return std::nullopt;
    const double next = motion::clamped(zoom * factor, model::AppModel::minTimelineZoom, model::AppModel::maxTimelineZoom);
    // At a zoom limit the clamped result equals the current zoom, so the model is not set again.
    if (!(std::abs(next - zoom) > kMinZoomChange)) return std::nullopt;
    return next;
}

void ZoomPanMonitor::zoomBy(double factor) {
    if (auto next = applyZoomFactor(model_.timelineZoom(), factor)) model_.setTimelineZoom(*next);
}

void ZoomPanMonitor::endPan() {
    // Makes repeated calls harmless: the cursor is restored once for each pan begun.
    if (!panLastX_) return;
    panLastX_.reset();
    QGuiApplication::restoreOverrideCursor();
}

bool ZoomPanMonitor::eventFilter(QObject* watched, QEvent* event) {
    // A consumed event is marked accepted too: the application hands an ignored wheel or
    // gesture on to the parent widgets, which this monitor also watches.
    const auto consume = [event] {
        event->accept();
        return true;
    };
    switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const bool precise = !wheel->pixelDelta().isNull();
            // Without a pixel distance the turn is counted in lines: an angleDelta of 60 is half a
            // line. `precise` then picks the step size that matches the unit.
            QPointF d = precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / kWheelLine;
            // The X11 plugin turns an Alt-held wheel into a horizontal one; undo that so Alt
            // zooms as Ctrl does.
            if ((wheel->modifiers() & Qt::AltModifier) && QGuiApplication::platformName() == QLatin1String("xcb")) {
                d = d.transposed();
            }
            if (auto factor = zoomFactorForScroll(d.x(), d.y(), precise, wheel->modifiers())) {
                zoomBy(*factor);
                // Consumed even if the zoom was already at its limit, so the same turn of the
                // wheel does not start scrolling the strip.
                return consume();
            }
            // Reached only by events that are no zoom; while the lock reports true they are
            // swallowed and the strip stays put.
            if (scrollLocked_ && scrollLocked_()) return consume();
            return false;
        }
        case QEvent::NativeGesture: {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() != Qt::ZoomNativeGesture) return false;
            const double m = gesture->value();
            if (!(std::abs(m) > kMinPinch)) return false;
            zoomBy(1 + m);
            return consume();
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (isPanning() || mouse->button() != Qt::MiddleButton || !area_) return false;
            // Global coordinates, because the watched content itself moves as the pan scrolls it,
            // which would distort positions local to it.
            panLastX_ = mouse->globalPosition().x();
            QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
            return consume();
        }
        case QEvent::MouseMove: {
            if (!isPanning() || !area_) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const double x = mouse->globalPosition().x();
            const double dx = x - *panLastX_;
            // Updated even when the bar is already at an end, so turning back moves the content at
            // once instead of first making up the overshoot.
            panLastX_ = x;
            QScrollBar* bar = area_->horizontalScrollBar();
            // The content follows the pointer.
            const double target = bar->value() - dx;
            // A pointer moving 10 to the right takes the bar from 100 to 90.
            bar->setValue(static_cast<int>(std::lround(std::clamp(target, 0.0, double(bar->maximum())))));
            return consume();
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A pan begins with the middle button alone, but the release of any button other than
            // left or right ends it.
            if (!isPanning() || !panButton(mouse->button())) return false;
            endPan();
            return consume();
        }
        default:
            break;
    }
    (void)watched;
    return false;
}

}  // namespace corvinelle::views
