/*
 * Turns a stored picture into the plate a slot shows, in two deferred stages: border, torn edge
 * and curl first, then entry glow and fade. The first stage is kept in a short list, so that the
 * steps of a ramp share it; finished plates go into a cache bounded by bytes and count, where
 * faded blurred copies are kept too. A drawing that runs out of memory sets its cut flag, and the
 * next lookup drops that plate so that it is made again. Tilt is not drawn into the bitmap but
 * travels beside it as a transform. Video plates bypass both caches.
 */
#include "app/preview/PreviewPlates.h"

#include "app/intake/MediaKind.h"
#include "app/looks/EntryGlow.h"
#include "app/looks/LookStyles.h"
#include "app/looks/TiltProjection.h"
#include "app/looks/PhotoPlateCurl.h"
#include "app/looks/PhotoPlateEdge.h"
#include "app/looks/PhotoPlateTornEdge.h"
#include "app/looks/TitleSlide.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/layers/Rasteriser.h"

#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvinelle::preview {

namespace {

constexpr double kTornVisibleOpacity = 0.01;
constexpr double kGlowVisible = 0.005;
// From here up a plate counts as opaque and the fade pass is skipped.
constexpr double kFullOpacity = 0.998;
// Steps per unit in the cache keys. Opacities 0.50 and 0.51 both round to step 16 of 32, so they
// share the plate drawn for whichever came first.
constexpr double kGlowSteps = 24.0, kOpacitySteps = 32.0, kPercent = 100.0;

// Plus infinity becomes 1; minus infinity and not-a-number become 0.
double clamp01(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : (x > 0 ? 1.0 : 0.0); }

// Rounded half away from zero.
std::string whole(double x) { return std::to_string(std::isfinite(x) ? std::llround(x) : 0LL); }

// Plates of a reduced picture are other bitmaps than those of the picture itself.
std::string levelSuffix(int level) { return level > 0 ? "|l" + std::to_string(level) : std::string(); }

}  // namespace

bool PreviewPlates::isVideo(const std::string& path) const {
    return !looks::TitleSlide::isTitlePath(path) && intake::MediaKind::isVideo(path);
}

// Converts widths in points to the picture's own pixels: 2048 pixels shown 512 points wide give 4,
// so a 3-point border is 12 pixels. A fit of one point or less gives 1.
double PreviewPlates::pixelsPerPoint(const QImage& sharp, imaging::SizeD fit) {
    return fit.width > 1.0 ? double(sharp.width()) / fit.width : 1.0;
}

// Names the edge looks of a plate. A border or torn edge too faint to show is written as "none",
// so changing its other settings keeps the plate. A new setting that alters the edges has to be
// added here, or the old plate would still be found. The curl's polarity depends on the clip, so
// one picture may look different in two clips.
std::string PreviewPlates::edgeLookKey(const std::string& path, const std::string& clipId, double pxPerPt) const {
    const auto& s = state_;
    const double bw = s.lookSettings.photoBorderWidth * pxPerPt;
    std::string key;
    if (looks::PhotoPlateEdge::isVisible(s.lookSettings.photoBorder, bw)) {
        key += looks::rawValue(s.lookSettings.photoBorder);
        key += "|w" + whole(bw) + "|o" + whole(clamp01(s.lookSettings.photoBorderOpacity) * kPercent);
    } else {
        key += "none";
    }
    key += "|t";
    if (s.lookSettings.photoTornEdge != looks::PhotoTornEdgeStyle::none && s.lookSettings.photoTornEdgeOpacity > kTornVisibleOpacity) {
        key += looks::rawValue(s.lookSettings.photoTornEdge);
        key += "|o" + whole(clamp01(s.lookSettings.photoTornEdgeOpacity) * kPercent);
    } else {
        key += "none";
    }
    key += "|c";
    key += looks::rawValue(s.lookSettings.photoCurl);
    key += "|sh-";
    key += looks::rawValue(s.lookSettings.photoShadow);
    key += "|";
    key += looks::PhotoPlateCurl::Polarity::forClip(clipId, path).rawValue();
    return key;
}

std::string PreviewPlates::plateKey(const std::string& path, const std::string& clipId, const motion::LayerPose& pose,
                                    double pxPerPt) const {
    // Glow 0.5 and opacity 0.75 end the key in "|g12|a24". The fade has to stay last, because
    // presentPlate() cuts the key there to name the shadow's shape.
    return path + "|" + clipId + "|" + edgeLookKey(path, clipId, pxPerPt) + "|g" +
           whole(clamp01(pose.entryGlow) * kGlowSteps) + "|a" + whole(clamp01(pose.opacity) * kOpacitySteps);
}

