#include "app/platform/imaging/Filters.h"

#include "app/platform/imaging/BgraBlur.h"
#include "app/platform/imaging/FastBlur.h"
#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace corvinelle::imaging {

namespace {

// From this sigma on a glow is blurred at half resolution.
constexpr double kHalfResolutionGlowSigma = 3.0;

void checkRadius(double radius, const char* what) {
    if (radius > kMaxFilterRadiusPixels) throw std::invalid_argument(what);
}

// Every offset within `radius` of the centre; OpenCV's MORPH_ELLIPSE is fitted to the box
// instead and takes no fractional radius.
cv::Mat discElement(double radius) {
    const int reach = int(std::floor(radius));
    cv::Mat element(2 * reach + 1, 2 * reach + 1, CV_8UC1);
    const double limit = radius * radius;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            element.at<uchar>(dy + reach, dx + reach) = double(dx * dx + dy * dy) <= limit ? 1 : 0;
    return element;
}

// A blur's result: the raster grown by ceil(3 sigma) on every side, the extent by 3 sigma.
struct BlurGeometry {
    int pad;
    PixelRect grid;
    RectD extent;
};

BlurGeometry blurGeometry(const PixelRect& g, const RectD& e, double sigma) {
    const int pad = int(std::ceil(3.0 * sigma));
    const double spread = 3.0 * sigma;
    return {pad,
            {g.x - pad, g.y - pad, g.width + 2 * pad, g.height + 2 * pad},
            {e.x - spread, e.y - spread, e.width + 2 * spread, e.height + 2 * spread}};
}

// Blurs the pixels of `box` (all the source's non-zero ones) into the matching part of
// `target`, which is the source grown by `pad`: the rest of the target stays zero.
void blurBox(const cv::Mat& source, const cv::Rect& box, cv::Mat& target, int pad, double sigma, BlurPath path) {
    if (box.empty()) return;
    cv::Mat part = target(cv::Rect(box.x, box.y, box.width + 2 * pad, box.height + 2 * pad));
    if (path == BlurPath::automatic && sigma >= detail::kFastBlurMinSigma)
        detail::fastBlur(source(box), part, pad, sigma);
    else
        detail::exactBlur(source(box), part, pad, sigma);
}

}  // namespace

Image mono(Image image) {
    if (image.isEmpty()) return image;
    const int width = image.width();
    uchar* base = image.bits();
    const qsizetype stride = image.bytesPerLine();
    KernelRunner::forRows(image.height(), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            uchar* px = base + r * stride;
            for (int c = 0; c < width; ++c, px += 4) {
                // Memory order B, G, R; the weights sum to 1, so the result never passes alpha.
                const double y = 0.0722 * px[0] + 0.7152 * px[1] + 0.2126 * px[2];
                px[0] = px[1] = px[2] = cv::saturate_cast<uchar>(y);
            }
        }
    });
    return image;
}

Image colorMatrix(Image image, const ColorMatrix& matrix) {
    if (image.isEmpty()) return image;
    // Rows in memory order: channel 0 is blue.
    const std::array<double, 4>* rows[4] = {&matrix.b, &matrix.g, &matrix.r, &matrix.a};
    const double bias[4] = {matrix.bias[2], matrix.bias[1], matrix.bias[0], matrix.bias[3]};
    // Weights reordered to the memory order of the input as well.
    double w[4][4];
    for (int o = 0; o < 4; ++o) {
        const auto& row = *rows[o];
        w[o][0] = row[2];
        w[o][1] = row[1];
        w[o][2] = row[0];
        w[o][3] = row[3];
    }
    const int width = image.width();
    uchar* base = image.bits();
    const qsizetype stride = image.bytesPerLine();
    KernelRunner::forRows(image.height(), [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            uchar* px = base + r * stride;
            for (int c = 0; c < width; ++c, px += 4) {
                const double alpha = px[3] / 255.0;
                double in[4];
                for (int k = 0; k < 3; ++k) in[k] = alpha > 0.0 ? std::min(1.0, px[k] / 255.0 / alpha) : 0.0;
                in[3] = alpha;
                double out[4];
                for (int o = 0; o < 4; ++o) {
                    const double v = w[o][0] * in[0] + w[o][1] * in[1] + w[o][2] * in[2] + w[o][3] * in[3] + bias[o];
                    out[o] = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;  // NaN goes to 0
                }
                for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uchar>(out[k] * out[3] * 255.0);
                px[3] = cv::saturate_cast<uchar>(out[3] * 255.0);
            }
        }
    });
    return image;
}

