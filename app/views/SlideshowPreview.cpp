/*
 * Shows the slideshow canvas centred in its pane, with an empty face while there are no clips and
 * otherwise the live preview under a title overlay, a trim frame, a still inspector and a
 * transport bar. Change signals from the model and the playback controller queue a single
 * refresh(), which reads both again and passes the state on to those views and to the preview
 * binding. Separate handlers compare new values with remembered ones, mainly to end in-place title
 * editing once it no longer fits what is shown. Clip ranges are cached and dropped when the
 * timeline changes, so code that needs them goes through ranges() or computes its own.
 */
#include "app/views/SlideshowPreview.h"

#include "app/brand/AppBrandMark.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/bridge/DurationFormatting.h"
#include "app/intake/ImageCache.h"
#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Image.h"
#include "app/playback/PlaybackController.h"
#include "app/preview/LayerPreviewBinding.h"
#include "app/views/ElidedLabel.h"
#include "app/views/StillCloseUpView.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"
#include "app/views/TitleSlideOverlay.h"
#include "app/views/VideoTrimPreviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace corvinelle::views {

const QString SlideshowPreview::hintPlaying = QStringLiteral("Space to pause");
const QString SlideshowPreview::hintEditing = QStringLiteral("Editing title \u00B7 click outside to finish");
const QString SlideshowPreview::hintOnTitle = QStringLiteral("Click the title text to edit \u00B7 Space to play");
const QString SlideshowPreview::hintInspecting =
    QStringLiteral("Click the photo to set its center of interest \u00B7 Space to play");
const QString SlideshowPreview::hintIdle = QStringLiteral("Space to play \u00B7 drag to pan \u00B7 tap to set focus");

namespace {

constexpr int kBarSpacing = 12, kBarPadH = 16, kBarPadV = 10, kButtonSide = 28, kEmptySpacing = 14;
constexpr double kMarkSize = 64.0;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.85 ends at 0.425.
QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// The canvas edge: a 1-point stroke inside the rounded rectangle. Clicks pass through it.
class CanvasFrame : public QWidget {
public:
    explicit CanvasFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is filled, so the picture beneath stays visible inside the stroke.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(brand::CorvinelleBrand::bronze(), SlideshowPreview::strokeOpacity), 1.0));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the half-point inset keeps it wholly inside the
        // widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), SlideshowPreview::cornerRadius,
                          SlideshowPreview::cornerRadius);
    }
};