std::string PreviewPlates::blurredPlateKey(const std::string& path, double opacity, int level) {
    // No clip and no edge looks: the blurred copy is shown without them.
    return path + "|blur|a" + whole(clamp01(opacity) * kOpacitySteps) + levelSuffix(level);
}

PreviewPlates::Source PreviewPlates::plateSource(const std::string& path, const QImage& sharp,
                                                 const motion::LayerPose& pose, imaging::SizeD fit) {
    if (sharp.isNull() || isVideo(path) || !(fit.width > 1.0)) return {sharp, 0};
    // The device scale the rasteriser will find for the plate: bounds over pixels, the
    // plate's own scale, the screen's ratio, and the tilt, which draws the plate smaller within
    // its bounds (left out, a tilted entry's every glow and fade step was halved again while
    // the frame was painted).
    double scale = fit.width / sharp.width() * std::max(pose.scale, 0.01) * state_.devicePixelRatio;
    if (const auto tilt = tiltTransform({double(sharp.width()), double(sharp.height())}, fit, pose.rotX, pose.rotY))
        scale *= layers::Rasteriser::deviceScale(*tilt);
    // A picture 2048 pixels wide, fitted to 400 points at scale 1 and ratio 2, is drawn at 400 /
    // 2048 * 2 = 0.39 of its size, so a smaller copy can serve.
    const int level = layers::Rasteriser::levelForScale(scale, sharp.size());
    // The smaller copies belong to the stored picture. Equal cache keys show that the caller holds
    // that same image; otherwise a level could come from another decode.
    if (level == 0 || store_.pictureAtLevel(path, 0).cacheKey() != sharp.cacheKey()) return {sharp, 0};
    const QImage smaller = store_.pictureAtLevel(path, level);
    // Falling back returns level 0 with the full picture, so the level in the plate's key matches
    // the pixels used.
    if (smaller.isNull()) return {sharp, 0};
    return {smaller, level};
}

QImage PreviewPlates::multiplyAlpha(const QImage& image, double alpha) {
    if (image.isNull()) return image;
    const QImage in = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written into a new image rather than a detached copy: one pass over the pixels, not two.
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    // Null when the conversion or the new image got no memory; the callers take it as a failed
    // fade.
    if (in.isNull() || out.isNull()) return {};
    out.setDevicePixelRatio(in.devicePixelRatio());
    // Premultiplied colour scales with its alpha, so all four bytes take the same factor; a
    // table of the 256 products makes the pass a lookup per byte.
    const int factor = int(std::lround(clamp01(alpha) * 65536.0));
    std::array<uchar, 256> scaled{};
    // The added 32768 rounds to nearest. At alpha 0.5 the factor is 32768, and 255 gives (8355840
    // + 32768) >> 16 = 128.
    for (int v = 0; v < 256; ++v) scaled[std::size_t(v)] = uchar((v * factor + 32768) >> 16);
    const qsizetype n = qsizetype(in.width()) * 4;
    for (int y = 0; y < in.height(); ++y) {
        const uchar* from = in.constScanLine(y);
        uchar* to = out.scanLine(y);
        // Shared by both loops: the table finishes what the wide loop leaves. A row of 6 pixels
        // has 24 bytes, 16 done at once and 8 by the table.
        qsizetype i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time with the table's rounding: (v * f + 2^15) >> 16 is the high
        // half of the product plus the top bit of its low half. A factor of 2^16 (no fade)
        // does not fit a lane and goes through the table.
        if (factor < 65536) {
            // A factor above 32767 turns negative as a short, but the bits are the same and the
            // high multiply below reads them as unsigned.
            const __m128i f = _mm_set1_epi16(static_cast<short>(factor));
            const __m128i zero = _mm_setzero_si128();
            auto scale = [&](__m128i v) {
                // With 255 and 32768 the product is 127 * 65536 + 32768: the high half is 127, the
                // low half's top bit adds 1, and the result is 128 as in the table.
                return _mm_add_epi16(_mm_mulhi_epu16(v, f), _mm_srli_epi16(_mm_mullo_epi16(v, f), 15));
            };
            for (; i + 16 <= n; i += 16) {
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
                const __m128i low = scale(_mm_unpacklo_epi8(px, zero)), high = scale(_mm_unpackhi_epi8(px, zero));
                // The lanes hold at most 255 after scaling, so the saturating pack changes
                // nothing.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
            }
        }
#endif
        for (; i < n; ++i) to[i] = scaled[from[i]];
    }
    return out;
}

