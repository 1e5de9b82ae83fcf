#pragma once

// Sharpness and perceptual hash of a photo, measured on its 8-bit grey image fed one row at a
// time, top to bottom, so that a decoder never has to hold the whole image.
//
// Sharpness is the population variance of the 4-neighbour Laplacian over the inner pixels.
// The hash is a 64-bit difference hash: the grey image resampled to 9 x 8 with a Lanczos-3
// kernel whose support widens with the reduction (so fine detail averages out instead of
// aliasing), each row's 8 adjacent pairs giving one bit, set when the left value is smaller.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/MeasureKernels.h"

namespace tessaline {

// Rec. 709 luma in integers, rounded to nearest: the weights for sRGB photos.
inline std::uint8_t greyFromRgb(unsigned r, unsigned g, unsigned b) noexcept {
    return static_cast<std::uint8_t>((2126 * r + 7152 * g + 722 * b + 5000) / 10000);
}

// Population variance of the Laplacian of a grey image stored row by row without padding;
// 0 when either side is below 3.
float laplacian_variance(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);

// Difference hash of a grey image stored row by row without padding. Bit (row r, column c)
// sits at 1 << (8 * (7 - r) + c): rows packed into bytes first bit lowest, bytes big-endian.
std::uint64_t perceptual_hash(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);

// Resampling weights of one axis, normalised per output sample. Long axes (beyond a few
// hundred thousand pixels) compute their weights on demand instead of holding a table, so a
// crafted one-row image cannot make the table outgrow the image.
class LanczosAxis {
public:
    LanczosAxis(std::uint32_t sourceLength, std::uint32_t targetLength);

    std::uint32_t targetLength() const noexcept { return static_cast<std::uint32_t>(first_.size()); }
    // Source samples [first(j), end(j)) contribute to output sample j.
    std::uint32_t first(std::uint32_t j) const noexcept { return first_[j]; }
    std::uint32_t end(std::uint32_t j) const noexcept { return end_[j]; }
    float weight(std::uint32_t j, std::uint32_t source) const noexcept;
    // The weights of output sample j from first(j) on, or nullptr when not tabulated.
    const float* table(std::uint32_t j) const noexcept {
        return offsets_.empty() ? nullptr : table_.data() + offsets_[j];
    }

private:
    float computeWeight(std::uint32_t j, std::uint32_t source) const noexcept;

    double scale_;   // source samples per output sample, at least 1
    double radius_;  // 3 lobes, widened by scale_
    std::vector<std::uint32_t> first_, end_;
    std::vector<double> centre_, norm_;
    std::vector<std::size_t> offsets_;
    std::vector<float> table_;
};

class ImageMeasures {
public:
    struct Result {
        float sharpness = 0;
        std::uint64_t hash = 0;
    };

    // width and height at least 1.
    ImageMeasures(std::uint32_t width, std::uint32_t height);

    // Adds the next row (width grey values). Rows beyond height are ignored.
    void addRow(const std::uint8_t* row);
    // Where a decoder may write the next row's width grey values itself, instead of passing
    // them to addRow; commitRow() then adds them. Valid until the next commitRow().
    std::uint8_t* nextRow() noexcept { return slot(rowsAdded_); }
    void commitRow();
    std::uint32_t rowsAdded() const noexcept { return rowsAdded_; }

    // Valid once every row was added.
    Result result() const;

    static constexpr std::uint32_t kHashColumns = 9;
    static constexpr std::uint32_t kHashRows = 8;

private:
    std::uint8_t* slot(std::uint32_t y) noexcept { return window_.data() + std::size_t(y % slots_) * stride_; }
    void hashPendingRows();
    void addHashRow(std::uint32_t y, const float* values);

    std::uint32_t width_, height_;
    std::uint32_t rowsAdded_ = 0;
    std::uint32_t rowsHashed_ = 0;
    MeasureKernels::Isa isa_;

    // The latest rows, row y in slot y % slots_: the three the Laplacian of the middle one
    // needs, and the rows waiting for the horizontal hash pass, which runs on batches of
    // MeasureKernels::kMaxBatchRows rows (one row at a time for images too wide for the batched
    // weights table).
    std::uint32_t batchRows_;
    std::uint32_t slots_;
    std::size_t stride_;
    std::vector<std::uint8_t> window_;
    bool laplacian_;
    std::int64_t laplacianCount_ = 0, laplacianSum_ = 0, laplacianSumSq_ = 0;

    // Horizontal pass: each source row reduced to 9 values; vertical pass accumulated as rows
    // arrive, so only the 9 x 8 result is held. Batched, the horizontal weights sit in one
    // table of kHashColumns per source column, 0 outside each output's support.
    LanczosAxis columns_, rows_;
    std::vector<float> columnWeights_;
    std::vector<double> accumulated_;  // kHashRows x kHashColumns
};

}  // namespace tessaline
