#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/imaging/Image.h"
#include "app/platform/imaging/Mask.h"

#include <opencv2/core/mat.hpp>

#include <vector>

namespace corvinelle::imaging {

// blurredAlpha(image, scale, sigma), read a row at a time. A wide blur is kept at the reduced
// resolution it is computed at and each row is enlarged as it is read, so the full-size mask is
// never made: a shadow drawn row by row reads it once instead of writing and reading it again.
// It keeps two shrunk pixels per sigma where blurredAlpha keeps three, and stays within a level or
// two of the exact blur; a narrow blur is blurredAlpha's own.
//
// Threads: rows may be read from several threads at once.
class BlurredAlphaRows {
public:
    BlurredAlphaRows(const Image& image, double scale, double sigma);

    // blurredAlpha's grid and extent.
    PixelRect grid() const { return grid_; }
    RectD extent() const { return extent_; }

    // Raster row `row` of the mask times (1 - frac) plus raster row `row` + 1 times frac, over
    // the raster's columns [first, first + count), into out. Rows beyond the raster are zero.
    void rowBetween(int row, float frac, int first, int count, float* out) const;

private:
    // The low row at full-size raster row `row`, times `weight`, added to `into`.
    void addLowRow(int row, float weight, float* into) const;

    PixelRect grid_;
    RectD extent_;
    Mask full_;         // a narrow blur: the mask itself
    cv::Mat low_;       // a wide one: shrunk by factor_, covering region_ of the raster
    int factor_ = 1;
    cv::Rect region_;
    // Column q of region_ lies between low columns columns_[q] and the next, fractions_[q] of the
    // way.
    std::vector<int> columns_;
    std::vector<float> fractions_;
};

}  // namespace corvinelle::imaging
