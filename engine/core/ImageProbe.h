#pragma once

// Still-image formats chosen by file extension, their magic bytes, and a header probe that
// tells the pixel size and the bytes the decoded image will take before anything is decoded,
// so that an oversized or mislabelled file fails at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaline {

enum class ImageFormat { Jpeg, Png, Tiff, WebP, Bmp, Heif };

// From a lower-cased extension ("jpg", "tiff", ...); nothing for other extensions.
std::optional<ImageFormat> imageFormatForExtension(std::string_view lowerExtension) noexcept;
std::string_view imageFormatName(ImageFormat format) noexcept;

// Random access to the bytes of a file, for the probe.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool readAt(std::uint64_t offset, void* out, std::size_t n) const = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* out, std::size_t n) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct ImageHeader {
    std::uint32_t width = 0, height = 0;
    std::uint32_t channels = 0;        // of the decoded layout
    std::uint32_t bytesPerSample = 0;  // of the decoded layout
    std::uint64_t decodedBytes = 0;    // width x height x channels x bytesPerSample, saturated
    bool operator==(const ImageHeader&) const = default;
};

// The most one decoded image may take.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t(512) << 20;

namespace ImageProbe {

// Checks the magic bytes of `format` and reads the header. Throws Error (ImageDecode) when the
// bytes are not of that format, the header is unreadable, or the decoded image would take
// more than kMaxDecodedImageBytes. HEIF always fails: no decoder reads it here.
ImageHeader probe(ImageFormat format, const ByteSource& bytes);

}  // namespace ImageProbe

}  // namespace tessaline
