#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Writing a silent H.264 movie (MP4, "faststart") frame by frame, and the conversion of composed
// canvases into the encoder's 4:2:0 planes.
//
// Pictures are tagged BT.709 (primaries, transfer, matrix) in limited range, and the conversion
// produces exactly that: full-range RGB in, BT.709 limited-range Y'CbCr out. libx264, profile
// High; every packet lasts one frame, so the movie lasts up to the end of its last frame.
//
// Errors are MediaError: "unsupported frame size" (a side 0 or odd), "unsupported frame rate"
// (a timescale below 1); "Could not write <path>: <reason>" when writing the file fails (a full
// disk, a file size limit, a folder that refuses it); "Movie writer failed to start" or "export
// failed" when the header or the trailer fails with no reason given; else FFmpeg's own text.
//
// Threads: a writer belongs to one thread at a time; separate writers are independent. A
// converter holds no state: any thread may use one.
namespace corvinelle::platform::media {

struct H264Settings {
    // veryfast costs about a third of medium's encoder time on grainy slideshow frames for a
    // small loss in SSIM; CRF 18 because smooth gradients (vignettes, bokeh) band first.
    std::string preset = "veryfast";
    int crf = 18;

    bool operator==(const H264Settings&) const = default;
};

// A picture as three planes: Y at full size, Cb and Cr at half size each way.
struct Yuv420Frame {
    int width = 0;
    int height = 0;
    int strides[3] = {0, 0, 0};
    std::vector<std::uint8_t> planes[3];

    // Sizes the planes for a picture (contents undefined); no allocation when already that size.
    void resize(int width, int height);
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// BGRA canvases (QImage Format_ARGB32_Premultiplied or Format_RGB32, opaque) to BT.709
// limited-range 4:2:0, each chroma sample the mean of its 2×2 block. One per thread.
class BgraToYuv420 {
public:
    // Converts `canvas` into `out`, resized to the canvas. Other formats are converted to
    // premultiplied ARGB32 first. Throws MediaError "unsupported frame size" for an odd side.
    void convert(const QImage& canvas, Yuv420Frame& out);
};

class H264FileWriter {
public:
    H264FileWriter();
    ~H264FileWriter();
    H264FileWriter(const H264FileWriter&) = delete;
    H264FileWriter& operator=(const H264FileWriter&) = delete;

    // Creates `path` and writes the header. Frame times are counted in 1/timescale seconds.
    // Refuses, before touching the file, a side of 0 or an odd side and a timescale below 1.
    void open(const std::filesystem::path& path, int width, int height, int timescale,
              const H264Settings& settings = {});

    // Encodes a picture of the opened size, shown from pts / timescale for one tick. Pts must
    // increase; gaps leave the movie without a picture there.
    void write(const Yuv420Frame& frame, std::int64_t pts);

    // Flushes the encoder, writes the index and closes the file; checked to the last byte. With
    // `endSecs`, the last frame lasts until then (at least one tick of the file's clock, which
    // is finer than a millisecond), so the movie is exactly as long as its plan; without it,
    // one frame.
    void finish(std::optional<double> endSecs = std::nullopt);

    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvinelle::platform::media
