#include "app/preview/FrameDriver.h"

#include "app/looks/DeckStackController.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/motion/EndFade.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/layers/HostClock.h"

#include <algorithm>

namespace corvinelle::preview {

namespace {

constexpr double kBackZ = 50.0;
constexpr double kFrontZ = 51.0;
// The neighbouring slide lies above the cards while a deck enters or leaves.
constexpr double kFrontOverDeckEnterZ = 100.0;
constexpr double kFrontOverDeckExitZ = 110.0;

double overlayScore(const motion::LayerPose& pose) {
    return pose.opacity + pose.effectFlare + pose.effectBokeh + pose.effectLightLeak;
}

}  // namespace

void FrameDriver::render(double t) {
    state_.lastRenderTime = t;
    if (!(state_.viewSize.width > 1.0) || !(state_.viewSize.height > 1.0)) return;

    updateEndFade(t);
    leadClipId_.reset();
    const auto active = motion::TimelineMath::active(t, state_.ranges);
    if (active.empty()) {
        clearSlot(*state_.backLayer, *state_.backAux, false);
        clearSlot(*state_.frontLayer, *state_.frontAux, true);
        for (const auto& card : state_.deckLayers) clearDeckLayer(*card);
        clearDeckAmbienceWash();
        clearLightLeakOverlay();
        clearFullFrameOverlays();
        clearMagicalSparkles();
        focus_.setFocusRing(true);
        noteActiveSet(active, t);
        return;
    }

    std::vector<motion::ClipRange> members;
    for (const auto& range : active)
        if (motion::deck::isDeckClip(range.clip)) members.push_back(range);
    const std::int64_t stack =
        members.empty() ? 0 : motion::deck::DeckOfCardsSettings::clampStack(members.front().clip.deckStackCount);
    const bool deckFrame = stack >= 3 && std::int64_t(members.size()) >= stack;

    if (deckFrame) {
        clearSlot(*state_.backLayer, *state_.backAux, false);
        const auto phase = drawDeck(t, members, stack);
        const motion::ClipRange* neighbour = nullptr;
        for (const auto& range : active)
            if (!motion::deck::isDeckClip(range.clip) && !looks::TitleSlide::isTitleClip(range.clip)) neighbour = &range;
        if (neighbour && phase != motion::deck::Phase::cycle) {
            slots_.applySlot(neighbour->clip, t, *neighbour, *state_.frontLayer, *state_.frontAux, true);
            state_.frontLayer->zPosition =
                phase == motion::deck::Phase::enter ? kFrontOverDeckEnterZ : kFrontOverDeckExitZ;
        } else {
            clearSlot(*state_.frontLayer, *state_.frontAux, true);
        }
        focus_.setFocusRing(true);
        clearLightLeakOverlay();
        clearFullFrameOverlays();
        clearMagicalSparkles();
        noteActiveSet(active, t);
        return;
    }

    state_.deckCAToken.clear();
    for (const auto& card : state_.deckLayers) clearDeckLayer(*card);
    clearDeckAmbienceWash();
    state_.backLayer->zPosition = kBackZ;
    state_.frontLayer->zPosition = kFrontZ;

    const bridge::ClipDTO* leadClip = nullptr;
    motion::LayerPose leadPose;
    if (active.size() == 1) {
        leadPose = slots_.applySlot(active[0].clip, t, active[0], *state_.frontLayer, *state_.frontAux, true);
        clearSlot(*state_.backLayer, *state_.backAux, false);
        leadClip = &active[0].clip;
    } else {
        const auto back = slots_.applySlot(active[0].clip, t, active[0], *state_.backLayer, *state_.backAux, false);
        const auto front = slots_.applySlot(active[1].clip, t, active[1], *state_.frontLayer, *state_.frontAux, true);
        // Ties go to the earlier clip.
        const bool frontLeads = overlayScore(front) > overlayScore(back);
        leadClip = frontLeads ? &active[1].clip : &active[0].clip;
        leadPose = frontLeads ? front : back;
    }

    leadClipId_ = leadClip->id;
    if (looks::TitleSlide::isTitleClip(*leadClip)) {
        clearLightLeakOverlay();
        clearFullFrameOverlays();
    } else {
        updateOverlays(leadPose, *leadClip);
    }
    focus_.updateFocusRing(&active.back().clip);
    updateMagicalSparkles(active, t, leadPose.effectWindX, leadPose.effectWindY);
    noteActiveSet(active, t);
}

void FrameDriver::noteActiveSet(const std::vector<motion::ClipRange>& active, double t) {
    std::vector<std::string> ids;
    ids.reserve(active.size());
    for (const auto& range : active) ids.push_back(range.clip.id);
    if (ids == lastActiveIds_) return;
    lastActiveIds_ = std::move(ids);
    if (onActiveSetChanged) onActiveSetChanged(t);
}

void FrameDriver::updateEndFade(double t) {
    auto& fade = *state_.endFadeLayer;
    fade.bounds = {0.0, 0.0, state_.viewSize.width, state_.viewSize.height};
    fade.position = {state_.viewSize.width / 2.0, state_.viewSize.height / 2.0};
    if (state_.lookSettings.endFadeToBlack && !state_.ranges.empty()) {
        double total = state_.ranges.front().end;
        for (const auto& range : state_.ranges) total = std::max(total, range.end);
        fade.opacity = float(motion::EndFade::blackAmount(t, total));
        return;
    }
    fade.opacity = 0.0;
}

void FrameDriver::clearSlot(layers::Layer& main, layers::Layer& aux, bool isFront) {
    for (layers::Layer* layer : {&main, &aux}) {
        layer->opacity = 0.0;
        layer->contents = QImage();
        layer->transform = {};
        layer->cornerRadius = 0.0;
        layer->shadowOpacity = 0.0;
        PreviewSlots::clearBorder(*layer);
    }
    PreviewSlots::clearTitleTextOverlay(main);
    if (isFront) state_.lastFrontPath.reset();
    else state_.lastBackPath.reset();
}

motion::deck::Phase FrameDriver::drawDeck(double t, const std::vector<motion::ClipRange>& members, std::int64_t stack) {
    auto sorted = members;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.clip.deckStackIndex < b.clip.deckStackIndex; });
    const auto& first = sorted.front();
    const double duration = first.duration();
    const double local = std::clamp(t - first.start, 0.0, duration);
    for (const auto& card : state_.deckLayers) clearDeckLayer(*card);
    clearDeckAmbienceWash();
    return motion::deck::phase(local, duration, stack).phase;
}