// Draws at double density: the pixmap is 56 pixels square but counts as 28 points, so the painter
// works in button coordinates. The inset is 28 * 0.22 = 6.16, which leaves a glyph 15.68 points
// wide.
QIcon symbolIcon(Symbol symbol) {
    QPixmap pixmap(kButtonSide * 2, kButtonSide * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = kButtonSide * 0.22;
    paintSymbol(p, symbol, QRectF(inset, inset, kButtonSide - 2 * inset, kButtonSide - 2 * inset), Qt::white);
    return QIcon(pixmap);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

SlideshowPreview::SlideshowPreview(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent), model_(model), playback_(playback) {
    setObjectName(QStringLiteral("slideshowPreview"));
    setMinimumSize(1, 1);

    // The canvas is not in a layout; layoutCanvas() sets its geometry by hand from the output
    // format and the pane size.
    canvas_ = new QWidget(this);
    canvas_->setObjectName(QStringLiteral("previewCanvas"));
    canvas_->setAutoFillBackground(true);
    QPalette black = canvas_->palette();
    black.setColor(QPalette::Window, Qt::black);
    canvas_->setPalette(black);
    faces_ = new QStackedLayout(canvas_);
    faces_->setContentsMargins(0, 0, 0, 0);
    filled_ = new QWidget;
    empty_ = new QWidget;
    faces_->addWidget(filled_);
    faces_->addWidget(empty_);

    // Back to front: the live preview, the title, the trim frame, the inspector, the bar, the edge.
    binding_ = std::make_unique<preview::LayerPreviewBinding>(playback_, inputs(false));
    // The view comes from the binding, so the binding has to be built first; its initial inputs
    // already read the model through inputs().
    view_ = binding_->createView(filled_);
    titleOverlay_ = new TitleSlideOverlay(model_, playback_, filled_);
    titleOverlay_->hide();
    trimView_ = new VideoTrimPreviewView(filled_);
    trimView_->hide();
    inspectView_ = new StillCloseUpView(filled_);
    inspectView_->hide();
    // The tap goes to the clip refresh() last put in the inspector, which need not be the one
    // under the playhead. Without an inspected clip or a setFocus_ callback it is dropped.
    connect(inspectView_, &StillCloseUpView::tapped, this, [this](QPointF p) {
        if (inspectedId_ && setFocus_) setFocus_(*inspectedId_, p);
    });

    bar_ = new QWidget(filled_);
    bar_->setObjectName(QStringLiteral("transportBar"));
    bar_->setAutoFillBackground(true);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, float(barBackgroundOpacity)));
    bar_->setPalette(barPalette);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(kBarPadH, kBarPadV, kBarPadH, kBarPadV);
    row->setSpacing(kBarSpacing);
    playButton_ = new QToolButton(bar_);
    playButton_->setObjectName(QStringLiteral("playPauseButton"));
    playButton_->setAutoRaise(true);
    playButton_->setFixedSize(kButtonSide, kButtonSide);
    playButton_->setIconSize(QSize(kButtonSide, kButtonSide));
    // Clicking the button leaves keyboard focus where it was.
    playButton_->setFocusPolicy(Qt::NoFocus);
    playButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(playButton_, &QToolButton::clicked, this, [this] { playback_.toggle(); });
    timeLabel_ = textLabel({}, TextStyles::font(TextStyle::Caption, -1, FontDesign::Monospaced),
                           QColor::fromRgbF(1, 1, 1, 0.9f), bar_);
    hint_ = new ElidedLabel(bar_);
    hint_->setFont(TextStyles::font(TextStyle::Caption));
    hint_->setColor(QColor::fromRgbF(1, 1, 1, 0.7f));
    row->addWidget(playButton_);
    row->addWidget(timeLabel_);
    row->addStretch(1);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frame_ = new CanvasFrame(canvas_);

    // The empty face.
    auto* column = new QVBoxLayout(empty_);
    column->setSpacing(kEmptySpacing);
    column->addStretch(1);
    auto* mark = new brand::AppBrandMark(kMarkSize, empty_);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("Corvinelle"), TextStyles::font(TextStyle::Title2, QFont::DemiBold),
                                brand::CorvinelleBrand::champagne(), empty_));
    auto* drop = textLabel(QStringLiteral("Drop photos, videos, or audio to start"), TextStyles::font(TextStyle::Title3),
                           withAlpha(brand::CorvinelleBrand::sand(), 0.85), empty_);
    drop->setWordWrap(true);
    column->addWidget(drop);
    // The doubled ampersand shows as a single one; alone it would mark a keyboard mnemonic.
    auto* add = new QPushButton(QStringLiteral("Add photos && videos"), empty_);
    add->setObjectName(QStringLiteral("addMediaButton"));
    add->setFlat(true);
    QFont underlined = TextStyles::font(TextStyle::Body);
    underlined.setUnderline(true);
    add->setFont(underlined);
    add->setCursor(Qt::PointingHandCursor);
    add->setFocusPolicy(Qt::NoFocus);
    // The colour is written with its alpha (#AARRGGBB), since the plain form would lose the 0.65
    // opacity.
    add->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                           .arg(withAlpha(brand::CorvinelleBrand::sand(), 0.65).name(QColor::HexArgb)));
    connect(add, &QPushButton::clicked, this, [this] { model_.importMedia(); });
    addButton_ = add;
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // One refresh per turn after either side announces a change.
    connect(&model_, &model::AppModel::willChange, this, &SlideshowPreview::scheduleRefresh);
    connect(&playback_, &playback::PlaybackController::willChange, this, &SlideshowPreview::scheduleRefresh);
    connect(&model_, &model::AppModel::timelineChanged, this, [this] {
        // Both copies of the ranges are invalidated here: the cache behind ranges() and, through
        // the flag, the one held in the preview inputs. Each is refilled at its next use.
        ranges_.reset();
        inputRangesStale_ = true;
        clipCountMayHaveChanged();
    });
    connect(&playback_, &playback::PlaybackController::isPlayingChanged, this, &SlideshowPreview::isPlayingMayHaveChanged);
    connect(&playback_, &playback::PlaybackController::playheadChanged, this, &SlideshowPreview::playheadMayHaveChanged);
    connect(&playback_, &playback::PlaybackController::isPreviewScrubbingChanged, this,
            &SlideshowPreview::scrubbingMayHaveChanged);
    connect(&model_, &model::AppModel::selectedClipIdChanged, this, &SlideshowPreview::selectionMayHaveChanged);

    // The remembered values start from the current state, so that the first signal is judged
    // against what is already showing and not taken for a change.
    const auto& timeline = model_.timeline();
    if (timeline) lastClipCount_ = timeline->clips.size();
    lastIsPlaying_ = playback_.isPlaying();
    lastPlayhead_ = playback_.playhead();
    lastScrubbing_ = playback_.isPreviewScrubbing();
    lastSelectedClipId_ = model_.selectedClipId();

    layoutCanvas();
    refresh();
}

