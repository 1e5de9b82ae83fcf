#include "app/export/PlateRendering.h"

#include "app/looks/DeckContentDim.h"
#include "app/looks/EntryGlow.h"
#include "app/looks/TiltProjection.h"
#include "app/looks/PhotoPlateCurl.h"
#include "app/looks/PhotoPlateEdge.h"
#include "app/looks/PhotoPlateTornEdge.h"
#include "app/motion/LookEnvelopes.h"
#include "app/platform/imaging/BlurredAlphaRows.h"
#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/Transform.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <vector>

namespace corvinelle::movie::PlateRendering {
namespace {

using imaging::AffineD;
using imaging::Image;
using imaging::PixelRect;
using imaging::PointD;
using imaging::Projective;
using imaging::RectD;
using imaging::SizeD;

constexpr double kMinScale = 0.01;
constexpr double kBlurThreshold = 0.35;
constexpr double kGlowThreshold = 0.005;
constexpr double kDimThreshold = 0.01;
constexpr double kShadowThreshold = 0.01;
constexpr double kTornThreshold = 0.01;
constexpr double kAmbienceOpacityThreshold = 0.001;
constexpr double kAmbienceBlurThreshold = 0.2;

RectD canvasRect(SizeD canvas) { return {0.0, 0.0, canvas.width, canvas.height}; }

double side(double v) { return std::max(v, 1.0); }

Projective toProjective(const AffineD& m) { return {m.a, m.c, m.tx, m.b, m.d, m.ty, 0.0, 0.0, 1.0}; }

// a · b: b applied first.
Projective compose(const Projective& a, const Projective& b) {
    Projective out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return out;
}

// The projective map taking `extent`'s corners to `corners` (top left, top right, bottom right,
// bottom left; y up), through the unit square.
Projective rectToQuad(const RectD& extent, const std::array<PointD, 4>& corners) {
    // Unit square (0,0), (1,0), (1,1), (0,1) to the lower left, lower right, upper right and
    // upper left corners.
    const PointD p0 = corners[3], p1 = corners[2], p2 = corners[1], p3 = corners[0];
    const double sx = p0.x - p1.x + p2.x - p3.x, sy = p0.y - p1.y + p2.y - p3.y;
    double g = 0.0, h = 0.0;
    if (sx != 0.0 || sy != 0.0) {
        const double dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dy1 = p1.y - p2.y, dy2 = p3.y - p2.y;
        const double den = dx1 * dy2 - dx2 * dy1;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    const Projective square{p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x,
                            p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y, p0.y,
                            g,                      h,                      1.0};
    const Projective unit{1.0 / side(extent.width), 0.0, -extent.x / side(extent.width),
                          0.0, 1.0 / side(extent.height), -extent.y / side(extent.height),
                          0.0, 0.0, 1.0};
    return compose(square, unit);
}

RectD bounds(const std::array<PointD, 4>& p) {
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const PointD& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

std::array<PointD, 4> cornersOf(const RectD& r) {
    return {PointD{r.minX(), r.maxY()}, PointD{r.maxX(), r.maxY()}, PointD{r.maxX(), r.minY()},
            PointD{r.minX(), r.minY()}};
}

// The source drawn by `map` onto the pixels of `out` (within the canvas). A strong shrink is
// first area-averaged, so the bilinear warp never skips source pixels.
Image drawAffine(const Image& source, const AffineD& map, const RectD& out) {
    const double shrink = std::sqrt(std::fabs(map.determinant()));
    if (std::isfinite(shrink) && shrink > 0.0 && shrink < 0.75) {
        const Image smaller = imaging::scaled(source, shrink);
        const AffineD back = AffineD::scaling(1.0 / shrink, 1.0 / shrink).then(map);
        return imaging::perspectiveWarp(smaller, toProjective(back), out);
    }
    return imaging::perspectiveWarp(source, toProjective(map), out);
}

// The blurred plate cut to the unblurred plate's alpha, on the unblurred plate's grid.
Image blurWithinOutline(const Image& plate, double sigma) {
    const Image blurred = imaging::gaussianBlurWithin(plate, sigma);
    const PixelRect pg = plate.grid();
    // Every pixel is written below, so the raster starts uninitialised.
    QImage raster(pg.width, pg.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    Image out(std::move(raster), pg.x, pg.y, plate.extent());
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const uchar* pBits = plate.constBits();
    const qsizetype pStride = plate.bytesPerLine();
    const uchar* bBits = blurred.constBits();
    const qsizetype bStride = blurred.bytesPerLine();
    imaging::KernelRunner::forRows(pg.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r)
            imaging::timesAlphaRow(base + r * stride, bBits + r * bStride, pBits + r * pStride, pg.width);
    });
    return out;
}

// One output pixel: the plate's colour, and its alpha plus the shadow's share of what it leaves.
inline std::uint32_t underShadow(std::uint32_t px, float s) {
    const std::uint32_t pa = px >> 24;
    return (px & 0x00ffffffu) | (std::uint32_t(imaging::toByte(float(pa) + s * float(255u - pa))) << 24);
}

// underShadow over 8 pixels at a time (the same float steps); returns how far it got.
__attribute__((target("avx2"))) int underPoseShadowAvx2(std::uint32_t* o, const std::uint32_t* plate, int p0, int p1,
                                                        const float* s, int n) {
    const __m256i colour = _mm256_set1_epi32(0x00ffffff), full = _mm256_set1_epi32(255);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i px;
        if (x >= p0 && x + 8 <= p1)
            px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plate + x));
        else if (x + 8 <= p0 || x >= p1)
            px = _mm256_setzero_si256();
        else {
            for (int i = x; i < x + 8; ++i) o[i] = underShadow(i >= p0 && i < p1 ? plate[i] : 0u, s[i]);
            continue;
        }
        const __m256i pa = _mm256_srli_epi32(px, 24);
        const __m256 room = _mm256_cvtepi32_ps(_mm256_sub_epi32(full, pa));
        const __m256 v = _mm256_add_ps(_mm256_cvtepi32_ps(pa), _mm256_mul_ps(_mm256_loadu_ps(s + x), room));
        // Rounded to nearest even, as toByte rounds, and held in 0...255.
        const __m256i alpha = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(v), _mm256_setzero_si256()), full);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x),
                            _mm256_or_si256(_mm256_and_si256(px, colour), _mm256_slli_epi32(alpha, 24)));
    }
    return x;
}