void FrameDriver::updateOverlays(const motion::LayerPose&, const bridge::ClipDTO&) {
    clearLightLeakOverlay();
    clearFullFrameOverlays();
}

void FrameDriver::updateMagicalSparkles(const std::vector<motion::ClipRange>&, double, double, double) {
    clearMagicalSparkles();
}

void FrameDriver::clearLightLeakOverlay() {
    state_.lightLeakLayer->contents = QImage();
    state_.lightLeakLayer->opacity = 0.0;
}

void FrameDriver::clearFullFrameOverlays() {
    state_.flareLayer->contents = QImage();
    state_.flareLayer->opacity = 0.0;
    state_.bokehLayer->contents = QImage();
    state_.bokehLayer->opacity = 0.0;
    state_.vignetteLayer->opacity = 0.0;
}

void FrameDriver::clearMagicalSparkles() {
    auto& sparkles = *state_.sparkleLayer;
    if (!sparkles.cells().empty()) sparkles.setCells({}, layers::hostTimeSecs());
    sparkles.birthRate = 1.0;
    sparkles.opacity = 0.0;
    sparkles.transform = {};
    state_.sparkleFiredClipId.reset();
    state_.sparkleLastLocalTime = 0.0;
}

void FrameDriver::clearDeckLayer(layers::Layer& layer) {
    looks::DeckStackController::clearLayer(layer);
    PreviewSlots::clearBorder(layer);
    PreviewSlots::clearTitleTextOverlay(layer);
}

void FrameDriver::clearDeckAmbienceWash() {
    for (layers::Layer* layer : {state_.deckBgPrimary.get(), state_.deckBgSecondary.get()}) {
        layer->opacity = 0.0;
        layer->contents = QImage();
        layer->transform = {};
        layer->shadowOpacity = 0.0;
        PreviewSlots::clearBorder(*layer);
    }
}

}  // namespace corvinelle::preview
