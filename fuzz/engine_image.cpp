// The engine's photo reading on the bytes of one file, as the asset loader does it: for each
// format it accepts, the header probe and, when the probe admits the file, the decode with its
// measures; then the EXIF reader. A file the probe admits must decode to the size the probe
// announced, or fail with the engine's Error.
//
// Decoding is capped per input: a few hundred bytes of WebP may rightly describe a 50-megapixel
// picture within the engine's limit, whose decode then takes seconds and hundreds of megabytes
// under the sanitizers without reaching any code a small picture does not.

#include <cstddef>
#include <cstdint>

#include "engine/core/Error.h"
#include "engine/core/ExifReader.h"
#include "engine/core/ImageDecoder.h"
#include "engine/core/ImageProbe.h"
#include "fuzz/support/FuzzCheck.h"

using namespace tessaline;

namespace {
constexpr std::uint64_t kMaxDecodedBytesPerInput = std::uint64_t{32} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryByteSource source(data, size);
    for (const ImageFormat format :
         {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff, ImageFormat::WebP, ImageFormat::Bmp}) {
        ImageHeader header;
        try {
            header = ImageProbe::probe(format, source);
        } catch (const Error& e) {
            FUZZ_CHECK(e.kind() == Error::Kind::ImageDecode);
            continue;
        }
        FUZZ_CHECK(header.width > 0 && header.height > 0);
        FUZZ_CHECK(header.decodedBytes <= kMaxDecodedImageBytes);
        if (header.decodedBytes > kMaxDecodedBytesPerInput) continue;
        try {
            const DecodedPhoto photo = ImageDecoder::decodeAndMeasure(format, data, size);
            FUZZ_CHECK(photo.width == header.width && photo.height == header.height);
        } catch (const Error& e) {
            FUZZ_CHECK(e.kind() == Error::Kind::ImageDecode);
        }
    }
    // Never fails: damaged EXIF gives the defaults.
    ExifReader::readBytes(data, size);
    return 0;
}