// A row of the plate over its pose shadow: `plate` holds columns [p0, p1) (none when null), s
// the shadow's share of every column.
void underPoseShadowRow(std::uint32_t* o, const std::uint32_t* plate, int p0, int p1, const float* s, int n) {
    if (!plate) p0 = p1 = 0;
    int x = imaging::KernelRunner::hasAvx2() ? underPoseShadowAvx2(o, plate, p0, p1, s, n) : 0;
    for (; x < n; ++x) o[x] = underShadow(x >= p0 && x < p1 ? plate[x] : 0u, s[x]);
}

// The plate over its own shadow (its alpha times `alpha`, blurred by `sigma`, moved down by
// `down` pixels, sub-pixel steps interpolated), within the canvas, made a row at a time.
class ShadowedRows {
public:
    ShadowedRows(const Image& plate, const PoseShadow& shadow, SizeD canvas)
        : plate_(plate), rows_(plate, shadow.alpha, shadow.sigma) {
        const PixelRect sg = rows_.grid(), pg = plate.grid();
        whole_ = int(std::floor(shadow.down));
        frac_ = float(shadow.down - whole_);
        // Shadow row y reads mask rows y + down: whole + (0 or 1).
        const PixelRect moved{sg.x, sg.y - whole_ - 1, sg.width, sg.height + 1};
        const RectD cr = canvasRect(canvas);
        grid_ = imaging::intersected(imaging::united(pg, moved), imaging::pixelsCentredIn(cr, imaging::pixelCover(cr)));
        const RectD se = rows_.extent();
        extent_ = imaging::intersected(
            imaging::united(plate.extent(), RectD{se.x, se.y - shadow.down, se.width, se.height}), cr);
        // The columns of the shadow and of the plate, counted from the grid's left.
        m0_ = std::clamp(sg.x - grid_.x, 0, grid_.width);
        m1_ = std::clamp(sg.maxX() - grid_.x, m0_, grid_.width);
        p0_ = std::clamp(pg.x - grid_.x, 0, grid_.width);
        p1_ = std::clamp(pg.maxX() - grid_.x, p0_, grid_.width);
    }