SlideshowPreview::~SlideshowPreview() {
    // The children go while the binding and the cached clips they call into still exist.
    disconnect(&model_, nullptr, this, nullptr);
    // With both senders cut off, nothing that happens while the children are deleted can queue a
    // refresh or enter the handlers.
    disconnect(&playback_, nullptr, this, nullptr);
    delete canvas_;
}

// Centres the fitted size and rounds the edges, not the size, so the rectangle stays within half a
// pixel of the exact one on every side. For a pane of 100 x 101 and a fitted size of 100 x 56.25,
// the top 22.375 becomes 22 and the bottom 78.625 becomes 79, giving a height of 57. Width and
// height are at least 1, even in a collapsed pane.
QRect SlideshowPreview::canvasRect(const QSizeF& fitted, const QSize& pane) {
    const double x = (pane.width() - fitted.width()) / 2.0, y = (pane.height() - fitted.height()) / 2.0;
    const int left = int(std::lround(x)), top = int(std::lround(y));
    const int right = int(std::lround(x + fitted.width())), bottom = int(std::lround(y + fitted.height()));
    return QRect(QPoint(left, top), QSize(std::max(1, right - left), std::max(1, bottom - top)));
}

// Key by which refresh() tells whether the trim frame needs new inputs: "a.mov" at 2.5 seconds
// gives "a.mov#2.500". Times that agree to three decimals share a key. If the number does not fit
// the buffer, nothing follows the '#'.
QString SlideshowPreview::trimIdentity(const std::string& path, double mediaSecs) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, mediaSecs, std::chars_format::fixed, 3);
    return QString::fromStdString(path) + QLatin1Char('#') +
           QString::fromLatin1(buf, r.ec == std::errc() ? int(r.ptr - buf) : 0);
}

bool SlideshowPreview::showsEmptyFace() const { return faces_->currentWidget() == empty_; }
QString SlideshowPreview::timeText() const { return timeLabel_->text(); }
QString SlideshowPreview::hintText() const { return hint_->text(); }
preview::LayerPreviewView* SlideshowPreview::livePreview() const { return view_; }

void SlideshowPreview::scheduleRefresh() {
    // Further changes before the queued call runs are folded into it; refresh() clears the flag.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    // Queued delivery runs refresh() from the event loop, after the code that emitted the signal
    // has returned, so it reads the state left by the finished change.
    QMetaObject::invokeMethod(this, &SlideshowPreview::refresh, Qt::QueuedConnection);
}

// Runs at once and does not cancel a call already queued, which then simply refreshes again.
void SlideshowPreview::refreshNow() { refresh(); }

// Computes the ranges on first use after a timeline change and keeps them; a missing timeline is
// cached as an empty list. The returned reference dies with the next timelineChanged, so don't
// store it.
const std::vector<motion::ClipRange>& SlideshowPreview::ranges() {
    if (!ranges_) {
        const auto& timeline = model_.timeline();
        ranges_ = timeline ? motion::TimelineMath::ranges(*timeline) : std::vector<motion::ClipRange>{};
    }
    return *ranges_;
}

