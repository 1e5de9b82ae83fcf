/*
 * Composes a movie frame for a time t from the plan's layers. renderFrame takes a raster, and a
 * Compositor built for that one frame walks the active layers by z_index: ambience goes straight
 * onto the canvas, while title and layer plates are collected, sorted by depth and drawn
 * afterwards, followed by the lens effects and the end fade. videoFrameRequests names the video
 * frames to fetch beforehand, and compositorFrameSource ties these steps to a shared cache of
 * layer images. Its prefetch runs the same layer walk without a canvas, so stills, plates and
 * ambiences are ready under the keys the frame will use.
 */
#include "app/export/FrameCompositor.h"

#include "app/export/PlateRendering.h"
#include "app/intake/MediaKind.h"
#include "app/looks/EntryGlow.h"
#include "app/looks/LensPipeline.h"
#include "app/looks/LightLeak.h"
#include "app/looks/PhotoPlateFraming.h"
#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideImages.h"
#include "app/looks/TitleSlideMotion.h"
#include "app/motion/DeckDepth.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckPoses.h"
#include "app/motion/DeckSound.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/EndFade.h"
#include "app/motion/FramingPeaks.h"
#include "app/motion/TransitionChoreography.h"
#include "app/motion/TransitionTiming.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Transform.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvinelle::movie {
namespace {

namespace TC = motion::TransitionChoreography;
namespace deck = motion::deck;
using imaging::Image;
using imaging::PointD;
using imaging::RectD;
using imaging::SizeD;

// Stands in for the transition kind of a layer without transition_in, so poses, peaks and phases
// have a kind to go by.
constexpr std::string_view kDefaultKind = "ken_burns_subject";
// Floor for a layer's duration: a layer whose start and end coincide still gets 0.001 s, so code
// dividing by the duration does not meet zero.
constexpr double kMinLayerSecs = 0.001;
constexpr double kTitlePartAlpha = 0.001;
constexpr double kEndFadeThreshold = 0.001;
constexpr double kLeakThreshold = 0.01;
// How long a blurred, drifting still stands on one rendering (see drawLayer).
constexpr double kAnchorSecs = 0.5;
// Depths for the layers that are not cards while a deck shows, by the deck's phase (see
// otherLayerZ). Cards sit at kCardZ plus their own depth, so 200 in the cycle phase lies below any
// card of positive depth.
constexpr double kDeckEnterZ = 1200.0, kDeckCycleZ = 200.0, kDeckExitZ = 2500.0, kCardZ = 1000.0;

// A stack of fewer than three clips is not treated as a deck, even when its transition is a deck
// kind; such layers take the ordinary path everywhere below.
bool isDeckCard(const bridge::LayerDTO& layer) {
    return layer.transition_in && deck::isDeckTransition(layer.transition_in->kind) && layer.deckStackCount >= 3;
}

// The view points into the layer's own string or at the constant, so it holds as long as the plan
// does.
std::string_view kindOf(const bridge::LayerDTO& layer) {
    return layer.transition_in ? std::string_view(layer.transition_in->kind) : kDefaultKind;
}

struct LayerTime {
    double duration = kMinLayerSecs;
    double local = 0.0;
};

// Local time is clamped to the layer: for one running from 2 s to 5 s, t = 3.5 gives 1.5 of 3, and
// t = 6 gives 3 of 3.
LayerTime timeOf(const bridge::LayerDTO& layer, double t) {
    const double d = std::max(layer.end_secs - layer.start_secs, kMinLayerSecs);
    return {d, std::clamp(t - layer.start_secs, 0.0, d)};
}

// The layers showing at t (both ends included, so both sides of a cut show), by z_index; layers
// of equal z keep their order in the plan.
std::vector<const bridge::LayerDTO*> activeLayers(double t, const bridge::RenderPlanDTO& plan) {
    std::vector<const bridge::LayerDTO*> active;
    for (const bridge::LayerDTO& layer : plan.layers)
        if (layer.start_secs <= t && t <= layer.end_secs) active.push_back(&layer);
    std::stable_sort(active.begin(), active.end(),
                     [](const bridge::LayerDTO* a, const bridge::LayerDTO* b) { return a->z_index < b->z_index; });
    return active;
}

// A plain video plays on from its in point: with media_in_secs 4 and a layer starting at 10 s, t =
// 11.5 reads the file at 5.5 s. A card's video follows the deck's own clock, which also depends on
// its place in the stack.
double videoMediaSecs(const bridge::LayerDTO& layer, const LayerTime& time) {
    if (isDeckCard(layer))
        return deck::videoMediaTime(time.local, layer.media_in_secs, layer.deckStackIndex, time.duration,
                                    layer.deckStackCount);
    return layer.media_in_secs + time.local;
}

// The longer canvas side, 1920 for 1920 × 1080. It is part of a video request, and requests are
// matched by equality, so asking and looking up must both take it from here.
int maxDimension(const bridge::RenderPlanDTO& plan) { return static_cast<int>(std::max(plan.width, plan.height)); }

std::string bitsOf(double v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    return text;
}

// Each worker's last frame. Its raster is drawn on again once the frame handed out before has
// been let go: a fresh 8 MB image costs page faults on every frame.
thread_local QImage lastFrame;
// Each worker's canvas-size raster for an ambience that does not go straight onto the canvas.
thread_local QImage ambienceScratch;

// A canvas-size raster whose pixels are not set yet (the compositor paints it black, or an
// ambience over black, before anything reads it).
QImage canvasRaster(int width, int height) {
    QImage raster;
    // isDetached() is true only when no other QImage shares the pixels, so a frame that somebody
    // still holds is never drawn over; a new raster is made instead.
    if (!lastFrame.isNull() && lastFrame.width() == width && lastFrame.height() == height &&
        lastFrame.format() == QImage::Format_ARGB32_Premultiplied && lastFrame.isDetached())
        raster = std::move(lastFrame);
    else
        raster = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // Drops this worker's hold in either case. After a size change or while the old frame is still
    // in use, the old pixels are then freed as soon as their last holder lets go.
    lastFrame = QImage();
    return raster;
}

// Lives for a single frame and keeps references to its arguments, which must outlast it. One call
// of compose() or warm() fills the deck and lead state below, so an instance is not used twice.
class Compositor {
public:
    Compositor(double t, const bridge::RenderPlanDTO& plan, const ImageLookup& images, const ExportLooks& looks,
               const VideoFrames& videoFrames, LayerImageCache* cache, FrameTrace* trace)
        : t_(t), plan_(plan), images_(images), looks_(looks), videoFrames_(videoFrames), cache_(cache), trace_(trace),
          canvas_{static_cast<double>(plan.width), static_cast<double>(plan.height)} {}