    PixelRect grid() const { return grid_; }
    RectD extent() const { return extent_; }

    // Raster row r of the grid (from the top) into o, grid().width pixels; `s` is a scratch row
    // of as many floats, zero outside the shadow's columns.
    void row(int r, std::uint32_t* o, float* s) const {
        const PixelRect sg = rows_.grid(), pg = plate_.grid();
        const int y = grid_.maxY() - 1 - r;
        // Shadow row y is the mask at y + down: raster row sg.maxY() - 1 - (y + whole), and by
        // frac the one above it; 0 beyond the mask.
        const int below = sg.maxY() - 1 - (y + whole_);
        rows_.rowBetween(below - 1, 1.0f - frac_, grid_.x + m0_ - sg.x, m1_ - m0_, s + m0_);
        const std::uint32_t* pRow = nullptr;
        if (y >= pg.y && y < pg.maxY()) {
            const uchar* line = plate_.constBits() + (pg.maxY() - 1 - y) * plate_.bytesPerLine();
            pRow = reinterpret_cast<const std::uint32_t*>(line) + (grid_.x - pg.x);
        }
        underPoseShadowRow(o, pRow, p0_, p1_, s, grid_.width);
    }

private:
    const Image& plate_;
    const imaging::BlurredAlphaRows rows_;
    int whole_ = 0;
    float frac_ = 0.0f;
    PixelRect grid_;
    RectD extent_;
    int m0_ = 0, m1_ = 0, p0_ = 0, p1_ = 0;
};

Image overPoseShadow(const Image& plate, const PoseShadow& shadow, SizeD canvas) {
    const ShadowedRows rows(plate, shadow, canvas);
    const PixelRect grid = rows.grid();
    if (grid.isEmpty()) return {};
    // Every pixel is written below, so the raster starts uninitialised.
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    Image out(std::move(raster), grid.x, grid.y, rows.extent());
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        std::vector<float> s(std::size_t(grid.width), 0.0f);
        for (int r = r0; r < r1; ++r) rows.row(r, reinterpret_cast<std::uint32_t*>(base + r * stride), s.data());
    });
    return out;
}

}  // namespace

AffineD aspectFill(const RectD& extent, SizeD canvas) {
    const double w = side(extent.width), h = side(extent.height);
    const double s = std::max(canvas.width / w, canvas.height / h);
    return {s, 0.0, 0.0, s, (canvas.width - w * s) * 0.5 - extent.x * s, (canvas.height - h * s) * 0.5 - extent.y * s};
}

PlateFit aspectFitPlate(const RectD& extent, SizeD canvas, double coverage) {
    const double w = side(extent.width), h = side(extent.height);
    const double s = std::min(canvas.width * coverage / w, canvas.height * coverage / h);
    return {{s, 0.0, 0.0, s, -extent.x * s, -extent.y * s}, {w * s, h * s}};
}

AffineD placePlate(const RectD& extent, SizeD canvas) {
    return AffineD::translation((canvas.width - extent.width) * 0.5 - extent.x,
                                (canvas.height - extent.height) * 0.5 - extent.y);
}

AffineD scaleAboutCenter(double scaleX, double scaleY, SizeD canvas) {
    const double cx = canvas.width / 2.0, cy = canvas.height / 2.0;
    return AffineD::translation(-cx, -cy).then(AffineD::scaling(scaleX, scaleY)).then(AffineD::translation(cx, cy));
}

AffineD slanted(double dx, double dy, double degrees, SizeD canvas) {
    const double r = degrees * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r);
    const double cx = canvas.width / 2.0, cy = canvas.height / 2.0;
    const AffineD rotation{c, s, -s, c, 0.0, 0.0};
    return AffineD::translation(-cx, -cy).then(rotation).then(AffineD::translation(cx + dx, cy + dy));
}

