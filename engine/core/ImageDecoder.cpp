#include "engine/core/ImageDecoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <png.h>
#include <webp/decode.h>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "engine/core/Error.h"
#include "engine/core/ImageMeasures.h"
#include "engine/core/MeasureKernels.h"

namespace tessaline {

namespace {

[[noreturn]] void fail(std::string text) { throw Error::imageDecode(std::move(text)); }

// ---- JPEG through libjpeg ------------------------------------------------------------------
//
// libjpeg reports failures by calling error_exit, which must not return. It longjmps back to
// the setjmp of the small step function that made the libjpeg call; those functions hold no
// objects with destructors, and no C++ exception ever passes through libjpeg's frames.

struct JpegErrors {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    JpegDecoder() = default;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    // Safe on a never-created decompressor too: libjpeg frees only what it allocated.
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

void onJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    // Stray bytes before a marker are common in camera files and harmless; any other warning
    // (a premature end of file, corrupt entropy data) means the pixels are not all there.
    if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        ++cinfo->err->num_warnings;
        return;
    }
    onJpegError(cinfo);
}

void onJpegOutput(j_common_ptr) {}  // the decoder prints nothing

constexpr std::size_t kCacheLineBytes = 64;
// What OpenCV reads of a file to tell whether it is a WebP picture.
constexpr std::size_t kWebPSignatureBytes = 32;
constexpr std::size_t kRowOffsetBytes = 4;  // keeps 4-byte pixels aligned

bool jpegStart(JpegDecoder& d, const std::uint8_t* data, std::size_t size) {
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = onJpegError;
    d.errors.pub.emit_message = onJpegMessage;
    d.errors.pub.output_message = onJpegOutput;
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
    // Colour with a fourth, unused byte per pixel: libjpeg-turbo fills it as fast as RGB and
    // the grey conversion then reads aligned 4-byte pixels.
    default: d.cinfo.out_color_space = JCS_EXT_RGBX; break;
    }
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Number of rows read, or -1 on failure.
long jpegReadRows(JpegDecoder& d, JSAMPARRAY rows, JDIMENSION maxRows) {
    if (setjmp(d.errors.jump)) return -1;
    return static_cast<long>(jpeg_read_scanlines(&d.cinfo, rows, maxRows));
}

bool jpegFinish(JpegDecoder& d) {
    if (setjmp(d.errors.jump)) return false;
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

DecodedPhoto decodeJpeg(const std::uint8_t* data, std::size_t size) {
    JpegDecoder d;
    if (!jpegStart(d, data, size)) fail(d.errors.message);
    const std::uint32_t width = d.cinfo.output_width, height = d.cinfo.output_height;
    const J_COLOR_SPACE colours = d.cinfo.out_color_space;
    if (width == 0 || height == 0) fail("JPEG image has no pixels");
    // Photoshop stores CMYK inverted (255 = no ink) and says so in its Adobe marker.
    const bool invertedCmyk = d.cinfo.saw_Adobe_marker;
    const MeasureKernels::Isa isa = MeasureKernels::bestIsa();

    // libjpeg-turbo writes a row that starts on a 16- or 32-byte boundary with non-temporal
    // stores, which send it past the cache just before it is read back here: every row starts
    // a few bytes past a cache line instead.
    const JDIMENSION batch = std::max<JDIMENSION>(1, JDIMENSION(d.cinfo.rec_outbuf_height));
    const std::size_t stride =
        (std::size_t(width) * std::size_t(d.cinfo.output_components) + kCacheLineBytes - 1) / kCacheLineBytes *
        kCacheLineBytes;
    std::vector<std::uint8_t> samples(stride * batch + 2 * kCacheLineBytes);
    const auto lineStart = (reinterpret_cast<std::uintptr_t>(samples.data()) + kCacheLineBytes - 1) /
                           kCacheLineBytes * kCacheLineBytes;
    std::uint8_t* const first = samples.data() + (lineStart - reinterpret_cast<std::uintptr_t>(samples.data())) +
                                kRowOffsetBytes;
    std::vector<JSAMPROW> rows(batch);
    for (JDIMENSION i = 0; i < batch; ++i) rows[i] = first + stride * i;
    ImageMeasures measures(width, height);

    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const long n = jpegReadRows(d, rows.data(), batch);
        if (n < 0) fail(d.errors.message);
        if (n == 0) fail("JPEG decoder stopped before the last row");
        for (long r = 0; r < n; ++r) {
            const std::uint8_t* p = rows[r];
            if (colours == JCS_GRAYSCALE) {
                measures.addRow(p);
                continue;
            }
            std::uint8_t* grey = measures.nextRow();
            if (colours == JCS_EXT_RGBX) {
                MeasureKernels::greyFromRgbx(isa, p, width, grey);
            } else {
                for (std::uint32_t x = 0; x < width; ++x, p += 4) {
                    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                    if (!invertedCmyk) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                    grey[x] = greyFromRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
                }
            }
            measures.commitRow();
        }
    }
    if (!jpegFinish(d)) fail(d.errors.message);
    const ImageMeasures::Result r = measures.result();
    return {width, height, r.sharpness, r.hash};
}


// ---- PNG through libpng --------------------------------------------------------------------
//
// Directly rather than through OpenCV, whose PNG reader leaves libpng's default handlers in
// place: those print every warning (an sRGB profile libpng dislikes, in an otherwise good
// file) and every error on standard error. The layout matches OpenCV's unchanged decode with
// alpha dropped: palettes expanded, grey below 8 bits widened, 16-bit samples kept.

struct PngState {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    char message[200] = {};
};

struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngState state;
    PngDecoder() = default;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
    ~PngDecoder() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void onPngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text ? text : "PNG error");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state->size - state->offset) png_error(png, "PNG file is truncated");
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
}

