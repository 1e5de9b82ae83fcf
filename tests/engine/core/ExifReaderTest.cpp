/*
 * Checks how EXIF data becomes an ExifInfo, from the text level up to whole files. Date parsing is
 * strict and tag clean-up is lenient, and each is tested alone on plain strings. The file tests
 * then write small images to a scratch folder, add or damage tags, and read them back. Whatever
 * cannot be read must leave the defaults and not throw.
 */
#include "engine/core/ExifReader.h"

#include <gtest/gtest.h>

#include "tests/engine/core/MediaFixtures.h"

namespace tessaline {
namespace {

TEST(ExifDateTime, AcceptsOnlyTheExactFormatWithARealDate) {
    // Several rejected rows have the right length of 19 characters, so a length check alone would
    // let them through: "2023:7:14 18:05:09 " has its separators shifted, the blank row has them
    // in place but no digits, and "+023" would pass a number parser that accepts a sign.
    const struct { const char* text; bool valid; } cases[] = {
        {"2023:07:14 18:05:09", true},
        {"2024:02:29 00:00:00", true},   // leap year
        {"2000:02:29 23:59:59", true},   // divisible by 400
        {"1900:02:29 12:00:00", false},  // divisible by 100 only
        {"2023:02:29 12:00:00", false},
        {"2023:04:31 12:00:00", false},
        {"2023:00:10 12:00:00", false},
        {"2023:13:10 12:00:00", false},
        {"2023:07:00 12:00:00", false},
        {"2023:07:14 24:00:00", false},
        {"2023:07:14 18:60:00", false},
        {"2023:07:14 18:05:60", false},
        {"2023-07-14 18:05:09", false},
        {"2023:07:14 18:05:09Z", false},  // the whole text must match
        {"2023:07:14 18:05", false},
        {"2023:7:14 18:05:09 ", false},
        {" 2023:07:14 18:05:09", false},
        {"+023:07:14 18:05:09", false},
        {"    :  :     :  :  ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExifReader::parseDateTime(c.text).has_value(), c.valid);
    }
    const auto t = ExifReader::parseDateTime("2023:07:14 18:05:09");
    ASSERT_TRUE(t);
    // The text supplies six fields; the seventh is expected to be 0.
    EXPECT_EQ(*t, (CaptureTime{2023, 7, 14, 18, 5, 9, 0}));
}

TEST(ExifDateTime, TagTextIsCutAtNulThenTrimmedOfSpaceThenQuotes) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the characters after an embedded NUL; a view made from a plain C string
    // would end there and the cut would go untested.
    const struct { std::string_view raw, text; } cases[] = {
        {"2023:07:14 18:05:09\0garbage"sv, "2023:07:14 18:05:09"},
        {"  2023:07:14 18:05:09\t\n"sv, "2023:07:14 18:05:09"},
        {"\"2023:07:14 18:05:09\""sv, "2023:07:14 18:05:09"},
        {" \"2023:07:14 18:05:09\" "sv, "2023:07:14 18:05:09"},
        {"\" 2023:07:14 18:05:09\""sv, " 2023:07:14 18:05:09"},  // space inside the quotes stays
        {"\0 2023"sv, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ExifReader::tagText(c.raw), c.text);
    }
}

TEST(ExifReader, ReadsOrientationOnlyWhenStoredAsAnUnsignedNumber) {
    testing::ScratchFolder dir;
    const cv::Mat image(8, 8, CV_8UC3, cv::Scalar(40, 90, 140));
    // Writes the picture, lets the callback edit the tags of the file on disk, then reads that
    // file. Each call uses its own name, so no tag carries over from an earlier case.
    const auto read = [&](const std::string& name, auto&& tag) {
        const auto path = dir / name;
        testing::writeImage(path, image);
        tag(path);
        return ExifReader::readFile(path.string());
    };
    EXPECT_EQ(read("short.jpg", [](auto& p) { testing::setExifValue(p, "Exif.Image.Orientation", Exiv2::UShortValue(6)); })
                  .orientation, 6u);
    EXPECT_EQ(read("long.jpg", [](auto& p) { testing::setExifValue(p, "Exif.Image.Orientation", Exiv2::ULongValue(9)); })
                  .orientation, 9u);  // no range check
    // The text "6" and the signed 6 below look like valid orientations but are stored as other
    // types, so the default of 1 must remain.
    EXPECT_EQ(read("text.jpg", [](auto& p) { testing::setExifValue(p, "Exif.Image.Orientation", Exiv2::AsciiValue("6")); })
                  .orientation, 1u);
    EXPECT_EQ(read("signed.jpg", [](auto& p) { testing::setExifValue(p, "Exif.Image.Orientation", Exiv2::ShortValue(6)); })
                  .orientation, 1u);
    EXPECT_EQ(read("none.jpg", [](auto&) {}), ExifInfo{});
}

TEST(ExifReader, UnreadableFilesGiveTheDefaults) {
    testing::ScratchFolder dir;
    // The first four bytes announce a box of 24 bytes, yet only 11 are written.
    testing::writeBytes(dir / "noise.mp4", {0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p', 1, 2, 3});
    EXPECT_EQ(ExifReader::readFile((dir / "noise.mp4").string()), ExifInfo{});
    EXPECT_EQ(ExifReader::readFile((dir / "missing.jpg").string()), ExifInfo{});
    EXPECT_EQ(ExifReader::readFile(dir.path().string()), ExifInfo{});  // a folder

    // A JPEG cut inside its EXIF block.
    testing::writeImage(dir / "cut.jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(90)));
    testing::setExif(dir / "cut.jpg", {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:05:09"}});
    auto bytes = testing::readBytes(dir / "cut.jpg");
    bytes.resize(60);
    // The date written above must not come back even in part: the result has to equal the
    // untouched defaults.
    EXPECT_EQ(ExifReader::readBytes(bytes.data(), bytes.size()), ExifInfo{});
}

}  // namespace
}  // namespace tessaline
