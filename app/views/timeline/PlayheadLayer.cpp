/*
 * Maps pointer positions to times and passes them to the playback controller, either as seeks
 * during a drag or as previews while hovering. Grip and Ruler share one scrub through the layer:
 * the first accepted change begins it, and release or cancel ends it. The canvas state's
 * isDraggingPlayhead flag keeps begin and end paired and shuts out hovering meanwhile. Hover time
 * also lives in that state, and the canvas is told of its changes through setHover.
 */
#include "app/views/timeline/PlayheadLayer.h"

#include <QMouseEvent>
#include <QPainterPath>

#include <cmath>

#include "app/playback/PlaybackController.h"
#include "app/views/timeline/TimelineAxis.h"

namespace corvinelle::views {

namespace TC = TimelineConstants;

namespace {

constexpr double kCapsuleW = 14, kCapsuleH = 6;
constexpr double kChevronW = 15, kChevronH = 9;
constexpr double kLineW = 2;

QRectF rulerRect(const TimelineLayout& layout) { return QRectF(TC::gutter, TC::rulerTop, layout.trackW, TC::rulerHeight); }

}  // namespace

// Grip drag: its x is read in the content's coordinates, so the moving grip does not disturb the
// mapping. Unlike the ruler it is not refused during a clip drag: it ends it.
class PlayheadLayer::Grip final : public CanvasPointerTaker {
public:
    explicit Grip(PlayheadLayer& layer) : layer_(layer) {}
    bool press(QMouseEvent& e) override {
        auto& canvas = layer_.canvas_;
        if (e.button() != Qt::LeftButton || canvas.state().trimSession) return false;
        // The box is tested around the rounded playhead x, the same one the tooltip uses.
        const double x = playheadX(canvas.layout(), canvas.playback().playhead());
        if (!gripRect(x).contains(e.position())) return false;
        // Seeks on the press itself, so the playhead jumps to the pointer's time even when the
        // grip is caught off centre.
        change(e.position());
        return true;
    }
    void move(QMouseEvent& e) override { change(e.position()); }
    void release(QMouseEvent&) override { layer_.endScrub(); }
    void cancel() override { layer_.endScrub(); }
    QString toolTip(QPointF at) const override {
        const auto& canvas = layer_.canvas_;
        // No hint during a trim, because press refuses the grip then.
        if (canvas.state().trimSession) return {};
        return gripRect(playheadX(canvas.layout(), canvas.playback().playhead())).contains(at)
                   ? QStringLiteral("Drag to scrub")
                   : QString();
    }

private:
    void change(QPointF at) {
        auto& canvas = layer_.canvas_;
        layer_.beginScrubIfNeeded();
        layer_.setHover(std::nullopt);
        // Clearing the id ends the clip drag; the canvas must be told, since its state was changed
        // directly.
        if (canvas.state().draggingClipId) {
            canvas.state().draggingClipId.reset();
            canvas.stateDidChange();
        }
        const auto& l = canvas.layout();
        canvas.playback().seek(timeAt(at.x(), l.trackW, TC::gutter, l.total), true);
    }
    PlayheadLayer& layer_;
};

// Ruler drag: a press alone already seeks. Refused while a clip or a track is being dragged.
class PlayheadLayer::Ruler final : public CanvasPointerTaker {
public:
    explicit Ruler(PlayheadLayer& layer) : layer_(layer) {}
    bool press(QMouseEvent& e) override {
        if (e.button() != Qt::LeftButton || !rulerRect(layer_.canvas_.layout()).contains(e.position())) return false;
        // The press is taken even when change refuses it because of a clip or track drag. No scrub
        // has begun then, and the release finds nothing to end.
        change(e.position());
        return true;
    }
    void move(QMouseEvent& e) override { change(e.position()); }
    void release(QMouseEvent&) override { layer_.endScrub(); }
    void cancel() override { layer_.endScrub(); }

private:
    void change(QPointF at) {
        auto& canvas = layer_.canvas_;
        // Checked on every move, before the scrub begins, so a refused change leaves both the
        // hover and the playback untouched.
        if (canvas.state().draggingClipId || canvas.state().draggingTrackId) return;
        layer_.beginScrubIfNeeded();
        layer_.setHover(std::nullopt);
        const auto& l = canvas.layout();
        canvas.playback().seek(timeAt(at.x() - TC::gutter, l.trackW, l.total), true);
    }
    PlayheadLayer& layer_;
};

PlayheadLayer::PlayheadLayer(TimelineCanvas& canvas)
    : canvas_(canvas), grip_(std::make_unique<Grip>(*this)), ruler_(std::make_unique<Ruler>(*this)) {}

// Defined here because the unique_ptrs need Grip and Ruler as complete types to delete them, and
// the header only declares them.
PlayheadLayer::~PlayheadLayer() = default;

CanvasPointerTaker& PlayheadLayer::gripTaker() { return *grip_; }
CanvasPointerTaker& PlayheadLayer::rulerTaker() { return *ruler_; }

double PlayheadLayer::playheadX(const TimelineLayout& layout, double playhead) {
    return std::round(layout.xAt(playhead));
}

QRectF PlayheadLayer::gripRect(double x) {
    return QRectF(x - TC::playheadHitWidth / 2, TC::contentInset, TC::playheadHitWidth, TC::playheadHandleHeight);
}

QRect PlayheadLayer::column(double x, int height) {
    // Rounded down to whole pixels for a QRect: at x 100 with a width of 22 the column starts at
    // 89 and ends before 111.
    const int left = static_cast<int>(std::floor(x - TC::playheadHitWidth / 2));
    return QRect(left, 0, static_cast<int>(TC::playheadHitWidth), height);
}

void PlayheadLayer::paint(QPainter& painter, double x, const QColor& accent) {
    const QRectF grip = gripRect(x);
    // The capsule and chevron stack (15 pt) sits centred in the 16-pt band.
    const double top = grip.top() + (grip.height() - kCapsuleH - kChevronH) / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(x - kCapsuleW / 2, top, kCapsuleW, kCapsuleH), kCapsuleH / 2, kCapsuleH / 2);
    QPainterPath chevron;
    const double cy = top + kCapsuleH;
    chevron.moveTo(x - kChevronW / 2, cy);
    chevron.lineTo(x + kChevronW / 2, cy);
    chevron.lineTo(x, cy + kChevronH);
    chevron.closeSubpath();
    // Joined into one outline so that the shadow and the fill are each drawn once, with no seam
    // where capsule and chevron meet.
    shape = shape.united(chevron);

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // Drawn before antialiasing is switched on: around a whole x the 2-pt line has whole edges, x
    // - 1 and x + 1. The grip comes later and covers the line where they overlap.
    painter.drawRect(QRectF(x - kLineW / 2, TC::rulerTop, kLineW, TC::stackH));
    painter.setRenderHint(QPainter::Antialiasing);
    // A shadow this small reads the same as the shape offset, without a blur.
    painter.setBrush(QColor(0, 0, 0, 64));
    painter.drawPath(shape.translated(0, 0.5));
    painter.setBrush(accent);
    painter.drawPath(shape);
    painter.restore();
}