PointD plateOffset(const motion::LayerPose& pose, PointD focus, SizeD plateSize) {
    const double s = pose.scale > kMinScale ? pose.scale : kMinScale;
    const double extra = std::max(0.0, s - 1.0);
    return {pose.tx + (0.5 - focus.x) * plateSize.width * extra, pose.ty + (0.5 - focus.y) * plateSize.height * extra};
}

Image withAlpha(Image image, double opacity) {
    const double a = opacity > 0.0 ? std::min(opacity, 1.0) : 0.0;
    if (a >= 1.0 || image.isEmpty()) return image;
    if (a <= 0.0) return Image::transparent(image.grid(), image.extent());
    cv::Mat m = image.mat();
    m.convertTo(m, -1, a);
    return image;
}

PlateBase plateBase(const Image& source, SizeD canvas, double coverage, const ExportLooks& looks,
                    std::string_view clipId, std::string_view assetPath) {
    const RectD e = source.extent();
    const PlateFit fit = aspectFitPlate(e, canvas, coverage);
    PlateBase base{{}, fit.size};
    if (source.isEmpty() || e.isEmpty() || !(fit.size.width > 0.0) || !(fit.size.height > 0.0)) return base;
    const double s = fit.transform.a;
    Image plate = s == 1.0 ? source : imaging::scaled(source, s);
    plate = imaging::translated(std::move(plate), fit.transform.tx, fit.transform.ty);
    plate = imaging::cropped(std::move(plate), {0.0, 0.0, fit.size.width, fit.size.height});
    if (plate.isEmpty()) return base;
    plate = looks::PhotoPlateEdge::apply(std::move(plate), looks.photoBorder, looks.photoBorderWidth, fit.size,
                                         looks.photoBorderOpacity);
    if (looks.photoTornEdge != looks::PhotoTornEdgeStyle::none && looks.photoTornEdgeOpacity > kTornThreshold)
        plate = looks::PhotoPlateTornEdge::apply(std::move(plate), looks.photoTornEdge, looks.photoTornEdgeOpacity,
                                                 fit.size, 1.0, clipId, assetPath, looks.photoBorder);
    plate = looks::PhotoPlateCurl::apply(std::move(plate), looks.photoCurl, fit.size, 1.0,
                                         looks::PhotoPlateCurl::Polarity::forClip(clipId, assetPath),
                                         looks::PhotoShadowStyle::none);
    base.image = std::move(plate);
    return base;
}

namespace {

// Place, scale about the centre, turn and move: a pose's map of the (tilted) plate onto the canvas.
AffineD placeMap(const RectD& placed, const motion::LayerPose& pose, SizeD canvas, PointD focus, SizeD plateSize) {
    const double s = pose.scale > kMinScale ? pose.scale : kMinScale;
    const PointD move = plateOffset(pose, focus, plateSize);
    return placePlate(placed, canvas)
        .then(scaleAboutCenter(s, s, canvas))
        .then(slanted(move.x, move.y, pose.rotZ * 180.0 / std::numbers::pi, canvas));
}

// How far a moved plate may turn (radians) or scale (relative) from where it was rendered: its
// shadow's offset and blur, fixed in canvas pixels, change by no more than this share.
constexpr double kMovableTurn = 0.01;
constexpr double kMovableScale = 0.01;

}  // namespace

