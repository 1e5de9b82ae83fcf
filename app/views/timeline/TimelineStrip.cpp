/*
 * Builds the timeline editor and keeps its zoom controls, canvas and drag state in step with the
 * model. A slider move writes the zoom to the model, and the model's signal then updates the
 * slider, the label and the scroll anchor. The transient state lives in the canvas, so code here
 * that changes it follows up with stateDidChange. Showing the strip arms the menu anchor and
 * hiding it ends pans and drags; setIdentityKey runs both halves around a fresh state.
 */
#include "app/views/timeline/TimelineStrip.h"

#include <QFrame>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "app/bridge/NotificationHub.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"
#include "app/views/timeline/ContextMenuAnchor.h"
#include "app/views/timeline/ScrollZoomAnchor.h"
#include "app/views/timeline/TimelineCanvas.h"
#include "app/views/timeline/WindowFrameProbe.h"
#include "app/views/timeline/ZoomPanMonitor.h"

namespace corvinelle::views {

namespace {

// QSlider holds whole numbers, so a zoom of 2.5 is slider value 250 and one step is a zoom change
// of 0.01.
constexpr int kSliderScale = 100;  // slider steps per unit of zoom

// Paints the symbol at the parent's pixel density so it stays sharp: size 12 at a ratio of 2 makes
// a 24 by 24 pixmap that is still drawn and laid out as 12 by 12. The ratio is read once, here.
QLabel* symbolLabel(Symbol symbol, int size, const QColor& colour, QWidget* parent) {
    const qreal dpr = parent->devicePixelRatioF();
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label takes the pixmap; a pixmap should not
        // be copied while it is being painted on.
        QPainter p(&pixmap);
        paintSymbol(p, symbol, QRectF(0, 0, size, size), colour);
    }
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// A missing timeline and one without clips count the same: both bring up the empty row.
bool hasClips(const model::OptionalTimeline& timeline) { return timeline && !timeline->clips.empty(); }

}  // namespace

TimelineStrip::TimelineStrip(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent), model_(model), playback_(playback) {
    setObjectName(QStringLiteral("timelineStrip"));
    setAutoFillBackground(true);
    QPalette bar = palette();
    bar.setColor(QPalette::Window, TextStyles::windowMaterial(bar));
    setPalette(bar);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    const QColor secondary = TextStyles::foreground(Foreground::Secondary);
    const QColor tertiary = TextStyles::foreground(Foreground::Tertiary);
    const QFont caption = TextStyles::font(TextStyle::Caption);
    const QFont caption2 = TextStyles::font(TextStyle::Caption2);

    // Header: title, then the zoom group at the trailing edge.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(12, 8, 12, 2);
    headerRow->setSpacing(10);
    auto* title = new QWidget(header_);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    const int captionPx = QFontMetrics(caption).height();
    titleRow->addWidget(symbolLabel(Symbol::TimelineSelection, captionPx, secondary, title));
    titleRow->addWidget(textLabel(QStringLiteral("Timeline"), TextStyles::font(TextStyle::Caption, QFont::DemiBold), secondary, title));
    headerRow->addWidget(title);
    headerRow->addSpacing(8);
    headerRow->addStretch(1);
    auto* zoomGroup = new QHBoxLayout;
    zoomGroup->setSpacing(6);
    const int caption2Px = QFontMetrics(caption2).height();
    zoomGroup->addWidget(symbolLabel(Symbol::MinusMagnifyingGlass, caption2Px, tertiary, header_));
    zoomSlider_ = new QSlider(Qt::Horizontal, header_);
    zoomSlider_->setObjectName(QStringLiteral("timelineZoomSlider"));
    zoomSlider_->setRange(int(model::AppModel::minTimelineZoom * kSliderScale), int(model::AppModel::maxTimelineZoom * kSliderScale));
    zoomSlider_->setFixedWidth(zoomSliderWidth);
    // Without focus the slider gets no key presses, so the arrow keys never change the zoom.
    zoomSlider_->setFocusPolicy(Qt::NoFocus);
    zoomGroup->addWidget(zoomSlider_);
    zoomGroup->addWidget(symbolLabel(Symbol::PlusMagnifyingGlass, caption2Px, tertiary, header_));
    zoomLabel_ = textLabel({}, TextStyles::withDesign(caption2, FontDesign::MonospacedDigits), tertiary, header_);
    zoomLabel_->setObjectName(QStringLiteral("timelineZoomLabel"));
    zoomLabel_->setFixedWidth(zoomLabelWidth);
    zoomLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zoomGroup->addWidget(zoomLabel_);
    headerRow->addLayout(zoomGroup);
    column->addWidget(header_);

    // The time area: the scroll area at its top, the bar's room reserved below (Fusion's bars
    // take space rather than float over the content).
    area_ = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(10, 0, 10, 8);
    areaLayout->setSpacing(0);
    scrollArea_ = new QScrollArea(area_);
    scrollArea_->setObjectName(QStringLiteral("timelineScroll"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea_->setBackgroundRole(QPalette::Window);
    const int barExtent = scrollArea_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea_);
    scrollArea_->setFixedHeight(TimelineCanvas::canvasHeight + barExtent);
    canvas_ = new TimelineCanvas(model_, playback_);
    // The canvas was made without a parent; the scroll area takes ownership of it here.
    scrollArea_->setWidget(canvas_);
    areaLayout->addWidget(scrollArea_);
    areaLayout->addStretch(1);
    area_->setFixedHeight(areaHeight + barExtent + 8);
    column->addWidget(area_);

    emptyRow_ = new QWidget(this);
    emptyRow_->setObjectName(QStringLiteral("timelineEmptyRow"));
    auto* emptyLayout = new QHBoxLayout(emptyRow_);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->addWidget(textLabel(QStringLiteral("Timeline"), caption, secondary, emptyRow_));
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(textLabel(QStringLiteral("Add photos to build a sequence"), caption2, tertiary, emptyRow_));
    emptyRow_->setMinimumHeight(int(TimelineConstants::photoHeight));
    column->addWidget(emptyRow_);

    monitor_ = new ZoomPanMonitor(model_, *scrollArea_, this);
    for (QObject* watched : {static_cast<QObject*>(scrollArea_), static_cast<QObject*>(scrollArea_->viewport()),
                             static_cast<QObject*>(canvas_), static_cast<QObject*>(scrollArea_->horizontalScrollBar())}) {
        monitor_->watch(watched);
    }
    // The lock is asked for at the moment of use, so the monitor needs no update when a drag or
    // trim begins or ends.
    monitor_->setScrollLocked([this] { return canvas_->state().locksScrolling(); });
    // Lets eventFilter see the viewport's resizes and pass the new width to the canvas.
    scrollArea_->viewport()->installEventFilter(this);
    anchor_ = std::make_unique<ScrollZoomAnchor>(model_.timelineZoom());
    menuAnchor_ = std::make_unique<ContextMenuAnchor>();
    canvas_->setContextMenuHost(menuAnchor_.get(), this, lifetime_);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { clearDragState(true); });
    // The end of a drag session clears the strip's own fields but leaves the model's library path
    // and inserts alone, unlike Escape, which clears both.
    bridge::NotificationHub::instance().observe(QString(timelineDragSessionEnded), this,
                                                [this](const QVariant&) { clearDragState(false); });

    // The handler writes to the model alone; label and canvas follow through timelineZoomChanged,
    // so a zoom set elsewhere takes the same path.
    connect(zoomSlider_, &QSlider::valueChanged, this,
            [this](int value) { model_.setTimelineZoom(double(value) / kSliderScale); });
    connect(&model_, &model::AppModel::timelineZoomChanged, this, &TimelineStrip::syncZoom);
    connect(&model_, &model::AppModel::timelineChanged, this, &TimelineStrip::syncContent);
    connect(canvas_, &TimelineCanvas::stateChanged, this, &TimelineStrip::syncScrollLock);

    {
        // Blocked so that showing the starting zoom does not write a rounded value back to the
        // model.
        const QSignalBlocker block(zoomSlider_);
        zoomSlider_->setValue(int(std::lround(model_.timelineZoom() * kSliderScale)));
    }
    zoomLabel_->setText(zoomText(model_.timelineZoom()));
    syncContent();
    // Comes last because it reads the canvas's lane and reports its frame at once, which needs the
    // canvas built and placed in the scroll area.
    setUpDrops();
}

TimelineStrip::~TimelineStrip() {
    // Cancelled before anything is taken apart, since the canvas was handed this token along with
    // the menu host.
    lifetime_.cancel();
    canvas_->setContextMenuHost(nullptr, nullptr, async::CancelToken::none());  // the canvas outlives these members
    // The children go after this body: what they emit while going must not reach the strip.
    disconnect(canvas_, nullptr, this, nullptr);
    // QObject would drop this connection too, but only after the strip's members are gone; a model
    // signal in between would run a slot on them.
    disconnect(&model_, nullptr, this, nullptr);
}

QString TimelineStrip::zoomText(double zoom) { return QString::number(zoom, 'f', 1) + u'×'; }

// Carries the model's zoom to the controls and then to the canvas. The blocker stops an echo: a
// zoom of 2.468 puts the slider at 247, which would otherwise set the model to 2.47.
void TimelineStrip::syncZoom() {
    const double zoom = model_.timelineZoom();
    {
        const QSignalBlocker block(zoomSlider_);
        // Rounded, not cut off: 1.15 times 100 comes out just under 115 in floating point, and a
        // plain cast would give 114.
        zoomSlider_->setValue(int(std::lround(zoom * kSliderScale)));
    }
    zoomLabel_->setText(zoomText(zoom));
    // The relayout is handed over instead of being called here, so applyZoom decides when the
    // canvas is laid out in relation to its own work on the scroll area.
    anchor_->applyZoom(zoom, *scrollArea_, [this] { canvas_->relayout(); });
}

// Header and time area show together and the empty row shows in their place, so the column never
// holds both.
void TimelineStrip::syncContent() {
    const bool shows = hasClips(model_.timeline());
    header_->setVisible(shows);
    area_->setVisible(shows);
    emptyRow_->setVisible(!shows);
}

// Covers dragging the scroll bar itself; the monitor has its own lock, which reads the same
// locksScrolling.
void TimelineStrip::syncScrollLock() { scrollArea_->horizontalScrollBar()->setEnabled(!canvas_->state().locksScrolling()); }

// Watches without consuming: the base class's answer is returned, so the viewport still handles
// its own resize.
bool TimelineStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) {
        canvas_->setReaderWidth(scrollArea_->viewport()->width());
    }
    return QWidget::eventFilter(watched, event);
}