    Image compose(Image canvas);
    // The lookups and cached layer images of the frame's still layers showing `asset` (all of
    // them when none), made as compose() makes them, with nothing drawn and no canvas.
    void warm(std::optional<std::string_view> asset);

private:
    // Has to run before any layer is drawn: drawLayer() and otherLayerZ() read the deck state it
    // sets.
    void noteDeck(const std::vector<const bridge::LayerDTO*>& active);
    void drawTitle(const bridge::LayerDTO& layer, const LayerTime& time);
    void drawLayer(const bridge::LayerDTO& layer, const LayerTime& time);
    std::optional<Image> sourceOf(const bridge::LayerDTO& layer, const LayerTime& time, QSize plateAtPeak);
    std::optional<Image> titleImage(const std::string& key);
    PlateRendering::PosedPlate plate(const bridge::LayerDTO& layer, const Image& source,
                                     const motion::LayerPose& pose, PointD focus, double coverage, bool video,
                                     const std::optional<motion::LayerPose>& anchor);
    void drawAmbience(Image& canvas, const bridge::LayerDTO& layer, const Image& source, const motion::LayerPose& pose,
                      bool video);
    double otherLayerZ(const bridge::LayerDTO& layer) const;
    void paintBlack();

    const double t_;
    const bridge::RenderPlanDTO& plan_;
    const ImageLookup& images_;
    const ExportLooks& looks_;
    const VideoFrames& videoFrames_;
    LayerImageCache* cache_;
    FrameTrace* trace_;
    const SizeD canvas_;