// Number of interlace passes, or 0 on failure.
int pngStart(PngDecoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return 0;
    png_set_read_fn(d.png, &d.state, readPngBytes);
    // No side limit of libpng's own (a million pixels): the decoded size was checked already.
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // libpng allocates an eXIf chunk at the length its header claims (up to 2 GiB) before reading
    // it; EXIF is read by the EXIF reader anyway, so the chunk is skipped unread.
    static constexpr png_byte kExif[] = {'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kExif, 1);
    png_read_info(d.png, d.info);
    const int colour = png_get_color_type(d.png, d.info);
    const int depth = png_get_bit_depth(d.png, d.info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(d.png);
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    return passes;
}

bool pngReadRows(PngDecoder& d, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_rows(d.png, rows, nullptr, count);
    return true;
}

bool pngFinish(PngDecoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_read_end(d.png, nullptr);
    return true;
}

void greyFromPngRow(const std::uint8_t* p, std::uint32_t width, int channels, int depth, std::uint8_t* grey) {
    // 16-bit samples are big-endian in the file.
    const auto sample = [&](std::size_t i) -> unsigned {
        if (depth == 8) return p[i];
        return (((unsigned(p[2 * i]) << 8) | p[2 * i + 1]) + 128) / 257;  // round(v / 257)
    };
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t i = std::size_t(x) * std::size_t(channels);
        grey[x] = channels >= 3 ? greyFromRgb(sample(i), sample(i + 1), sample(i + 2)) : std::uint8_t(sample(i));
    }
}

DecodedPhoto decodePng(const std::uint8_t* data, std::size_t size) {
    PngDecoder d;
    d.state.data = data;
    d.state.size = size;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.state, onPngError, onPngWarning);
    if (!d.png) fail("cannot start the PNG decoder");
    d.info = png_create_info_struct(d.png);
    if (!d.info) fail("cannot start the PNG decoder");

    const int passes = pngStart(d);
    if (passes == 0) fail(d.state.message);
    const std::uint32_t width = png_get_image_width(d.png, d.info);
    const std::uint32_t height = png_get_image_height(d.png, d.info);
    const int channels = png_get_channels(d.png, d.info);
    const int depth = png_get_bit_depth(d.png, d.info);
    const std::size_t rowBytes = png_get_rowbytes(d.png, d.info);
    if (width == 0 || height == 0) fail("PNG image has no pixels");

    ImageMeasures measures(width, height);
    if (passes == 1) {
        // Row by row: the image is never held whole.
        std::vector<std::uint8_t> row(rowBytes);
        png_bytep rowPointer = row.data();
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!pngReadRows(d, &rowPointer, 1)) fail(d.state.message);
            greyFromPngRow(row.data(), width, channels, depth, measures.nextRow());
            measures.commitRow();
        }
    } else {
        // Interlaced rows are only complete after the last pass.
        std::vector<std::uint8_t> image(rowBytes * height);
        std::vector<png_bytep> rows(height);
        for (std::uint32_t y = 0; y < height; ++y) rows[y] = image.data() + rowBytes * y;
        for (int pass = 0; pass < passes; ++pass)
            if (!pngReadRows(d, rows.data(), height)) fail(d.state.message);
        for (std::uint32_t y = 0; y < height; ++y) {
            greyFromPngRow(rows[y], width, channels, depth, measures.nextRow());
            measures.commitRow();
        }
    }
    if (!pngFinish(d)) fail(d.state.message);
    const ImageMeasures::Result r = measures.result();
    return {width, height, r.sharpness, r.hash};
}

// ---- TIFF, WebP, BMP through OpenCV --------------------------------------------------------

template <typename Sample>
std::uint8_t to8(Sample v) {
    if constexpr (sizeof(Sample) == 1) return v;
    else return static_cast<std::uint8_t>((unsigned(v) + 128) / 257);  // round(v / 257)
}

template <typename Sample>
void measureRows(const cv::Mat& image, ImageMeasures& measures) {
    const int channels = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        const Sample* p = image.ptr<Sample>(y);
        std::uint8_t* grey = measures.nextRow();
        for (int x = 0; x < image.cols; ++x, p += channels) {
            // OpenCV's order is BGR(A); one or two channels are grey (and alpha).
            grey[x] = channels >= 3 ? greyFromRgb(to8(p[2]), to8(p[1]), to8(p[0])) : to8(p[0]);
        }
        measures.commitRow();
    }
}

