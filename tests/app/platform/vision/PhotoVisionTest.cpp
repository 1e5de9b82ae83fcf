#include "app/platform/vision/PhotoVision.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace corvinelle::platform::vision {
namespace {

namespace fs = std::filesystem;
using imaging::RectD;

const fs::path kFace = fs::path(CORVINELLE_SOURCE_DIR) / "tests/app/intake/fixtures/face.jpg";

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "platform_vision" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void expectRectNear(const RectD& actual, const RectD& expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.width, expected.width, tolerance);
    EXPECT_NEAR(actual.height, expected.height, tolerance);
}

TEST(PhotoVision, UprightBoxesMapBackToTheStoredGridForEveryTag) {
    // Upright box x 0.1...0.4, y 0.2...0.6 (y up). Worked by hand from what each tag does to
    // the stored picture to show it: 6 turns it a quarter clockwise, so the upright top is the
    // stored left side and the upright left is the stored bottom.
    const RectD upright{0.1, 0.2, 0.3, 0.4};
    const struct { int tag; RectD stored; } cases[] = {
        {1, {0.1, 0.2, 0.3, 0.4}}, {2, {0.6, 0.2, 0.3, 0.4}}, {3, {0.6, 0.4, 0.3, 0.4}},
        {4, {0.1, 0.4, 0.3, 0.4}}, {5, {0.4, 0.6, 0.4, 0.3}}, {6, {0.4, 0.1, 0.4, 0.3}},
        {7, {0.2, 0.1, 0.4, 0.3}}, {8, {0.2, 0.6, 0.4, 0.3}},
        {0, {0.1, 0.2, 0.3, 0.4}}, {9, {0.1, 0.2, 0.3, 0.4}}};  // out of range: as stored
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        expectRectNear(uprightToStored(upright, c.tag), c.stored, 1e-12);
    }
}

void writeOrientation(const fs::path& path, const Exiv2::Value& value) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif.add(Exiv2::ExifKey("Exif.Image.Orientation"), &value);
    image->setExifData(exif);
    image->writeMetadata();
}

TEST(PhotoVision, OrientationTagIsTakenAsStoredWhenItIsAnUnsignedNumber) {
    const fs::path dir = scratch("orientation");
    const cv::Mat pixels(24, 32, CV_8UC3, cv::Scalar(90, 120, 150));
    const fs::path plain = dir / "plain.jpg";
    ASSERT_TRUE(cv::imwrite(plain.string(), pixels));
    EXPECT_EQ(readOrientation(plain), 1);

    Exiv2::UShortValue six;
    six.read("6");
    Exiv2::ULongValue nine;
    nine.read("9");
    Exiv2::AsciiValue text("6");
    Exiv2::ShortValue signedSix;  // a signed type is not the tag's type
    signedSix.read("6");
    const struct { const char* name; const Exiv2::Value* value; int expected; } cases[] = {
        {"short", &six, 6}, {"long", &nine, 9}, {"text", &text, 1}, {"signed", &signedSix, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".jpg");
        fs::copy_file(plain, file);
        writeOrientation(file, *c.value);
        EXPECT_EQ(readOrientation(file), c.expected);
    }
    EXPECT_EQ(readOrientation(dir / "missing.jpg"), 1);
}

TEST(PhotoVision, OnlyRegularFilesWithAStillImageAreObserved) {
    const fs::path dir = scratch("refused");
    const PhotoVision vision;
    EXPECT_FALSE(vision.observe(dir / "missing.jpg"));
    EXPECT_FALSE(vision.observe(dir));
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(vision.observe(dir / "pipe.jpg"));  // would block if opened for reading
    std::ofstream(dir / "text.jpg") << "not a picture";
    EXPECT_FALSE(vision.observe(dir / "text.jpg"));
    std::ofstream(dir / "empty.png");
    EXPECT_FALSE(vision.observe(dir / "empty.png"));
}

TEST(PhotoVision, FindsTheFixtureFaceWithBothEyeOutlines) {
    const auto seen = PhotoVision::shared().observe(kFace);
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->faces.size(), 1u);
    const FaceObservation& face = seen->faces[0];
    // About x 0.26 and 0.26 from the top, 0.275 wide: y up, the bottom edge is at 1 - 0.26 - h.
    EXPECT_NEAR(face.box.x, 0.26, 0.02);
    EXPECT_NEAR(1.0 - face.box.maxY(), 0.26, 0.02);
    EXPECT_NEAR(face.box.width, 0.275, 0.02);
    EXPECT_GT(face.confidence, 0.5);
    EXPECT_LE(face.confidence, 1.0);
    ASSERT_TRUE(face.leftEye && face.rightEye);
    ASSERT_EQ(face.leftEye->size(), 6u);
    ASSERT_EQ(face.rightEye->size(), 6u);
    // Eyes sit in the upper half of the face, the left one on the left, in face fractions.
    for (const auto& p : *face.leftEye) {
        EXPECT_GT(p.y, 0.5);
        EXPECT_LT(p.x, 0.5);
    }
    for (const auto& p : *face.rightEye) {
        EXPECT_GT(p.y, 0.5);
        EXPECT_GT(p.x, 0.5);
    }
}

