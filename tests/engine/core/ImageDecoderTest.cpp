#include "engine/core/ImageDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

extern "C" {
#include <jpeglib.h>
}

#include "engine/core/AssetLoader.h"
#include "engine/core/Error.h"
#include "engine/core/ImageMeasures.h"
#include "engine/core/ImageProbe.h"
#include "tests/engine/core/MediaFixtures.h"

namespace tessaline {
namespace {

using testing::ScratchFolder;

std::string loadFailure(const std::filesystem::path& path) {
    try {
        AssetLoader::load_asset(path, AssetKind::Image);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::ImageDecode) << e.what();
        return e.what();
    }
    return "loaded";
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// A little-endian 8-bit grey TIFF with its directory before its one strip; `rowsPerStrip` 0
// leaves the field out. Uncompressed, or PackBits with each row one literal run (rows of 1 to
// 128 pixels).
std::vector<std::uint8_t> greyTiff(const cv::Mat& grey, std::uint32_t rowsPerStrip = 0, bool packBits = false) {
    std::vector<std::uint8_t> strip;
    for (int y = 0; y < grey.rows; ++y) {
        if (packBits) strip.push_back(std::uint8_t(grey.cols - 1));
        strip.insert(strip.end(), grey.ptr<std::uint8_t>(y), grey.ptr<std::uint8_t>(y) + grey.cols);
    }
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    struct Entry { std::uint16_t tag, type; std::uint32_t count, value; };
    std::vector<Entry> e = {
        {256, 4, 1, std::uint32_t(grey.cols)}, {257, 4, 1, std::uint32_t(grey.rows)}, {258, 3, 1, 8},
        {259, 3, 1, packBits ? 32773u : 1u}, {262, 3, 1, 1}, {273, 4, 1, 0}, {277, 3, 1, 1}};
    if (rowsPerStrip) e.push_back({278, 4, 1, rowsPerStrip});
    e.push_back({279, 4, 1, std::uint32_t(strip.size())});
    const std::uint32_t dataAt = 8 + 2 + std::uint32_t(e.size()) * 12 + 4;
    e[5].value = dataAt;
    const auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    le(e.size(), 2);
    for (const Entry& x : e) le(x.tag, 2), le(x.type, 2), le(x.count, 4), le(x.value, 4);
    le(0, 4);
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

// An 8-bit run-length BMP of a black and white checkerboard, each row one literal run.
std::vector<std::uint8_t> rleCheckerboardBmp(int side) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < side; ++y) {
        pixels.push_back(0);
        pixels.push_back(std::uint8_t(side));
        for (int x = 0; x < side; ++x) pixels.push_back(std::uint8_t((x + y) % 2));
        if (side % 2) pixels.push_back(0);  // literal runs are padded to an even length
        pixels.insert(pixels.end(), {0, 0});  // end of row
    }
    pixels.insert(pixels.end(), {0, 1});  // end of bitmap
    std::vector<std::uint8_t> out = {'B', 'M'};
    const auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    const std::uint32_t pixelsAt = 14 + 40 + 2 * 4;
    le(pixelsAt + std::uint32_t(pixels.size()), 4), le(0, 4), le(pixelsAt, 4);
    le(40, 4), le(std::uint32_t(side), 4), le(std::uint32_t(side), 4), le(1, 2), le(8, 2);
    le(1, 4), le(std::uint32_t(pixels.size()), 4), le(2835, 4), le(2835, 4), le(2, 4), le(0, 4);
    le(0x00000000, 4), le(0x00FFFFFF, 4);  // palette: black, white
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Through libpng itself: OpenCV writes neither interlaced nor very wide PNGs.
void writeGreyPng(const std::filesystem::path& path, const cv::Mat& grey, bool interlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, png_uint_32(grey.cols), png_uint_32(grey.rows), 8, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < grey.rows; ++y) rows.push_back(const_cast<png_bytep>(grey.ptr<std::uint8_t>(y)));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST(ImageProbe, DecodedSizeMatchesWhatTheDecoderMakes) {
    ScratchFolder dir;
    const cv::Mat colour = testing::photoLike(37, 23, 1);
    cv::Mat grey, alpha, colour16, grey16, palette;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, alpha, cv::COLOR_BGR2BGRA);
    colour.convertTo(colour16, CV_16UC3, 257);
    grey.convertTo(grey16, CV_16UC1, 257);
    const struct { const char* name; cv::Mat image; std::vector<int> params; } cases[] = {
        {"rgb.png", colour, {}}, {"grey.png", grey, {}}, {"rgba.png", alpha, {}},
        {"rgb16.png", colour16, {}}, {"grey16.png", grey16, {}},
        {"rgb.tiff", colour, {}}, {"grey.tif", grey, {}}, {"rgb16.tiff", colour16, {}}, {"rgba.tiff", alpha, {}},
        {"lossy.webp", colour, {cv::IMWRITE_WEBP_QUALITY, 80}}, {"lossless.webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}},
        {"rgba.webp", alpha, {cv::IMWRITE_WEBP_QUALITY, 101}},
        {"rgb.bmp", colour, {}}, {"grey.bmp", grey, {}}, {"rgba.bmp", alpha, {}},
        {"rgb.jpg", colour, {}}, {"grey.jpeg", grey, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        testing::writeImage(path, c.image, c.params);
        const auto bytes = testing::readBytes(path);
        const auto format = imageFormatForExtension(std::filesystem::path(c.name).extension().string().substr(1));
        ASSERT_TRUE(format);
        const ImageHeader header = ImageProbe::probe(*format, MemoryByteSource(bytes.data(), bytes.size()));
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(header.width, std::uint32_t(decoded.cols));
        EXPECT_EQ(header.height, std::uint32_t(decoded.rows));
        EXPECT_EQ(header.decodedBytes, decoded.total() * decoded.elemSize());
    }
}

TEST(ImageDecoder, EveryFormatDecodesExactPixelsAndGrey) {
    // Checkerboards: the sharpness gives the grey step exactly (1020 * step / 255, squared).
    ScratchFolder dir;
    const cv::Mat red = testing::checkerboard(4, CV_8UC3, cv::Scalar(0, 0, 0), cv::Scalar(0, 0, 255));  // BGR
    const cv::Mat grey = testing::checkerboard(4, CV_8UC1, cv::Scalar(0), cv::Scalar(255));
    // 14007 / 257 = 54.50...: rounds to 55 where truncating would give 54.
    const cv::Mat grey16 = testing::checkerboard(4, CV_16UC1, cv::Scalar(0), cv::Scalar(14007));
    const cv::Mat blue16 = testing::checkerboard(4, CV_16UC3, cv::Scalar(0), cv::Scalar(65535, 0, 0));
    cv::Mat redAlpha;
    cv::cvtColor(red, redAlpha, cv::COLOR_BGR2BGRA);
    redAlpha.setTo(cv::Scalar(0, 0, 0, 0), grey == 0);  // transparent where black: alpha is ignored
    const float kGrey = 1040400.0f, kRed = 216.0f * 216.0f, kBlue = 72.0f * 72.0f, k55 = 220.0f * 220.0f;
    const struct { const char* name; cv::Mat image; std::vector<int> params; float sharpness; } cases[] = {
        {"grey.png", grey, {}, kGrey},       {"red.png", red, {}, kRed},
        {"red-alpha.png", redAlpha, {}, kRed}, {"grey16.png", grey16, {}, k55},
        {"blue16.png", blue16, {}, kBlue},   {"grey.tiff", grey, {}, kGrey},
        {"red.tif", red, {}, kRed},           {"grey16.tiff", grey16, {}, k55},
        {"red.bmp", red, {}, kRed},           {"grey.bmp", grey, {}, kGrey},
        {"red.webp", red, {cv::IMWRITE_WEBP_QUALITY, 101}, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeImage(dir / c.name, c.image, c.params);
        const Asset a = AssetLoader::load_asset(dir / c.name, AssetKind::Image);
        EXPECT_EQ(a.width, 4u);
        EXPECT_EQ(a.height, 4u);
        EXPECT_EQ(a.sharpness, c.sharpness);
        EXPECT_TRUE(a.hash.has_value());
    }

    // An interlaced PNG, and a hand-made TIFF whose directory precedes its strip.
    const cv::Mat board = testing::checkerboard(6, CV_8UC1, cv::Scalar(0), cv::Scalar(255));
    writeGreyPng(dir / "interlaced.png", board, true);
    testing::writeBytes(dir / "made.tif", greyTiff(board));
    testing::writeBytes(dir / "rle.bmp", rleCheckerboardBmp(6));
    for (const char* name : {"interlaced.png", "made.tif", "rle.bmp"}) {
        SCOPED_TRACE(name);
        const Asset a = AssetLoader::load_asset(dir / name, AssetKind::Image);
        EXPECT_EQ(a.width, 6u);
        EXPECT_EQ(a.sharpness, kGrey);
    }
}

// The colour JPEG decoded to RGB rows the plain way, then grey by greyFromRgb.
std::vector<std::uint8_t> jpegGreyThroughRgb(const std::vector<std::uint8_t>& bytes, std::uint32_t& width,
                                             std::uint32_t& height) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    std::vector<std::uint8_t> rgb(std::size_t(width) * 3), grey(std::size_t(width) * height);
    while (cinfo.output_scanline < height) {
        const std::size_t y = cinfo.output_scanline;
        JSAMPROW row = rgb.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        for (std::uint32_t x = 0; x < width; ++x)
            grey[y * width + x] = greyFromRgb(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return grey;
}

TEST(ImageDecoder, ColourJpegIsMeasuredOnTheGreyOfItsRgbPixels) {
    // Widths that leave tails after the vector loops, a batch of rows cut short, progressive.
    ScratchFolder dir;
    const struct { const char* name; int width, height; std::vector<int> params; } cases[] = {
        {"a.jpg", 67, 45, {}},
        {"b.jpg", 1003, 21, {cv::IMWRITE_JPEG_QUALITY, 97}},
        {"c.jpg", 40, 300, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeImage(dir / c.name, testing::photoLike(c.width, c.height, 11), c.params);
        std::uint32_t width = 0, height = 0;
        const auto grey = jpegGreyThroughRgb(testing::readBytes(dir / c.name), width, height);
        const Asset a = AssetLoader::load_asset(dir / c.name, AssetKind::Image);
        EXPECT_EQ(a.sharpness, laplacian_variance(width, height, grey.data()));
        EXPECT_EQ(a.hash, perceptual_hash(width, height, grey.data()));
    }
}

TEST(ImageDecoder, WideImagesWithinTheMemoryLimitLoad) {
    // Wider than libpng's default limit of a million pixels, yet only 3.3 MB decoded.
    ScratchFolder dir;
    cv::Mat wide(3, 1'100'000, CV_8UC1);
    for (int y = 0; y < wide.rows; ++y)
        for (int x = 0; x < wide.cols; ++x) wide.at<std::uint8_t>(y, x) = std::uint8_t(x * 255LL / (wide.cols - 1));
    writeGreyPng(dir / "wide.png", wide, false);
    const Asset a = AssetLoader::load_asset(dir / "wide.png", AssetKind::Image);
    EXPECT_EQ(a.width, 1'100'000u);
    EXPECT_EQ(a.height, 3u);
    EXPECT_EQ(a.hash, ~std::uint64_t(0));  // a ramp rising to the right
}

TEST(ImageDecoder, TiffStripTallerThanThePictureIsOneStrip) {
    // Rows per strip beyond the height mean a single strip; taken as declared, 16 million rows
    // of 100 pixels would need a 1.6 GB strip buffer. Compressed, as a single uncompressed
    // strip is cut up on reading anyway.
    ScratchFolder dir;
    const cv::Mat board = testing::checkerboard(100, CV_8UC1, cv::Scalar(0), cv::Scalar(255));
    testing::writeBytes(dir / "plain.tif", greyTiff(board, 100, true));
    testing::writeBytes(dir / "tall_strip.tif", greyTiff(board, 16'000'000, true));
    const Asset plain = AssetLoader::load_asset(dir / "plain.tif", AssetKind::Image);
    const Asset tall = AssetLoader::load_asset(dir / "tall_strip.tif", AssetKind::Image);
    EXPECT_EQ(tall.width, 100u);
    EXPECT_EQ(tall.height, 100u);
    EXPECT_EQ(tall.sharpness, plain.sharpness);
    EXPECT_EQ(tall.hash, plain.hash);
}

TEST(ImageDecoder, CraftedHugeHeadersFailBeforeDecoding) {
    ScratchFolder dir;
    // PNG: signature and an IHDR of 12000 x 12000 RGBA, 8 bits, and nothing else.
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putBe32(png, 13);
    png.insert(png.end(), {'I', 'H', 'D', 'R'});
    putBe32(png, 12000);
    putBe32(png, 12000);
    png.insert(png.end(), {8, 6, 0, 0, 0});
    putBe32(png, 0);  // CRC, not checked this early
    testing::writeBytes(dir / "huge.png", png);
    // JPEG: SOI and a baseline frame header of 20000 x 10000 with three components.
    testing::writeBytes(dir / "huge.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 17, 8, 0x27, 0x10, 0x4E, 0x20, 3,
                                           1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    EXPECT_EQ(loadFailure(dir / "huge.png"),
              "Image error: PNG image of 12000 x 12000 needs 576000000 bytes decoded, more than the limit of 536870912");
    EXPECT_EQ(loadFailure(dir / "huge.jpg"),
              "Image error: JPEG image of 20000 x 10000 needs 600000000 bytes decoded, more than the limit of 536870912");
}

// A damaged file is read by the reader of its own format or not at all: a repeated TIFF width
// is ignored as libtiff ignores it, so the probe announces the size the decode makes; a WebP
// whose frame header libwebp cannot read fails, not handed to another of OpenCV's readers (the
// medical-image one, which a "DICM" at byte 128 attracts, aborts the process).
TEST(ImageDecoder, DamagedFilesReachNoOtherReader) {
    ScratchFolder dir;
    auto tiff = greyTiff(testing::checkerboard(16, CV_8UC1, cv::Scalar(0), cv::Scalar(255)));
    // A ninth entry, a second width of 2, after the others: the count grows and the next-directory
    // offset and strip move on by 12 bytes.
    const std::uint8_t repeat[12] = {0x00, 0x01, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    const std::size_t entries = std::size_t(tiff[8]);
    tiff.insert(tiff.begin() + std::ptrdiff_t(10 + 12 * entries), repeat, repeat + 12);
    tiff[8] = std::uint8_t(entries + 1);
    for (std::size_t e = 0; e < entries; ++e)
        if (tiff[10 + 12 * e] == 17 && tiff[11 + 12 * e] == 1) tiff[18 + 12 * e] += 12;  // strip offset (273)
    testing::writeBytes(dir / "repeated_width.tif", tiff);
    EXPECT_EQ(ImageProbe::probe(ImageFormat::Tiff, MemoryByteSource(tiff.data(), tiff.size())).width, 16u);
    const Asset asset = AssetLoader::load_asset(dir / "repeated_width.tif", AssetKind::Image);
    EXPECT_EQ(asset.width, 16u);
    EXPECT_EQ(asset.height, 16u);

    // Found by fuzzing: a frame header whose first partition is longer than its chunk.
    const std::string hex =
        "52494646d800000057454250565038200b0000005003009d012a10000c0002003425b00274722bfb667b8074"
        "91792d3bc005502f01000000fef96798f7ee50ff388f2edc1e7ff82305ffbf4198411cec44fa5f9bcd9b52de6d"
        "9cff32ff568ff509911bf89b91fe51ffc6be8fa2e36f254491e6526b4763ffff0000ff00ff00004449434dff4000";
    std::vector<std::uint8_t> webp;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) webp.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(std::string(webp.begin() + 128, webp.begin() + 132), "DICM");
    testing::writeBytes(dir / "damaged.webp", webp);
    EXPECT_EQ(loadFailure(dir / "damaged.webp"), "Image error: cannot decode WebP data");
}

TEST(ImageDecoder, BrokenFilesFailWithTheirOwnTextAndPrintNothing) {
    ScratchFolder dir;
    const cv::Mat image = testing::photoLike(64, 48, 7);
    for (const char* ext : {"png", "tiff", "bmp", "webp", "jpg"}) testing::writeImage(dir / (std::string("ok.") + ext), image);
    const auto cut = [&](const std::string& from, const std::string& to, double keep) {
        auto bytes = testing::readBytes(dir / from);
        bytes.resize(std::size_t(double(bytes.size()) * keep));
        testing::writeBytes(dir / to, bytes);
    };
    cut("ok.png", "cut.png", 0.6);
    cut("ok.bmp", "cut.bmp", 0.6);
    cut("ok.webp", "cut.webp", 0.6);
    cut("ok.jpg", "cut.jpg", 0.6);
    auto tiff = greyTiff(testing::checkerboard(16, CV_8UC1, cv::Scalar(0), cv::Scalar(255)));
    tiff.resize(tiff.size() - 10);
    testing::writeBytes(dir / "cut.tiff", tiff);
    auto rle = rleCheckerboardBmp(16);
    rle.resize(rle.size() - 30);
    testing::writeBytes(dir / "cut-rle.bmp", rle);
    testing::writeBytes(dir / "empty.jpg", {});
    std::filesystem::copy_file(dir / "ok.png", dir / "png-named.jpg");
    std::filesystem::copy_file(dir / "ok.jpg", dir / "jpeg-named.png");
    testing::writeBytes(dir / "x.heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});

    const struct { const char* name; const char* text; } cases[] = {
        {"cut.png", "Image error: PNG file is truncated"},
        {"cut.bmp", "Image error: BMP file is truncated"},
        {"cut.tiff", "Image error: TIFF file is truncated"},
        {"cut-rle.bmp", "Image error: BMP file is truncated"},
        {"cut.webp", "Image error: cannot decode WebP data"},
        {"cut.jpg", "Image error: Premature end of JPEG file"},
        {"empty.jpg", "Image error: not a JPEG file"},
        {"png-named.jpg", "Image error: not a JPEG file"},
        {"jpeg-named.png", "Image error: not a PNG file"},
        {"x.heic", "Image error: HEIC and HEIF images are not supported"},
        {"missing.jpg", "Image error: cannot open file: No such file or directory"},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadFailure(dir / c.name), c.text);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ImageDecoder, DamagedAncillaryPngChunkLoadsSilently) {
    // libpng warns about a bad checksum on a chunk it can do without; its default handler
    // would print the warning.
    ScratchFolder dir;
    testing::writeImage(dir / "ok.png", testing::checkerboard(4, CV_8UC1, cv::Scalar(0), cv::Scalar(255)));
    auto png = testing::readBytes(dir / "ok.png");
    std::vector<std::uint8_t> chunk;
    putBe32(chunk, 4);
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't', 'a', 0, 'b', 'c'});
    putBe32(chunk, 0xDEADBEEF);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // right after IHDR
    testing::writeBytes(dir / "warned.png", png);

    ::testing::internal::CaptureStderr();
    const Asset a = AssetLoader::load_asset(dir / "warned.png", AssetKind::Image);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(a.sharpness, 1040400.0f);
}

TEST(ImageDecoder, JpegStrayBytesBeforeAMarkerAreTolerated) {
    ScratchFolder dir;
    testing::writeImage(dir / "ok.jpg", testing::photoLike(32, 32, 3));
    auto jpeg = testing::readBytes(dir / "ok.jpg");
    // Two junk bytes between SOI and the next marker.
    jpeg.insert(jpeg.begin() + 2, {0x12, 0x34});
    testing::writeBytes(dir / "stray.jpg", jpeg);
    const Asset clean = AssetLoader::load_asset(dir / "ok.jpg", AssetKind::Image);
    const Asset stray = AssetLoader::load_asset(dir / "stray.jpg", AssetKind::Image);
    EXPECT_EQ(stray.sharpness, clean.sharpness);
    EXPECT_EQ(stray.hash, clean.hash);
}

}  // namespace
}  // namespace tessaline
