#include "app/looks/PhotoPlateCurl.h"

#include "app/looks/Fnv1a.h"
#include "app/looks/PlateNormalisation.h"
#include "app/motion/Clamp.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"
#include "app/platform/imaging/Mask.h"
#include "app/platform/imaging/SourceMap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace corvinelle::looks::PhotoPlateCurl {

using imaging::Image;
using imaging::Mask;
using imaging::PixelRect;
using imaging::RectD;
using imaging::SizeD;

namespace {

constexpr std::uint64_t kPolarityBasis = fnv1a64("curlPolarity|");
constexpr double kMinLiftPixels = 0.5;
constexpr double kMinFalloffPixels = 10.0;
constexpr double kMaxSqueeze = 0.45;       // the horizontal scale never falls below 0.55
constexpr double kVerticalPullPerLift = 0.18;
constexpr double kMinShade = 0.72;          // the shade darkens by at most 28 %
constexpr double kMinShadeStrength = 0.01;
constexpr double kMinShadowOpacity = 0.01;

bool plateSizeUsable(SizeD plate) {
    return std::isfinite(plate.width) && std::isfinite(plate.height) && plate.width > 0.0 && plate.height > 0.0;
}

double unitClamped(double v) { return motion::clamped(v, 0.0, 1.0); }

// The curl's two profiles: bend along the height (0 at top and bottom, 1 at mid-height) and
// the Gaussian fall-off from the side edges inwards.
struct Profiles {
    std::vector<double> bend;  // per row of the grid, top first
    std::vector<double> edge;  // per column
    std::vector<double> centre;  // per column: 1 on the centre line, 0 at the side edges
};

Profiles profiles(PixelRect grid, double w, double h, double falloff) {
    Profiles p;
    p.bend.resize(grid.height);
    p.edge.resize(grid.width);
    p.centre.resize(grid.width);
    const double fo = std::max(falloff, 1.0);
    for (int r = 0; r < grid.height; ++r) {
        const double v = unitClamped((grid.maxY() - 1 - r + 0.5) / h);
        p.bend[r] = 4.0 * v * (1.0 - v);
    }
    for (int c = 0; c < grid.width; ++c) {
        const double u = unitClamped((grid.x + c + 0.5) / w);
        const double d = std::min(u, 1.0 - u) * w;
        p.edge[c] = std::exp(-d * d / (fo * fo));
        p.centre[c] = 4.0 * u * (1.0 - u);
    }
    return p;
}

}  // namespace

Polarity Polarity::forClip(std::string_view id, std::string_view path) {
    const std::string_view text = id.empty() ? path : id;
    if (text.empty()) return forward;
    return (fnv1a64(text, kPolarityBasis) & 1u) ? back : forward;
}

std::optional<Polarity> Polarity::fromRawValue(std::string_view text) {
    if (text == "forward") return Polarity(forward);
    if (text == "back") return Polarity(back);
    return std::nullopt;
}

Image apply(Image image, PhotoCurlStyle style, SizeD plateSize, double /*liftScale*/, Polarity polarity,
            PhotoShadowStyle /*shadow*/) {
    if (!plateSizeUsable(plateSize)) return image;
    Image plate = normalisedPlate(std::move(image), plateSize);
    const double W = plateSize.width, H = plateSize.height;
    const double lift = liftFraction(style) * W;
    const double falloff = std::max(kMinFalloffPixels, W * edgeFalloffFraction(style));
    const double p = polarity.sign();
    if (style == PhotoCurlStyle::none || !(lift > kMinLiftPixels) || plate.isEmpty()) return plate;

    const RectD plateRect{0.0, 0.0, W, H};
    const PixelRect cover = imaging::pixelCover(plateRect);
    if (cover.isEmpty()) throw std::bad_alloc();  // too large for any raster
    const PixelRect grid = imaging::pixelsCentredIn(plateRect, cover);
    const RectD extent = imaging::intersected(
        plateRect, RectD{double(grid.x), double(grid.y), double(grid.width), double(grid.height)});
    const double w = std::max(W, 1.0), h = std::max(H, 1.0);
    const Profiles prof = profiles(grid, w, h, falloff);

    // Warp: each pixel samples the plate compressed about its vertical centre line, most at
    // the side edges at mid-height, and pulled vertically near those edges.
    imaging::SourceMap map(grid, extent);
    const double squeezePerBend = lift / std::max(0.5 * w, 1.0);
    const double pull = -kVerticalPullPerLift * p * lift;
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            float* xs = map.xRow(r);
            float* ys = map.yRow(r);
            const double y = grid.maxY() - 1 - r + 0.5;
            const double bend = prof.bend[r];
            for (int c = 0; c < grid.width; ++c) {
                const double x = grid.x + c + 0.5;
                const double be = bend * prof.edge[c];
                const double k = std::clamp(squeezePerBend * be, 0.0, kMaxSqueeze);
                const double scale = std::max(1.0 - k, 1.0 - kMaxSqueeze);
                xs[c] = float(w / 2.0 + (x - w / 2.0) / scale);
                ys[c] = float(y + pull * be);
            }
        }
    });
    Image warped = imaging::remapped(plate, map);

    // Shade: colour times m, alpha kept, in place.
    const double strength = unitClamped(shadeStrength(style));
    if (!(strength > kMinShadeStrength)) return warped;
    const std::vector<double>& weight = p > 0.0 ? prof.edge : prof.centre;
    uchar* base = warped.bits();
    const qsizetype stride = warped.bytesPerLine();
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            uchar* px = base + r * stride;
            const double bend = prof.bend[r];
            for (int c = 0; c < grid.width; ++c, px += 4) {
                const float m = float(std::clamp(1.0 - strength * bend * weight[c], kMinShade, 1.0));
                for (int k = 0; k < 3; ++k) px[k] = uchar(px[k] * m + 0.5f);
            }
        }
    });
    return warped;
}

