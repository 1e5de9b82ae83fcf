/*
 * Draws a stack of photos as deck cards for one time. draw() orders the members, prepares a plate
 * for each card and paints a blurred wash behind them. While paused, each card also gets the pose
 * sampled for that time; while playing, draw() leaves the motion to animations, which it records
 * as pending and installPending() then starts. A token kept in the shared state tells whether the
 * running animations still fit. Cards that need blur or dimming get a depth plate, which is cached
 * in the image store.
 */
#include "app/preview/PreviewDeck.h"

#include "app/intake/MediaKind.h"
#include "app/looks/DeckContentDim.h"
#include "app/looks/DeckStackController.h"
#include "app/looks/PhotoPlateFraming.h"
#include "app/looks/TitleSlide.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/LookEnvelopes.h"
#include "app/motion/TimelineMath.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/Transform.h"
#include "app/platform/layers/HostClock.h"
#include "app/preview/TokenText.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace corvinelle::preview {

namespace {

constexpr double kVisibleOpacity = 0.001;
constexpr double kQuarter = 4.0, kHundredths = 100.0;

// Rounds to a whole number for use in keys; values that are not finite become 0, because llround
// has no defined result for them.
std::string whole(double x) { return std::to_string(std::isfinite(x) ? std::llround(x) : 0LL); }

imaging::PointD centreOf(imaging::SizeD size) { return {size.width / 2.0, size.height / 2.0}; }

}  // namespace

// Names what the animations depend on. Clips a and b, playing in a stack of 3, start as
// "a,b|ca|3|", followed by duration and view size. The time is left out, so ordinary ticks keep
// the token, while a resize or another member changes it.
std::string PreviewDeck::token(const std::vector<motion::ClipRange>& sorted, bool playing, std::int64_t stack,
                               double duration, imaging::SizeD view) {
    std::string ids;
    for (const auto& member : sorted) {
        if (!ids.empty()) ids += ",";
        ids += member.clip.id;
    }
    return ids + "|" + (playing ? "ca" : "sample") + "|" + std::to_string(stack) + "|" + fixedText(duration, 2) +
           "|" + fixedText(view.width, 0) + "x" + fixedText(view.height, 0);
}

// Needs at least one member and a stack of at least 1, since the first card after sorting supplies
// the start, the duration and the lead id for the whole deck.
motion::deck::Phase PreviewDeck::draw(double time, const std::vector<motion::ClipRange>& members,
                                      std::int64_t stack) {
    auto sorted = members;
    // A stable sort keeps members with equal stack indexes in their given order, so cards do not
    // swap between frames. Members beyond the stack size are then dropped from the end.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.clip.deckStackIndex < b.clip.deckStackIndex; });
    if (std::int64_t(sorted.size()) > stack) sorted.resize(std::size_t(stack));
    const auto& first = sorted.front();
    const std::string leadId = first.clip.id;
    const double duration = first.duration();
    // Time within the cycle, held inside it: with a start of 10 and a duration of 6, time 17 gives
    // 6 and time 9 gives 0.
    const double local = std::clamp(time - first.start, 0.0, std::max(0.0, duration));
    const auto phase = motion::deck::phase(local, duration, stack).phase;

    const auto& cards = state_.deckLayers;
    for (std::size_t i = 0; i < sorted.size() && i < cards.size(); ++i)
        prepareDeckPlate(sorted[i].clip, time, sorted[i], *cards[i], !state_.isPlaying, leadId);
    // Cards left over from a larger deck are emptied; with three members and five cards, these are
    // cards 3 and 4.
    if (cards.size() >= sorted.size())
        for (std::size_t i = sorted.size(); i < cards.size(); ++i) clearDeckLayer(*cards[i]);

    const std::string next = token(sorted, state_.isPlaying, stack, duration, state_.viewSize);
    if (state_.isPlaying) {
        // Same token, same animations: reinstalling them on each tick would restart the motion.
        if (next != state_.deckCAToken) {
            state_.deckCAToken = next;
            // The stack may be larger than the number of card layers, so the smaller count bounds
            // the copy.
            const std::size_t n = std::min(cards.size(), std::size_t(stack));
            pending_ = Pending{{cards.begin(), cards.begin() + std::ptrdiff_t(n)}, stack, duration, local, leadId};
        }
    } else {
        // Writing the paused token matters too: it contains "sample" instead of "ca", so the first
        // playing frame differs from it and queues the animations.
        state_.deckCAToken = next;
    }
    applyDeckAmbienceWash(sorted, local, duration, stack);
    return phase;
}

