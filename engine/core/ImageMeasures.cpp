#include "engine/core/ImageMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tessaline {

namespace {

constexpr double kLanczosLobes = 3.0;
// Axes up to this many source samples keep their weights in a table (about 6 floats per
// source sample); longer ones compute them on demand.
constexpr std::uint32_t kMaxTabulatedSamples = 1u << 18;

// The kernel sampled finely and interpolated: exact to about 1e-7 and a fraction of the cost
// of two sines, which matters where a long axis computes its weights on demand.
constexpr int kKernelStepsPerUnit = 4096;

// Rows up to this wide are hashed in batches through one weights table of kHashColumns
// floats per source column (2.4 MB at most); wider ones row by row through LanczosAxis.
constexpr std::uint32_t kMaxBatchedWidth = 1u << 16;

double exactLanczos3(double x) noexcept {
    if (x < 1e-12) return 1.0;
    const double px = std::numbers::pi * x;
    return kLanczosLobes * std::sin(px) * std::sin(px / kLanczosLobes) / (px * px);
}

double lanczos3(double x) noexcept {
    static const std::vector<double> table = [] {
        std::vector<double> t(std::size_t(kLanczosLobes * kKernelStepsPerUnit) + 2);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = exactLanczos3(double(i) / kKernelStepsPerUnit);
        t[t.size() - 2] = t[t.size() - 1] = 0.0;  // the kernel ends at its last lobe
        return t;
    }();
    x = std::abs(x) * kKernelStepsPerUnit;
    if (x >= kLanczosLobes * kKernelStepsPerUnit) return 0.0;
    const auto i = static_cast<std::size_t>(x);
    const double f = x - double(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

static_assert(ImageMeasures::kHashColumns == MeasureKernels::kColumnSums);

}  // namespace

LanczosAxis::LanczosAxis(std::uint32_t sourceLength, std::uint32_t targetLength)
    : scale_(std::max(1.0, double(sourceLength) / double(targetLength))), radius_(kLanczosLobes * scale_) {
    first_.resize(targetLength);
    end_.resize(targetLength);
    centre_.resize(targetLength);
    norm_.resize(targetLength);
    const double step = double(sourceLength) / double(targetLength);
    for (std::uint32_t j = 0; j < targetLength; ++j) {
        // Sample centres sit at half-integers: output j covers [j, j + 1) * step.
        const double centre = (j + 0.5) * step;
        const double lo = std::floor(centre - radius_ - 0.5);
        const double hi = std::ceil(centre + radius_ - 0.5) + 1.0;
        first_[j] = static_cast<std::uint32_t>(std::clamp(lo, 0.0, double(sourceLength)));
        end_[j] = static_cast<std::uint32_t>(std::clamp(hi, double(first_[j]), double(sourceLength)));
        centre_[j] = centre;
        double sum = 0;
        for (std::uint32_t x = first_[j]; x < end_[j]; ++x) sum += lanczos3((x + 0.5 - centre) / scale_);
        // The centre sample always lies inside, so the sum is positive; guard anyway.
        norm_[j] = sum > 0 ? sum : 1.0;
    }
    if (sourceLength <= kMaxTabulatedSamples) {
        offsets_.resize(targetLength);
        std::size_t total = 0;
        for (std::uint32_t j = 0; j < targetLength; ++j) {
            offsets_[j] = total;
            total += end_[j] - first_[j];
        }
        table_.resize(total);
        for (std::uint32_t j = 0; j < targetLength; ++j)
            for (std::uint32_t x = first_[j]; x < end_[j]; ++x)
                table_[offsets_[j] + (x - first_[j])] = computeWeight(j, x);
    }
}

float LanczosAxis::computeWeight(std::uint32_t j, std::uint32_t source) const noexcept {
    return static_cast<float>(lanczos3((source + 0.5 - centre_[j]) / scale_) / norm_[j]);
}

float LanczosAxis::weight(std::uint32_t j, std::uint32_t source) const noexcept {
    if (!offsets_.empty()) return table_[offsets_[j] + (source - first_[j])];
    return computeWeight(j, source);
}

ImageMeasures::ImageMeasures(std::uint32_t width, std::uint32_t height)
    : width_(width),
      height_(height),
      isa_(MeasureKernels::bestIsa()),
      batchRows_(width <= kMaxBatchedWidth ? std::min(MeasureKernels::kMaxBatchRows, height) : 1),
      // Two rows more for the Laplacian, only when there is an inner pixel: an image one or
      // two rows high may be very wide.
      slots_(batchRows_ + (width >= 3 && height >= 3 ? 2 : 0)),
      // Batched rows are read in whole blocks; the bytes past the image meet weights of 0.
      stride_(width <= kMaxBatchedWidth ? (std::size_t(width) + MeasureKernels::kBlockPixels - 1) / MeasureKernels::kBlockPixels *
                                              MeasureKernels::kBlockPixels
                                        : width),
      window_(std::size_t(slots_) * stride_),
      laplacian_(width >= 3 && height >= 3),
      columns_(width, kHashColumns),
      rows_(height, kHashRows),
      accumulated_(std::size_t(kHashRows) * kHashColumns, 0.0) {
    if (width <= kMaxBatchedWidth) {
        columnWeights_.assign(stride_ * kHashColumns, 0.0f);
        for (std::uint32_t j = 0; j < kHashColumns; ++j)
            for (std::uint32_t x = columns_.first(j); x < columns_.end(j); ++x)
                columnWeights_[std::size_t(x) * kHashColumns + j] = columns_.weight(j, x);
    }
}

void ImageMeasures::addRow(const std::uint8_t* row) {
    if (rowsAdded_ >= height_) return;
    std::memcpy(nextRow(), row, width_);
    commitRow();
}

void ImageMeasures::commitRow() {
    if (rowsAdded_ >= height_) return;
    const std::uint32_t y = rowsAdded_++;
    if (laplacian_ && y >= 2) {
        // The newest row is y; the centre row is y - 1.
        const MeasureKernels::LaplacianSums sums = MeasureKernels::laplacianRow(isa_, slot(y - 2), slot(y - 1), slot(y), width_);
        laplacianCount_ += width_ - 2;
        laplacianSum_ += sums.sum;
        laplacianSumSq_ += sums.sumOfSquares;
    }
    if (rowsAdded_ - rowsHashed_ == batchRows_ || rowsAdded_ == height_) hashPendingRows();
}

void ImageMeasures::hashPendingRows() {
    const std::uint32_t count = rowsAdded_ - rowsHashed_;
    if (!columnWeights_.empty()) {
        const std::uint8_t* rows[MeasureKernels::kMaxBatchRows] = {};
        float values[MeasureKernels::kMaxBatchRows][kHashColumns];
        for (std::uint32_t i = 0; i < count; ++i) rows[i] = slot(rowsHashed_ + i);
        MeasureKernels::ColumnWeights table;
        table.weights = columnWeights_.data();
        table.paddedWidth = std::uint32_t(stride_);
        for (std::uint32_t j = 0; j < kHashColumns; ++j) table.first[j] = columns_.first(j), table.end[j] = columns_.end(j);
        MeasureKernels::columnSums(isa_, rows, count, table, values);
        for (std::uint32_t i = 0; i < count; ++i) addHashRow(rowsHashed_ + i, values[i]);
    } else {
        for (std::uint32_t y = rowsHashed_; y < rowsAdded_; ++y) {
            const std::uint8_t* row = slot(y);
            float values[kHashColumns];
            for (std::uint32_t j = 0; j < kHashColumns; ++j) {
                const std::uint32_t first = columns_.first(j), end = columns_.end(j);
                float sum = 0;
                if (const float* w = columns_.table(j)) {
                    for (std::uint32_t x = first; x < end; ++x) sum += w[x - first] * float(row[x]);
                } else {
                    for (std::uint32_t x = first; x < end; ++x) sum += columns_.weight(j, x) * float(row[x]);
                }
                values[j] = sum;
            }
            addHashRow(y, values);
        }
    }
    rowsHashed_ = rowsAdded_;
}

void ImageMeasures::addHashRow(std::uint32_t y, const float* values) {
    for (std::uint32_t i = 0; i < kHashRows; ++i) {
        if (y < rows_.first(i) || y >= rows_.end(i)) continue;
        const double w = rows_.weight(i, y);
        double* acc = accumulated_.data() + std::size_t(i) * kHashColumns;
        for (std::uint32_t j = 0; j < kHashColumns; ++j) acc[j] += w * values[j];
    }
}

ImageMeasures::Result ImageMeasures::result() const {
    Result r;
    if (laplacianCount_ > 0) {
        // Integer sums are exact: |L| <= 1020 keeps the sum of squares far below 2^63.
        const double n = double(laplacianCount_);
        const double mean = double(laplacianSum_) / n;
        r.sharpness = static_cast<float>(double(laplacianSumSq_) / n - mean * mean);
    }
    std::uint8_t cells[kHashRows][kHashColumns];
    for (std::uint32_t i = 0; i < kHashRows; ++i)
        for (std::uint32_t j = 0; j < kHashColumns; ++j)
            cells[i][j] = static_cast<std::uint8_t>(
                std::clamp(std::nearbyint(accumulated_[std::size_t(i) * kHashColumns + j]), 0.0, 255.0));
    for (std::uint32_t i = 0; i < kHashRows; ++i)
        for (std::uint32_t j = 0; j + 1 < kHashColumns; ++j)
            if (cells[i][j] < cells[i][j + 1]) r.hash |= std::uint64_t(1) << (8 * (7 - i) + j);
    return r;
}

float laplacian_variance(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
    if (width < 3 || height < 3) return 0;
    ImageMeasures m(width, height);
    for (std::uint32_t y = 0; y < height; ++y) m.addRow(pixels + std::size_t(y) * width);
    return m.result().sharpness;
}

std::uint64_t perceptual_hash(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
    ImageMeasures m(width, height);
    for (std::uint32_t y = 0; y < height; ++y) m.addRow(pixels + std::size_t(y) * width);
    return m.result().hash;
}

}  // namespace tessaline
