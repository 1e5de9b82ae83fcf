/*
 * Turns one time value into one painted frame. Events such as a resize, a first show, a change of
 * playing or a finished load all end in render(), which builds the layer tree on first use, copies
 * the widget's size into the shared state, lets the driver set the layers and then commits them.
 * The constructor joins the parts with callbacks: misses in the store and wanted video frames
 * become loader requests, and finished loads come back as redraws. The parts share state_, and its
 * lastRenderTime is what a redraw without a time of its own uses.
 */
#include "app/preview/LayerPreviewView.h"

#include "app/platform/layers/Layer.h"

#include <QResizeEvent>
#include <QWindow>
#include <QShowEvent>

namespace corvinelle::preview {

namespace {

// Side lengths in points. Half of each serves as the corner radius, which makes both squares
// circles; with a shared centre the halo reaches (26 - 22) / 2 = 2 points beyond the ring.
constexpr double kFocusHaloSide = 26.0, kFocusRingSide = 22.0;

void configurePhotoLayer(layers::Layer& layer) {
    layer.contentsGravity = layers::ContentsGravity::resizeAspectFill;
    layer.anchorPoint = {0.5, 0.5};
    layer.masksToBounds = true;
    layer.shadowColor = Qt::black;
    layer.shadowOffset = {0.0, -10.0};
    layer.shadowOpacity = 0.0;
}

// Overlays start at opacity 0, so adding one to the tree does not change the picture until
// something raises it.
void configureOverlay(layers::Layer& layer, double z, bool screen) {
    layer.contentsGravity = layers::ContentsGravity::resize;
    layer.anchorPoint = {0.5, 0.5};
    layer.zPosition = z;
    layer.opacity = 0.0;
    layer.masksToBounds = false;
    if (screen) layer.blendMode = layers::BlendMode::screen;
}

}  // namespace

LayerPreviewView::LayerPreviewView(QWidget* parent) : layers::LayerView(parent) {
    // These callbacks capture this and reach into sibling members, so they hold only while the
    // view stays where it was constructed.
    store_.onMiss = [this](const std::string& path) { loader_.queueMiss(path); };
    slots_.onVideoFrameWanted = [this](const std::string& path, double t, const std::string& clipId, bool prefetch) {
        loader_.requestVideoFrame(path, t, clipId, prefetch);
    };
    driver_.onActiveSetChanged = [this](double t) { loader_.queueWindow(t); };
    loader_.onRedraw = [this] { redrawSoon(); };
    loader_.onReloadDone = [this] { reloadDone(); };
    // Gives the loader and the slots a decode size before the first request, from whatever size
    // the widget has at construction.
    syncDecodeSize();
}

LayerPreviewView::~LayerPreviewView() = default;

void LayerPreviewView::setupLayersIfNeeded() {
    // The flag is set before the work, so the layers are added once and later renders keep the
    // same tree.
    if (state_.didSetupLayers) return;
    state_.didSetupLayers = true;
    ++treeBuilds_;
    auto& s = state_;
    s.root->backgroundColor = Qt::black;
    s.root->masksToBounds = false;
    for (const auto& layer : {s.deckBgSecondary, s.deckBgPrimary, s.backAux, s.frontAux, s.backLayer, s.frontLayer,
                              s.deckDiscardAux}) {
        configurePhotoLayer(*layer);
        s.root->addSublayer(layer);
    }
    for (const auto& card : s.deckLayers) {
        configurePhotoLayer(*card);
        s.root->addSublayer(card);
    }
    // Stacking goes by zPosition: deck washes lie at the bottom, then the auxiliary pair, the main
    // pair at 50 and 51, and the deck cards from 60 upwards, so the third card gets 62. Light
    // effects start at 400, the closing black is at 500, and the focus ring stays above even that.
    // A new layer needs a value inside the right band.
    s.deckBgSecondary->zPosition = -5;
    s.deckBgPrimary->zPosition = -4;
    s.deckDiscardAux->zPosition = -3;
    s.backAux->zPosition = -2;
    s.frontAux->zPosition = -1;
    s.backLayer->zPosition = 50;
    s.frontLayer->zPosition = 51;
    for (std::size_t i = 0; i < s.deckLayers.size(); ++i) {
        s.deckLayers[i]->zPosition = 60.0 + double(i);
        s.deckLayers[i]->opacity = 0.0;
    }
    for (const auto& layer : {s.deckBgSecondary, s.deckBgPrimary, s.deckDiscardAux}) layer->opacity = 0.0;

    s.lightLeakLayer->contentsGravity = layers::ContentsGravity::resize;
    s.lightLeakLayer->zPosition = 400;
    s.lightLeakLayer->opacity = 0.0;
    s.root->addSublayer(s.lightLeakLayer);

    s.sparkleLayer->zPosition = 410;
    s.sparkleLayer->opacity = 0.0;
    s.sparkleLayer->geometryFlipped = true;
    s.root->addSublayer(s.sparkleLayer);

    configureOverlay(*s.flareLayer, 420, true);
    s.root->addSublayer(s.flareLayer);
    configureOverlay(*s.bokehLayer, 430, true);
    s.root->addSublayer(s.bokehLayer);

    // The vignette: clear in the middle, darkening towards the corners.
    s.vignetteLayer->colors = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 140)};
    s.vignetteLayer->locations = {0.4, 1.0};
    s.vignetteLayer->startPoint = {0.5, 0.5};
    s.vignetteLayer->endPoint = {1.0, 1.0};
    s.vignetteLayer->zPosition = 440;
    s.vignetteLayer->opacity = 0.0;
    s.root->addSublayer(s.vignetteLayer);

    s.endFadeLayer->backgroundColor = Qt::black;
    s.endFadeLayer->zPosition = 500;
    s.endFadeLayer->opacity = 0.0;
    s.root->addSublayer(s.endFadeLayer);

    // The dark halo lies one step below the light ring, which keeps the ring readable on bright
    // photos. Both start hidden rather than transparent.
    s.focusRingHalo->bounds = {0, 0, kFocusHaloSide, kFocusHaloSide};
    s.focusRingHalo->cornerRadius = kFocusHaloSide / 2.0;
    s.focusRingHalo->borderWidth = 3.0;
    s.focusRingHalo->borderColor = QColor::fromRgbF(0, 0, 0, 0.55f);
    s.focusRingHalo->hidden = true;
    s.focusRingHalo->zPosition = 539;
    s.root->addSublayer(s.focusRingHalo);
    s.focusRing->bounds = {0, 0, kFocusRingSide, kFocusRingSide};
    s.focusRing->cornerRadius = kFocusRingSide / 2.0;
    s.focusRing->borderWidth = 1.5;
    s.focusRing->borderColor = QColor::fromRgbF(1, 1, 1, 0.95f);
    s.focusRing->backgroundColor = QColor::fromRgbF(1, 1, 1, 0.18f);
    s.focusRing->hidden = true;
    s.focusRing->zPosition = 540;
    s.root->addSublayer(s.focusRing);

    s.backAux->opacity = 0.0;
    s.backLayer->opacity = 0.0;
    s.frontAux->opacity = 0.0;
    // Of the four photo layers only the front one starts visible; the driver works from there.
    s.frontLayer->opacity = 1.0;
    setRoot(s.root);
}