std::optional<QTransform> PreviewPlates::tiltTransform(imaging::SizeD pixels, imaging::SizeD bounds, double rotX,
                                                       double rotY) {
    if (!looks::LensEffects::tilts(rotX, rotY)) return std::nullopt;
    // Also turns away sizes that are not numbers, and keeps the divisions below away from zero.
    if (!(pixels.width > 1.0 && pixels.height > 1.0 && bounds.width > 1.0 && bounds.height > 1.0)) return std::nullopt;
    const imaging::RectD extent{0.0, 0.0, pixels.width, pixels.height};
    const imaging::RectD grown = looks::LensEffects::tiltedExtent(extent, rotX, rotY);
    // The tilted extent is rounded outwards to whole pixels: from -10.4 to 2058.2 becomes -11 to
    // 2059, a width of 2070. That box is then stretched over the bounds, so the tilted picture
    // lies within them.
    const double x0 = std::floor(grown.minX()), y0 = std::floor(grown.minY());
    const double w = std::ceil(grown.maxX()) - x0, h = std::ceil(grown.maxY()) - y0;
    if (!(w > 1.0 && h > 1.0)) return std::nullopt;
    const auto corners = looks::LensEffects::tiltCorners(extent, rotX, rotY);
    // Both quads run top left, top right, bottom right, bottom left, y up.
    const QPolygonF from{QPointF(0, bounds.height), QPointF(bounds.width, bounds.height), QPointF(bounds.width, 0),
                         QPointF(0, 0)};
    QPolygonF to;
    for (const auto& c : corners)
        to << QPointF((c.x - x0) / w * bounds.width, (c.y - y0) / h * bounds.height);
    QTransform map;
    // Without a mapping between the two quads the plate is shown flat.
    if (!QTransform::quadToQuad(from, to, map)) return std::nullopt;
    return map;
}

// The tilt is not part of the plate keys, so an entry that turns from frame to frame keeps using
// one bitmap.
PreviewPlates::Plate PreviewPlates::tilted(QImage image, const motion::LayerPose& pose, imaging::SizeD fit) {
    Plate plate = Plate::of(std::move(image));
    if (!plate.image.isNull())
        plate.perspective =
            tiltTransform({double(plate.size.width()), double(plate.size.height())}, fit, pose.rotX, pose.rotY);
    return plate;
}

// The size comes from the caller, since the deferred picture may not be drawn yet.
PreviewPlates::Plate PreviewPlates::tilted(std::shared_ptr<const layers::DeferredContents> picture, QSize size,
                                           const motion::LayerPose& pose, imaging::SizeD fit) {
    Plate plate{QImage(), std::move(picture), size, std::nullopt};
    plate.perspective = tiltTransform({double(size.width()), double(size.height())}, fit, pose.rotX, pose.rotY);
    return plate;
}

// The returned flag is the one the drawing receives. The drawing sets it when it had to stop
// short, and the lookups read it later to tell a plate worth keeping from one to make again.
PreviewPlates::Drawn PreviewPlates::drawLater(std::function<QImage(std::atomic<bool>& cut)> draw) {
    auto cut = std::make_shared<std::atomic<bool>>(false);
    // The maker holds the flag, not the entry: an entry dropped before its plate is drawn frees both.
    auto picture = std::make_shared<layers::DeferredContents>([draw = std::move(draw), cut] { return draw(*cut); });
    return {std::move(picture), std::move(cut)};
}

std::shared_ptr<PreviewPlates::GlowUnit> PreviewPlates::glowUnit(QSize size) {
    // Every plate of a clip has one size, and a glow ramp makes a plate per step; two clips
    // glow at once in a transition.
    for (auto it = glowUnits_.begin(); it != glowUnits_.end(); ++it)
        if (it->first == size) {
            glowUnits_.splice(glowUnits_.begin(), glowUnits_, it);
            return glowUnits_.front().second;
        }
    glowUnits_.emplace_front(size, std::make_shared<GlowUnit>());
    // A unit pushed out here lives on while a plate waiting to be drawn still holds it.
    if (glowUnits_.size() > kGlowUnits) glowUnits_.pop_back();
    return glowUnits_.front().second;
}

std::shared_ptr<layers::DeferredContents> PreviewPlates::find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    // A plate not drawn yet has its flag down and counts as a hit; a failure shows up at a later
    // lookup, which drops the plate.
    if (found->second->plate.cut->load(std::memory_order_acquire)) {
        drop(found->second);
        return nullptr;
    }
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->plate.picture;
}

