/*
 * Draws a title clip into one photo slot. applyTitleSlot works out the pose, has
 * renderImagesIfNeeded refresh the cached bitmaps, sets up the layers and ends in syncMotion,
 * which either installs entrance tracks or writes sampled values. Two texts in the shared state
 * decide what is redone: titleCacheKey for the bitmaps and titleCAToken for the motion. A redraw,
 * or the removal of the title sublayers, empties the token so that the next playing frame installs
 * the entrance again.
 */
#include "app/preview/PreviewTitle.h"

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideAnimations.h"
#include "app/looks/TitleSlideImages.h"
#include "app/looks/TitleSlideMotion.h"
#include "app/motion/TimelineMath.h"
#include "app/motion/TransitionChoreography.h"
#include "app/platform/layers/HostClock.h"
#include "app/preview/PreviewSlots.h"
#include "app/preview/TokenText.h"

#include <cmath>

namespace corvinelle::preview {

namespace Motion = looks::TitleSlideMotion;

namespace {

// Cuts off the fraction, so widths of 1279.2 and 1279.6 both write as 1279 and give the same image
// key. A value that is not finite becomes 0, because casting it to an integer is undefined.
std::string wholePoints(double x) { return std::to_string(std::isfinite(x) ? static_cast<long long>(x) : 0LL); }

void removeMotion(layers::Layer& layer) {
    layer.removeAnimation(std::string(Motion::opacityKey));
    layer.removeAnimation(std::string(Motion::positionKey));
}

// The sample counts its offset downwards while layer y runs up, hence the minus: an offset of 12
// gives ty = -12. The position is left at rest, so the transform alone carries the drift.
void placeSampled(layers::Layer& layer, const Motion::Sample& sample) {
    layer.opacity = sample.opacity;
    layer.transform = {};
    layer.transform.ty = -sample.yOffsetBelow;
}

}  // namespace

std::string PreviewTitle::imageKey() const {
    const auto& s = state_;
    return s.titleSlideText + "|" + (s.titleSlideRTL ? "1" : "0") + "|" + s.lookSettings.titleSlideSettings.cacheKey() + "|" +
           wholePoints(s.viewSize.width) + "x" + wholePoints(s.viewSize.height);
}

// A playing, animated 4 second clip c1 with decoration gives c1|ca|1|d1|4.00; paused it gives
// c1|sample|1|d1|4.00. Pausing therefore changes the token, and playing again installs new tracks.
std::string PreviewTitle::motionToken(const std::string& clipId, bool playingAnimated, bool animated,
                                      bool decoration, double duration) {
    return clipId + "|" + (playingAnimated ? "ca" : "sample") + "|" + (animated ? "1" : "0") + "|" +
           (decoration ? "d1" : "d0") + "|" + fixedText(duration, 2);
}

void PreviewTitle::renderImagesIfNeeded(const std::string& path) {
    const auto& s = state_;
    const bool decoration = s.lookSettings.titleSlideSettings.decorationEnabled;
    const std::string key = imageKey();
    // A matching key is not enough: an image that is still null is asked for again on the next
    // frame. A null decoration counts only while decoration is enabled.
    if (key == s.titleCacheKey && !plate_.isNull() && !text_.isNull() && (!decoration || !decor_.isNull())) return;
    ++renders_;
    state_.titleCacheKey = key;
    state_.titleCAToken.clear();  // a playing preview installs the entrance again
    const imaging::SizeD size = s.viewSize;
    // A drawing that fails keeps the image it had.
    if (auto plate = looks::TitleSlide::renderPlateCGImage(size, renderScale)) {
        plate_ = *plate;
        // The size recorded is the view's, in points; renderScale affects only the bitmap.
        store_.storeSize(path, size);
    }
    if (auto text = looks::TitleSlide::renderTextCGImage(s.titleSlideText, s.titleSlideRTL, size, renderScale,
                                                         s.lookSettings.titleSlideSettings)) {
        text_ = *text;
        store_.storeSize(path + std::string(looks::TitleSlide::textCacheSuffix), size);
    }
    // Stays empty both when decoration is off and when its drawing fails, so both cases drop the
    // old decoration below.
    std::optional<QImage> decor;
    if (decoration)
        decor = looks::TitleSlide::renderDecorationCGImage(s.titleSlideText, s.titleSlideRTL, size, renderScale,
                                                           s.lookSettings.titleSlideSettings);
    if (decor) {
        decor_ = *decor;
        store_.storeSize(path + std::string(looks::TitleSlide::decorCacheSuffix), size);
    } else {
        decor_ = QImage();
    }
}

// Returns the existing sublayer when there is one, so tracks installed on it in an earlier frame
// keep running. New layers go on in call order: applyTitleSlot asks for the text first, which puts
// the decoration above it.
std::shared_ptr<layers::Layer> PreviewTitle::overlay(const char* name, layers::Layer& host) {
    if (auto found = host.sublayerNamed(name)) return found;
    auto layer = layers::Layer::create(name);
    layer->anchorPoint = {0.5, 0.5};
    layer->contentsGravity = layers::ContentsGravity::resize;
    host.addSublayer(layer);
    return layer;
}

// Only the pose's opacity reaches the slot, by way of plateOpacity. The main layer keeps an
// identity transform, and the whole pose goes back to the caller.
motion::LayerPose PreviewTitle::applyTitleSlot(const bridge::ClipDTO& clip, double time,
                                               const motion::ClipRange& range, layers::Layer& main,
                                               layers::Layer& aux, bool isFront) {
    const std::string& path = clip.asset_path;
    if (isFront) state_.lastFrontPath = path;
    else state_.lastBackPath = path;

    const double duration = range.duration();
    // Turns the fraction of the clip into seconds: 0.25 of a 4 second clip is 1 second.
    const double local = motion::TimelineMath::localT(time, range) * duration;
    const imaging::SizeD view = state_.viewSize;
    const motion::LayerPose pose = motion::TransitionChoreography::pose({
        .kind = clip.transition,
        .localTime = local,
        .duration = duration,
        .focusX = 0.5,
        .focusY = 0.5,
        .canvas = view,
        .clipId = clip.id,
        .energy = state_.lookSettings.dynamics,
        .entryGlow = looks::EntryGlowStyle::none,
    });
    const double plateOpacity = looks::TitleSlide::plateOpacity(local, duration, pose.opacity);
    renderImagesIfNeeded(path);

    PreviewSlots::clearBorder(main);
    PreviewSlots::clearBorder(aux);
    // A title has no backdrop, so whatever a photo clip left on the aux layer is emptied and made
    // transparent.
    aux.contents = QImage();
    aux.deferredContents = nullptr;
    aux.opacity = 0.0;
    aux.transform = {};
    aux.perspective.reset();

    const imaging::PointD centre{view.width / 2.0, view.height / 2.0};
    const imaging::RectD bounds{0.0, 0.0, view.width, view.height};
    // The title's entrance tracks sit on the sublayers, not here; syncMotion counts on them still
    // running when its token matches.
    main.removeAllAnimations();
    main.masksToBounds = true;
    main.cornerRadius = 0.0;
    main.bounds = bounds;
    main.position = centre;
    main.contentsGravity = layers::ContentsGravity::resize;
    main.contents = plate_;
    main.deferredContents = nullptr;
    main.transform = {};
    main.perspective.reset();
    main.shadowOpacity = 0.0;
    main.opacity = plateOpacity;

    const bool hideText = state_.titleSlideHideText;
    const auto text = overlay(kTextLayerName, main);
    text->hidden = hideText;
    text->bounds = bounds;
    text->anchorPoint = {0.5, 0.5};
    text->contentsGravity = layers::ContentsGravity::resize;
    text->contents = hideText ? QImage() : text_;

    const auto decor = overlay(kDecorLayerName, main);
    decor->bounds = bounds;
    decor->anchorPoint = {0.5, 0.5};
    decor->contentsGravity = layers::ContentsGravity::resize;
    if (state_.lookSettings.titleSlideSettings.decorationEnabled && !decor_.isNull()) {
        decor->hidden = false;
        decor->contents = decor_;
    } else {
        decor->hidden = true;
        decor->contents = QImage();
        // While playing, syncMotion leaves a hidden decoration alone, so its tracks have to come
        // off here.
        removeMotion(*decor);
    }

    // Has to follow the decoration branch above, because syncMotion reads the hidden flag set
    // there.
    syncMotion(*text, *decor, clip.id, local, duration, centre);

    if (isFront) {
        state_.lastFrontFit = view;  // the title offers nothing to pan
        state_.lastFrontScale = 1.0;
    }
    return pose;
}

// Tracks are used only while playing with animation enabled. Paused, or playing with animation
// off, each frame writes its sampled values directly.
void PreviewTitle::syncMotion(layers::Layer& text, layers::Layer& decor, const std::string& clipId, double local,
                              double duration, imaging::PointD rest) {
    const auto& settings = state_.lookSettings.titleSlideSettings;
    const bool animated = settings.animationEnabled;
    const bool serverMode = state_.isPlaying && animated;
    const bool decorShown = settings.decorationEnabled && !decor.hidden;
    const std::string token = motionToken(clipId, serverMode, animated, settings.decorationEnabled, duration);
    text.position = rest;
    if (decorShown) decor.position = rest;

    if (serverMode) {
        // The token holds no time, so successive frames of one clip match and do not restart the
        // entrance.
        if (token == state_.titleCAToken) return;  // the running entrance continues
        state_.titleCAToken = token;
        // Read once for both layers, so the decoration's delay counts from the same instant as the
        // text's start.
        const double host = layers::hostTimeSecs();
        Motion::installEnterAnimations(text, rest, local, duration, 0.0, host);
        if (decorShown) Motion::installEnterAnimations(decor, rest, local, duration, Motion::decorationDelay, host);
        return;
    }
    state_.titleCAToken = token;
    removeMotion(text);
    removeMotion(decor);
    // Unanimated, a paused title shows its text at rest until the exit fade.
    placeSampled(text, Motion::sample(local, duration, false, 0.0));
    if (decorShown) placeSampled(decor, Motion::sample(local, duration, false, Motion::decorationDelay));
    else decor.transform = {};
}

void PreviewTitle::clearTitleTextOverlay(layers::Layer& host) {
    bool found = false;
    for (const char* name : {kTextLayerName, kDecorLayerName}) {
        // Loops until no sublayer of that name is left, which also takes duplicates.
        while (auto layer = host.sublayerNamed(name)) {
            found = true;
            removeMotion(*layer);
            layer->transform = {};
            layer->removeFromSuperlayer();
        }
    }
    // Both slots share the token. Clearing a slot that held no title must leave it alone, or a
    // title playing in the other slot would start its entrance again.
    if (found) state_.titleCAToken.clear();
}

}  // namespace corvinelle::preview