void PreviewDeck::installPending() {
    if (!pending_) return;
    // Taken out and cleared before the install, so a second call does nothing until draw() queues
    // another set.
    const Pending p = std::move(*pending_);
    pending_.reset();
    looks::DeckStackController::installCycleAnimations(p.layers, p.stack, p.duration, p.local, state_.viewSize,
                                                       layers::hostTimeSecs(), p.leadId);
    ++installs_;
}

// Names a finished depth plate. Dim goes in as hundredths and blur as quarter points, so nearby
// poses share one plate instead of rendering one per frame: dim 0.25 and blur 1.3 become d25 and
// 5. Videos add their time in quarter seconds, since their picture changes; 2.1 seconds gives t8.
std::string PreviewDeck::depthKey(const bridge::ClipDTO& clip, const motion::LayerPose& pose, QSize plate,
                                  double mediaTime, double pxPerPt) const {
    std::string key = "deckSF|am|d" + whole(pose.contentDim * kHundredths) + "|" + clip.id + "|" +
                      whole(pose.blur * kQuarter) + "|" + std::to_string(plate.width()) + "x" +
                      std::to_string(plate.height());
    if (intake::MediaKind::isVideo(clip.asset_path)) key += "|t" + whole(mediaTime * kQuarter);
    // The depth plate carries the plate's border, tear and curl, so their looks are in its key.
    key += "|" + plates_.edgeLookKey(clip.asset_path, clip.id, pxPerPt);
    return key;
}