PosedPlate posePlate(const PlateBase& base, const motion::LayerPose& pose, SizeD canvas, PointD focus,
                     const ExportLooks& looks, const Image* glowUnit) {
    if (base.image.isEmpty()) return {};
    Image plate = base.image;
    if (pose.entryGlow > kGlowThreshold)
        plate = looks::LensEffects::entryGlowed(std::move(plate), pose.entryGlow, glowUnit);

    // Tilt, place, scale about the centre, turn and move: one map, so the plate is sampled once.
    const RectD e = plate.extent();
    const bool tilts = looks::LensEffects::tilts(pose.rotX, pose.rotY);
    const RectD placed = tilts ? looks::LensEffects::tiltedExtent(e, pose.rotX, pose.rotY) : e;
    const AffineD m = placeMap(placed, pose, canvas, focus, base.size);
    std::array<PointD, 4> corners = tilts ? looks::LensEffects::tiltCorners(e, pose.rotX, pose.rotY) : cornersOf(e);
    const Projective tiltMap = tilts ? rectToQuad(e, corners) : Projective{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (PointD& p : corners) p = m.map(p);
    const RectD out = imaging::intersected(bounds(corners), canvasRect(canvas));
    if (out.isEmpty()) return {};
    plate = imaging::perspectiveWarp(plate, compose(toProjective(m), tiltMap), out);
    if (plate.isEmpty()) return {};

    if (pose.blur > kBlurThreshold && std::isfinite(pose.blur)) {
        plate = blurWithinOutline(plate, std::min(pose.blur, imaging::kMaxFilterRadiusPixels));
    }
    if (pose.contentDim > kDimThreshold) plate = looks::applyContentDim(plate, pose.contentDim);
    plate = withAlpha(std::move(plate), pose.opacity);

    if (pose.shadow > kShadowThreshold && std::isfinite(pose.shadow)) {
        const PoseShadow shadow{std::min(0.55, 0.16 + pose.shadow * 0.5),
                                std::min(8.0 + 16.0 * pose.shadow, imaging::kMaxFilterRadiusPixels),
                                6.0 + 10.0 * pose.shadow};
        return {std::move(plate), shadow, std::nullopt};  // the warp put it within the canvas
    }
    if (looks.photoShadow != looks::PhotoShadowStyle::none)
        plate = looks::PhotoPlateCurl::dropShadow(std::move(plate), looks.photoShadow, canvas);
    return {imaging::cropped(std::move(plate), canvasRect(canvas)), std::nullopt, std::nullopt};
}

Image flattened(PosedPlate posed, SizeD canvas) {
    if (posed.move) return imaging::perspectiveWarp(posed.plate, posed.move->map, posed.move->to);
    if (!posed.shadow || posed.plate.isEmpty()) return std::move(posed.plate);
    return imaging::cropped(overPoseShadow(posed.plate, *posed.shadow, canvas), canvasRect(canvas));
}

void drawOnto(Image& target, const PosedPlate& posed, SizeD canvas) {
    if (posed.plate.isEmpty()) return;
    if (posed.move) {
        imaging::perspectiveWarpOverOnto(target, posed.plate, posed.move->map, posed.move->to);
        return;
    }
    if (!posed.shadow) {
        imaging::overOnto(target, posed.plate);
        return;
    }
    if (target.isEmpty()) return;
    const ShadowedRows rows(posed.plate, *posed.shadow, canvas);
    const int width = rows.grid().width;
    imaging::overRowsOnto(target, rows.grid(), [&](int first, int count, std::uint32_t* out) {
        std::vector<float> s(std::size_t(width), 0.0f);
        for (int k = 0; k < count; ++k) rows.row(first + k, out + std::size_t(k) * std::size_t(width), s.data());
    });
}

Image renderPlate(const PlateBase& base, const motion::LayerPose& pose, SizeD canvas, PointD focus,
                  const ExportLooks& looks, const Image* glowUnit) {
    return flattened(posePlate(base, pose, canvas, focus, looks, glowUnit), canvas);
}

Image renderPlate(const Image& source, const motion::LayerPose& pose, SizeD canvas, PointD focus,
                  const ExportLooks& looks, std::string_view clipId, std::string_view assetPath, double coverage) {
    return renderPlate(plateBase(source, canvas, coverage, looks, clipId, assetPath), pose, canvas, focus, looks);
}

bool movable(const motion::LayerPose& from, const motion::LayerPose& to) {
    if (!(from.blur >= kMovableBlur) || !std::isfinite(from.blur)) return false;
    if (looks::LensEffects::tilts(from.rotX, from.rotY) || looks::LensEffects::tilts(to.rotX, to.rotY)) return false;
    // What is drawn into the plate's pixels must be the same; only where it stands may differ.
    if (from.blur != to.blur || from.shadow != to.shadow || from.contentDim != to.contentDim ||
        from.opacity != to.opacity || from.entryGlow != to.entryGlow)
        return false;
    const double scaled = std::max(to.scale, kMinScale) / std::max(from.scale, kMinScale);
    return std::fabs(scaled - 1.0) <= kMovableScale && std::fabs(to.rotZ - from.rotZ) <= kMovableTurn &&
           std::isfinite(to.tx) && std::isfinite(to.ty);
}

std::optional<PosedPlate> movedPlate(const Image& rendered, const PlateBase& base, const motion::LayerPose& from,
                                     const motion::LayerPose& to, SizeD canvas, PointD focus) {
    const PixelRect g = rendered.grid(), cg = imaging::pixelCover(canvasRect(canvas));
    // A plate touching the canvas's edge may have been cut there.
    if (rendered.isEmpty() || base.image.isEmpty() || g.x <= cg.x || g.y <= cg.y || g.maxX() >= cg.maxX() ||
        g.maxY() >= cg.maxY())
        return std::nullopt;
    const RectD e = base.image.extent();
    const AffineD delta =
        placeMap(e, from, canvas, focus, base.size).inverted().then(placeMap(e, to, canvas, focus, base.size));
    std::array<PointD, 4> corners = cornersOf(rendered.extent());
    for (PointD& p : corners) p = delta.map(p);
    const RectD out = imaging::intersected(bounds(corners), canvasRect(canvas));
    if (out.isEmpty()) return PosedPlate{};
    return PosedPlate{rendered, std::nullopt, PlateMove{toProjective(delta), out}};
}

bool hasAmbience(const motion::LayerPose& pose) {
    return pose.bgScale.has_value() && pose.bgOpacity > kAmbienceOpacityThreshold;
}

Image ambienceBase(const Image& source, SizeD canvas, bool grayscale, double blur, const std::optional<RectD>& region) {
    const RectD whole = canvasRect(canvas);
    const bool blurs = blur > kAmbienceBlurThreshold && std::isfinite(blur);  // an infinite blur is no value
    const double sigma = blurs ? std::min(blur, imaging::kMaxFilterRadiusPixels) : 0.0;
    RectD area = whole;
    if (region) {
        const double reach = 3.0 * sigma + 2.0;
        area = imaging::intersected({region->x - reach, region->y - reach, region->width + 2 * reach,
                                     region->height + 2 * reach},
                                    whole);
    }
    if (source.isEmpty() || area.isEmpty()) return {};
    Image image = drawAffine(source, aspectFill(source.extent(), canvas), area);
    if (grayscale) image = imaging::mono(std::move(image));
    if (blurs) image = imaging::cropped(imaging::gaussianBlur(std::move(image), sigma), area);
    return image;
}

namespace {

AffineD ambienceMap(const motion::LayerPose& pose, SizeD canvas) {
    const auto cover = motion::TransitionChoreography::resolvedAmbienceCoverage(*pose.bgScale, pose.bgTx, pose.bgTy,
                                                                               canvas);
    return scaleAboutCenter(cover.scale, cover.scale, canvas)
        .then(slanted(cover.tx, cover.ty, pose.bgRotZ * 180.0 / std::numbers::pi, canvas));
}

}  // namespace

RectD ambienceReadRegion(const motion::LayerPose& pose, SizeD canvas) {
    if (!pose.bgScale) return canvasRect(canvas);
    const AffineD m = ambienceMap(pose, canvas);
    const double det = m.determinant();
    if (!std::isfinite(det) || det == 0.0) return canvasRect(canvas);
    std::array<PointD, 4> corners = cornersOf(canvasRect(canvas));
    const AffineD inverse = m.inverted();
    for (PointD& p : corners) p = inverse.map(p);
    return bounds(corners);
}

namespace {

// An ambience is blurred and then magnified about twice, so it holds nothing finer than a few
// canvas pixels. From this visible blur (the base's times the magnification) on, it is warped at
// half the canvas's resolution and scaled up: a quarter of the sampling, within a level or two;
// from twice that, at a quarter of the resolution.
constexpr double kHalfResolutionBlur = 4.0;

// 1, 2 or 4: how many canvas pixels a side of the raster the ambience is warped into covers.
int reduction(const motion::LayerPose& pose, const AffineD& map, const PixelRect& grid) {
    if (!(pose.bgBlur > kAmbienceBlurThreshold) || !std::isfinite(pose.bgBlur)) return 1;
    const double visible = pose.bgBlur * std::sqrt(std::fabs(map.determinant()));
    for (const int factor : {4, 2})
        if (visible >= kHalfResolutionBlur * factor / 2 && grid.width % factor == 0 && grid.height % factor == 0)
            return factor;
    return 1;
}

// Each worker's reduced-resolution ambience raster.
thread_local QImage reducedScratch;

// Eight bytes times s, rounded to nearest even, as words of 32 bits.
__attribute__((target("avx2"))) inline __m256i times(__m128i bytes, __m256 s) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), s));
}

