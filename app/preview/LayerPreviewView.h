#pragma once

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/motion/ClipRange.h"
#include "app/platform/layers/LayerView.h"
#include "app/preview/FrameDriver.h"
#include "app/preview/PreviewDeck.h"
#include "app/preview/PreviewOverlays.h"
#include "app/preview/PreviewPlates.h"
#include "app/preview/PreviewTitle.h"
#include "app/preview/PreviewFocus.h"
#include "app/preview/PreviewImageLoader.h"
#include "app/preview/PreviewImageStore.h"
#include "app/preview/PreviewSlots.h"
#include "app/preview/PreviewState.h"

#include <QPointer>
#include <QPointF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {

// The live preview: a fixed tree of sixteen layers that render() sets to the slideshow at one
// time, painted at once. It draws its current time again after a resize, draws time 0 when it
// is first shown in a new window, and redraws when playback starts or stops and when pictures
// arrive (pictures that arrive together, once). Its owner copies the look settings in and calls
// render() on every clock tick while playing and after each change while paused.
//
// Threads: main thread only; pictures are made on the loader's jobs.
class LayerPreviewView : public layers::LayerView {
    Q_OBJECT
public:
    explicit LayerPreviewView(QWidget* parent = nullptr);
    ~LayerPreviewView() override;

    // Sets the tree to time t and schedules one paint.
    void render(double t);

    // The clips to show. With reloadImages the pictures near the playhead are loaded in the
    // background and the frame is drawn again when they are in; without, it is drawn at once.
    void setRanges(std::vector<motion::ClipRange> ranges, bool reloadImages = true);

    // Each call runs the setting's observer: a change of playing re-centres the pan (when it
    // stops) and redraws; a change of the sparkle or random choice re-arms the sparkle burst.
    void setPlaying(bool playing);
    void setLensEffects(const looks::LensEffectsSettings& effects);

    // Look copies; the owner draws after changing them.
    void setDynamics(double value) { state_.lookSettings.dynamics = value; }
    void setPhotoBorder(looks::PhotoBorderStyle value) { state_.lookSettings.photoBorder = value; }
    void setPhotoBorderWidth(double points) { state_.lookSettings.photoBorderWidth = points; }
    void setPhotoBorderOpacity(double value) { state_.lookSettings.photoBorderOpacity = value; }
    void setPhotoTornEdge(looks::PhotoTornEdgeStyle value) { state_.lookSettings.photoTornEdge = value; }
    void setPhotoTornEdgeOpacity(double value) { state_.lookSettings.photoTornEdgeOpacity = value; }
    void setPhotoCurl(looks::PhotoCurlStyle value) { state_.lookSettings.photoCurl = value; }
    void setPhotoShadow(looks::PhotoShadowStyle value) { state_.lookSettings.photoShadow = value; }
    void setEntryGlow(looks::EntryGlowStyle value) { state_.lookSettings.entryGlow = value; }
    void setWindEffect(looks::WindEffectStyle value) { state_.lookSettings.windEffect = value; }
    void setWindDirection(looks::WindDirection value) { state_.lookSettings.windDirection = value; }
    void setLightLeak(looks::LightLeakStyle value) { state_.lookSettings.lightLeak = value; }
    void setEndFadeToBlack(bool value) { state_.lookSettings.endFadeToBlack = value; }
    void setTitleSlideText(std::string text) { state_.titleSlideText = std::move(text); }
    void setTitleSlideRTL(bool value) { state_.titleSlideRTL = value; }
    void setTitleSlideSettings(const looks::TitleSlideSettings& value) { state_.lookSettings.titleSlideSettings = value; }
    void setTitleSlideHideText(bool value) { state_.titleSlideHideText = value; }

    // Receives the image fractions (u from the left, v from the top) of a click on the paused
    // front photo; the focus ring shows at the click with or without it.
    using TapHandler = std::function<void(QPointF)>;
    void setOnTapNormalized(TapHandler handler) { onTapNormalized_ = std::move(handler); }
    const TapHandler& onTapNormalized() const { return onTapNormalized_; }

    const PreviewState& state() const { return state_; }
    PreviewState& state() { return state_; }
    PreviewImageStore& imageStore() { return store_; }
    PreviewImageLoader& loader() { return loader_; }
    PreviewFocus& focus() { return focus_; }
    PreviewSlots& slotPath() { return slots_; }
    PreviewPlates& plates() { return plates_; }
    PreviewTitle& title() { return title_; }
    PreviewDeck& deck() { return deck_; }
    PreviewOverlays& overlays() { return overlays_; }
    const FrameDriver& driver() const { return driver_; }
    // Test hooks: how often the tree was built and the frame drawn.
    int treeBuilds() const { return treeBuilds_; }
    int renders() const { return renders_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Pan and tap, left button only (LayerPreviewViewPan.cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setupLayersIfNeeded();
    void reloadDone();
    // Draws the current time again once the events already queued have run, once however many
    // pictures arrived meanwhile; nothing when a render comes first.
    void redrawSoon();
    void refreshCursor();
    // The loader's decode size from the view's size now (a hidden widget gets no resize events).
    void syncDecodeSize();

    PreviewState state_;
    PreviewImageStore store_;
    PreviewFocus focus_{state_};
    PreviewPlates plates_{state_, store_};
    PreviewTitle title_{state_, store_};
    PreviewSlots slots_{state_, store_, focus_, plates_, title_};
    PreviewDeck deck_{state_, store_, slots_, plates_, title_};
    PreviewOverlays overlays_{state_};
    FrameDriver driver_{state_, slots_, focus_, deck_, overlays_};
    PreviewImageLoader loader_{state_, store_};  // last: its jobs' results stop reaching it first
    QPointer<QWidget> shownIn_;
    // ---- The press under way (view points, y up) ----
    std::optional<imaging::PointD> dragStartPoint_;
    imaging::PointD dragStartPan_{0.5, 0.5};
    bool dragDidMove_ = false;
    // Both ends of a drag are measured through the transform of the press, so that the moving
    // photo does not feed back into the measurement.
    layers::Transform2D dragStartFrontTransform_;
    TapHandler onTapNormalized_;
    int treeBuilds_ = 0;
    int renders_ = 0;
    bool redrawQueued_ = false;
};

}  // namespace corvinelle::preview
