#pragma once

// Small generated media for the scanning and loading tests: images written by OpenCV, EXIF
// written by exiv2, and a scratch folder removed when the test ends.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace tessaline::testing {

// A fresh folder under the build tree's scratch area, named after the running test.
class ScratchFolder {
public:
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(CORVINELLE_TEST_TMP) /
                (std::string("scan-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        path_ = std::filesystem::canonical(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void writeImage(const std::filesystem::path& path, const cv::Mat& image, const std::vector<int>& params = {}) {
    ASSERT_TRUE(cv::imwrite(path.string(), image, params)) << path;
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A smooth random picture, like a photo's large shapes plus a little grain.
inline cv::Mat photoLike(int width, int height, std::uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat coarse(6, 8, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(coarse, image, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(height, width, CV_8UC3);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 12);
    image += grain;
    return image;
}

// A checkerboard of two colours (BGR order for colour images).
inline cv::Mat checkerboard(int side, int type, const cv::Scalar& dark, const cv::Scalar& light) {
    cv::Mat image(side, side, type);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image(cv::Rect(x, y, 1, 1)).setTo((x + y) % 2 ? light : dark);
    return image;
}

// Sets EXIF tags on an existing image file: text values are written as the tag's own type.
inline void setExif(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& tags) {
    auto image = Exiv2::ImageFactory::open(path.string(), false);
    image->readMetadata();
    Exiv2::ExifData data = image->exifData();
    for (const auto& [key, value] : tags) data[key] = value;
    image->setExifData(data);
    image->writeMetadata();
}

// Sets one EXIF tag with an explicit value type (an Orientation stored as text, say).
inline void setExifValue(const std::filesystem::path& path, const std::string& key, const Exiv2::Value& value) {
    auto image = Exiv2::ImageFactory::open(path.string(), false);
    image->readMetadata();
    Exiv2::ExifData data = image->exifData();
    data.add(Exiv2::ExifKey(key), &value);
    image->setExifData(data);
    image->writeMetadata();
}

}  // namespace tessaline::testing

#pragma GCC diagnostic pop