// The shared function only resets fields, so the canvas is told afterwards, once, when all of them
// are settled.
void TimelineStrip::clearDragState(bool clearLibraryPath) {
    views::clearDragState(canvas_->state(), model_, clearLibraryPath);
    canvas_->stateDidChange();
}

void TimelineStrip::appear() {
    // The guarded pointer lets the callback outlive the controller; it then answers 0.0.
    menuAnchor_->arm([playback = QPointer<playback::PlaybackController>(&playback_)] {
        return playback ? playback->playhead() : 0.0;
    });
    canvas_->relayout();
    if (model_.draggingLibraryPath()) armLibraryHover();
}

// Undoes appear and ends what the pointer had running. Clearing with true drops the model's
// library drag as well, so a following appear finds no library path to arm for.
void TimelineStrip::disappear() {
    menuAnchor_->disarm();
    monitor_->endPan();
    clearDragState(true);
}

// The key is stored without being compared, so each call resets the strip, even with an unchanged
// key. The order matters: disappear works on the old state, the trim is taken out before the state
// is overwritten, and appear comes last.
void TimelineStrip::setIdentityKey(const QString& key) {
    identityKey_ = key;
    disappear();
    auto& state = canvas_->state();
    auto trim = std::move(state.trimSession);
    // A running trim still needs its pointer grab, so the pointer is let go only when there is
    // none.
    if (!trim) canvas_->cancelPointer();
    // Kept because the reset below empties the hover time, and the canvas is told what it was
    // before.
    const auto oldHover = state.hoverTime;
    state = TimelineState{};
    state.trimSession = std::move(trim);
    canvas_->hoverDidChange(oldHover);
    canvas_->stateDidChange();
    appear();
}

// Spontaneous events come from the window system, as when a minimised window is restored. They are
// passed over here and in hideEvent, so minimising does not end a drag or reset the anchor.
void TimelineStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) appear();
}

void TimelineStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) disappear();
}

}  // namespace corvinelle::views