void PlayheadLayer::hover(QPointF at) {
    const auto& s = canvas_.state();
    if (s.draggingClipId || s.draggingTrackId || s.isDraggingPlayhead || s.trimSession) return;
    // During playback no preview is asked for, and a hover time set earlier stays until the
    // pointer leaves or a scrub begins.
    if (canvas_.playback().isPlaying()) return;
    const auto& l = canvas_.layout();
    const double t = timeAt(at.x(), l.trackW, TC::gutter, l.total);
    setHover(t);
    canvas_.playback().scrubPreview(t);
}

// Unlike hover, this does not test for playback, so a hover left from before playing began is
// still cleared. During a drag or trim it does nothing.
void PlayheadLayer::hoverEnded() {
    const auto& s = canvas_.state();
    if (s.draggingClipId || s.draggingTrackId || s.isDraggingPlayhead || s.trimSession) return;
    setHover(std::nullopt);
    canvas_.playback().endScrubPreview();
}

void PlayheadLayer::beginScrubIfNeeded() {
    if (canvas_.state().isDraggingPlayhead) return;
    // The flag goes up before the canvas is told, so a redraw that reads the state already sees
    // the drag. The hover time itself is unchanged here, which is why it is passed as the old
    // value.
    canvas_.state().isDraggingPlayhead = true;
    canvas_.hoverDidChange(canvas_.state().hoverTime);  // the line hides during the drag
    canvas_.playback().beginPlayheadScrub();
}

void PlayheadLayer::endScrub() {
    // Makes a second end harmless, and ignores the release of a ruler press that never began a
    // scrub.
    if (!canvas_.state().isDraggingPlayhead) return;
    canvas_.state().isDraggingPlayhead = false;
    canvas_.playback().endPlayheadScrub();
}

void PlayheadLayer::setHover(std::optional<double> t) {
    const auto old = canvas_.state().hoverTime;
    if (old == t) return;
    // Stored before the call, so the canvas can read the new time from the state while the
    // argument carries the old one. An equal time returns earlier and causes no notice.
    canvas_.state().hoverTime = t;
    canvas_.hoverDidChange(old);
}

}  // namespace corvinelle::views