void PreviewPlates::store(const std::string& key, const Drawn& plate, QSize size) {
    // The old entry has to go first, because emplace() would keep the index pointing at it and its
    // bytes would be counted twice.
    if (const auto found = index_.find(key); found != index_.end()) drop(found->second);
    // Every plate is premultiplied ARGB32: its bytes are known before it is drawn.
    const std::int64_t bytes = std::int64_t(size.width()) * size.height() * 4;
    entries_.push_front(Entry{key, plate, bytes});
    index_.emplace(key, entries_.begin());
    bytes_ += bytes;
    // Past the count the whole cache is emptied, the new plate included. The frame still gets it,
    // because the caller holds the picture itself.
    if (index_.size() > kMaxEntries) {
        entries_.clear();
        index_.clear();
        bytes_ = 0;
        return;
    }
    // The newest plate stays even alone past the bound: the frame being drawn needs it.
    while (bytes_ > budget_ && entries_.size() > 1) drop(std::prev(entries_.end()));
}

// The index entry is erased before the list node, which owns the key used to find it.
void PreviewPlates::drop(std::list<Entry>::iterator entry) {
    bytes_ -= entry->bytes;
    index_.erase(entry->key);
    entries_.erase(entry);
}

PreviewPlates::Plate PreviewPlates::presentPlate(const std::string& path, const std::string& clipId,
                                                 const QImage& sharp, const motion::LayerPose& pose,
                                                 imaging::SizeD fit, int level) {
    if (sharp.isNull()) return {};
    const auto& looks = state_.lookSettings;
    const double pxPerPt = pixelsPerPoint(sharp, fit);
    const double bw = looks.photoBorderWidth * pxPerPt;
    const bool borderVisible = looks::PhotoPlateEdge::isVisible(looks.photoBorder, bw);
    const bool tornVisible =
        looks.photoTornEdge != looks::PhotoTornEdgeStyle::none && looks.photoTornEdgeOpacity > kTornVisibleOpacity;
    const auto polarity = looks::PhotoPlateCurl::Polarity::forClip(clipId, path);
    const bool still = !isVideo(path);
    const QSize size = sharp.size();
    const std::string key = plateKey(path, clipId, pose, pxPerPt) + levelSuffix(level);

    // The key names the path but not the frame, so a video looked up here would stay on an old
    // picture.
    if (still)
        if (auto hit = find(key)) return tilted(std::move(hit), size, pose, fit);

    // The border, torn edge and curl do not depend on the glow or fade: a ramp of either reuses
    // them from the last plates made.
    const std::string lookedKey = path + "|" + clipId + "|" + edgeLookKey(path, clipId, pxPerPt) + levelSuffix(level) +
                                  "|" + std::to_string(sharp.cacheKey());
    // This key also holds the picture's cache key, so a new decode of the same path gets its looks
    // drawn anew.
    std::optional<Drawn> looked = still ? findLooked(lookedKey) : std::nullopt;
    if (!looked) {
        looked = drawLater([sharp, border = looks.photoBorder, bw, borderOpacity = looks.photoBorderOpacity,
                            torn = looks.photoTornEdge, tornOpacity = looks.photoTornEdgeOpacity, curl = looks.photoCurl,
                            shadow = looks.photoShadow, borderVisible, tornVisible, pxPerPt, clipId, path, polarity,
                            builds = lookedBuilds_](std::atomic<bool>& cut) {
            QImage img = sharp;
            try {
                // Each look works on the result of the one before, so the order matters: the tear
                // cuts through the border and the curl bends both. A look that answers nothing
                // leaves the image as it was.
                if (borderVisible)
                    if (auto out = looks::PhotoPlateEdge::applyCG(img, border, bw, borderOpacity)) img = *out;
                if (tornVisible)
                    if (auto out = looks::PhotoPlateTornEdge::applyCG(img, torn, tornOpacity, pxPerPt, clipId, path, border))
                        img = *out;
                if (auto out = looks::PhotoPlateCurl::applyCG(img, curl, pxPerPt, polarity, shadow)) img = *out;
            } catch (const std::bad_alloc&) {
                // A look that cannot get its raster leaves the plate as far as it got.
                cut.store(true, std::memory_order_release);
            }
            builds->fetch_add(1);
            return img;
        });
        if (still) storeLooked(lookedKey, *looked);
    }

    const double a = clamp01(pose.opacity);
    const double glow = pose.entryGlow;
    const bool glowing = glow > kGlowVisible;
    const bool fading = a < kFullOpacity;
    if ((!glowing && !fading) || !(size.width() > 1 && size.height() > 1)) {
        // A plate at rest is stored under its full key, so the next frame finds it at the first
        // lookup. One that is too small to take its glow or fade is shown without it and not
        // stored, as its key would promise the effect.
        if (still && !glowing && !fading) store(key, *looked, size);
        return tilted(looked->picture, size, pose, fit);
    }
    // Fetched now, not while drawing, because the list of units has no lock; the drawing touches
    // just the unit it was given.
    std::shared_ptr<GlowUnit> unit = glowing ? glowUnit(size) : nullptr;
    // Every step of a fade casts the shadow of one shape.
    const QString shadowShape = QString::fromStdString(key.substr(0, key.rfind("|a")) + levelSuffix(level));
    const Drawn done = drawLater([looked = *looked, unit, glow, a, glowing, fading, shadowShape](std::atomic<bool>& cut) {
        const QImage& img = looked.picture->image();
        // Read after image(), since drawing the looked plate is what may set its flag. A plate
        // finished from a cut one is cut as well.
        if (looked.cut->load(std::memory_order_acquire)) cut.store(true, std::memory_order_release);
        QImage finished;
        try {
            QImage lit = img;
            if (glowing) {
                // Plates of several glow steps share the unit, and the first to be drawn fills it.
                // If that throws, the once flag stays unset and the next plate tries again.
                std::call_once(unit->once, [&] {
                    unit->image = looks::LensEffects::entryGlowUnit({0.0, 0.0, double(img.width()), double(img.height())});
                });
                lit = looks::LensEffects::entryGlowed(imaging::Image::fromQImage(img), glow, &unit->image)
                          .rendered({0, 0, img.width(), img.height()});
            }
            // The fade comes after the glow, so the light fades with the plate.
            finished = fading ? multiplyAlpha(lit, a) : lit;
            if (fading && !finished.isNull()) {
                // The texts travel with the bitmap to the rasteriser. The shape is the key without
                // its fade step, so the steps of one fade agree on it; 17 digits carry the opacity
                // without loss.
                finished.setText(layers::Rasteriser::kShadowShapeText, shadowShape);
                finished.setText(layers::Rasteriser::kShadowFadeText, QString::number(a, 'g', 17));
            }
        } catch (const std::bad_alloc&) {
            finished = QImage();
        }
        if (!finished.isNull()) return finished;
        // The looked plate stands in for this frame, without glow or fade, and the flag has it
        // made again later.
        cut.store(true, std::memory_order_release);
        return img;
    });
    if (still) store(key, done, size);
    return tilted(done.picture, size, pose, fit);
}

