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
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "app/bridge/JsonRead.h"
#include "app/intake/VisionAnalyzer.h"
#include "app/platform/vision/PhotoVision.h"

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kDefaultPhotos = 60;
constexpr unsigned kSeed = 20240611;
constexpr double kTargetRatio = 0.25;
constexpr double kBaseMiB = 256.0, kPerThreadMiB = 64.0;
constexpr double kInPlaceTolerance = 0.02;  // of the picture's sides

// Beside this file in the source tree (the build passes absolute source paths).
const fs::path kFixture = fs::path(__FILE__).parent_path() / "../../../tests/app/intake/fixtures/face.jpg";

struct Photo {
    fs::path path;
    imaging::PointD faceCentre;  // expected, stored grid, y up
    double faceWidth = 0.0;      // expected, fraction of the stored width
};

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

void tagSideways(const fs::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    image->setExifData(exif);
    image->writeMetadata();
}

std::vector<Photo> generate(const fs::path& dir, int count, const cv::Mat& face, const imaging::RectD& faceBox) {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<double> scaleOf(2.0, 4.0), unit(0.0, 1.0);
    std::vector<Photo> photos;
    for (int i = 0; i < count; ++i) {
        cv::RNG noise(kSeed + unsigned(i));
        cv::Mat coarse(kHeight / 40, kWidth / 40, CV_8UC3), picture, grain(kHeight, kWidth, CV_8UC3);
        noise.fill(coarse, cv::RNG::UNIFORM, 30, 220);
        cv::resize(coarse, picture, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
        noise.fill(grain, cv::RNG::UNIFORM, 0, 12);
        picture += grain;

        const double scale = scaleOf(rng);
        cv::Mat pasted;
        cv::resize(face, pasted, cv::Size(), scale, scale, cv::INTER_CUBIC);
        const int x = int(unit(rng) * (kWidth - pasted.cols)), y = int(unit(rng) * (kHeight - pasted.rows));
        pasted.copyTo(picture(cv::Rect(x, y, pasted.cols, pasted.rows)));

        // Where the fixture's face lands, as a y-up box of the upright picture.
        const double fx = x + faceBox.x * pasted.cols, fw = faceBox.width * pasted.cols;
        const double fyTop = y + (1.0 - faceBox.maxY()) * pasted.rows, fh = faceBox.height * pasted.rows;
        imaging::RectD upright{fx / kWidth, 1.0 - (fyTop + fh) / kHeight, fw / kWidth, fh / kHeight};

        Photo p;
        p.path = dir / ("photo-" + std::to_string(i) + ".jpg");
        const bool sideways = i % 5 == 4;
        if (sideways) {
            cv::Mat stored;
            cv::rotate(picture, stored, cv::ROTATE_90_COUNTERCLOCKWISE);  // tag 6 turns it back
            cv::imwrite(p.path.string(), stored, {cv::IMWRITE_JPEG_QUALITY, 90});
            tagSideways(p.path);
            upright = platform::vision::uprightToStored(upright, 6);
        } else {
            cv::imwrite(p.path.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
        }
        p.faceCentre = {upright.midX(), upright.midY()};
        p.faceWidth = upright.width;
        photos.push_back(p);
    }
    return photos;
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
    std::printf("generating %d photos of %d x %d ...\n", count, kWidth, kHeight);
    const std::vector<Photo> photos = generate(dir, count, face, fixture->faces[0].box);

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
