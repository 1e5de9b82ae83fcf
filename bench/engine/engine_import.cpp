// End-to-end import: tessaline_add_folder on a folder of large JPEGs, against a baseline of
// plain full-size libjpeg-turbo decoding on one thread, in one run.
//
//   bench_engine_import [folder] [--count N] [--width W] [--height H]
//
// Without a folder it writes N photo-like JPEGs (default 60 of 4000 x 3000, quality 90) into a
// scratch folder and removes them afterwards. Reports:
//   (a) baseline: every file decoded to RGB at full size on one thread, photos/s;
//   (b) tessaline_add_folder on a new handle: wall time and photos/s, median of 3;
//   (c) ratio (b) / (W x (a)), W = CPUs available to the process (the loader's worker count);
//   (d) peak RSS, against 256 MiB + W x 2 x (width x height x 4) bytes.
// Exits 1 when the engine's count is wrong; target misses are printed, not fatal.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <jpeglib.h>

#include "engine/ffi/tessaline.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMinRatio = 0.7;
constexpr std::uint64_t kRssBaseBytes = 256ull << 20;

struct Options {
    fs::path folder;
    int count = 60;
    int width = 4000;
    int height = 3000;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> int {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return std::stoi(argv[++i]);
        };
        if (a == "--count") o.count = next();
        else if (a == "--width") o.width = next();
        else if (a == "--height") o.height = next();
        else o.folder = a;
    }
    return o;
}

unsigned availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Soft gradients, a few hard-edged shapes and sensor-like noise, so the encoded size and the
// decoding work resemble a photo's. Written row by row: no whole image in memory.
void writePhoto(const fs::path& path, int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double fx[3], fy[3], phase[3];
    for (int c = 0; c < 3; ++c) {
        fx[c] = 1.0 + 4.0 * unit(rng);
        fy[c] = 1.0 + 4.0 * unit(rng);
        phase[c] = 6.283 * unit(rng);
    }
    struct Disc {
        double x, y, r;
        int rgb[3];
    };
    std::vector<Disc> discs(24);
    for (auto& d : discs) {
        d = {unit(rng) * width, unit(rng) * height, (0.02 + 0.12 * unit(rng)) * width, {}};
        for (int& v : d.rgb) v = static_cast<int>(unit(rng) * 255);
    }

    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot write " + path.string());
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f.get());
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = seed * 747796405u + 1u;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        const double v = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<int>(128 + 90 * std::sin(fx[c] * u * 6.283 + phase[c]) * std::cos(fy[c] * v * 6.283));
            for (const Disc& d : discs) {
                const double dx = x - d.x, dy = y - d.y;
                if (dx * dx + dy * dy < d.r * d.r) {
                    for (int c = 0; c < 3; ++c) rgb[c] = (rgb[c] + 3 * d.rgb[c]) / 4;
                }
            }
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const int n = static_cast<int>((noise >> 24) % 13) - 6;
                row[static_cast<std::size_t>(x) * 3 + c] = static_cast<unsigned char>(std::clamp(rgb[c] + n, 0, 255));
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

