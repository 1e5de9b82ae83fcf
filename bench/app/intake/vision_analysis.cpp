// Face and subject analysis of a timeline's photos, end to end: analyzeAll over 60 generated
// 4000 x 3000 JPEGs (quality 90, seeded), each the portrait fixture scaled 2 to 4 times onto
// blurred noise, every fifth stored sideways with orientation tag 6.
//
// Baseline, in the same run: a full-size cv::imread of each file, one after another on one
// thread. The analysis runs on its pool of W threads; its photos per second are reported as a
// ratio to W times the baseline's (target: at least 0.25). Also reported: how many pasted faces
// were found in place (expected: all), and the analysis's peak resident memory (target: at most
// 256 MiB + W x 64 MiB; the 60 decoded photos alone would take over 2 GB).
//
// The allocator is left as the application runs it. glibc maps every full-size decode (36 MB,
// above its 32 MB ceiling for reusing freed blocks) afresh, so the baseline pays its page faults
// each time; with fixed allocator thresholds it runs about four times faster and the ratio
// drops accordingly.
//
// Usage: bench_vision_analysis [threads] [photos]   (threads 0: the machine's ideal count)
// Exits 1 when a target is missed.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/bridge/JsonRead.h"
#include "app/intake/VisionAnalyzer.h"
#include "app/platform/vision/PhotoVision.h"
#include "bench/support/VisionPhotos.h"

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultPhotos = 60;
constexpr double kTargetRatio = 0.25;
constexpr double kBaseMiB = 256.0, kPerThreadMiB = 64.0;
constexpr double kInPlaceTolerance = 0.02;  // of the picture's sides

const fs::path kFixture = benchsupport::VisionPhotos::faceFixture();
using benchsupport::VisionPhotos::Photo;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Linux keeps the peak resident size in VmHWM; writing 5 to clear_refs resets it.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int requested = argc > 1 ? std::atoi(argv[1]) : 0;
    const int threads = requested > 0 ? requested : QThread::idealThreadCount();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultPhotos;

    const fs::path dir = fs::temp_directory_path() / ("corvinelle-vision-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const cv::Mat face = cv::imread(kFixture.string(), cv::IMREAD_COLOR);
    const auto fixture = platform::vision::PhotoVision::shared().observe(kFixture);  // also loads the models
    if (face.empty() || !fixture || fixture->faces.size() != 1) {
        std::fprintf(stderr, "the fixture %s gives no single face\n", kFixture.c_str());
        return 1;
    }
    std::printf("generating %d photos of %d x %d ...\n", count, benchsupport::VisionPhotos::kWidth,
                benchsupport::VisionPhotos::kHeight);
    const std::vector<Photo> photos = benchsupport::VisionPhotos::generate(dir, count, face, fixture->faces[0].box);

    auto start = Clock::now();
    for (const Photo& p : photos) {
        const cv::Mat decoded = cv::imread(p.path.string(), cv::IMREAD_COLOR);
        if (decoded.empty()) return 1;
    }
    const double baselineSecs = secondsSince(start);
    const double baselineRate = count / baselineSecs;

    std::vector<bridge::ClipDTO> clips;
    for (int i = 0; i < count; ++i) {
        bridge::ClipDTO c;
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        c.id = c.asset_id = id;
        c.asset_path = photos[std::size_t(i)].path.string();
        clips.push_back(c);
    }
    resetPeakRss();
    start = Clock::now();
    const auto text = intake::VisionAnalyzer::analyzeAll(clips, threads);
    const double analysisSecs = secondsSince(start);
    const double peakMiB = peakRssMiB();
    fs::remove_all(dir);
    if (!text) {
        std::fprintf(stderr, "analyzeAll gave no text\n");
        return 1;
    }

    const auto entries = bridge::parseJson(*text);
    int inPlace = 0;
    for (std::size_t i = 0; i < photos.size() && i < entries.size(); ++i) {
        for (const auto& f : entries[i]["faces"]) {
            const double x = f["x"].get<double>(), w = f["width"].get<double>();
            const double top = f["y"].get<double>(), h = f["height"].get<double>();
            const double cx = x + w / 2, cy = 1.0 - (top + h / 2);  // y up
            if (std::abs(cx - photos[i].faceCentre.x) < kInPlaceTolerance &&
                std::abs(cy - photos[i].faceCentre.y) < kInPlaceTolerance &&
                std::abs(w - photos[i].faceWidth) < 0.25 * photos[i].faceWidth) {
                ++inPlace;
                break;
            }
        }
    }

    const double rate = count / analysisSecs;
    const double ratio = rate / (threads * baselineRate);
    const double limitMiB = kBaseMiB + threads * kPerThreadMiB;
    std::printf("baseline: full-size imread, 1 thread: %.2f photos/s (%.2f s)\n", baselineRate, baselineSecs);
    std::printf("analyzeAll, %d threads: %.2f photos/s (%.2f s)\n", threads, rate, analysisSecs);
    std::printf("ratio to %d x baseline: %.3f (target >= %.2f)\n", threads, ratio, kTargetRatio);
    std::printf("faces found in place: %d of %d\n", inPlace, count);
    std::printf("peak RSS during analysis: %.0f MiB (target <= %.0f MiB)\n", peakMiB, limitMiB);
    const bool met = ratio >= kTargetRatio && inPlace == count && peakMiB <= limitMiB;
    return met ? 0 : 1;
}