Image gaussianBlur(Image image, double sigma, BlurPath path) {
    if (!(sigma > 0.0) || image.isEmpty()) return image;
    checkRadius(sigma, "blur sigma out of range");
    const BlurGeometry geometry = blurGeometry(image.grid(), image.extent(), sigma);
    const int pad = geometry.pad;
    Image out = Image::transparent(geometry.grid, geometry.extent);
    KernelRunner::clearUpperVectorHalves();
    const cv::Mat source = image.constMat();
    cv::Mat alpha;
    cv::extractChannel(source, alpha, 3);
    cv::Mat target = out.mat();
    blurBox(source, cv::boundingRect(alpha), target, pad, sigma, path);
    return out;
}

Mask gaussianBlur(Mask mask, double sigma, BlurPath path) {
    if (!(sigma > 0.0) || mask.isEmpty()) return mask;
    checkRadius(sigma, "blur sigma out of range");
    const BlurGeometry geometry = blurGeometry(mask.grid(), mask.extent(), sigma);
    const int pad = geometry.pad;
    Mask out = Mask::zeros(geometry.grid, geometry.extent);
    KernelRunner::clearUpperVectorHalves();
    const cv::Mat covered = mask.mat() > 0.0f;
    blurBox(mask.mat(), cv::boundingRect(covered), out.mat(), pad, sigma, path);
    return out;
}

Mask blurredAlpha(const Image& image, double scale, double sigma) {
    if (image.isEmpty()) return {};
    const double s = scale > 0.0 ? (scale < 1.0 ? scale : 1.0) : 0.0;  // NaN too
    const PixelRect g = image.grid();
    if (!(sigma >= detail::kFastBlurMinSigma)) {
        // Exact or no blur: the mask itself, as gaussianBlur(Mask) takes it.
        cv::Mat alpha, coverage;
        cv::extractChannel(image.constMat(), alpha, 3);
        alpha.convertTo(coverage, CV_32F, s / 255.0);
        return gaussianBlur(Mask(std::move(coverage), g.x, g.y, image.extent()), sigma);
    }
    checkRadius(sigma, "blur sigma out of range");
    const BlurGeometry geometry = blurGeometry(g, image.extent(), sigma);
    const cv::Mat source = image.constMat();
    const cv::Rect box = detail::alphaBox(source);
    if (box.empty()) return Mask::zeros(geometry.grid, geometry.extent);
    // The blur writes the box grown by the padding and rounded up to its shrink factor; the
    // raster has room for that rounding, and the mask is the view of the geometry's part.
    const cv::Size written = detail::fastBlurAlphaExtent(box.size(), geometry.pad, sigma);
    const int width = geometry.grid.width, height = geometry.grid.height;
    cv::Mat raster(std::max(height, box.y + written.height), std::max(width, box.x + written.width), CV_32FC1);
    KernelRunner::clearUpperVectorHalves();
    detail::fastBlurAlpha(source(box), s, raster, box.tl(), geometry.pad, sigma);
    // Zeros around the box grown by the padding, the rounding's excess included: the blur's
    // tail reaches into it, and the mask blur leaves it clear.
    const int writtenRight = box.x + box.width + 2 * geometry.pad, writtenBottom = box.y + box.height + 2 * geometry.pad;
    raster(cv::Rect(0, 0, width, box.y)).setTo(0.0f);
    raster(cv::Rect(0, writtenBottom, width, height - writtenBottom)).setTo(0.0f);
    raster(cv::Rect(0, box.y, box.x, writtenBottom - box.y)).setTo(0.0f);
    raster(cv::Rect(writtenRight, box.y, width - writtenRight, writtenBottom - box.y)).setTo(0.0f);
    return Mask(raster(cv::Rect(0, 0, width, height)), geometry.grid.x, geometry.grid.y, geometry.extent);
}