TEST(PhotoVision, ALetGoLandmarkModelIsReadAgainWhenAFaceNeedsIt) {
    const PhotoVision vision;
    EXPECT_FALSE(vision.holdsLandmarkModel());  // read on first use
    const auto first = vision.observe(kFace);
    EXPECT_TRUE(vision.holdsLandmarkModel());
    vision.releaseLandmarkModel();
    EXPECT_FALSE(vision.holdsLandmarkModel());
    const auto again = vision.observe(kFace);
    ASSERT_TRUE(first && again);
    ASSERT_EQ(again->faces.size(), 1u);
    ASSERT_TRUE(again->faces[0].leftEye && again->faces[0].rightEye);
    EXPECT_EQ(*again->faces[0].leftEye, *first->faces[0].leftEye);
    EXPECT_TRUE(vision.holdsLandmarkModel());
}

TEST(PhotoVision, GreyRenditionSqueezesTheStoredGrid) {
    // Left half black, right half white, in a wide picture: the squeeze keeps the split in the
    // middle column whatever the aspect.
    const fs::path dir = scratch("grey");
    cv::Mat pixels(60, 300, CV_8UC3, cv::Scalar(0, 0, 0));
    pixels(cv::Rect(150, 0, 150, 60)).setTo(cv::Scalar(255, 255, 255));
    ASSERT_TRUE(cv::imwrite((dir / "split.png").string(), pixels));
    const auto seen = PhotoVision::shared().observe(dir / "split.png");
    ASSERT_TRUE(seen);
    for (int y : {0, 31, 63}) {
        EXPECT_EQ(seen->grey[std::size_t(y) * 64 + 10], 0);
        EXPECT_EQ(seen->grey[std::size_t(y) * 64 + 53], 255);
    }
}

TEST(PhotoVision, SubjectsAreTheSalientRegionsLargestFirst) {
    // Two bright discs on a dark, lightly textured ground; the larger one comes first.
    const fs::path dir = scratch("subjects");
    cv::Mat pixels(600, 800, CV_8UC3);
    cv::randu(pixels, cv::Scalar(20, 20, 20), cv::Scalar(40, 40, 40));
    cv::GaussianBlur(pixels, pixels, cv::Size(9, 9), 0);
    cv::circle(pixels, cv::Point(200, 300), 90, cv::Scalar(230, 230, 230), cv::FILLED);
    cv::circle(pixels, cv::Point(620, 150), 50, cv::Scalar(230, 230, 230), cv::FILLED);
    ASSERT_TRUE(cv::imwrite((dir / "discs.png").string(), pixels));

    const auto seen = PhotoVision::shared().observe(dir / "discs.png");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->faces.empty());
    ASSERT_GE(seen->subjects.size(), 2u);
    EXPECT_LE(seen->subjects.size(), 3u);
    auto centreNear = [](const RectD& box, double x, double yFromTop) {
        return std::abs(box.midX() - x) < 0.06 && std::abs((1.0 - box.midY()) - yFromTop) < 0.06;
    };
    EXPECT_TRUE(centreNear(seen->subjects[0].box, 200.0 / 800, 300.0 / 600));
    EXPECT_TRUE(centreNear(seen->subjects[1].box, 620.0 / 800, 150.0 / 600));
    for (const auto& s : seen->subjects) {
        EXPECT_GT(s.confidence, 0.0);
        EXPECT_LE(s.confidence, 1.0);
    }
}

TEST(PhotoVision, LargePhotosDecodedReducedStillGiveFractionsOfTheWholePicture) {
    // 4400 by 3300 crosses the half-size decode; the face pasted at twice its size, well right
    // and down, must come back at its place in fractions of the full picture.
    const fs::path dir = scratch("large");
    const cv::Mat face = cv::imread(kFace.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(face.empty());
    cv::Mat big(3300, 4400, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat scaled;
    cv::resize(face, scaled, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    const cv::Point at(2600, 1800);
    scaled.copyTo(big(cv::Rect(at, scaled.size())));
    ASSERT_TRUE(cv::imwrite((dir / "large.jpg").string(), big, {cv::IMWRITE_JPEG_QUALITY, 90}));

    const auto small = PhotoVision::shared().observe(kFace);
    const auto seen = PhotoVision::shared().observe(dir / "large.jpg");
    ASSERT_TRUE(small && seen);
    ASSERT_EQ(small->faces.size(), 1u);
    ASSERT_EQ(seen->faces.size(), 1u);
    const RectD& f = small->faces[0].box;
    // The fixture's face box, moved into the big picture (y up: measured from the bottom).
    const double x = (at.x + f.x * 640) / 4400.0, w = f.width * 640 / 4400.0;
    const double h = f.height * 640 / 3300.0;
    const double y = 1.0 - (at.y + (1.0 - f.maxY()) * 640) / 3300.0 - h;
    expectRectNear(seen->faces[0].box, {x, y, w, h}, 0.01);
}

}  // namespace
}  // namespace corvinelle::platform::vision