// Fills one card: finds the source picture, sizes the card, builds its plate, swaps in a depth
// plate if the pose needs one and shows the result. The pose is returned in either mode but
// applied to the layer only with driveTransform, so that a playing card is not moved by two hands.
motion::LayerPose PreviewDeck::prepareDeckPlate(const bridge::ClipDTO& clip, double time,
                                                const motion::ClipRange& range, layers::Layer& main,
                                                bool driveTransform, const std::string& leadClipId) {
    title_.clearTitleTextOverlay(main);
    const double duration = range.duration();
    const double local = motion::TimelineMath::localT(time, range) * duration;
    // Poses and media time are worked out for a stack of at least 3, even if the clip names fewer.
    const std::int64_t stackCount = std::max<std::int64_t>(clip.deckStackCount, 3);
    const std::int64_t index = clip.deckStackIndex;
    const double media = motion::deck::videoMediaTime(local, clip.trim_in_secs, index, duration, stackCount);
    const std::string& path = clip.asset_path;
    const QImage source = slots_.plateCG(path, media, clip.id);

    // A 1 by 1 square stands in until a size is known. The store's size comes first; a decoded
    // picture's size is remembered only when wider than 1 pixel, so that a placeholder does not
    // fix the shape for later.
    imaging::SizeD picture{1.0, 1.0};
    if (const auto known = store_.imageSize(path)) {
        picture = *known;
    } else if (!source.isNull()) {
        picture = {double(source.width()), double(source.height())};
        if (picture.width > 1.0) store_.rememberSize(path, picture);
    }

    const imaging::SizeD view = state_.viewSize;
    const motion::LayerPose pose = motion::deck::pose(local, duration, index, stackCount, view, leadClipId);
    // The peaks come from the stack, the view and the fan direction, not from the current time, so
    // the card keeps one size while it turns and moves.
    const auto peaks = motion::deck::framingPeaks(stackCount, view, motion::deck::fanSign(leadClipId));
    const double coverage = looks::PhotoPlateFraming::coverage({
        .base = looks::PhotoPlateFraming::deckCoverage,
        .canvas = view,
        .image = picture,
        .borderStyle = state_.lookSettings.photoBorder,
        .borderWidth = state_.lookSettings.photoBorderWidth,
        .torn = state_.lookSettings.photoTornEdge,
        .wind = looks::WindEffectStyle::none,
        .peakAbsRotZ = peaks.rotZ,
        .peakScale = peaks.scale,
        .peakAbsTx = peaks.tx,
        .peakAbsTy = peaks.ty,
    });
    const imaging::SizeD fit = PreviewSlots::aspectFitSize(picture, view, coverage);

    main.bounds = {0.0, 0.0, fit.width, fit.height};
    main.position = centreOf(view);
    main.contentsGravity = layers::ContentsGravity::resize;
    main.masksToBounds = false;
    PreviewSlots::clearBorder(main);
    while (auto glow = main.sublayerNamed("entryGlow")) glow->removeFromSuperlayer();

    // The deck shows no entry glow, and a card's fade is its layer's opacity.
    motion::LayerPose plain = pose;
    plain.opacity = 1.0;
    plain.entryGlow = 0.0;
    PreviewPlates::Plate plate = plates_.presentPlate(path, clip.id, source, plain, fit);

    if (!plate.isNull() && needsDepth(pose)) {
        const std::string key = depthKey(clip, pose, plate.size, media, PreviewPlates::pixelsPerPoint(source, fit));
        QImage depth = store_.depthPlate(key);
        // On a cache miss the plate is made here and stored. If making it fails, nothing is stored
        // and the card shows its sharp plate, with another try at the next draw.
        if (depth.isNull()) {
            depth = makeDeckDepthPlate(plate.picture(), depthRadius(pose.blur), pose.contentDim);
            if (!depth.isNull()) store_.storeDepthPlate(key, depth);
        }
        // The depth picture replaces the plate's picture but keeps its perspective, which the
        // layer still needs below.
        if (!depth.isNull()) plate = PreviewPlates::Plate{depth, nullptr, depth.size(), plate.perspective};
    }

    plate.showOn(main);
    main.perspective = plate.perspective;
    if (driveTransform) looks::DeckStackController::applySampledPose(pose, main, fit);
    state_.deckDiscardAux->opacity = 0.0;
    state_.deckDiscardAux->contents = QImage();
    return pose;
}

bool PreviewDeck::needsDepth(const motion::LayerPose& pose) {
    return pose.blur > kDepthBlurFloor || pose.contentDim > kDepthDimFloor;
}

double PreviewDeck::depthRadius(double blur) {
    // Rounds to the same quarter steps as the key, so the cached picture matches its name: above
    // the floor, 1.3 becomes 1.25.
    return blur > kDepthBlurFloor ? double(std::llround(blur * kQuarter)) / kQuarter : 0.0;
}

// Blurs first and dims second, each cropped back to the source's extent because a blur spreads
// past it. Running out of memory or an invalid argument gives a null image, as does a null plate,
// and the caller treats that as no depth plate.
QImage PreviewDeck::makeDeckDepthPlate(const QImage& plate, double blurRadius, double contentDim) {
    if (plate.isNull()) return {};
    try {
        const imaging::Image source = imaging::Image::fromQImage(plate);
        const imaging::RectD extent = source.extent();
        imaging::Image out = source;
        if (blurRadius > kDepthBlurFloor) {
            const imaging::Image blurred = imaging::cropped(imaging::gaussianBlur(source, blurRadius), extent);
            // The blur stays inside the card's own outline.
            out = imaging::cropped(
                imaging::blendWithMask(blurred, imaging::Image(), imaging::Mask::fromAlpha(source)), extent);
        }
        if (contentDim > kDepthDimFloor) out = imaging::cropped(looks::applyContentDim(out, contentDim), extent);
        if (out.isEmpty()) return {};
        return out.rendered({0, 0, plate.width(), plate.height()});
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::invalid_argument&) {
        return {};
    }
}