// Fills and returns one long-lived object, so the result of an earlier call changes with the next.
// The ranges are copied only when marked stale, while the style and title settings are read from
// the model on every call.
const preview::LayerPreviewInputs& SlideshowPreview::inputs(bool editingTitle) {
    if (!inputs_) {
        inputs_ = std::make_unique<preview::LayerPreviewInputs>();
        // The ranges are looked up at the time of the tap, so the callback can be set once and
        // still follow later timelines.
        inputs_->onTap = [this](QPointF uv) { tapPicture(ranges(), uv); };
    }
    auto& in = *inputs_;
    if (inputRangesStale_) {
        in.ranges = ranges();
        inputRangesStale_ = false;
    }
    in.dynamics = model_.dynamics();
    in.photoBorder = model_.photoBorder();
    in.photoBorderWidth = model_.photoBorderWidth();
    in.photoBorderOpacity = model_.photoBorderOpacity();
    in.photoTornEdge = model_.photoTornEdge();
    in.photoTornEdgeOpacity = model_.photoTornEdgeOpacity();
    in.photoCurl = model_.photoCurl();
    in.photoShadow = model_.photoShadow();
    in.entryGlow = model_.entryGlow();
    in.windEffect = model_.windEffect();
    in.windDirection = model_.windDirection();
    in.lightLeak = model_.lightLeak();
    in.lensEffects = model_.lensEffects();
    in.endFadeToBlack = model_.endFadeToBlack();
    in.titleSlideText = looks::TitleSlide::resolvedText(model_.titleSlideText().toStdString());
    in.titleSlideRTL = model_.titleSlideEffectiveRTL();
    in.titleSlideSettings = model_.titleSlideSettings();
    // While the title is edited in place, the preview is told to leave its own text out, so that
    // it does not appear along with the editor's.
    in.titleSlideHideText = editingTitle;
    return in;
}

// Sets the focus point of the last active clip at the current time. Taps do nothing during
// playback, where no clip is active, on a title clip, or without a setFocus_ callback.
void SlideshowPreview::tapPicture(const std::vector<motion::ClipRange>& ranges, QPointF uv) {
    if (playback_.isPlaying()) return;
    const auto active = motion::TimelineMath::active(playback_.currentTime(), ranges);
    if (active.empty() || looks::TitleSlide::isTitleClip(active.back().clip)) return;
    if (setFocus_) setFocus_(active.back().clip.id, uv);
}

// True only when the title overlay should be up: titles enabled, playback stopped, the last active
// clip a title, and no other clip selected. A selected photo therefore wins even with the playhead
// on the title.
bool SlideshowPreview::isTitleSlidePaused(const std::vector<motion::ClipRange>& ranges, double t) const {
    if (!model_.titleSlideEnabled() || playback_.isPlaying()) return false;
    const auto active = motion::TimelineMath::active(t, ranges);
    if (active.empty()) return false;
    return looks::TitleSlide::isTitleClip(active.back().clip) && !selectedNonTitleClip();
}

// Asks only where the playhead stands, ignoring selection and play state, unlike
// isTitleSlidePaused(). Being const it cannot fill the cache through ranges(), so it computes the
// ranges afresh.
bool SlideshowPreview::previewOnTitleSlide() const {
    const auto& timeline = model_.timeline();
    if (!timeline || timeline->clips.empty()) return false;
    const auto active = motion::TimelineMath::active(playback_.currentTime(), motion::TimelineMath::ranges(*timeline));
    return !active.empty() && looks::TitleSlide::isTitleClip(active.back().clip);
}

// False without a selection or timeline, and also when the selected id matches no clip in the
// timeline.
bool SlideshowPreview::selectedNonTitleClip() const {
    const auto& id = model_.selectedClipId();
    const auto& timeline = model_.timeline();
    if (!id || !timeline) return false;
    for (const auto& clip : timeline->clips)
        if (clip.id == *id) return !looks::TitleSlide::isTitleClip(clip);
    return false;
}

void SlideshowPreview::endTitleEditingSession() {
    // This has to be read before the next line clears the flag; otherwise an open editor would
    // count only if a text field also held the focus.
    const bool resign = playback_.titleInPlaceEditorActive() || playback::PlaybackController::isTextInputFirstResponder();
    playback_.setTitleInPlaceEditorActive(false);
    if (resign) playback::PlaybackController::resignTextFocus();
}

// The order of the tests is the priority. Editing implies being on the title, so it must be tested
// before onTitle or its hint would never appear.
QString SlideshowPreview::hintLabel(bool onTitle, bool editingTitle) const {
    if (playback_.isPlaying()) return hintPlaying;
    if (editingTitle) return hintEditing;
    if (onTitle) return hintOnTitle;
    if (playback_.inspectClipId()) return hintInspecting;
    return hintIdle;
}

void SlideshowPreview::clipCountMayHaveChanged() {
    const auto& timeline = model_.timeline();
    // No timeline (nullopt) and a timeline without clips (0) are different values, so going from
    // one to the other counts as a change.
    const std::optional<std::size_t> count = timeline ? std::optional(timeline->clips.size()) : std::nullopt;
    if (count == lastClipCount_) return;
    lastClipCount_ = count;
    playback_.syncDuration(true);
    if (!timeline) return;
    QStringList paths;
    // Title clips are left out, so only the paths of the other clips reach the image cache.
    for (const auto& clip : timeline->clips)
        if (!looks::TitleSlide::isTitlePath(clip.asset_path)) paths << QString::fromStdString(clip.asset_path);
    intake::ImageCache::shared().prefetch(paths);
}

