/*
 * Sets the layers for one moment, taking one of three ways after the end fade: no active clip, a
 * full deck, or slides in the slots. Layers keep their properties between calls, so each way also
 * clears what the others may have left showing. All three end in noteActiveSet(), so a listener
 * runs after the frame's layers are set. A view too small to draw returns before any of this.
 */
#include "app/preview/FrameDriver.h"

#include "app/looks/DeckStackController.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/motion/EndFade.h"
#include "app/motion/TimelineMath.h"

#include <algorithm>

namespace corvinelle::preview {

namespace {

// The front slot lies one step above the back one, so the later of two overlapping slides covers
// the earlier.
constexpr double kBackZ = 50.0;
constexpr double kFrontZ = 51.0;
// The neighbouring slide lies above the cards while a deck enters or leaves.
constexpr double kFrontOverDeckEnterZ = 100.0;
constexpr double kFrontOverDeckExitZ = 110.0;

// Ranks a slide for leading the overlays by visibility plus effect strength: opacity 0.6 with
// flare 0.5 scores 1.1 and beats a plain slide at opacity 1.0.
double overlayScore(const motion::LayerPose& pose) {
    return pose.opacity + pose.effectFlare + pose.effectBokeh + pose.effectLightLeak;
}

}  // namespace

void FrameDriver::render(double t) {
    state_.lastRenderTime = t;
    // The negated comparisons also catch a NaN size. Returning before noteActiveSet() means a
    // change of clips in the meantime is reported by the first frame that is drawn again.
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
    // The deck takes the frame only when enough cards are active at once: with a clamped stack of
    // 5, four active cards still go through the ordinary slots below.
    const bool deckFrame = stack >= 3 && std::int64_t(members.size()) >= stack;

    if (deckFrame) {
        clearSlot(*state_.backLayer, *state_.backAux, false);
        const auto phase = deck_.draw(t, members, stack);
        const motion::ClipRange* neighbour = nullptr;
        // There is no break, so the last active range that is neither a card nor a title wins. The
        // pointer refers into `active`, which outlives its use here.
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
        deck_.installPending();
        clearMagicalSparkles();
        noteActiveSet(active, t);
        return;
    }

    state_.deckCAToken.clear();
    for (const auto& card : state_.deckLayers) clearDeckLayer(*card);
    clearDeckAmbienceWash();
    // A deck frame may have left the front slot at 100 or 110, so the ordinary order is put back
    // before the slots are used.
    state_.backLayer->zPosition = kBackZ;
    state_.frontLayer->zPosition = kFrontZ;

    const bridge::ClipDTO* leadClip = nullptr;
    motion::LayerPose leadPose;
    if (active.size() == 1) {
        leadPose = slots_.applySlot(active[0].clip, t, active[0], *state_.frontLayer, *state_.frontAux, true);
        clearSlot(*state_.backLayer, *state_.backAux, false);
        leadClip = &active[0].clip;
    } else {
        // Both slots are filled first because the choice of the leading clip needs both poses.
        // Only the first two active ranges get a slot.
        const auto back = slots_.applySlot(active[0].clip, t, active[0], *state_.backLayer, *state_.backAux, false);
        const auto front = slots_.applySlot(active[1].clip, t, active[1], *state_.frontLayer, *state_.frontAux, true);
        // Ties go to the earlier clip.
        const bool frontLeads = overlayScore(front) > overlayScore(back);
        leadClip = frontLeads ? &active[1].clip : &active[0].clip;
        leadPose = frontLeads ? front : back;
    }

    // The id is copied, since leadClip points into `active`, which ends with this call.
    leadClipId_ = leadClip->id;
    // A title can lead, and is then reported by leadClipId(), but it gets no overlays; those of
    // the slide before it are cleared.
    if (looks::TitleSlide::isTitleClip(*leadClip)) {
        clearLightLeakOverlay();
        clearFullFrameOverlays();
    } else {
        updateOverlays(leadPose, *leadClip);
    }
    focus_.updateFocusRing(&active.back().clip);
    overlays_.updateMagicalSparkles(active, t, leadPose.effectWindX, leadPose.effectWindY);
    noteActiveSet(active, t);
}

void FrameDriver::noteActiveSet(const std::vector<motion::ClipRange>& active, double t) {
    std::vector<std::string> ids;
    ids.reserve(active.size());
    for (const auto& range : active) ids.push_back(range.clip.id);
    // Ids are compared in order and times are ignored, so a clip that only moved causes no call.
    // An empty first frame matches the initial empty list and causes none either.
    if (ids == lastActiveIds_) return;
    // Stored before the callback runs, so a render() of the same clips from inside it does not
    // call it again.
    lastActiveIds_ = std::move(ids);
    if (onActiveSetChanged) onActiveSetChanged(t);
}

void FrameDriver::updateEndFade(double t) {
    auto& fade = *state_.endFadeLayer;
    fade.bounds = {0.0, 0.0, state_.viewSize.width, state_.viewSize.height};
    fade.position = {state_.viewSize.width / 2.0, state_.viewSize.height / 2.0};
    if (state_.lookSettings.endFadeToBlack && !state_.ranges.empty()) {
        double total = state_.ranges.front().end;
        // The latest end counts, whichever range holds it: ends of 10 and 8 s give a total of 10
        // s.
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
        layer->deferredContents = nullptr;
        layer->transform = {};
        layer->perspective.reset();
        layer->cornerRadius = 0.0;
        layer->shadowOpacity = 0.0;
        PreviewSlots::clearBorder(*layer);
    }
    slots_.clearTitleTextOverlay(main);
    // The slot's picture is gone, so its remembered path must go too; otherwise it would name a
    // picture the layer no longer holds.
    if (isFront) state_.lastFrontPath.reset();
    else state_.lastBackPath.reset();
}

void FrameDriver::updateOverlays(const motion::LayerPose& pose, const bridge::ClipDTO& clip) {
    overlays_.updateLightLeakOverlay(pose, clip.id);
    // Lens settings are looked up by media path, while the light leak above takes the clip id: two
    // clips of one file pass the same path but different ids.
    overlays_.updateFullFrameOverlays(pose, state_.lookSettings.lensEffects.resolved(clip.asset_path));
}

void FrameDriver::clearLightLeakOverlay() { overlays_.clearLightLeakOverlay(); }
void FrameDriver::clearFullFrameOverlays() { overlays_.clearFullFrameOverlays(); }
void FrameDriver::clearMagicalSparkles() { overlays_.clearMagicalSparkles(); }
void FrameDriver::clearDeckLayer(layers::Layer& layer) { deck_.clearDeckLayer(layer); }
void FrameDriver::clearDeckAmbienceWash() { deck_.clearDeckAmbienceWash(); }

}  // namespace corvinelle::preview