std::optional<PreviewPlates::Drawn> PreviewPlates::findLooked(const std::string& key) {
    for (auto it = looked_.begin(); it != looked_.end(); ++it)
        if (it->first == key) {
            if (it->second.cut->load(std::memory_order_acquire)) {
                looked_.erase(it);
                return std::nullopt;
            }
            looked_.splice(looked_.begin(), looked_, it);
            // The copy shares picture and flag with the list's entry, so a failure while drawing
            // is seen by both.
            return looked_.front().second;
        }
    return std::nullopt;
}

// Needs no check for a duplicate, because presentPlate() gets here only after findLooked() has
// missed. A plate pushed out stays alive in the finished plates that captured it.
void PreviewPlates::storeLooked(const std::string& key, const Drawn& plate) {
    looked_.emplace_front(key, plate);
    if (looked_.size() > kLookedPlates) looked_.pop_back();
}

PreviewPlates::Plate PreviewPlates::presentBlurredPlate(const std::string& path, const motion::LayerPose& pose,
                                                        imaging::SizeD fit, int level) {
    QImage b = level > 0 ? store_.blurredAtLevel(path, level) : QImage();
    if (b.isNull()) {
        // The key below has to name the image really used, so the level falls back together with
        // the picture. Unlike blurredAtLevel(), blurredCG() reports a miss, which gets the blur
        // requested.
        level = 0;
        b = store_.blurredCG(path);
    }
    if (b.isNull()) return {};
    const double a = clamp01(pose.opacity);
    // At full opacity the stored image serves as it is and takes no room in the plate cache.
    if (a >= kFullOpacity) return tilted(b, pose, fit);
    const QSize size = b.size();
    const std::string key = blurredPlateKey(path, a, level);
    if (auto hit = find(key)) return tilted(std::move(hit), size, pose, fit);
    if (!(size.width() > 1 && size.height() > 1)) return tilted(b, pose, fit);
    const Drawn faded = drawLater([b, a](std::atomic<bool>& cut) {
        QImage out = multiplyAlpha(b, a);
        if (!out.isNull()) return out;
        // The unfaded blur is shown this once, and the flag makes the next lookup try again.
        cut.store(true, std::memory_order_release);
        return b;
    });
    store(key, faded, size);
    return tilted(faded.picture, size, pose, fit);
}

}  // namespace corvinelle::preview