Image glow(const Image& shape, const Rgba& color, double sigma) {
    if (shape.isEmpty()) return shape;
    const bool blurs = sigma > 0.0;
    if (blurs) checkRadius(sigma, "glow sigma out of range");
    const int pad = blurs ? int(std::ceil(3.0 * sigma)) : 0;
    const double spread = blurs ? 3.0 * sigma : 0.0;
    const PixelRect g = shape.grid();
    const RectD e = shape.extent();
    // One channel: the colour is the same everywhere, so only the alpha needs blurring.
    cv::Mat alpha;
    cv::extractChannel(shape.constMat(), alpha, 3);
    cv::Mat padded;
    cv::copyMakeBorder(alpha, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat blurred = padded;
    if (blurs && sigma >= kHalfResolutionGlowSigma) {
        // A wide glow is smooth enough to blur at half resolution: a quarter of the pixels and
        // half the kernel, then back up. Even sizes keep the halving exact.
        cv::Mat even;
        cv::copyMakeBorder(padded, even, 0, padded.rows & 1, 0, padded.cols & 1, cv::BORDER_CONSTANT,
                           cv::Scalar::all(0));
        cv::Mat half, halfBlurred, full;
        cv::resize(even, half, cv::Size(even.cols / 2, even.rows / 2), 0.0, 0.0, cv::INTER_AREA);
        // Averaging down and interpolating up widen the blur by a variance of about one pixel².
        const double halfSigma = std::sqrt(sigma * sigma - 1.0) / 2.0;
        const int halfReach = int(std::ceil(3.0 * halfSigma));
        cv::GaussianBlur(half, halfBlurred, cv::Size(2 * halfReach + 1, 2 * halfReach + 1), halfSigma, halfSigma,
                         cv::BORDER_CONSTANT);
        cv::resize(halfBlurred, full, even.size(), 0.0, 0.0, cv::INTER_LINEAR);
        blurred = full(cv::Rect(0, 0, padded.cols, padded.rows));
    } else if (blurs) {
        cv::GaussianBlur(padded, blurred, cv::Size(2 * pad + 1, 2 * pad + 1), sigma, sigma, cv::BORDER_CONSTANT);
    }

    // Each alpha level to its premultiplied pixel, in memory order B, G, R, A.
    std::array<std::array<uchar, 4>, 256> levels;
    const double a = std::clamp(color.a, 0.0, 1.0);
    for (int v = 0; v < 256; ++v) {
        const double alphaOut = a * v / 255.0;
        levels[v] = {toByte(std::clamp(color.b, 0.0, 1.0) * alphaOut * 255.0),
                     toByte(std::clamp(color.g, 0.0, 1.0) * alphaOut * 255.0),
                     toByte(std::clamp(color.r, 0.0, 1.0) * alphaOut * 255.0), toByte(alphaOut * 255.0)};
    }
    const PixelRect grid{g.x - pad, g.y - pad, g.width + 2 * pad, g.height + 2 * pad};
    // Every pixel is written below: no need to clear the raster first.
    QImage raster(grid.width, grid.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    Image out(std::move(raster), grid.x, grid.y,
              {e.x - spread, e.y - spread, e.width + 2 * spread, e.height + 2 * spread});
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const uchar* src = blurred.ptr<uchar>(r);
            uchar* px = base + r * stride;
            for (int c = 0; c < grid.width; ++c, px += 4) std::memcpy(px, levels[src[c]].data(), 4);
        }
    });
    return out;
}

