/*
 * Puts one clip of the preview, as it stands at a given time, onto a pair of layers: main takes
 * the plate, aux a backdrop or a blurred copy. applySlot picks the picture, works out the pose and
 * the plate's size in the view, then hands them to applyPose, which sets transform, shadow,
 * contents and opacity. The bounds and position of main must be set before applyPose runs, since
 * aux may copy them. The front slot also leaves its path, fit and scale in state_, and while
 * paused it takes its focus from the pan held there.
 */
#include "app/preview/PreviewSlots.h"

#include "app/intake/MediaKind.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/looks/LookStyles.h"
#include "app/looks/PhotoPlateEdge.h"
#include "app/looks/PhotoPlateFraming.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/Clamp.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckSound.h"
#include "app/motion/FramingPeaks.h"
#include "app/motion/LookEnvelopes.h"
#include "app/motion/TimelineMath.h"
#include "app/motion/TransitionChoreography.h"

#include <algorithm>
#include <cmath>

namespace corvinelle::preview {

namespace {

constexpr double kFocusPullFraction = 0.85;
// The deck card shadow: offset straight down, radius and opacity growing with the strength.
constexpr double kDeckShadowBaseOffset = 8.0, kDeckShadowOffsetPerStrength = 10.0;
constexpr double kDeckShadowBaseRadius = 10.0, kDeckShadowRadiusPerStrength = 18.0;
// The cap is reached at a strength of about 0.67 (0.18 + 0.55 * 0.67 = 0.55); beyond that only the
// offset and radius keep growing.
constexpr double kDeckShadowBaseOpacity = 0.18, kDeckShadowOpacityPerStrength = 0.55, kDeckShadowMaxOpacity = 0.55;
constexpr double kDeckShadowMinStrength = 0.01;
constexpr double kTornVisibleOpacity = 0.01;

imaging::SizeD sizeOf(const QImage& image) { return {double(image.width()), double(image.height())}; }

imaging::PointD centreOf(imaging::SizeD size) { return {size.width / 2.0, size.height / 2.0}; }

}  // namespace

layers::Transform2D PreviewSlots::plateTransform(double tx, double ty, double rotZ, double scale) {
    return {tx, ty, rotZ, scale, scale};
}

// The smaller of the two ratios wins, so the whole picture stays inside the covered box. A 4000 x
// 3000 picture in a 1000 x 800 box at coverage 0.9 gives min(0.225, 0.24) = 0.225, hence 900 x
// 675.
imaging::SizeD PreviewSlots::aspectFitSize(imaging::SizeD image, imaging::SizeD box, double coverage) {
    // Written as a negated test so that NaN sizes fail it too. The box then comes back whole,
    // without the coverage applied, and nothing is divided by zero.
    if (!(image.width > 1.0 && image.height > 1.0 && box.width > 1.0 && box.height > 1.0)) return box;
    const double s = std::min(box.width * coverage / image.width, box.height * coverage / image.height);
    return {image.width * s, image.height * s};
}

void PreviewSlots::clearBorder(layers::Layer& layer) {
    layer.borderWidth = 0.0;
    layer.borderColor = Qt::transparent;
    layer.cornerRadius = 0.0;
}

// Title paths are ruled out first, so MediaKind is not asked about them.
bool PreviewSlots::isVideo(const std::string& path) const {
    return !looks::TitleSlide::isTitlePath(path) && intake::MediaKind::isVideo(path);
}

// Stills come straight from the store. For a video the stored frame is used if it is of the wanted
// tick; otherwise the frame is requested and the best picture at hand is returned meanwhile, so
// the result can be null.
QImage PreviewSlots::plateCG(const std::string& path, double mediaTime, const std::string& clipId) {
    if (!isVideo(path)) return store_.cachedCG(path);
    // A time that is negative or not finite counts as 0 when the tick is chosen.
    const auto tick = intake::VideoFrameSampler::tickAt(std::max(0.0, std::isfinite(mediaTime) ? mediaTime : 0.0));
    const PreviewImageStore::VideoFrame* last = store_.videoFrame(path);
    auto want = [&](double t, bool prefetch) {
        if (onVideoFrameWanted) onVideoFrameWanted(path, t, clipId, prefetch);
    };
    if (last && tick && last->tick == *tick) {
        // While playing, the next tick is decoded before it is due.
        if (state_.isPlaying) want(double(*tick + 1) / intake::VideoFrameSampler::tickHz, true);
        return last->frame;
    }
    want(mediaTime, false);
    if (auto hit = intake::VideoFrameSampler::shared().cachedImage(path, mediaTime, videoDecodeDimension))
        return PreviewImageStore::fitted(*hit, videoDecodeDimension);
    // An older frame of the same video stands in until the wanted one is there; null when the
    // store has none.
    return last ? last->frame : QImage();
}

motion::LayerPose PreviewSlots::applySlot(const bridge::ClipDTO& clip, double time, const motion::ClipRange& range,
                                          layers::Layer& main, layers::Layer& aux, bool isFront) {
    const std::string& path = clip.asset_path;
    if (looks::TitleSlide::isTitlePath(path)) return title_.applyTitleSlot(clip, time, range, main, aux, isFront);
    clearTitleTextOverlay(main);

    // A new front picture while paused recentres the pan. Keep this ahead of the reads of panU and
    // panV below, which feed the pose and the fit.
    if (isFront) {
        if (state_.lastFrontPath != path) {
            state_.lastFrontPath = path;
            if (!state_.isPlaying) focus_.centerPanOnCurrentFocus();
        }
    } else if (state_.lastBackPath != path) {
        state_.lastBackPath = path;
    }

    const double duration = range.duration();
    const double local = motion::TimelineMath::localT(time, range) * duration;
    const bool deckClip = motion::deck::isDeckClip(clip);
    // An ordinary clip runs straight on from its trim: 1.5 s into a clip trimmed by 2 s shows
    // media time 3.5 s. A deck clip's time also depends on its place in the stack, which is taken
    // to hold at least 3 cards.
    const double media = deckClip ? motion::deck::videoMediaTime(local, clip.trim_in_secs, clip.deckStackIndex, duration,
                                                                 std::max<std::int64_t>(clip.deckStackCount, 3))
                                  : clip.trim_in_secs + local;
    const QImage sharp = plateCG(path, media, clip.id);

    const auto focus = bridge::focusCenterPoint(clip);
    double fx = focus.x, fy = focus.y;
    // While paused the front plate follows the live pan; a playing or back plate keeps the focus
    // stored with the clip.
    if (isFront && !state_.isPlaying) {
        fx = state_.panU;
        fy = state_.panV;
    }

    // With no size known this 1 x 1 stays, and aspectFitSize answers it with the whole canvas.
    imaging::SizeD picture{1.0, 1.0};
    if (const auto known = store_.imageSize(path)) {
        picture = *known;
    } else if (!sharp.isNull()) {
        picture = sizeOf(sharp);
        if (picture.width > 1.0) store_.rememberSize(path, picture);
    }

    const auto effects = state_.lookSettings.lensEffects.resolved(path);
    const imaging::SizeD canvas = state_.viewSize;
    const motion::LayerPose pose = motion::TransitionChoreography::pose({
        .kind = clip.transition,
        .localTime = local,
        .duration = duration,
        .focusX = fx,
        .focusY = fy,
        .canvas = canvas,
        .clipId = clip.id,
        .energy = state_.lookSettings.dynamics,
        .lensEffects = effects,
        .wind = state_.lookSettings.windEffect,
        .windDirection = state_.lookSettings.windDirection,
        .lightLeak = state_.lookSettings.lightLeak,
        .entryGlow = state_.lookSettings.entryGlow,
        .deckStackCount = clip.deckStackCount,
        .deckStackIndex = clip.deckStackIndex,
    });
    const looks::LookSettings& look = state_.lookSettings;
    // The peaks are taken over the whole clip and not at the local time, so the plate's fit holds
    // still while the pose moves.
    const auto peaks = motion::TransitionChoreography::framingPeaks(clip.transition, duration, fx, fy, canvas, clip.id,
                                                                    look.dynamics, look.windEffect, look.windDirection);
    // Only enlargement past 1 pulls the plate toward its focus. With a peak scale of 1.2, fx 0.2
    // and a canvas 1000 points wide, focusPullX is 0.3 * 1000 * 0.85 * 0.2 = 51 points.
    const double zoom = std::max(0.0, peaks.scale - 1.0);
    const double coverage = looks::PhotoPlateFraming::coverage({
        .base = looks::PhotoPlateFraming::standardCoverage,
        .canvas = canvas,
        .image = picture,
        .borderStyle = state_.lookSettings.photoBorder,
        .borderWidth = state_.lookSettings.photoBorderWidth,
        .torn = state_.lookSettings.photoTornEdge,
        .wind = state_.lookSettings.windEffect,
        .peakAbsRotZ = peaks.rotZ,
        .peakScale = peaks.scale,
        .peakAbsTx = peaks.tx,
        .peakAbsTy = peaks.ty,
        .peakAbsRotX = peaks.rotX,
        .peakAbsRotY = peaks.rotY,
        .focusPullX = std::abs(0.5 - fx) * canvas.width * kFocusPullFraction * zoom,
        .focusPullY = std::abs(0.5 - fy) * canvas.height * kFocusPullFraction * zoom,
    });
    const imaging::SizeD fit = aspectFitSize(picture, canvas, coverage);

    main.bounds = {0.0, 0.0, fit.width, fit.height};
    main.position = centreOf(canvas);
    main.contentsGravity = layers::ContentsGravity::resize;
    if (isFront) state_.lastFrontFit = fit;

    applyPose(pose, path, clip.id, sharp, main, aux, isFront, fit, fx, fy, deckClip);
    return pose;
}

// Works in one of two ways: with pose.bgScale set, aux is a backdrop filling the view; without it,
// aux lies exactly on main and carries the blurred copy.
void PreviewSlots::applyPose(const motion::LayerPose& pose, const std::string& path, const std::string& clipId,
                             const QImage& sharp, layers::Layer& main, layers::Layer& aux, bool isFront,
                             imaging::SizeD fit, double focusX, double focusY, bool applyDeckShadow) {
    const bool tilt = std::abs(pose.rotX) > kTiltEpsilon || std::abs(pose.rotY) > kTiltEpsilon;
    const bool spin = std::abs(pose.rotZ) > kTiltEpsilon;
    const bool curl = state_.lookSettings.photoCurl != looks::PhotoCurlStyle::none;
    const bool styleShadow = state_.lookSettings.photoShadow != looks::PhotoShadowStyle::none;
    const bool deckShadow = applyDeckShadow && pose.shadow > kDeckShadowMinStrength;
    // A turned, tilted, curled or shadowed plate must not be cut at its bounds.
    main.masksToBounds = !(tilt || spin || curl || deckShadow || styleShadow);
    // Shadows are left out of this test because aux casts none in either branch.
    aux.masksToBounds = !(tilt || spin || curl);

    // The border is part of the plate's bitmap, so one left on the layer would show as a second.
    clearBorder(main);
    while (auto glow = main.sublayerNamed("entryGlow")) glow->removeFromSuperlayer();

    // The floor keeps the plate from collapsing to nothing at a scale of zero or below.
    const double s = std::max(pose.scale, 0.01);
    const double zoom = std::max(0.0, s - 1.0);
    // Enlarged plates move so that the focus point stays in view; y is up, v from the top.
    const double dx = (0.5 - focusX) * fit.width * zoom;
    // With focusY 0.25 (above the middle), a fit 600 points high and s = 1.5, dy is -0.25 * 600 *
    // 0.5 = -75: the plate moves down and brings the focus toward the centre.
    const double dy = (focusY - 0.5) * fit.height * zoom;
    main.removeAllAnimations();
    main.transform = plateTransform(pose.tx + dx, pose.ty + dy, pose.rotZ, s);
    if (isFront) state_.lastFrontScale = s;

    main.shadowColor = Qt::black;
    // The deck shadow takes precedence over the chosen style. At strength 0.5 it lies 13 points
    // down with radius 19 and opacity 0.455.
    if (deckShadow) {
        main.shadowOffset = {0.0, -kDeckShadowBaseOffset - kDeckShadowOffsetPerStrength * pose.shadow};
        main.shadowRadius = kDeckShadowBaseRadius + kDeckShadowRadiusPerStrength * pose.shadow;
        main.shadowOpacity =
            std::min(kDeckShadowMaxOpacity, kDeckShadowBaseOpacity + kDeckShadowOpacityPerStrength * pose.shadow);
    } else if (styleShadow) {
        // The style's y offset is negated because the layer's y axis points up.
        main.shadowOffset = {looks::offsetX(state_.lookSettings.photoShadow), -looks::offsetY(state_.lookSettings.photoShadow)};
        main.shadowRadius = looks::blurRadius(state_.lookSettings.photoShadow);
        main.shadowOpacity = looks::opacity(state_.lookSettings.photoShadow);
    } else {
        main.shadowOpacity = 0.0;
    }

    const PreviewPlates::Source source = plates_.plateSource(path, sharp, pose, fit);
    // The level must go with the image it came with, as it tells how often that image was already
    // halved.
    const PreviewPlates::Plate plate = plates_.presentPlate(path, clipId, source.image, pose, fit, source.level);
    main.perspective = plate.perspective;
    // Used below only as a threshold: given to the layer as well, an opacity of 0.5 would be
    // applied twice and show as 0.25.
    const double a = motion::clamped(pose.opacity, 0.0, 1.0);
    const bool video = isVideo(path);
    // The plate carries the pose's fade; its layer is only on or off.
    const double plateOpacity = a > kVisibleOpacity ? 1.0 : 0.0;

    if (pose.bgScale) {
        clearBorder(aux);
        aux.removeAllAnimations();
        aux.anchorPoint = {0.5, 0.5};
        aux.bounds = {0.0, 0.0, state_.viewSize.width, state_.viewSize.height};
        aux.position = centreOf(state_.viewSize);
        aux.masksToBounds = false;
        aux.contentsGravity = layers::ContentsGravity::resizeAspectFill;
        QImage backdrop;
        if (video) {
            const auto* frame = store_.videoFrame(path);
            // An ambience made for the other grey setting is not used; the sharp frame fills in
            // below.
            backdrop = frame && frame->ambienceGrey == pose.bgGrayscale ? frame->ambience : QImage();
        } else {
            backdrop = store_.ambienceCG(path, pose.bgGrayscale);
            if (backdrop.isNull()) backdrop = store_.blurredCG(path);
        }
        aux.contents = backdrop.isNull() ? sharp : backdrop;
        // A deferred blurred plate from an earlier call must not stay beside the new backdrop.
        aux.deferredContents = nullptr;
        aux.opacity = motion::clamped(pose.bgOpacity, 0.0, 1.0);
        aux.shadowOpacity = 0.0;
        const auto cover = motion::TransitionChoreography::resolvedAmbienceCoverage(*pose.bgScale, pose.bgTx, pose.bgTy,
                                                                                   state_.viewSize);
        aux.transform = {cover.tx, cover.ty, pose.bgRotZ, cover.scale, cover.scale};
        aux.perspective.reset();
        plate.showOn(main);
        main.opacity = plateOpacity;
        // With a backdrop, pose.blur has no effect, since aux is already taken.
        return;
    }

    aux.bounds = main.bounds;
    aux.position = main.position;
    aux.contentsGravity = layers::ContentsGravity::resize;
    clearBorder(aux);
    // The blurred copy has no border or torn edge, so mixing it in would fade the frame away;
    // framed plates stay sharp.
    const bool framed = looks::PhotoPlateEdge::isVisible(state_.lookSettings.photoBorder, state_.lookSettings.photoBorderWidth) ||
                        (state_.lookSettings.photoTornEdge != looks::PhotoTornEdgeStyle::none &&
                         state_.lookSettings.photoTornEdgeOpacity > kTornVisibleOpacity);
    const double mix = framed ? 0.0 : motion::clamped(pose.blur / kFullBlur, 0.0, 1.0);
    aux.shadowOpacity = 0.0;
    plate.showOn(main);
    if (mix > kVisibleOpacity) {
        // A still's blurred copy comes faded with the plate; a video's is shown at the mix alone.
        PreviewPlates::Plate blurred;
        if (video) {
            const auto* frame = store_.videoFrame(path);
            blurred = PreviewPlates::Plate::of(frame && !frame->blurred.isNull() ? frame->blurred : sharp);
        } else {
            blurred = plates_.presentBlurredPlate(path, pose, fit, source.level);
            if (blurred.isNull()) blurred = PreviewPlates::Plate::of(sharp);
        }
        if (!blurred.perspective && !blurred.isNull())
            blurred.perspective = PreviewPlates::tiltTransform(
                {double(blurred.size.width()), double(blurred.size.height())}, fit, pose.rotX, pose.rotY);
        blurred.showOn(aux);
        aux.perspective = blurred.perspective;
        aux.transform = main.transform;
        // The two layers share the mix: at 0.3 the blurred copy shows at 0.3 and the plate at 0.7.
        aux.opacity = mix;
        main.opacity = motion::clamped(1.0 - mix, 0.0, 1.0);
    } else {
        // Contents, transform and perspective are all reset so that nothing of an earlier blur or
        // backdrop stays on aux.
        aux.contents = QImage();
        aux.deferredContents = nullptr;
        aux.opacity = 0.0;
        aux.transform = {};
        aux.perspective.reset();
        main.opacity = plateOpacity;
    }
}

}  // namespace corvinelle::preview