void PreviewDeck::applyDeckAmbienceWash(const std::vector<motion::ClipRange>& sorted, double localTime,
                                        double duration, std::int64_t stackCount) {
    const auto ambience = motion::deck::ambience(localTime, duration, stackCount, state_.viewSize);
    if (!ambience.isVisible()) {
        clearDeckAmbienceWash();
        return;
    }
    paintWash(*state_.deckBgPrimary, sorted, 0, ambience.primaryOpacity, ambience);
    // The second wash is carried by the ambience but never shown.
    paintWash(*state_.deckBgSecondary, sorted, -1, 0.0, ambience);
}

void PreviewDeck::paintWash(layers::Layer& layer, const std::vector<motion::ClipRange>& sorted, std::int64_t index,
                            double opacity, const motion::deck::Ambience& ambience) {
    // Written as a negated comparison so that NaN also counts as invisible. Dropping the contents
    // as well as the opacity releases this layer's hold on the picture.
    if (!(opacity > kVisibleOpacity) || index < 0 || index >= std::int64_t(sorted.size())) {
        layer.opacity = 0.0;
        layer.contents = QImage();
        layer.transform = {};
        return;
    }
    const std::string& path = sorted[std::size_t(index)].clip.asset_path;
    // Falls back step by step, from the ambience picture to the blurred one to the plain cached
    // one, so the wash can appear before its preferred picture is ready.
    QImage image = store_.ambienceCG(path, true, motion::deck::ambienceBlur);
    if (image.isNull()) image = store_.blurredCG(path);
    if (image.isNull()) image = store_.cachedCG(path);
    const imaging::SizeD view = state_.viewSize;
    PreviewSlots::clearBorder(layer);
    // An animation left on the layer could override the values set below.
    layer.removeAllAnimations();
    layer.anchorPoint = {0.5, 0.5};
    layer.bounds = {0.0, 0.0, view.width, view.height};
    layer.position = centreOf(view);
    layer.masksToBounds = false;
    layer.contentsGravity = layers::ContentsGravity::resizeAspectFill;
    layer.contents = image;
    layer.opacity = std::clamp(opacity, 0.0, 1.0);
    layer.shadowOpacity = 0.0;
    const auto cover = motion::TransitionChoreography::resolvedAmbienceCoverage(ambience.scale, ambience.tx,
                                                                               ambience.ty, view);
    // Offset and scale come from the resolved coverage; the rotation is taken directly from the
    // ambience.
    layer.transform = {cover.tx, cover.ty, ambience.rotZ, cover.scale, cover.scale};
}

void PreviewDeck::clearDeckLayer(layers::Layer& layer) {
    looks::DeckStackController::clearLayer(layer);
    // prepareDeckPlate() sets a perspective on the card, so it has to be removed here or the next
    // picture could inherit the tilt.
    layer.perspective.reset();
    PreviewSlots::clearBorder(layer);
    title_.clearTitleTextOverlay(layer);
}

void PreviewDeck::clearDeckAmbienceWash() {
    // Resets both washes together, including the transform, so that neither returns later with an
    // old picture or position.
    for (layers::Layer* layer : {state_.deckBgPrimary.get(), state_.deckBgSecondary.get()}) {
        layer->opacity = 0.0;
        layer->contents = QImage();
        layer->transform = {};
        layer->shadowOpacity = 0.0;
        PreviewSlots::clearBorder(*layer);
    }
}

}  // namespace corvinelle::preview