// One sized read: copying through istreambuf_iterator took about 20 ms for a 1.7 MB file, a
// cost the engine does not have, which made the baseline look slower than the decode is.
std::vector<unsigned char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::vector<unsigned char> bytes(ec ? 0 : static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::vector<fs::path> jpegsUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".jpg" || ext == ".jpeg") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The engine's decompression: the file read whole, libjpeg's default settings (integer DCT,
// fancy upsampling) with RGB out for colour, every row into one full-size buffer.
bool decodeFull(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& pixels) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
    default: cinfo.out_color_space = JCS_RGB; break;
    }
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        for (; n < 16 && cinfo.output_scanline + n < cinfo.output_height; ++n)
            rows[n] = pixels.data() + stride * (cinfo.output_scanline + n);
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// User and system CPU seconds of the whole process so far.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    try {
        opt = parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_engine_import: %s\n", e.what());
        return 2;
    }

    bool generated = false;
    fs::path folder = opt.folder;
    if (folder.empty()) {
        folder = fs::temp_directory_path() / ("tessaline-import-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        generated = true;
        const auto t0 = Clock::now();
        for (int i = 0; i < opt.count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo_%03d.jpg", i);
            writePhoto(folder / name, opt.width, opt.height, static_cast<std::uint32_t>(1000 + i));
        }
        std::printf("generated %d JPEGs of %d x %d (quality 90) in %.1f s under %s\n", opt.count, opt.width,
                    opt.height, secondsSince(t0), folder.c_str());
    }
    const fs::path canonical = fs::canonical(folder);
    const std::vector<fs::path> files = jpegsUnder(canonical);
    const unsigned workers = availableCpus();

    // Warm the page cache so both measurements read from memory.
    std::uint64_t bytesTotal = 0;
    for (const auto& f : files) bytesTotal += readAll(f).size();
    std::printf("%zu JPEGs, %.1f MB, W = %u\n", files.size(), bytesTotal / 1e6, workers);

    // (a) Baseline: one thread, full-size decode of every file.
    std::vector<unsigned char> pixels;
    const auto tBase = Clock::now();
    for (const auto& f : files) decodeFull(readAll(f), pixels);
    const double baseSecs = secondsSince(tBase);
    const double basePerSec = files.size() / baseSecs;
    pixels = {};
    pixels.shrink_to_fit();
    std::printf("(a) baseline libjpeg-turbo decode, 1 thread: %.2f s, %.2f photos/s\n", baseSecs, basePerSec);

    // (b) The engine, median of 3.
    std::vector<double> runs;
    bool countRight = true;
    const double cpuBefore = cpuSeconds();
    for (int r = 0; r < 3; ++r) {
        TessalineSession* h = tessaline_session_create();
        const auto t0 = Clock::now();
        const int32_t n = tessaline_add_folder(h, canonical.c_str());
        runs.push_back(secondsSince(t0));
        if (n != static_cast<int32_t>(files.size())) {
            const char* e = tessaline_last_error(h);
            std::fprintf(stderr, "run %d: tessaline_add_folder returned %d, expected %zu%s%s\n", r + 1, n,
                         files.size(), e ? ": " : "", e ? e : "");
            countRight = false;
        }
        tessaline_session_free(h);
    }
    const double engineCpu = cpuSeconds() - cpuBefore;
    const double engineCpuPerPhoto = engineCpu / (3.0 * files.size());
    std::sort(runs.begin(), runs.end());
    const double engineSecs = runs[1];
    const double enginePerSec = files.size() / engineSecs;
    std::printf("(b) tessaline_add_folder: %.2f s (runs %.2f, %.2f, %.2f), %.2f photos/s, count %s\n", engineSecs,
                runs[0], runs[1], runs[2], enginePerSec, countRight ? "right" : "WRONG");

    // (c) Parallel efficiency against a perfect split of the baseline over W workers.
    const double ratio = enginePerSec / (workers * basePerSec);
    std::printf("(c) ratio (b) / (W x (a)) = %.3f (target >= %.1f): %s\n", ratio, kMinRatio,
                ratio >= kMinRatio ? "met" : "MISSED");
    // Where a miss comes from: CPU work per photo beyond the decode caps the ratio at about
    // (a's seconds per photo) / (this), however well the load spreads over the workers.
    std::printf("    engine CPU per photo %.3f s against %.3f s to decode it; work-bound ceiling %.2f\n",
                engineCpuPerPhoto, 1.0 / basePerSec, (1.0 / basePerSec) / engineCpuPerPhoto);
    // On a shared machine the scheduler may give the W workers fewer CPUs than W: how many
    // the three runs kept busy on average tells such a miss from one of the engine's.
    double runsSecs = 0;
    for (double r : runs) runsSecs += r;
    std::printf("    the engine kept %.2f of its %u CPUs busy on average\n", engineCpu / runsSecs, workers);

    // (d) Peak resident memory of the whole process.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    const std::uint64_t bound =
        kRssBaseBytes + std::uint64_t{workers} * 2 * static_cast<std::uint64_t>(opt.width) * opt.height * 4;
    std::printf("(d) peak RSS %.1f MiB (bound %.1f MiB): %s\n", peak / 1048576.0, bound / 1048576.0,
                peak <= bound ? "met" : "MISSED");

    if (generated) fs::remove_all(folder);
    return countRight ? 0 : 1;
}
