// Loading one 4000 x 3000 JPEG as an asset (strict streaming decode, grey, sharpness, hash,
// EXIF) against two baselines that decode the same bytes to a colour image and nothing more:
// OpenCV's decoder, and libjpeg-turbo called directly with the engine's settings into one
// reused full-size buffer (as the import benchmark's baseline). The measures ride along
// with the decode, so the load should stay close to the baselines (printed as ratios; no
// target is set for them). OpenCV's figure includes a fresh 36 MB image per call.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include <jpeglib.h>

#include "engine/core/AssetLoader.h"
#include "engine/core/ImageMeasures.h"
#include "bench/support/TimesReporter.h"

namespace {

using namespace tessaline;

constexpr int kWidth = 4000, kHeight = 3000;

cv::Mat benchPhoto() {
    cv::RNG rng(7);
    cv::Mat coarse(30, 40, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image, grain(kHeight, kWidth, CV_8UC3);
    cv::resize(coarse, image, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 16);
    return image + grain;
}

struct BenchFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
    BenchFile() {
        path = std::filesystem::temp_directory_path() / ("tessaline-bench-" + std::to_string(::getpid()) + ".jpg");
        cv::imencode(".jpg", benchPhoto(), bytes, {cv::IMWRITE_JPEG_QUALITY, 90});
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~BenchFile() { std::filesystem::remove(path); }
};

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

void BM_LoadAsset_Jpeg4000x3000(benchmark::State& state) {
    const auto& file = benchFile();
    for (auto _ : state) benchmark::DoNotOptimize(AssetLoader::load_asset(file.path, AssetKind::Image));
}
BENCHMARK(BM_LoadAsset_Jpeg4000x3000)->Unit(benchmark::kMillisecond);

void BM_OpenCvDecodeBaseline_Jpeg4000x3000(benchmark::State& state) {
    const auto& file = benchFile();
    for (auto _ : state) benchmark::DoNotOptimize(cv::imdecode(file.bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION));
}
BENCHMARK(BM_OpenCvDecodeBaseline_Jpeg4000x3000)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecodeBaseline_Jpeg4000x3000(benchmark::State& state) {
    const auto& file = benchFile();
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.bytes.data(), static_cast<unsigned long>(file.bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
        pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LibjpegDecodeBaseline_Jpeg4000x3000)->Unit(benchmark::kMillisecond);

void BM_ImageMeasures_Grey4000x3000(benchmark::State& state) {
    cv::Mat grey;
    cv::cvtColor(benchPhoto(), grey, cv::COLOR_BGR2GRAY);
    for (auto _ : state) {
        ImageMeasures m(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) m.addRow(grey.ptr<std::uint8_t>(y));
        benchmark::DoNotOptimize(m.result());
    }
}
BENCHMARK(BM_ImageMeasures_Grey4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_LoadAsset_Jpeg4000x3000", "BM_OpenCvDecodeBaseline_Jpeg4000x3000",
                        "load_asset / OpenCV decode baseline");
    reporter.printRatio("BM_LoadAsset_Jpeg4000x3000", "BM_LibjpegDecodeBaseline_Jpeg4000x3000",
                        "load_asset / libjpeg-turbo decode baseline");
    return 0;
}