// Acts only on a real switch of state: starting playback ends title editing, while stopping just
// updates the remembered value.
void SlideshowPreview::isPlayingMayHaveChanged() {
    const bool playing = playback_.isPlaying();
    if (playing == lastIsPlaying_) return;
    lastIsPlaying_ = playing;
    if (playing) endTitleEditingSession();
}

void SlideshowPreview::playheadMayHaveChanged() {
    const double playhead = playback_.playhead();
    if (playhead == lastPlayhead_) return;
    lastPlayhead_ = playhead;
    // Moving the playhead within the title slide keeps the editor open; only leaving the slide
    // closes it.
    if (playback_.titleInPlaceEditorActive() && !previewOnTitleSlide()) endTitleEditingSession();
}

void SlideshowPreview::scrubbingMayHaveChanged() {
    const bool scrubbing = playback_.isPreviewScrubbing();
    if (scrubbing == lastScrubbing_) return;
    lastScrubbing_ = scrubbing;
    // Only the start of a scrub can end editing, and only away from the title; the end of a scrub
    // is just remembered.
    if (playback_.titleInPlaceEditorActive() && scrubbing && !previewOnTitleSlide()) endTitleEditingSession();
}

void SlideshowPreview::selectionMayHaveChanged() {
    const auto& id = model_.selectedClipId();
    if (id == lastSelectedClipId_) return;
    lastSelectedClipId_ = id;
    // Clearing the selection or selecting the title itself keeps the editor open; picking another
    // clip closes it.
    if (playback_.titleInPlaceEditorActive() && selectedNonTitleClip()) endTitleEditingSession();
}

void SlideshowPreview::layoutCanvas() {
    // fitted_ is stored before the early return below, because refresh() hands the unrounded size
    // to the title overlay even when the pixel rectangle has not changed.
    fitted_ = model_.outputFormat().fittedSize(QSizeF(size()));
    const QRect rect = canvasRect(fitted_, size());
    // The actual geometry is compared too, so the canvas is put back if something else has moved
    // it.
    if (rect == canvasRect_ && canvas_->geometry() == rect) return;
    canvasRect_ = rect;
    canvas_->setGeometry(rect);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, rect.width(), rect.height()), cornerRadius, cornerRadius);
    // The mask clips the canvas and all its children to the rounded shape, so the views inside
    // need not know about the corners.
    canvas_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    const QRect inner(0, 0, rect.width(), rect.height());
    // The title overlay is absent from this list because refresh() passes it its rectangle. The
    // null test matters for view_, which is read through data() and may be empty.
    for (QWidget* w : {static_cast<QWidget*>(view_.data()), static_cast<QWidget*>(trimView_),
                       static_cast<QWidget*>(inspectView_), frame_})
        if (w) w->setGeometry(inner);
    // Capped at the canvas height, so that on a very low canvas the bar's top does not go above
    // the canvas.
    const int barHeight = std::min(rect.height(), bar_->sizeHint().height());
    bar_->setGeometry(0, rect.height() - barHeight, rect.width(), barHeight);
    frame_->raise();
    // The shadow around the canvas is painted by this widget, so it has to be redrawn when the
    // canvas moves or changes size.
    update();
}