// Colour times `a` (float product, to nearest even) with alpha full, eight pixels at a time;
// returns how many pixels it did.
__attribute__((target("avx2"))) int opaqueTimesAvx2(std::uint32_t* px, int n, float a) {
    const __m256 scale = _mm256_set1_ps(a);
    const __m256i full = _mm256_set1_epi32(int(0xff000000u));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + x));
        const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        const __m256i p0 = times(lo, scale), p1 = times(_mm_srli_si128(lo, 8), scale);
        const __m256i p2 = times(hi, scale), p3 = times(_mm_srli_si128(hi, 8), scale);
        // packs and packus work within halves: pixels 0 1 4 5 | 2 3 6 7 ...
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(p0, p1), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i words2 = _mm256_permute4x64_epi64(_mm256_packs_epi32(p2, p3), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words2), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + x), _mm256_or_si256(bytes, full));
    }
    return x;
}

// Colour (and alpha, unless `opaque` fills it) times `opacity`, rounded as cv::Mat::convertTo
// rounds (float product, to nearest even).
void applyOpacity(cv::Mat& pixels, double opacity, bool opaque) {
    if (!opaque) {
        if (opacity < 1.0) pixels.convertTo(pixels, -1, opacity);
        return;
    }
    const float a = float(opacity);
    const bool wide = imaging::KernelRunner::hasAvx2();
    imaging::KernelRunner::forRows(pixels.rows, [&](int r0, int r1) {
        const __m128 scale = _mm_set1_ps(a);
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi32(int(0xff000000u));
        auto times = [&](__m128i v) { return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), scale)); };
        for (int r = r0; r < r1; ++r) {
            auto* px = reinterpret_cast<std::uint32_t*>(pixels.ptr(r));
            int x = 0;
            if (opacity < 1.0) {
                if (wide) x = opaqueTimesAvx2(px, pixels.cols, a);
                for (; x + 4 <= pixels.cols; x += 4) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
                    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                    const __m128i a0 = times(_mm_unpacklo_epi16(lo, zero)), a1 = times(_mm_unpackhi_epi16(lo, zero));
                    const __m128i a2 = times(_mm_unpacklo_epi16(hi, zero)), a3 = times(_mm_unpackhi_epi16(hi, zero));
                    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + x), _mm_or_si128(packed, full));
                }
                auto* bytes = reinterpret_cast<uchar*>(px);
                for (int k = 4 * x; k < 4 * pixels.cols; ++k) bytes[k] = cv::saturate_cast<uchar>(float(bytes[k]) * a);
            }
            for (; x < pixels.cols; ++x) px[x] |= 0xff000000u;
        }
    });
}

