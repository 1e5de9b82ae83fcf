/*
 * Makes the inputs for the engine's C-interface tests and brings its answers back as owned C++
 * values. Pictures are drawn in memory from seeded generators and then encoded through libjpeg, so
 * equal specs give equal pixels. Text handed out by the engine passes through take, which copies
 * and frees it; takeJson builds on that and throws when there is no text.
 */
#include "tests/engine/ffi/Fixtures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string_view>

#include <unistd.h>

#include <jpeglib.h>

namespace fixtures {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const fs::path base = fs::path(CORVINELLE_TEST_TMP) / "ffi";
    fs::create_directories(base);
    // The process id separates test processes running side by side, and the counter separates
    // folders within one process: t4321_0, then t4321_1.
    path_ = base / ("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids are reused, so a folder left by an earlier run may already have this name.
    fs::remove_all(path_);
    fs::create_directories(path_);
    // canonical fails on a missing path, so this has to follow the creation.
    path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

// An EXIF block holding one IFD0 entry, DateTime (tag 306): enough for a capture time.
std::vector<unsigned char> exifWithDateTime(const std::string& dateTime) {
    std::string text = dateTime;
    // Padding or cutting to 19 characters keeps the fixed count of 20 below true for text of any
    // length.
    text.resize(19, ' ');
    text.push_back('\0');  // ASCII count 20 includes the NUL
    std::vector<unsigned char> b;
    b.reserve(64);
    const auto bytes = [&](std::string_view s) {
        for (const char c : s) b.push_back(static_cast<unsigned char>(c));
    };
    const auto u16 = [&](unsigned v) { b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF); };
    const auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    // The length is given because the literal holds NULs, at which a plain string_view would stop.
    bytes(std::string_view("Exif\0\0II*\0", 10));  // EXIF header, little-endian TIFF header
    u32(8);        // IFD0 right after the header
    u16(1);        // one entry
    u16(306);      // DateTime
    u16(2);        // ASCII
    u32(20);       // count
    // Twenty bytes do not fit the entry's four-byte value field, so it holds an offset instead:
    // 26, counted from the TIFF header and not from "Exif".
    u32(8 + 2 + 12 + 4);  // value offset: after the IFD
    u32(0);        // no next IFD
    bytes(text);
    return b;
}

struct JpegFile {
    FILE* f = nullptr;
    ~JpegFile() {
        if (f) std::fclose(f);
    }
};

}  // namespace

void writeJpeg(const std::string& path, const JpegSpec& spec) {
    std::mt19937 blocks(spec.seed);
    // Jitter has its own generator, so changing the noise leaves a seed's block colours as they
    // are.
    std::mt19937 jitter(spec.seed * 7919u + 17u);
    constexpr int kCols = 9, kRows = 8;
    unsigned char cells[kRows][kCols][3];
    for (auto& row : cells)
        for (auto& cell : row)
            for (auto& c : cell) c = static_cast<unsigned char>(blocks() % 256);

    std::vector<unsigned char> rgb(static_cast<std::size_t>(spec.width) * spec.height * 3);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            // Integer scaling stays inside the grid: at width 96 the last x, 95, gives 95 * 9 / 96
            // = 8, the last column.
            const auto& cell = cells[y * kRows / spec.height][x * kCols / spec.width];
            for (int c = 0; c < 3; ++c) {
                int v = cell[c];
                // Noise 2 draws 0..4 and shifts it to -2..2. The clamp below keeps 255 + 2 at 255
                // instead of wrapping to 1.
                if (spec.noise > 0) v += static_cast<int>(jitter() % (2 * spec.noise + 1)) - spec.noise;
                rgb[(static_cast<std::size_t>(y) * spec.width + x) * 3 + c] =
                    static_cast<unsigned char>(std::clamp(v, 0, 255));
            }
        }
    }

    JpegFile out;
    out.f = std::fopen(path.c_str(), "wb");
    if (!out.f) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);  // the default handler exits: fine for a test fixture
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out.f);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    if (spec.dateTime) {
        const auto exif = exifWithDateTime(*spec.dateTime);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both picks the row and ends the loop.
        JSAMPROW row = &rgb[static_cast<std::size_t>(cinfo.next_scanline) * spec.width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

void writeCorruptJpeg(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out << "not a picture";
}

std::optional<std::string> take(char* text) {
    if (!text) return std::nullopt;
    std::string s(text);
    // Freed only after the copy above; the engine's pointer must not be used from here on.
    tessaline_string_free(text);
    return s;
}

nlohmann::json takeJson(char* text) {
    const auto s = take(text);
    if (!s) throw std::runtime_error("no text returned");
    return nlohmann::json::parse(*s);
}

std::optional<std::string> lastError(TessalineSession* h) {
    const char* e = tessaline_last_error(h);
    // Copied but not freed, unlike the texts given to take.
    if (!e) return std::nullopt;
    return std::string(e);
}

std::string jsonArray(const std::vector<std::string>& items) { return nlohmann::json(items).dump(); }

std::vector<float> sine(double seconds, std::uint32_t rate, double hz, float amplitude) {
    // A fraction of a sample is dropped; 0.5 s at 48000 gives 24000 samples.
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return s;
}

}  // namespace fixtures
