#include "app/platform/imaging/Compositing.h"

#include "app/platform/imaging/KernelRunner.h"

#include <opencv2/core/saturate.hpp>

namespace corvinelle::imaging {

namespace {

const uchar kClear[4] = {0, 0, 0, 0};

// Row-wise access to an image's pixels by y-up grid position, transparent outside.
class Reader {
public:
    explicit Reader(const Image& image)
        : grid_(image.grid()), bits_(image.constBits()), stride_(image.bytesPerLine()) {}

    // The raster row holding grid row y, or null.
    const uchar* row(int y) const {
        if (!bits_ || y < grid_.y || y >= grid_.maxY()) return nullptr;
        return bits_ + (grid_.maxY() - 1 - y) * stride_;
    }
    const uchar* pixel(const uchar* row, int x) const {
        if (!row || x < grid_.x || x >= grid_.maxX()) return kClear;
        return row + 4 * (x - grid_.x);
    }

private:
    PixelRect grid_;
    const uchar* bits_;
    qsizetype stride_;
};

// x / 255 rounded to nearest for x >= 0 (never a tie: 255 is odd).
inline int div255(int x) { return (x + 127) / 255; }

// Builds the result on `grid` from op(a, b, out) per pixel, a and b never null.
template <class Op>
Image combine(const Image& a, const Image& b, PixelRect grid, RectD extent, Op op) {
    Image out = Image::transparent(grid, extent);
    if (out.isEmpty()) return out;
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const Reader ra(a), rb(b);
    KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const uchar* rowA = ra.row(y);
            const uchar* rowB = rb.row(y);
            uchar* px = base + r * stride;
            for (int x = grid.x; x < grid.maxX(); ++x, px += 4) op(ra.pixel(rowA, x), rb.pixel(rowB, x), px);
        }
    });
    return out;
}

}  // namespace

Image over(const Image& source, const Image& destination) {
    if (source.isEmpty()) return destination;
    if (destination.isEmpty()) return source;
    return combine(source, destination, united(source.grid(), destination.grid()),
                   united(source.extent(), destination.extent()), [](const uchar* s, const uchar* d, uchar* o) {
                       const int keep = 255 - s[3];
                       for (int k = 0; k < 4; ++k) o[k] = cv::saturate_cast<uchar>(s[k] + div255(d[k] * keep));
                   });
}

Image sourceOut(const Image& source, const Image& background) {
    if (source.isEmpty() || background.isEmpty()) return source;
    return combine(source, background, source.grid(), source.extent(), [](const uchar* s, const uchar* b, uchar* o) {
        const int keep = 255 - b[3];
        for (int k = 0; k < 4; ++k) o[k] = uchar(div255(s[k] * keep));
    });
}

Image blendWithMask(const Image& input, const Image& background, const Image& maskImage) {
    return blendWithMask(input, background, Mask::fromGreen(maskImage));
}

Image blendWithMask(const Image& input, const Image& background, const Mask& mask) {
    const PixelRect maskGrid = mask.grid();
    const PixelRect inputGrid = intersected(input.grid(), maskGrid);
    const RectD inputExtent = inputGrid.isEmpty() ? RectD{} : intersected(input.extent(), mask.extent());
    const PixelRect grid = united(inputGrid, background.grid());
    Image out = Image::transparent(grid, united(inputExtent, background.extent()));
    if (out.isEmpty()) return out;
    uchar* base = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const Reader ri(input), rb(background);
    KernelRunner::forRows(grid.height, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int y = grid.maxY() - 1 - r;
            const uchar* rowI = ri.row(y);
            const uchar* rowB = rb.row(y);
            const bool maskRow = y >= maskGrid.y && y < maskGrid.maxY();
            const float* rowM = maskRow ? mask.row(maskGrid.maxY() - 1 - y) : nullptr;
            uchar* px = base + r * stride;
            for (int x = grid.x; x < grid.maxX(); ++x, px += 4) {
                const float m = rowM && x >= maskGrid.x && x < maskGrid.maxX() ? rowM[x - maskGrid.x] : 0.0f;
                const uchar* i = ri.pixel(rowI, x);
                const uchar* b = rb.pixel(rowB, x);
                for (int k = 0; k < 4; ++k) px[k] = cv::saturate_cast<uchar>(i[k] * m + b[k] * (1.0f - m));
            }
        }
    });
    return out;
}

Image multiply(const Image& source, const Image& background) {
    if (source.isEmpty()) return background;
    if (background.isEmpty()) return source;
    return combine(source, background, united(source.grid(), background.grid()),
                   united(source.extent(), background.extent()), [](const uchar* s, const uchar* b, uchar* o) {
                       const int keepS = 255 - b[3], keepB = 255 - s[3];
                       for (int k = 0; k < 4; ++k)
                           o[k] = cv::saturate_cast<uchar>(div255(s[k] * keepS + b[k] * keepB + s[k] * b[k]));
                   });
}

}  // namespace corvinelle::imaging