// OpenCV sizes its strip buffer by the rows per strip the file declares, not by the picture:
// a 711-byte TIFF of 16 x 12 pixels declaring 16 million rows per strip had it reserve 800 MB
// (and fail outright past 1 GB). Rows per strip at or beyond the height mean one strip for the
// whole picture, so the bytes handed over say exactly that. Empty when nothing needs changing.
std::vector<std::uint8_t> withStripRowsWithinHeight(const std::uint8_t* data, std::size_t size) {
    if (size < 16) return {};
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M')) return {};
    const auto read = [&](std::uint64_t at, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t b = data[at + std::uint64_t(i)];
            v |= little ? b << (8 * i) : b << (8 * (bytes - 1 - i));
        }
        return v;
    };
    const std::uint64_t version = read(2, 2);
    if (version != 42 && version != 43) return {};
    const bool big = version == 43;
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    const std::uint64_t ifd = big ? read(8, 8) : read(4, 4);
    if (ifd > size || size - ifd < std::uint64_t(countBytes)) return {};
    const std::uint64_t count = read(ifd, countBytes);
    if (count > (size - ifd - countBytes) / entryBytes) return {};

    std::uint64_t height = 0, rowsAt = 0;
    int rowsBytes = 0;
    std::uint64_t rows = 0;
    bool heightSeen = false, rowsSeen = false;  // later repeats of a tag are ignored, as libtiff does
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = ifd + countBytes + i * entryBytes;
        const std::uint64_t tag = read(e, 2), type = read(e + 2, 2), n = read(e + 4, big ? 8 : 4);
        if (tag == 257 && std::exchange(heightSeen, true)) continue;
        if (tag == 278 && std::exchange(rowsSeen, true)) continue;
        const int bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;  // SHORT, LONG, LONG8
        if (n != 1 || bytes == 0 || bytes > inlineBytes) continue;
        const std::uint64_t at = e + (big ? 12 : 8);
        if (tag == 257) height = read(at, bytes);
        if (tag == 278) rows = read(at, bytes), rowsAt = at, rowsBytes = bytes;
    }
    if (rowsBytes == 0 || height == 0 || rows <= height) return {};
    std::vector<std::uint8_t> copy(data, data + size);
    for (int i = 0; i < rowsBytes; ++i) {
        const int shift = 8 * (little ? i : rowsBytes - 1 - i);
        copy[rowsAt + std::uint64_t(i)] = std::uint8_t(height >> shift);
    }
    return copy;
}

DecodedPhoto decodeWithOpenCv(ImageFormat format, const std::uint8_t* data, std::size_t size) {
    const std::string name(imageFormatName(format));
    if (size > std::size_t(INT_MAX)) fail(name + " file is too large to decode");
    const std::vector<std::uint8_t> bounded =
        format == ImageFormat::Tiff ? withStripRowsWithinHeight(data, size) : std::vector<std::uint8_t>{};
    if (!bounded.empty()) data = bounded.data();
    // OpenCV chooses its decoder by the data's own signature, not by the format asked for. Its
    // WebP decoder claims only data whose first 32 bytes libwebp can read; anything else would
    // go to whichever later decoder claims it, a medical-image reader that aborts the process
    // on damaged data among them.
    if (format == ImageFormat::WebP) {
        WebPBitstreamFeatures features;
        if (size < kWebPSignatureBytes || WebPGetFeatures(data, kWebPSignatureBytes, &features) != VP8_STATUS_OK)
            fail("cannot decode WebP data");
    }
    cv::Mat image;
    try {
        // UNCHANGED keeps the stored orientation and the stored depth.
        const cv::Mat bytes(1, int(size), CV_8UC1, const_cast<std::uint8_t*>(data));
        image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        fail("cannot decode " + name + " data: " + e.err);
    }
    if (image.empty() || image.dims != 2) fail("cannot decode " + name + " data");
    ImageMeasures measures(std::uint32_t(image.cols), std::uint32_t(image.rows));
    switch (image.depth()) {
    case CV_8U: measureRows<std::uint8_t>(image, measures); break;
    case CV_16U: measureRows<std::uint16_t>(image, measures); break;
    default: fail(name + " sample format is not supported");
    }
    const ImageMeasures::Result r = measures.result();
    return {std::uint32_t(image.cols), std::uint32_t(image.rows), r.sharpness, r.hash};
}

}  // namespace

DecodedPhoto ImageDecoder::decodeAndMeasure(ImageFormat format, const std::uint8_t* data, std::size_t size) {
    switch (format) {
    case ImageFormat::Jpeg: return decodeJpeg(data, size);
    case ImageFormat::Png: return decodePng(data, size);
    case ImageFormat::Tiff:
    case ImageFormat::WebP:
    case ImageFormat::Bmp: return decodeWithOpenCv(format, data, size);
    case ImageFormat::Heif: break;
    }
    fail("HEIC and HEIF images are not supported");
}

}  // namespace tessaline