cv::Mat pixelsOf(QImage& raster) {
    return {raster.height(), raster.width(), CV_8UC4, raster.bits(), std::size_t(raster.bytesPerLine())};
}

// The pose's ambience at its opacity into `raster`, a canvas-size premultiplied raster whose
// pixels are all written; with `opaque`, its alpha is full, as laid over opaque black. With `over`
// it is laid source-over onto the raster instead (not opaque), a row at a time where it is
// warped at reduced resolution; false, with nothing drawn, where it is not.
bool warpAmbience(const Image& base, const motion::LayerPose& pose, SizeD canvas, bool opaque, QImage& raster,
                  bool over = false) {
    const PixelRect grid = imaging::pixelCover(canvasRect(canvas));
    const AffineD map = ambienceMap(pose, canvas);
    const double opacity = std::min(pose.bgOpacity, 1.0);
    const int factor = reduction(pose, map, grid);
    if (factor == 1) {
        if (over) return false;
        if (!imaging::perspectiveWarpInto(base, toProjective(map), grid, raster)) return false;
        cv::Mat pixels = pixelsOf(raster);
        applyOpacity(pixels, opacity, opaque);
        return true;
    }
    const PixelRect small{grid.x / factor, grid.y / factor, grid.width / factor, grid.height / factor};
    if (reducedScratch.width() != small.width || reducedScratch.height() != small.height ||
        !reducedScratch.isDetached())
        reducedScratch = QImage(small.width, small.height, QImage::Format_ARGB32_Premultiplied);
    if (reducedScratch.isNull()) throw std::bad_alloc();
    const double s = 1.0 / factor;
    if (!imaging::perspectiveWarpInto(base, toProjective(map.then(AffineD::scaling(s, s))), small, reducedScratch))
        return false;
    cv::Mat pixels = pixelsOf(reducedScratch);
    applyOpacity(pixels, opacity, opaque);
    if (factor == 4)
        return over ? imaging::quadrupledOverOnto(reducedScratch, raster)
                    : imaging::quadrupledInto(reducedScratch, raster);
    return over ? imaging::doubledOverOnto(reducedScratch, raster) : imaging::doubledInto(reducedScratch, raster);
}

}  // namespace

