#pragma once

#include "app/looks/LookSettings.h"
#include "app/motion/ClipRange.h"
#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/GradientLayer.h"
#include "app/platform/layers/Layer.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {

// Everything the live preview keeps between frames: its fixed layer tree, the clips, the view's
// copies of the look settings, the slot path memory, the pan state and the sparkle and animation
// bookkeeping. The picture caches live in PreviewImageStore. The parts of the preview (driver,
// slots, focus) take this record by reference; the view owns it.
//
// Layer geometry is in points of the view, y up, origin bottom-left.
//
// Threads: main thread only.
struct PreviewState {
    // ---- The tree: created once, only re-configured afterwards ----
    std::shared_ptr<layers::Layer> root = layers::Layer::create("root");
    std::shared_ptr<layers::Layer> backAux = layers::Layer::create("backAux");
    std::shared_ptr<layers::Layer> backLayer = layers::Layer::create("backLayer");
    std::shared_ptr<layers::Layer> frontAux = layers::Layer::create("frontAux");
    std::shared_ptr<layers::Layer> frontLayer = layers::Layer::create("frontLayer");
    std::array<std::shared_ptr<layers::Layer>, 5> deckLayers{
        layers::Layer::create("deck0"), layers::Layer::create("deck1"), layers::Layer::create("deck2"),
        layers::Layer::create("deck3"), layers::Layer::create("deck4")};
    std::shared_ptr<layers::Layer> deckDiscardAux = layers::Layer::create("deckDiscardAux");
    std::shared_ptr<layers::Layer> deckBgPrimary = layers::Layer::create("deckBgPrimary");
    std::shared_ptr<layers::Layer> deckBgSecondary = layers::Layer::create("deckBgSecondary");
    std::shared_ptr<layers::Layer> lightLeakLayer = layers::Layer::create("lightLeak");
    std::shared_ptr<layers::GradientLayer> vignetteLayer = layers::GradientLayer::create("vignette");
    std::shared_ptr<layers::Layer> flareLayer = layers::Layer::create("flare");
    std::shared_ptr<layers::Layer> bokehLayer = layers::Layer::create("bokeh");
    std::shared_ptr<layers::EmitterLayer> sparkleLayer = layers::EmitterLayer::create("sparkle");
    std::shared_ptr<layers::Layer> endFadeLayer = layers::Layer::create("endFade");
    std::shared_ptr<layers::Layer> focusRing = layers::Layer::create("focusRing");
    std::shared_ptr<layers::Layer> focusRingHalo = layers::Layer::create("focusRingHalo");
    bool didSetupLayers = false;

    // The view's size in points; the tree is drawn only when both sides exceed 1.
    imaging::SizeD viewSize{0.0, 0.0};
    // Device pixels per point of the view's screen.
    double devicePixelRatio = 1.0;

    // ---- Sparkles and animation tokens ----
    std::optional<std::string> sparkleFiredClipId;
    double sparkleLastLocalTime = 0.0;
    std::string titleCacheKey;
    std::string titleCAToken;
    std::string deckCAToken;

    // ---- Clips and slot memory ----
    std::vector<motion::ClipRange> ranges;
    std::optional<std::string> lastBackPath;   // none forces a fresh install of the back slot
    std::optional<std::string> lastFrontPath;
    double lastRenderTime = 0.0;

    // ---- Look settings, copied in by the owner of the view ----
    looks::LookSettings lookSettings{};
    std::string titleSlideText;
    bool titleSlideRTL = false;
    bool titleSlideHideText = false;

    bool isPlaying = false;

    // ---- Pan (image fractions, v from the top) ----
    double panU = 0.5;
    double panV = 0.5;
    double lastFrontScale = 1.0;
    imaging::SizeD lastFrontFit{1.0, 1.0};  // points
};

}  // namespace corvinelle::preview