void LayerPreviewView::redrawSoon() {
    if (redrawQueued_) return;
    redrawQueued_ = true;
    // Several loads often end within one turn of the event loop; a render for each made the
    // main thread draw the same frame again and again while a tick waited.
    QMetaObject::invokeMethod(
        this, [this] {
            // A render that ran in the meantime has cleared the flag and already drawn the current
            // state, so this queued call then has nothing to do.
            if (redrawQueued_) render(state_.lastRenderTime);
        },
        Qt::QueuedConnection);
}

void LayerPreviewView::render(double t) {
    // Cleared first, so a load that finishes from here on can queue a fresh redraw.
    redrawQueued_ = false;
    setupLayersIfNeeded();
    const imaging::SizeD size{double(width()), double(height())};
    // The size has to be in the state before the driver runs, because the deck lays out its cards
    // and washes from viewSize.
    state_.viewSize = size;
    state_.root->bounds = {0.0, 0.0, size.width, size.height};
    state_.root->position = {size.width / 2.0, size.height / 2.0};
    syncDecodeSize();
    // Title images follow the screen's scale once the view is in a window.
    title_.renderScale = window() && window()->windowHandle() ? devicePixelRatioF() : 2.0;
    ++renders_;
    driver_.render(t);
    commit();
}

void LayerPreviewView::setRanges(std::vector<motion::ClipRange> ranges, bool reloadImages) {
    state_.ranges = std::move(ranges);
    if (!reloadImages) {
        render(state_.lastRenderTime);
        return;
    }
    // Forgetting the last paths keeps the next frame from treating the slots as already filled
    // with these pictures. The decode size is brought up to date before the reload, so that the
    // new loads use it.
    state_.lastFrontPath.reset();
    state_.lastBackPath.reset();
    syncDecodeSize();
    loader_.reload(state_.lastRenderTime);
}

void LayerPreviewView::reloadDone() {
    state_.lastFrontPath.reset();
    state_.lastBackPath.reset();
    // While playing, the pan is left alone; when paused it has to be centred before the render
    // below uses it.
    if (!state_.isPlaying) focus_.centerPanOnCurrentFocus();
    refreshCursor();
    render(state_.lastRenderTime);
}

void LayerPreviewView::setPlaying(bool playing) {
    // A repeated value returns early, so it neither re-centres a pan the user has dragged nor
    // costs a render.
    if (playing == state_.isPlaying) return;
    state_.isPlaying = playing;
    if (!playing) focus_.centerPanOnCurrentFocus();
    refreshCursor();
    render(state_.lastRenderTime);
}

void LayerPreviewView::setLensEffects(const looks::LensEffectsSettings& effects) {
    // Copied before the overwrite, since the comparison below needs both the old and the new
    // choice.
    const auto old = state_.lookSettings.lensEffects;
    state_.lookSettings.lensEffects = effects;
    // The current clip's burst may fire again under a new sparkle choice.
    if (old.magicalSparkles != effects.magicalSparkles || old.random != effects.random)
        state_.sparkleFiredClipId.reset();
}

void LayerPreviewView::refreshCursor() {
    if (focus_.showsOpenHand()) setCursor(Qt::OpenHandCursor);
    else unsetCursor();
}

// The slots get the dimension the loader ended up with, not a second calculation, so stills and
// video frames are decoded to the same size.
void LayerPreviewView::syncDecodeSize() {
    state_.devicePixelRatio = devicePixelRatioF();
    loader_.setDimension(PreviewImageStore::decodeDimension({double(width()), double(height())}, devicePixelRatioF()));
    slots_.videoDecodeDimension = loader_.dimension();
}

void LayerPreviewView::resizeEvent(QResizeEvent* event) {
    layers::LayerView::resizeEvent(event);
    render(state_.lastRenderTime);
}

void LayerPreviewView::showEvent(QShowEvent* event) {
    layers::LayerView::showEvent(event);
    // Put into a new window: the show starts over at its beginning.
    if (window() == shownIn_) return;
    // Hiding and showing again in the same window returns above and keeps the current time; only a
    // different window gets here and goes back to time 0.
    shownIn_ = window();
    render(0.0);
}

}  // namespace corvinelle::preview