std::optional<Image> renderAmbienceFromBase(const Image& base, const motion::LayerPose& pose, SizeD canvas) {
    if (!hasAmbience(pose) || base.isEmpty()) return std::nullopt;
    const RectD whole = canvasRect(canvas);
    const PixelRect grid = imaging::pixelCover(whole);
    if (grid.isEmpty()) return std::nullopt;
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    if (!warpAmbience(base, pose, canvas, false, raster)) return std::nullopt;
    return Image(std::move(raster), grid.x, grid.y, whole);
}

bool drawAmbienceOnto(Image& target, const Image& base, const motion::LayerPose& pose, SizeD canvas,
                      bool targetBlack, QImage& scratch) {
    if (!hasAmbience(pose) || base.isEmpty()) return false;
    const RectD whole = canvasRect(canvas);
    const PixelRect grid = imaging::pixelCover(whole);
    if (target.grid() != grid) {  // not a canvas raster: the general way
        const std::optional<Image> image = renderAmbienceFromBase(base, pose, canvas);
        if (!image) return false;
        imaging::overOnto(target, *image);
        return true;
    }

    // Every pixel of the warp's output is written, so neither raster needs clearing first.
    QImage raster;
    const RectD extent = target.extent();
    if (!targetBlack && reduction(pose, ambienceMap(pose, canvas), grid) > 1) {
        // Enlarged straight over the canvas, without a canvas-size raster between.
        raster = target.toQImage();
        target = Image();  // the bitmap alone holds the pixels while they change
        const bool drawn = warpAmbience(base, pose, canvas, false, raster, true);
        target = Image(std::move(raster), grid.x, grid.y, extent);
        return drawn;
    }
    if (targetBlack) {
        raster = target.toQImage();
        target = Image();  // the bitmap alone holds the pixels while they change
    } else {
        if (scratch.width() != grid.width || scratch.height() != grid.height ||
            scratch.format() != QImage::Format_ARGB32_Premultiplied || !scratch.isDetached())
            scratch = QImage(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
        if (scratch.isNull()) throw std::bad_alloc();
        raster = scratch;
        scratch = QImage();
    }
    // Over opaque black every colour stays as it is and alpha becomes full.
    const bool drawn = warpAmbience(base, pose, canvas, targetBlack, raster);
    if (targetBlack) {
        target = Image(std::move(raster), grid.x, grid.y, extent);
        return drawn;
    }
    if (drawn) imaging::overOnto(target, Image(raster, grid.x, grid.y, whole));
    scratch = std::move(raster);
    return drawn;
}

std::optional<Image> renderAmbience(const Image& source, const motion::LayerPose& pose, SizeD canvas) {
    if (!hasAmbience(pose)) return std::nullopt;
    const Image base = ambienceBase(source, canvas, pose.bgGrayscale, pose.bgBlur, ambienceReadRegion(pose, canvas));
    return renderAmbienceFromBase(base, pose, canvas);
}

}  // namespace corvinelle::movie::PlateRendering
