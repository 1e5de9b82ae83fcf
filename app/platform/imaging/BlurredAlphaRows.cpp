#include "app/platform/imaging/BlurredAlphaRows.h"

#include "app/platform/imaging/FastBlur.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/KernelRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvinelle::imaging {

BlurredAlphaRows::BlurredAlphaRows(const Image& image, double scale, double sigma) {
    if (image.isEmpty()) return;
    if (!(sigma >= detail::kFastBlurMinSigma) || sigma > kMaxFilterRadiusPixels) {
        // Narrow (or out of range, which blurredAlpha reports): the mask itself.
        full_ = blurredAlpha(image, scale, sigma);
        grid_ = full_.grid();
        extent_ = full_.extent();
        return;
    }
    // blurredAlpha's geometry: the raster grown by ceil(3 sigma), the extent by 3 sigma.
    const PixelRect g = image.grid();
    const RectD e = image.extent();
    const int pad = int(std::ceil(3.0 * sigma));
    const double spread = 3.0 * sigma;
    grid_ = {g.x - pad, g.y - pad, g.width + 2 * pad, g.height + 2 * pad};
    extent_ = {e.x - spread, e.y - spread, e.width + 2 * spread, e.height + 2 * spread};

    const cv::Mat source = image.constMat();
    const cv::Rect box = detail::alphaBox(source);
    if (box.empty()) return;
    const double s = scale > 0.0 ? (scale < 1.0 ? scale : 1.0) : 0.0;  // NaN too
    KernelRunner::clearUpperVectorHalves();
    detail::ShrunkBlur shrunk = detail::fastBlurAlphaShrunk(source(box), s, pad, sigma);
    low_ = std::move(shrunk.low);
    factor_ = shrunk.factor;
    // What blurredAlpha keeps of the enlargement: the box grown by the padding, not the rounding.
    region_ = {box.x, box.y, box.width + 2 * pad, box.height + 2 * pad};
    for (int m = 0; m < factor_; ++m) {
        const double lx = (m + 0.5) / factor_ - 0.5;
        steps_.push_back(lx < 0.0 ? -1 : 0);
        fractions_.push_back(float(lx - steps_.back()));
    }
}

void BlurredAlphaRows::addLowRow(int row, float weight, float* into) const {
    const int q = row - region_.y;
    if (weight == 0.0f || q < 0 || q >= region_.height) return;
    // As cv::resize places an enlarged pixel: centres aligned, the nearest edge row held.
    const double ly = (q + 0.5) / factor_ - 0.5;
    int y0 = int(std::floor(ly));
    float fy = float(ly - y0);
    if (y0 < 0) y0 = 0, fy = 0.0f;
    if (y0 >= low_.rows - 1) y0 = low_.rows - 1, fy = 0.0f;
    const float* a = low_.ptr<float>(y0);
    const float* b = low_.ptr<float>(std::min(y0 + 1, low_.rows - 1));
    const float wa = weight * (1.0f - fy), wb = weight * fy;
    for (int j = 0; j < low_.cols; ++j) into[j + 1] += wa * a[j] + wb * b[j];
}

void BlurredAlphaRows::rowBetween(int row, float frac, int first, int count, float* out) const {
    if (count <= 0) return;
    if (!full_.isEmpty()) {
        const int h = full_.height();
        const float* a = row >= 0 && row < h ? full_.row(row) + first : nullptr;
        const float* b = row + 1 >= 0 && row + 1 < h ? full_.row(row + 1) + first : nullptr;
        for (int x = 0; x < count; ++x) out[x] = (1.0f - frac) * (a ? a[x] : 0.0f) + frac * (b ? b[x] : 0.0f);
        return;
    }
    std::fill(out, out + count, 0.0f);
    if (low_.empty()) return;
    // The two rows' share of the low picture, one row of it, with its edge columns repeated on
    // either side (index 0 and cols + 1), as the enlargement holds them.
    thread_local std::vector<float> lowRow;
    lowRow.assign(std::size_t(low_.cols + 2), 0.0f);
    addLowRow(row, 1.0f - frac, lowRow.data());
    addLowRow(row + 1, frac, lowRow.data());
    lowRow[0] = lowRow[1];
    lowRow[std::size_t(low_.cols + 1)] = lowRow[std::size_t(low_.cols)];

    // Enlarged across (see steps_).
    const int f = factor_;
    const int from = std::max(first, region_.x), to = std::min(first + count, region_.x + region_.width);
    const float* l = lowRow.data() + 1;
    for (int c = from; c < to; ++c) {
        const int q = c - region_.x, m = q % f;
        const int x0 = q / f + steps_[std::size_t(m)];
        const float fx = fractions_[std::size_t(m)];
        out[c - first] = (1.0f - fx) * l[x0] + fx * l[x0 + 1];
    }
}

}  // namespace corvinelle::imaging