std::optional<QImage> applyCG(const QImage& bitmap, PhotoCurlStyle style, double liftScale, Polarity polarity,
                              PhotoShadowStyle shadow) {
    if (bitmap.isNull()) return bitmap;
    try {
        const SizeD plate{double(bitmap.width()), double(bitmap.height())};
        const Image out = apply(Image::fromQImage(bitmap), style, plate, liftScale, polarity, shadow);
        QImage result = out.rendered({0, 0, bitmap.width(), bitmap.height()});
        if (result.isNull()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        // Out of memory, in Qt or in OpenCV: the preview keeps the plate it had.
        return std::nullopt;
    }
}

Image dropShadow(Image under, PhotoShadowStyle style, SizeD canvas) {
    const double a = unitClamped(opacity(style));
    if (!(a > kMinShadowOpacity) || under.isEmpty()) return under;
    const RectD canvasRect{0.0, 0.0, canvas.width, canvas.height};
    const PixelRect canvasGrid = imaging::pixelsCentredIn(canvasRect, imaging::pixelCover(canvasRect));
    if (canvasGrid.isEmpty()) return {};

    // The silhouette's coverage, blurred; black, so only the alpha of the result changes.
    Mask silhouette = Mask::fromAlpha(under);
    silhouette.mat().convertTo(silhouette.mat(), CV_32F, a);
    const Mask shadow = imaging::gaussianBlur(std::move(silhouette), blurRadius(style));
    const int dx = int(std::lround(offsetX(style))), dy = -int(std::lround(offsetY(style)));
    const PixelRect sg = shadow.grid();
    const PixelRect shadowGrid{sg.x + dx, sg.y + dy, sg.width, sg.height};
    const RectD se = shadow.extent();
    const RectD shadowExtent{se.x + dx, se.y + dy, se.width, se.height};

    const PixelRect grid = imaging::intersected(imaging::united(under.grid(), shadowGrid), canvasGrid);
    const RectD extent = imaging::intersected(imaging::united(under.extent(), shadowExtent), canvasRect);
    if (grid.isEmpty() || extent.isEmpty()) return {};
    Image out = Image::transparent(grid, extent);
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const PixelRect ug = under.grid();
    const uchar* underBits = under.constBits();
    const qsizetype underStride = under.bytesPerLine();
    imaging::KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            uchar* px = base + r * stride;
            const bool underRow = y >= ug.y && y < ug.maxY();
            const uchar* uRow = underRow ? underBits + (ug.maxY() - 1 - y) * underStride : nullptr;
            const bool shadowRow = y >= shadowGrid.y && y < shadowGrid.maxY();
            const float* sRow = shadowRow ? shadow.row(shadowGrid.maxY() - 1 - y) : nullptr;
            for (int x = grid.x; x < grid.maxX(); ++x, px += 4) {
                int alpha = 0;
                if (uRow && x >= ug.x && x < ug.maxX()) {
                    const uchar* u = uRow + 4 * (x - ug.x);
                    px[0] = u[0];
                    px[1] = u[1];
                    px[2] = u[2];
                    alpha = u[3];
                }
                const float s = sRow && x >= shadowGrid.x && x < shadowGrid.maxX() ? sRow[x - shadowGrid.x] : 0.0f;
                px[3] = imaging::toByte(alpha + 255.0f * s * (1.0f - alpha / 255.0f));
            }
        }
    });
    return out;
}

}  // namespace corvinelle::looks::PhotoPlateCurl
