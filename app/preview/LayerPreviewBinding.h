#pragma once

#include "app/looks/LensEffectsSettings.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TitleSlideSettings.h"
#include "app/motion/ClipRange.h"
#include "app/playback/PlaybackController.h"
#include "app/preview/LayerPreviewView.h"

#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvinelle::preview {

// What the pane hands the live preview on every change: the clips and the look settings.
struct LayerPreviewInputs {
    std::vector<motion::ClipRange> ranges;
    double dynamics = 0.6;
    looks::PhotoBorderStyle photoBorder = looks::PhotoBorderStyle::white;
    double photoBorderWidth = 8.0;  // points
    double photoBorderOpacity = 1.0;
    looks::PhotoTornEdgeStyle photoTornEdge = looks::PhotoTornEdgeStyle::none;
    double photoTornEdgeOpacity = 1.0;
    looks::PhotoCurlStyle photoCurl = looks::PhotoCurlStyle::none;
    looks::PhotoShadowStyle photoShadow = looks::PhotoShadowStyle::soft;
    looks::EntryGlowStyle entryGlow = looks::EntryGlowStyle::soft;
    looks::WindEffectStyle windEffect = looks::WindEffectStyle::none;
    looks::WindDirection windDirection = looks::WindDirection::horizontal;
    looks::LightLeakStyle lightLeak = looks::LightLeakStyle::none;
    looks::LensEffectsSettings lensEffects{};
    bool endFadeToBlack = true;
    std::string titleSlideText;
    bool titleSlideRTL = false;
    looks::TitleSlideSettings titleSlideSettings{};
    // Hides the title's text while the title is retyped in place.
    bool titleSlideHideText = false;
    // Image fractions of a click on the paused front photo.
    std::function<void(QPointF)> onTap;
};

// Keeps one LayerPreviewView current with the pane's inputs and binds it to the playback clock.
// An update copies every setting into the view; it reloads the pictures only when the ordered
// list of picture paths changes (or there was none), and it draws at once while paused, or while
// playing only when the playing state, a setting or the painted clip list changed: during
// playback the controller's sink draws every display refresh.
//
// Ownership: the view belongs to its parent widget. The binding's memory sits in a shared
// record that the controller's sink holds weakly, and the record holds the view by QPointer, so
// a sink outliving either does nothing.
//
// Threads: main thread only.
class LayerPreviewBinding {
public:
    // The memory between updates: the values at the last draw the binding made, and the clip
    // list last given to the view.
    struct Coordinator {
        std::string lastSignature;
        std::string lastFocusPaintSig;
        std::vector<std::string> lastPaths;
        double lastDynamics = -1.0;  // so the first update always draws
        bool lastIsPlaying = false;
        looks::PhotoBorderStyle lastBorder = looks::PhotoBorderStyle::white;
        double lastBorderWidth = -1.0;
        double lastBorderOpacity = -1.0;
        looks::PhotoTornEdgeStyle lastTorn = looks::PhotoTornEdgeStyle::none;
        double lastTornOpacity = -1.0;
        looks::PhotoCurlStyle lastCurl = looks::PhotoCurlStyle::none;
        looks::PhotoShadowStyle lastShadow = looks::PhotoShadowStyle::soft;
        looks::EntryGlowStyle lastEntryGlow = looks::EntryGlowStyle::soft;
        looks::WindEffectStyle lastWind = looks::WindEffectStyle::none;
        looks::WindDirection lastWindDir = looks::WindDirection::horizontal;
        looks::LightLeakStyle lastLeak = looks::LightLeakStyle::none;
        looks::LensEffectsSettings lastEffects{};
        bool lastEndFade = true;
        std::string lastTitleText;
        bool lastTitleRTL = false;
        looks::TitleSlideSettings lastTitleSettings{};
        bool lastTitleHideText = false;
        QPointer<LayerPreviewView> view;
        // For tests: frames drawn by createView and update, and by the sink; clip lists given
        // to the view, and how many of them reloaded the pictures.
        int draws = 0;
        int sinkDraws = 0;
        int rangeSets = 0;
        int reloads = 0;
    };

    LayerPreviewBinding(playback::PlaybackController& playback, LayerPreviewInputs inputs = {});

    // Makes the view under `parent` with the inputs given at construction, binds it and draws
    // it once.
    LayerPreviewView* createView(QWidget* parent);
    // Applies new inputs to the view made by createView (nothing without one). Cheap while
    // playing and unchanged: the pane calls it on every playhead publication.
    void update(const LayerPreviewInputs& inputs);

    // The change token of a clip list: per clip its id, focus centre, transition length,
    // duration, trim, transition and deck place; not its times or paths.
    static std::string signature(const std::vector<motion::ClipRange>& ranges);

    LayerPreviewView* view() const { return coordinator_->view; }
    const Coordinator& coordinator() const { return *coordinator_; }

private:
    static void copySettings(const LayerPreviewInputs& in, LayerPreviewView& view);
    static void record(const LayerPreviewInputs& in, Coordinator& c);
    static bool needsDraw(const LayerPreviewInputs& in, const Coordinator& c, bool playing, const std::string& sig);
    void bindSink();

    QPointer<playback::PlaybackController> playback_;
    LayerPreviewInputs initial_;  // for createView
    std::shared_ptr<Coordinator> coordinator_ = std::make_shared<Coordinator>();
};

}  // namespace corvinelle::preview