    // The canvas that ambience is drawn on. It points at a local or parameter of compose() or
    // warm() and is valid only during that call.
    Image* target_ = nullptr;
    // Set by warm(): plate() and drawAmbience() then return once their cache entries are made.
    bool warming_ = false;
    bool unpainted_ = true;  // the canvas's pixels are not set yet and stand for opaque black
    bool deck_ = false;
    std::optional<std::string> leadCardId_;
    // Points into plan_; its clock gives the deck's phase to the other layers.
    const bridge::LayerDTO* firstCard_ = nullptr;
    struct Plate {
        double z;
        PlateRendering::PosedPlate posed;
        std::string clipId;
    };
    std::vector<Plate> plates_;
    // Below zero means that no layer has been scored, as in a deck or in a frame holding just a
    // title; compose() then skips the lens effects.
    double bestScore_ = -1.0;
    motion::LayerPose leadPose_;
    looks::ClipLensEffects leadLens_ = looks::ClipLensEffects::none;
    std::string leadClipId_;
    double leadLeak_ = 0.0;
    looks::MagicalSparklePlan sparklePlan_ = looks::MagicalSparklePlan::disabled;
    looks::LensEffects::ClipPhaseTimes sparkleTimes_;
};

// The layers come sorted by z_index, so the first card is the lowest one. The lead is the first
// card with stack index 0; it may not be showing, and leadCardId_ then stays empty.
void Compositor::noteDeck(const std::vector<const bridge::LayerDTO*>& active) {
    for (const bridge::LayerDTO* layer : active) {
        if (!isDeckCard(*layer)) continue;
        // Tested before deck_ is set, so only the first card found is kept.
        if (!deck_) firstCard_ = layer;
        deck_ = true;
        if (!leadCardId_ && layer->deckStackIndex == 0) leadCardId_ = layer->clip_id;
    }
}

void Compositor::warm(std::optional<std::string_view> asset) {
    warming_ = true;
    Image nothing;  // the ambience is not drawn
    // drawLayer() dereferences target_ on the way to drawAmbience(), so it needs an image to point
    // at even though nothing is drawn.
    target_ = &nothing;
    const std::vector<const bridge::LayerDTO*> active = activeLayers(t_, plan_);
    noteDeck(active);
    for (const bridge::LayerDTO* layer : active) {
        // Titles and videos put nothing in the layer image cache, so there is nothing to make
        // ahead for them.
        if (looks::TitleSlide::isTitlePath(layer->asset_path) || intake::MediaKind::isVideo(layer->asset_path)) continue;
        if (!asset || layer->asset_path == *asset) drawLayer(*layer, timeOf(*layer, t_));
    }
}

Image Compositor::compose(Image canvas) {
    target_ = &canvas;
    const std::vector<const bridge::LayerDTO*> active = activeLayers(t_, plan_);
    noteDeck(active);
    if (trace_) trace_->deckSuppressed = deck_;

    for (const bridge::LayerDTO* layer : active) {
        const LayerTime time = timeOf(*layer, t_);
        if (looks::TitleSlide::isTitlePath(layer->asset_path))
            drawTitle(*layer, time);
        else
            drawLayer(*layer, time);
    }

    // Ambience went onto the canvas as it was made, before any plate.
    paintBlack();
    // Stable, so plates of equal depth keep the order they were added in, which is that of
    // z_index. That matters in a deck, where the layers that are not cards all get the same depth.
    std::stable_sort(plates_.begin(), plates_.end(), [](const Plate& a, const Plate& b) { return a.z < b.z; });
    for (const Plate& p : plates_) {
        PlateRendering::drawOnto(canvas, p.posed, canvas_);
        if (trace_) trace_->plates.push_back({p.clipId, p.z});
    }
    // Lets go of the plates' images before the full-frame effects need memory of their own.
    plates_.clear();

    // The effects follow the leading layer chosen in drawLayer(). Title layers are never scored,
    // so a title alone gets no light leak or lens effect.
    if (!deck_ && bestScore_ >= 0.0) {
        if (trace_) trace_->leadingClipId = leadClipId_;
        if (looks_.lightLeak != looks::LightLeakStyle::none && leadLeak_ > kLeakThreshold) {
            const std::string seedId = leadClipId_.empty() ? std::string("leak") : leadClipId_;
            if (trace_) trace_->lightLeakSeedId = seedId;
            canvas = looks::LensEffects::applyLightLeak(std::move(canvas), canvas_, leadPose_, looks_.lightLeak, seedId);
        }
        // Comes after the light leak, so it works on the canvas with the leak already in it.
        canvas = looks::LensEffects::applyFullFrame(std::move(canvas), canvas_, leadPose_, leadLens_, sparklePlan_,
                                                    sparkleTimes_);
    }

    if (looks_.endFadeToBlack) {
        const double black = motion::EndFade::blackAmount(t_, plan_.duration_secs);
        // A black amount of 0.25 keeps 0.75 of the colour, turning 200 into 150. The fade comes
        // last so that it darkens the effects too.
        if (black > kEndFadeThreshold) {
            // Black over an opaque canvas: the colour scales, alpha stays full.
            const double keep = 1.0 - std::min(black, 1.0);
            // The matrix is a header on the canvas's own pixels, and the product is written back
            // through it; on a copy the fade would be lost.
            cv::Mat m = canvas.mat();
            cv::multiply(m, cv::Scalar(keep, keep, keep, 1.0), m);
        }
    }
    return canvas;
}

// Needed even when nothing was drawn, since the raster arrives with unset or old pixels. It does
// nothing once an ambience has been painted, which it would otherwise wipe out.
void Compositor::paintBlack() {
    if (!unpainted_) return;
    unpainted_ = false;
    cv::Mat m = target_->mat();
    m.setTo(cv::Scalar(0, 0, 0, 255));
}

// An empty image counts as missing, so callers have a single case to test.
std::optional<Image> Compositor::titleImage(const std::string& key) {
    std::optional<Image> image = images_(key, {});
    if (!image || image->isEmpty()) return std::nullopt;
    return image;
}

// Builds the whole title as one image and adds it to plates_ at the layer's own z_index, in a deck
// as well. Without the background plate no text or decoration is drawn either.
void Compositor::drawTitle(const bridge::LayerDTO& layer, const LayerTime& time) {
    namespace TitleSlide = looks::TitleSlide;
    const std::string key(layer.asset_path);
    std::optional<Image> plate = titleImage(key);
    if (!plate) return;
    // Only the opacity of this pose is used: the title fades with its transition but does not move
    // or scale by it.
    const motion::LayerPose pose = TC::pose({.kind = kindOf(layer), .localTime = time.local, .duration = time.duration,
                                             .focusX = 0.5, .focusY = 0.5, .canvas = canvas_,
                                             .clipId = layer.clip_id, .energy = looks_.dynamics});
    const double plateOpacity = TitleSlide::plateOpacity(time.local, time.duration, pose.opacity);
    const bool animated = looks_.titleSlideSettings.animationEnabled;
    const auto text = looks::TitleSlideMotion::sample(time.local, time.duration, animated);
    const auto decor = looks::TitleSlideMotion::sample(time.local, time.duration, animated,
                                                       looks::TitleSlideMotion::decorationDelay);
    // The plate is drawn at the canvas's size and the text and decoration in canvas pixels, so
    // none needs stretching onto the canvas.
    Image title = imaging::cropped(PlateRendering::withAlpha(std::move(*plate), plateOpacity),
                                   {0.0, 0.0, canvas_.width, canvas_.height});
    // A part's alpha is the plate's opacity times its own: 0.5 and 0.4 give 0.2. The negated test
    // also turns away NaN, which a plain "alpha <= threshold" would let through.
    auto addPart = [&](std::string_view suffix, const looks::TitleSlideMotion::Sample& motion) {
        const double alpha = plateOpacity * motion.opacity;
        if (!(alpha > kTitlePartAlpha)) return;
        std::optional<Image> part = titleImage(key + std::string(suffix));
        if (!part) return;
        Image moved = imaging::translated(std::move(*part), 0.0, -motion.yOffsetBelow);
        imaging::overOnto(title, PlateRendering::withAlpha(std::move(moved), alpha));
    };
    // The parts are laid on in this order, so the decoration goes over the text.
    addPart(TitleSlide::textCacheSuffix, text);
    if (looks_.titleSlideSettings.decorationEnabled) addPart(TitleSlide::decorCacheSuffix, decor);
    plates_.push_back(
        {static_cast<double>(layer.z_index), {std::move(title), std::nullopt, std::nullopt}, layer.clip_id});
}

// Gives no image when a still has none or a video frame was not delivered; drawLayer() then leaves
// the layer out.
std::optional<Image> Compositor::sourceOf(const bridge::LayerDTO& layer, const LayerTime& time, QSize plateAtPeak) {
    if (intake::MediaKind::isVideo(layer.asset_path)) {
        // Has to be built from the same values as in videoFrameRequests(): the match below
        // compares the whole request, media time included, so even a tiny difference would lose
        // the frame.
        const VideoFrameRequest request{layer.asset_path, videoMediaSecs(layer, time), maxDimension(plan_)};
        if (trace_) trace_->videoFrames.push_back(request);
        for (const VideoFrame& frame : videoFrames_)
            if (frame.request == request) {
                if (!frame.image || frame.image->isNull()) return std::nullopt;
                return Image::fromQImage(*frame.image);
            }
        return std::nullopt;
    }
    return images_(layer.asset_path, plateAtPeak);
}

// Takes the cheapest route open: a rendering at the anchor's pose, reused or moved; else the
// cached base posed for this frame; else, for a video or without a cache, everything built afresh.
PlateRendering::PosedPlate Compositor::plate(const bridge::LayerDTO& layer, const Image& source,
                                             const motion::LayerPose& pose, PointD focus, double coverage, bool video,
                                             const std::optional<motion::LayerPose>& anchor) {
    // A video's picture changes from frame to frame while the key below holds no time, so a cached
    // plate would freeze it.
    if (!cache_ || video)
        return PlateRendering::posePlate(
            PlateRendering::plateBase(source, canvas_, coverage, looks_, layer.clip_id, layer.asset_path), pose,
            canvas_, focus, looks_);
    // The key names the clip, the asset and the coverage, but not the looks or the canvas size. A
    // cache therefore serves one set of looks at one canvas size; anything new that alters the
    // base must join the key.
    const std::string key = "plate\n" + layer.clip_id + "\n" + layer.asset_path + "\n" + bitsOf(coverage);
    const LayerImageCache::Value base = cache_->get(key, [&] {
        PlateRendering::PlateBase b =
            PlateRendering::plateBase(source, canvas_, coverage, looks_, layer.clip_id, layer.asset_path);
        return CachedLayerImage{std::move(b.image), b.size};
    });
    const PlateRendering::PlateBase plateBase{base->image, base->size};
    LayerImageCache::Value glow;
    // Made from the base's extent alone, so one image serves every strength of the glow. Its key
    // builds on the plate's, as the extent comes from that plate.
    if (pose.entryGlow > 0.005 && !base->image.isEmpty())
        glow = cache_->get("glow\n" + key, [&] {
            return CachedLayerImage{looks::LensEffects::entryGlowUnit(base->image.extent()), base->size};
        });
    const Image* glowUnit = glow && !glow->image.isEmpty() ? &glow->image : nullptr;
    if (anchor) {
        // Rendered once at the anchor's pose, for every frame that may stand on it; the key holds
        // all of that pose that the plate's pixels depend on.
        std::string anchorKey = key + "\nat";
        for (const double v : {anchor->opacity, anchor->scale, anchor->tx, anchor->ty, anchor->rotX, anchor->rotY,
                               anchor->rotZ, anchor->blur, anchor->shadow, anchor->contentDim, anchor->entryGlow,
                               focus.x, focus.y})
            anchorKey += "\n" + bitsOf(v);
        const LayerImageCache::Value rendered = cache_->get(anchorKey, [&] {
            return CachedLayerImage{PlateRendering::renderPlate(plateBase, *anchor, canvas_, focus, looks_, glowUnit),
                                    base->size};
        });
        // The base, the glow and the anchor's rendering are in the cache by now. The empty plate
        // returned is never drawn, because warm() does not reach the drawing step.
        if (warming_) return {};
        // The frame falls exactly on the anchor, so its rendering is used without being moved.
        if (*anchor == pose) return {rendered->image, std::nullopt, std::nullopt};
        // When the rendering cannot be moved to this pose, control falls through and the base is
        // posed afresh.
        if (std::optional<PlateRendering::PosedPlate> moved =
                PlateRendering::movedPlate(rendered->image, plateBase, *anchor, pose, canvas_, focus))
            return *std::move(moved);
    }
    if (warming_) return {};
    return PlateRendering::posePlate(plateBase, pose, canvas_, focus, looks_, glowUnit);
}

// Draws at once instead of collecting, so ambiences stack in z_index order and lie beneath all
// plates.
void Compositor::drawAmbience(Image& canvas, const bridge::LayerDTO& layer, const Image& source,
                              const motion::LayerPose& pose, bool video) {
    if (!PlateRendering::hasAmbience(pose)) return;
    LayerImageCache::Value cached;
    Image base;
    if (!cache_ || video) {
        // Used for this frame only, so the region this pose reads is enough. The cached base below
        // is made whole, since other frames read it at other poses.
        base = PlateRendering::ambienceBase(source, canvas_, pose.bgGrayscale, pose.bgBlur,
                                            PlateRendering::ambienceReadRegion(pose, canvas_));
    } else {
        // Blurs of up to 0.2 share one key: 0.1 and 0.15 get the same entry, made with whichever
        // came first. This limit has to agree with the point where ambienceBase() starts to blur.
        // There is no clip id in the key, so clips of the same asset share an ambience.
        const bool blurs = pose.bgBlur > 0.2;
        const std::string key = "ambience\n" + layer.asset_path + "\n" + (pose.bgGrayscale ? "1" : "0") + "\n" +
                                (blurs ? bitsOf(pose.bgBlur) : std::string("0"));
        cached = cache_->get(key, [&] {
            return CachedLayerImage{PlateRendering::ambienceBase(source, canvas_, pose.bgGrayscale, pose.bgBlur), {}};
        });
        base = cached->image;
    }
    if (warming_) return;
    // Told through unpainted_ whether the canvas still stands for black with unset pixels. A false
    // answer leaves the flag as it was, so the next ambience or paintBlack() sets the pixels.
    if (!PlateRendering::drawAmbienceOnto(canvas, base, pose, canvas_, unpainted_, ambienceScratch)) return;
    unpainted_ = false;
    if (trace_) trace_->ambience.push_back(layer.clip_id);
}

// While a deck shows, the other layers leave their z_index and move together to one depth, chosen
// by the phase of the first card. Without a deck the z_index stands.
double Compositor::otherLayerZ(const bridge::LayerDTO& layer) const {
    if (!deck_ || !firstCard_) return static_cast<double>(layer.z_index);
    const LayerTime cardTime = timeOf(*firstCard_, t_);
    switch (deck::phase(cardTime.local, cardTime.duration, firstCard_->deckStackCount).phase) {
    case deck::Phase::enter: return kDeckEnterZ;
    case deck::Phase::cycle: return kDeckCycleZ;
    case deck::Phase::exit: return kDeckExitZ;
    }
    return static_cast<double>(layer.z_index);
}

// Works from peaks to pixels: the layer's largest scale sets the decode size, the source's size
// then sets the coverage, and the coverage the plate. The order matters, as each step needs the
// one before. In a frame without a deck the layer also competes to lead the effects.
void Compositor::drawLayer(const bridge::LayerDTO& layer, const LayerTime& time) {
    const std::string_view kind = kindOf(layer);
    const bool card = isDeckCard(layer);
    const bool video = intake::MediaKind::isVideo(layer.asset_path);

    // Normalised focus, the centre of the Ken Burns end rectangle: x 0.2 and width 0.4 give 0.4.
    // Without one it is the middle of the picture.
    PointD focus{0.5, 0.5};
    if (layer.ken_burns) {
        const bridge::NormRectDTO& end = layer.ken_burns->end;
        focus = {static_cast<double>(end.x + end.w * 0.5f), static_cast<double>(end.y + end.h * 0.5f)};
    }
    // A deck anywhere in the frame turns the wind off for all its layers, not just for the cards.
    const looks::WindEffectStyle wind = deck_ ? looks::WindEffectStyle::none : looks_.windEffect;

    // The plate's largest size bounds the still's decoded size; it is known before the image.
    std::optional<deck::FramingPeaks> deckPeaks;
    std::optional<TC::FramingPeaks> peaks;
    double baseCoverage = looks::PhotoPlateFraming::standardCoverage, peakScale = 1.0;
    if (card) {
        // Taken from the lead card so that all the cards agree on the direction; a card uses its
        // own id only while no lead is showing.
        const double fan = deck::fanSign(leadCardId_ ? std::string_view(*leadCardId_) : std::string_view(layer.clip_id));
        deckPeaks = deck::framingPeaks(layer.deckStackCount, canvas_, fan);
        baseCoverage = looks::PhotoPlateFraming::deckCoverage;
        peakScale = deckPeaks->scale;
    } else {
        peaks = TC::framingPeaks(kind, time.duration, focus.x, focus.y, canvas_, layer.clip_id, looks_.dynamics, wind,
                                 looks_.windDirection);
        peakScale = peaks->scale;
    }
    // A scale that is not finite counts as 1, and the range 1 to 4 keeps one extreme pose from
    // asking for a huge still.
    const double peakSide = std::isfinite(peakScale) ? std::clamp(peakScale, 1.0, 4.0) : 1.0;
    // Uses the base coverage, since the final one needs the image's size, which is not known yet.
    // With a base of 0.75 and a peak of 1.5, a 1920 wide canvas gives 2160.
    const QSize plateAtPeak(static_cast<int>(std::ceil(canvas_.width * baseCoverage * peakSide)),
                            static_cast<int>(std::ceil(canvas_.height * baseCoverage * peakSide)));

    std::optional<Image> source = sourceOf(layer, time, plateAtPeak);
    // Leaves before ambience, plate and score, so a layer without a picture cannot lead the
    // effects.
    if (!source) return;

    looks::ClipLensEffects lens = looks::ClipLensEffects::none;
    looks::MagicalSparklePlan sparkles = looks::MagicalSparklePlan::disabled;
    if (!deck_) {
        lens = looks_.lensEffects.resolved(layer.asset_path);
        sparkles = looks::magicalSparklePlan(looks_.lensEffects, layer.asset_path, looks_.dynamics);
    }
    std::optional<std::string_view> leadId;
    if (leadCardId_) leadId = *leadCardId_;
    // Kept as a named value because the anchor below is the same request at another time.
    const TC::PoseRequest request{.kind = kind,
                                             .localTime = time.local,
                                             .duration = time.duration,
                                             .focusX = focus.x,
                                             .focusY = focus.y,
                                             .canvas = canvas_,
                                             .clipId = layer.clip_id,
                                             .energy = looks_.dynamics,
                                             .lensEffects = lens,
                                             .wind = wind,
                                             .windDirection = looks_.windDirection,
                                             .lightLeak = deck_ ? looks::LightLeakStyle::none : looks_.lightLeak,
                                             .entryGlow = deck_ ? looks::EntryGlowStyle::none : looks_.entryGlow,
                                             .deckStackCount = layer.deckStackCount,
                                             .deckStackIndex = layer.deckStackIndex,
                                             .deckLeadClipId = leadId};
    const motion::LayerPose pose = TC::pose(request);

    // Beside a deck, only the cards bring an ambience.
    if (card || !deck_) drawAmbience(*target_, layer, *source, pose, video);

    // At least one pixel a side, so that ratios taken from the size do not divide by zero.
    const SizeD imageSize{std::max(source->extent().width, 1.0), std::max(source->extent().height, 1.0)};
    looks::PhotoPlateFraming::CoverageInput in{.canvas = canvas_,
                                               .image = imageSize,
                                               .borderStyle = looks_.photoBorder,
                                               .borderWidth = looks_.photoBorderWidth,
                                               .torn = looks_.photoTornEdge};
    // deckPeaks is set exactly when card is true, and peaks otherwise, so each branch reads the
    // one that was filled above.
    if (card) {
        in.base = looks::PhotoPlateFraming::deckCoverage;
        in.peakAbsRotZ = deckPeaks->rotZ;
        in.peakScale = deckPeaks->scale;
        in.peakAbsTx = deckPeaks->tx;
        in.peakAbsTy = deckPeaks->ty;
    } else {
        // Only the part of the scale above 1 pulls towards the focus. At scale 1.2 and focus x 0.3
        // on a 1920 wide canvas, focusPullX is 0.2 × 1920 × 0.85 × 0.2, about 65 pixels.
        const double extra = std::max(0.0, peaks->scale - 1.0);
        in.wind = wind;
        in.peakAbsRotZ = peaks->rotZ;
        in.peakScale = peaks->scale;
        in.peakAbsTx = peaks->tx;
        in.peakAbsTy = peaks->ty;
        in.peakAbsRotX = peaks->rotX;
        in.peakAbsRotY = peaks->rotY;
        in.focusPullX = std::fabs(0.5 - focus.x) * canvas_.width * 0.85 * extra;
        in.focusPullY = std::fabs(0.5 - focus.y) * canvas_.height * 0.85 * extra;
    }
    // For a still, no input holds the local time. While the deck state and its lead stay the same,
    // the result is thus bit for bit equal from frame to frame, and plate() finds its cached base.
    const double coverage = looks::PhotoPlateFraming::coverage(in);

    // A still held blurred while it drifts (a card deep in a deck) is rendered once for a stretch
    // of its time and moved for the frames in between. The stretch is fixed by the clip's time,
    // not by the frames rendered before, so the movie's pixels do not depend on their order.
    std::optional<motion::LayerPose> anchor;
    if (cache_ && !video && pose.blur >= PlateRendering::kMovableBlur) {
        TC::PoseRequest at = request;
        // Rounds down to the start of the half second: 1.3 gives 1.0, and 1.5 stays 1.5.
        at.localTime = std::floor(time.local / kAnchorSecs) * kAnchorSecs;
        anchor = TC::pose(at);
        // Too different a pose drops the anchor, and plate() then renders this frame at its own
        // pose.
        if (!PlateRendering::movable(*anchor, pose)) anchor.reset();
    }
    PlateRendering::PosedPlate posed = plate(layer, *source, pose, focus, coverage, video, anchor);
    double z = static_cast<double>(layer.z_index);
    // A positive zOrder from the pose wins over the depth by stack position: 40 puts the card at
    // 1040.
    if (card)
        z = (pose.zOrder > 0.0 ? pose.zOrder
                               : deck::layerZ(layer.deckStackIndex, time.local, time.duration, layer.deckStackCount)) +
            kCardZ;
    else
        z = otherLayerZ(layer);
    plates_.push_back({z, std::move(posed), layer.clip_id});

    // Deck frames choose no leader, which leaves bestScore_ below zero.
    if (deck_) return;
    const double score = pose.opacity + pose.effectFlare + pose.effectBokeh + pose.effectLightLeak;
    if (bestScore_ <= score) {  // a tie goes to the later layer
        bestScore_ = score;
        leadPose_ = pose;
        leadLens_ = lens;
        leadClipId_ = layer.clip_id;
        leadLeak_ = pose.effectLightLeak;
    }
    // Outside the score test: the sparkles and their times go by the last layer drawn here, the
    // one highest in z_index, while pose, lens and leak go by the best score.
    const motion::PhaseSplit phases = TC::phases(kind, time.duration);
    sparklePlan_ = sparkles;
    sparkleTimes_ = {time.local, phases.enter, phases.hold, phases.exit, time.duration};
    if (trace_) {
        trace_->sparkleClipId = layer.clip_id;
        trace_->sparklePlan = sparkles;
        trace_->sparkleTimes = sparkleTimes_;
    }
}

// The lookups and cached layer images of the frame at t, made without a canvas (see
// Compositor::warm).
void warmFrame(double t, const bridge::RenderPlanDTO& plan, const ImageLookup& images, const ExportLooks& looks,
               LayerImageCache* cache, std::optional<std::string_view> asset) {
    // The Compositor keeps a reference to this empty list, so it needs a name that outlives the
    // call.
    const VideoFrames none;
    Compositor(t, plan, images, looks, none, cache, nullptr).warm(asset);
}

}  // namespace