void SlideshowPreview::refresh() {
    // Cleared first, so that a change announced while this runs queues another refresh instead of
    // being lost.
    refreshQueued_ = false;
    layoutCanvas();
    const auto& timeline = model_.timeline();
    const bool hasClips = timeline && !timeline->clips.empty();
    QWidget* face = hasClips ? filled_ : empty_;
    if (faces_->currentWidget() != face) faces_->setCurrentWidget(face);

    const auto& r = ranges();
    const bool playing = playback_.isPlaying();
    const bool onTitle = hasClips && isTitleSlidePaused(r, playback_.currentTime());
    // The controller's editor flag counts only while the title is showing; otherwise the preview
    // would hide its text with no editor in place.
    const bool editingTitle = onTitle && playback_.titleInPlaceEditorActive();

    const QRect inner(0, 0, canvasRect_.width(), canvasRect_.height());
    if (onTitle) {
        titleOverlay_->refresh(inner, fitted_);
        if (!titleOverlay_->isVisible()) titleOverlay_->show();
        titleShown_ = true;
    } else if (titleShown_) {
        // titleShown_ limits this teardown to the first refresh after the title goes; later ones
        // skip it.
        titleShown_ = false;
        titleOverlay_->deactivate();
        titleOverlay_->refresh(inner, fitted_);  // takes the editor down
        titleOverlay_->hide();
    }

    const auto& trim = playback_.videoTrimPreview();
    if (!playing && trim) {
        const QString identity = trimIdentity(trim->path, trim->mediaSecs);
        // Inputs are set only when the path or time changes. Hiding the frame leaves the key
        // alone, so showing the same trim again does not set them a second time.
        if (identity != trimIdentity_) {
            trimIdentity_ = identity;
            trimView_->setInputs(QString::fromStdString(trim->path), trim->mediaSecs);
        }
        if (!trimView_->isVisible()) trimView_->show();
    } else if (trimView_->isVisible()) {
        trimView_->hide();
    }

    const bridge::ClipDTO* inspected = nullptr;
    // The inspector gives way to playback and to the trim frame. An id that matches no clip, or
    // that belongs to a title, leaves inspected null and hides it.
    if (!playing && !trim && hasClips && playback_.inspectClipId()) {
        for (const auto& clip : timeline->clips)
            if (clip.id == *playback_.inspectClipId()) {
                inspected = &clip;
                break;
            }
        if (inspected && looks::TitleSlide::isTitleClip(*inspected)) inspected = nullptr;
    }
    if (inspected) {
        // Kept for the tapped handler, which runs later and needs to know whose picture is
        // showing; the other branch clears it so that no stale clip gets the focus.
        inspectedId_ = inspected->id;
        inspectView_->setInputs(QString::fromStdString(inspected->asset_path), inspected->focus_center);
        if (!inspectView_->isVisible()) inspectView_->show();
    } else {
        inspectedId_.reset();
        if (inspectView_->isVisible()) inspectView_->hide();
    }

    playButton_->setIcon(symbolIcon(playing ? Symbol::PauseFill : Symbol::PlayFill));
    const QString time = QString::fromStdString(bridge::formatDuration(playback_.playhead())) + QStringLiteral(" / ") +
                         QString::fromStdString(bridge::formatDuration(playback_.duration()));
    if (timeLabel_->text() != time) timeLabel_->setText(time);
    const QString hint = hintLabel(onTitle, editingTitle);
    if (hint_->text() != hint) hint_->setText(hint);

    // The binding is updated on each refresh, with the same editingTitle value that chose the
    // hint, so picture and bar agree.
    binding_->update(inputs(editingTitle));
}

void SlideshowPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize is handled at once instead of being queued, so the canvas follows the pane.
    // refresh() lays out again but finds the same rectangle and returns early from that step.
    layoutCanvas();
    refresh();
}

void SlideshowPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The opaque pane colour goes down first and the canvas tint is then laid over it at its own
    // opacity.
    p.fillRect(rect(), TextStyles::underPage(palette()));
    p.fillRect(rect(), withAlpha(brand::CorvinelleBrand::canvas(), canvasBackdropOpacity));
    if (canvasRect_.isEmpty()) return;
    // The shadow: the canvas shape blurred, drawn once per canvas size.
    const double sigma = shadowRadius / 2.0;
    // Three sigmas cover practically all of a Gaussian's spread: a radius of 10 gives sigma 5 and
    // a pad of 15. The drawing below counts on the blurred image reaching that far beyond the
    // shape on every side.
    const int pad = int(std::ceil(3.0 * sigma));
    // Keyed by size alone, so moving the canvas reuses the image and only a new size pays for
    // another blur.
    if (shadowFor_ != canvasRect_.size()) {
        shadowFor_ = canvasRect_.size();
        QImage shape(canvasRect_.size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // The enclosing block ends this painter before the image is read for blurring.
            QPainter s(&shape);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(QColor::fromRgbF(0, 0, 0, float(shadowOpacity)));
            s.drawRoundedRect(QRectF(shape.rect()), cornerRadius, cornerRadius);
        }
        shadow_ = imaging::gaussianBlur(imaging::Image::fromQImage(shape), sigma).toQImage();
    }
    // Moving back by pad lines the blurred shape up with the canvas; shadowOffsetY then shifts it
    // vertically.
    p.drawImage(QPointF(canvasRect_.left() - pad, canvasRect_.top() - pad + shadowOffsetY), shadow_);
}

}  // namespace corvinelle::views
