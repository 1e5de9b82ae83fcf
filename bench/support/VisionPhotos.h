#pragma once

// Photo-like 4000 x 3000 JPEGs for the analysis benchmarks: blurred noise with the portrait
// fixture pasted 2 to 4 times its size at a seeded place; every fifth photo is stored sideways
// with orientation tag 6. Seeded: every run writes the same files.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "app/platform/imaging/Geometry.h"
#include "app/platform/vision/PhotoVision.h"

namespace benchsupport::VisionPhotos {

inline constexpr int kWidth = 4000, kHeight = 3000;
inline constexpr unsigned kSeed = 20240611;

// The portrait fixture, beside the intake tests, found from the calling benchmark's source file
// (the build passes absolute paths for sources, not for headers), which lies in bench/app/<area>.
inline std::filesystem::path faceFixture(const char* caller = __builtin_FILE()) {
    return std::filesystem::path(caller).parent_path() / "../../../tests/app/intake/fixtures/face.jpg";
}

struct Photo {
    std::filesystem::path path;
    corvinelle::imaging::PointD faceCentre;  // expected, stored grid, y up
    double faceWidth = 0.0;                  // expected, fraction of the stored width
};

inline void tagSideways(const std::filesystem::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    image->setExifData(exif);
    image->writeMetadata();
}

// `face` is the fixture decoded, `faceBox` its one face (y up, fractions).
inline std::vector<Photo> generate(const std::filesystem::path& dir, int count, const cv::Mat& face,
                                   const corvinelle::imaging::RectD& faceBox) {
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
        corvinelle::imaging::RectD upright{fx / kWidth, 1.0 - (fyTop + fh) / kHeight, fw / kWidth, fh / kHeight};

        Photo p;
        p.path = dir / ("photo-" + std::to_string(i) + ".jpg");
        const bool sideways = i % 5 == 4;
        if (sideways) {
            cv::Mat stored;
            cv::rotate(picture, stored, cv::ROTATE_90_COUNTERCLOCKWISE);  // tag 6 turns it back
            cv::imwrite(p.path.string(), stored, {cv::IMWRITE_JPEG_QUALITY, 90});
            tagSideways(p.path);
            upright = corvinelle::platform::vision::uprightToStored(upright, 6);
        } else {
            cv::imwrite(p.path.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
        }
        p.faceCentre = {upright.midX(), upright.midY()};
        p.faceWidth = upright.width;
        photos.push_back(p);
    }
    return photos;
}

}  // namespace benchsupport::VisionPhotos