// Lists one request for each active video layer, in z_index order, without merging equal ones. At
// a cut both sides are asked for. The frames decoded for these go to renderFrame() at the same t.
std::vector<VideoFrameRequest> videoFrameRequests(double t, const bridge::RenderPlanDTO& plan) {
    std::vector<VideoFrameRequest> requests;
    for (const bridge::LayerDTO* layer : activeLayers(t, plan)) {
        if (looks::TitleSlide::isTitlePath(layer->asset_path) || !intake::MediaKind::isVideo(layer->asset_path))
            continue;
        requests.push_back({layer->asset_path, videoMediaSecs(*layer, timeOf(*layer, t)), maxDimension(plan)});
    }
    return requests;
}

// Answers with nothing when memory for the frame runs out. Calls on different threads do not share
// rasters, as the reused ones are kept for each thread.
std::optional<QImage> renderFrame(double t, const bridge::RenderPlanDTO& plan, const ImageLookup& images,
                                  const ExportLooks& looks, const VideoFrames& videoFrames, LayerImageCache* cache,
                                  FrameTrace* trace) {
    try {
        // Capped at 32768 a side before narrowing, so a huge unsigned size cannot become a
        // negative int.
        const int w = static_cast<int>(std::min<std::uint32_t>(plan.width, 1u << 15));
        const int h = static_cast<int>(std::min<std::uint32_t>(plan.height, 1u << 15));
        QImage raster = canvasRaster(w, h);
        // QImage reports a failed allocation, or a side of zero, as a null image instead of
        // throwing.
        if (raster.isNull()) return std::nullopt;
        const RectD whole{0.0, 0.0, static_cast<double>(w), static_cast<double>(h)};
        Image canvas(raster, 0, 0, whole);
        raster = QImage();  // the canvas alone holds the pixels, so drawing on it copies nothing
        Compositor compositor(t, plan, images, looks, videoFrames, cache, trace);
        canvas = compositor.compose(std::move(canvas));
        // Effects may hand back an image on another pixel grid; it is then rendered into the
        // frame's rectangle so that the size is always w × h.
        QImage frame = canvas.grid() == imaging::PixelRect{0, 0, w, h} ? canvas.toQImage() : canvas.rendered({0, 0, w, h});
        // Shares its pixels with the frame handed out. canvasRaster() takes them back only after
        // the caller has dropped its copy.
        lastFrame = frame;
        return frame;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The closures hold copies of the plan and the looks and a share of the cache, but only a
// reference to images, which must outlive the returned source.
FrameSource compositorFrameSource(const bridge::RenderPlanDTO& plan, ExportImages& images, const ExportLooks& looks,
                                  std::shared_ptr<LayerImageCache> cache) {
    // A single cache for both closures that use it: what prefetch() builds is what renderFrame()
    // finds.
    if (!cache)
        cache = std::make_shared<LayerImageCache>(
            LayerImageCache::boundFor({static_cast<double>(plan.width), static_cast<double>(plan.height)}));
    const ImageLookup lookup = [&images](std::string_view key, QSize plateAtPeak) {
        return images.image(key, plateAtPeak);
    };
    FrameSource source;
    source.videoFrameRequests = [plan](double t) { return videoFrameRequests(t, plan); };
    source.renderFrame = [plan, lookup, looks, cache](double t, const VideoFrames& frames) {
        return renderFrame(t, plan, lookup, looks, frames, cache.get());
    };
    source.prefetch = [plan, &images, lookup, looks, cache](double t) {
        // Only when a still shown at t is not decoded yet: otherwise the frame's images are made
        // or being made already.
        const bool missing = std::any_of(plan.layers.begin(), plan.layers.end(), [&](const bridge::LayerDTO& layer) {
            return layer.start_secs <= t && t < layer.end_secs && !intake::MediaKind::isVideo(layer.asset_path) &&
                   !images.holds(layer.asset_path);
        });
        if (!missing) return;
        // The frame's own lookups, answered with nothing and noted: each still is decoded at the
        // size the frame will ask for.
        std::vector<std::pair<std::string, QSize>> wanted;
        // Returning nothing makes drawLayer() stop right after its lookup, so this pass costs no
        // image work. An asset shown by two layers is noted once, at the size asked first, just as
        // ExportImages fixes a still's size at first use.
        const ImageLookup note = [&](std::string_view key, QSize plateAtPeak) -> std::optional<Image> {
            const bool noted = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == key; });
            if (!noted && !images.holds(key)) wanted.emplace_back(key, plateAtPeak);
            return std::nullopt;
        };
        warmFrame(t, plan, note, looks, nullptr, std::nullopt);
        // Each still with its layer's plate and ambience, side by side: a frame showing several
        // new stills (a transition, a deck's cards) then waits for the slowest of them, where it
        // would otherwise decode them and build their layers one after another.
        const auto prepare = [&](const std::pair<std::string, QSize>& still) {
            images.image(still.first, still.second);
            warmFrame(t, plan, lookup, looks, cache.get(), still.first);
        };
        // Declared after wanted and prepare, which the threads refer to, so it is destroyed first.
        // Each jthread joins on destruction, even when the call at the end throws, so prefetch
        // does not return while a helper runs.
        std::vector<std::jthread> helpers;
        // Starts at 1 because the first still is done on the calling thread: three stills take two
        // helpers.
        for (std::size_t i = 1; i < wanted.size(); ++i)
            helpers.emplace_back([&prepare, &still = wanted[i]] {
                // As on the worker that asked: the frames in flight and the encoder have the
                // cores, and a build that a frame waits for spreads over them anyway.
                const imaging::KernelRunner::OnThisThreadOnly serial;
                // An exception leaving a thread's function would end the program.
                try {
                    prepare(still);
                } catch (...) {
                    // Only a head start: the frame that needs it meets the failure itself.
                }
            });
        if (!wanted.empty()) prepare(wanted.front());
    };
    return source;
}

}  // namespace corvinelle::movie