Mask erodeDisc(Mask mask, double radius) {
    if (!(radius >= 1.0) || mask.isEmpty()) return mask;
    checkRadius(radius, "erosion radius out of range");
    // Every pixel lies within (short side + 1) / 2 of the outside, which counts as 0.
    if (radius >= (std::min(mask.width(), mask.height()) + 1) / 2.0) {
        mask.mat().setTo(0.0f);
        return mask;
    }
    cv::Mat eroded;
    // OpenCV's default border value never erodes from the edge; outside the mask is nothing.
    cv::erode(mask.mat(), eroded, discElement(radius), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    mask.mat() = std::move(eroded);
    return mask;
}

Mask dilateDisc(Mask mask, double radius) {
    if (!(radius >= 1.0) || mask.isEmpty()) return mask;
    checkRadius(radius, "dilation radius out of range");
    const int pad = int(std::ceil(radius));
    cv::Mat padded;
    cv::copyMakeBorder(mask.mat(), padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::Mat dilated;
    cv::dilate(padded, dilated, discElement(radius), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    const PixelRect g = mask.grid();
    const RectD e = mask.extent();
    return Mask(std::move(dilated), g.x - pad, g.y - pad,
                {e.x - radius, e.y - radius, e.width + 2 * radius, e.height + 2 * radius});
}

namespace {

// `part` of `grid` in raster coordinates: rows count from the top.
cv::Rect rasterRect(const PixelRect& grid, const PixelRect& part) {
    return {part.x - grid.x, grid.maxY() - part.maxY(), part.width, part.height};
}

// The exact blur of a raster with zeros around it, into `target` (allocated when empty). BGRA
// takes our own blur where it can; OpenCV blurs the rest, paying a good part of its cost per
// row, which a tall narrow strip along a plate's side has hundreds of: such a raster is blurred
// on its side, where its rows are long.
void exactBlurWithin(const cv::Mat& source, cv::Mat& target, double sigma) {
    if (source.type() == CV_8UC4) {
        target.create(source.size(), CV_8UC4);
        if (detail::exactBlurBgra(source, target, cv::Point(0, 0), sigma)) return;
    }
    const int pad = int(std::ceil(3.0 * sigma));
    const cv::Size kernel(2 * pad + 1, 2 * pad + 1);
    KernelRunner::clearUpperVectorHalves();
    if (source.rows > 4 * source.cols) {
        cv::Mat across, blurred;
        cv::transpose(source, across);
        cv::GaussianBlur(across, blurred, kernel, sigma, sigma, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED);
        cv::transpose(blurred, target);
        return;
    }
    cv::GaussianBlur(source, target, kernel, sigma, sigma, cv::BORDER_CONSTANT | cv::BORDER_ISOLATED);
}

// Beyond this reach the runs' planes would outgrow what visiting every offset costs.
constexpr int kMaxRunsReach = 8;

// The minimum (or maximum) over the disc of discElement(radius) around each pixel of `part`,
// reading `raster` around it and 0 beyond the raster. The disc is a stack of runs, one per row
// offset: each run's extreme is built from the next narrower one in two steps per pixel, and the
// rows' runs are then combined, a small part of the work of visiting every offset of the disc.
template <bool Erode>
cv::Mat discExtreme(const cv::Mat& raster, const cv::Rect& part, double radius) {
    // Erode: (b < a) ? b : a, as std::min; dilate: (a < b) ? b : a, as std::max.
    auto pick = [](__m128 a, __m128 b) { return Erode ? _mm_min_ps(b, a) : _mm_max_ps(b, a); };
    auto pick1 = [](float a, float b) { return Erode ? (b < a ? b : a) : (a < b ? b : a); };
    const int reach = int(std::floor(radius));
    std::vector<int> runHalf(reach + 1);  // the run's half width at each row offset
    for (int dy = 0; dy <= reach; ++dy) {
        int dx = 0;
        while (double((dx + 1) * (dx + 1) + dy * dy) <= radius * radius) ++dx;
        runHalf[dy] = dx;
    }
    const int w = part.width, rows = part.height + 2 * reach, padded = w + 2 * reach;
    // levels[k]: each row of the part grown by the reach, its columns grown too, as the extreme
    // over runs of half width k (valid from column k to padded - k).
    std::vector<cv::Mat> levels(reach + 1);
    for (cv::Mat& level : levels) level.create(rows, padded, CV_32FC1);
    for (int r = 0; r < rows; ++r) {
        float* a = levels[0].ptr<float>(r);
        std::fill(a, a + padded, 0.0f);
        const int y = part.y - reach + r;
        if (y >= 0 && y < raster.rows) {
            const int x0 = std::max(0, part.x - reach), x1 = std::min(raster.cols, part.x + w + reach);
            if (x1 > x0) std::copy(raster.ptr<float>(y) + x0, raster.ptr<float>(y) + x1, a + (x0 - (part.x - reach)));
        }
        for (int k = 1; k <= reach; ++k) {
            const float* p = levels[k - 1].ptr<float>(r);
            float* q = levels[k].ptr<float>(r);
            int i = k;
            for (; i + 4 <= padded - k; i += 4)
                _mm_storeu_ps(q + i, pick(_mm_loadu_ps(p + i), pick(_mm_loadu_ps(p + i - 1), _mm_loadu_ps(p + i + 1))));
            for (; i < padded - k; ++i) q[i] = pick1(p[i], pick1(p[i - 1], p[i + 1]));
        }
    }
    cv::Mat out(part.height, w, CV_32FC1);
    for (int r = 0; r < part.height; ++r) {
        float* o = out.ptr<float>(r);
        std::copy_n(levels[runHalf[0]].ptr<float>(r + reach) + reach, w, o);
        for (int dy = 1; dy <= reach; ++dy) {
            const float* above = levels[runHalf[dy]].ptr<float>(r + reach - dy) + reach;
            const float* below = levels[runHalf[dy]].ptr<float>(r + reach + dy) + reach;
            int c = 0;
            for (; c + 4 <= w; c += 4)
                _mm_storeu_ps(o + c, pick(_mm_loadu_ps(o + c), pick(_mm_loadu_ps(above + c), _mm_loadu_ps(below + c))));
            for (; c < w; ++c) o[c] = pick1(o[c], pick1(above[c], below[c]));
        }
    }
    return out;
}

template <bool Erode>
Mask morphologyWithin(const Mask& mask, PixelRect within, double radius, const char* what) {
    within = intersected(within, mask.grid());
    const RectD extent = rectOf(within);
    if (within.isEmpty()) return Mask::zeros(within, extent);
    const cv::Rect part = rasterRect(mask.grid(), within);
    if (!(radius >= 1.0)) return Mask(mask.mat()(part).clone(), within.x, within.y, extent);
    checkRadius(radius, what);
    if (int(std::floor(radius)) > kMaxRunsReach) {
        // Not isolated: OpenCV reads the parent raster around the part, and 0 beyond it.
        cv::Mat out;
        const cv::Mat source = mask.mat()(part);
        if constexpr (Erode)
            cv::erode(source, out, discElement(radius), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        else
            cv::dilate(source, out, discElement(radius), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        return Mask(std::move(out), within.x, within.y, extent);
    }
    return Mask(discExtreme<Erode>(mask.mat(), part, radius), within.x, within.y, extent);
}

}  // namespace

Mask erodeDiscWithin(const Mask& mask, PixelRect within, double radius) {
    return morphologyWithin<true>(mask, within, radius, "erosion radius out of range");
}

Mask dilateDiscWithin(const Mask& mask, PixelRect within, double radius) {
    return morphologyWithin<false>(mask, within, radius, "dilation radius out of range");
}

Mask gaussianBlurWithin(const Mask& mask, double sigma) {
    if (!(sigma > 0.0) || mask.isEmpty()) return mask;
    checkRadius(sigma, "blur sigma out of range");
    const PixelRect g = mask.grid();
    if (sigma >= detail::kFastBlurMinSigma) {
        const Mask blurred = gaussianBlur(mask, sigma);
        return Mask(blurred.mat()(rasterRect(blurred.grid(), g)).clone(), g.x, g.y, mask.extent());
    }
    cv::Mat out;
    exactBlurWithin(mask.mat(), out, sigma);
    return Mask(std::move(out), g.x, g.y, mask.extent());
}

Image gaussianBlurWithin(const Image& image, double sigma) {
    if (!(sigma > 0.0) || image.isEmpty()) return image;
    checkRadius(sigma, "blur sigma out of range");
    const PixelRect g = image.grid();
    QImage raster(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) throw std::bad_alloc();
    Image out(std::move(raster), g.x, g.y, image.extent());
    cv::Mat target = out.mat();
    if (sigma >= detail::kFastBlurWithinMinSigma) {
        const cv::Rect box = detail::alphaBox(image.constMat());
        if (box.empty()) {
            target.setTo(cv::Scalar::all(0));
            return out;
        }
        KernelRunner::clearUpperVectorHalves();
        detail::fastBlurWithin(image.constMat(), box, target, sigma);
        return out;
    }
    exactBlurWithin(image.constMat(), target, sigma);
    return out;
}

Mask shifted(const Mask& mask, double dx, double dy) {
    const PixelRect g = mask.grid();
    Mask out = Mask::zeros(g, mask.extent());
    if (mask.isEmpty() || !std::isfinite(dx) || !std::isfinite(dy)) return out;
    // Each output pixel reads the source at (column - dx, row + dy), rows counting from the top.
    const double sx = -dx, sy = dy;
    if (std::fabs(sx) >= g.width + 1.0 || std::fabs(sy) >= g.height + 1.0) return out;
    const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
    const float fx = float(sx - std::floor(sx)), fy = float(sy - std::floor(sy));
    const int w = g.width, h = g.height;
    // Across first, into a raster of the source's rows.
    cv::Mat across(h, w, CV_32FC1);
    // Columns whose two source pixels both lie on the grid, and the one on each side that has
    // only one of them.
    const int first = std::clamp(-ix, 0, w), end = std::clamp(w - 1 - ix, first, w);
    for (int r = 0; r < h; ++r) {
        const float* s = mask.row(r);
        float* a = across.ptr<float>(r);
        std::fill(a, a + w, 0.0f);
        for (int c = first; c < end; ++c) {
            const float l = s[c + ix], rt = s[c + ix + 1];
            a[c] = l + fx * (rt - l);
        }
        if (const int c = -ix - 1; c >= 0 && c < w) a[c] = fx * s[0];
        if (const int c = w - 1 - ix; c >= 0 && c < w) a[c] = (1.0f - fx) * s[w - 1];
    }
    // Then down.
    for (int r = 0; r < h; ++r) {
        const int upper = r + iy;
        if (upper + 1 < 0 || upper >= h) continue;
        const float* u = upper >= 0 ? across.ptr<float>(upper) : nullptr;
        const float* d = upper + 1 < h ? across.ptr<float>(upper + 1) : nullptr;
        float* o = out.row(r);
        if (u && d) {
            for (int c = 0; c < w; ++c) o[c] = u[c] + fy * (d[c] - u[c]);
        } else if (u) {
            for (int c = 0; c < w; ++c) o[c] = u[c] * (1.0f - fy);
        } else {
            for (int c = 0; c < w; ++c) o[c] = d[c] * fy;
        }
    }
    return out;
}

}  // namespace corvinelle::imaging
