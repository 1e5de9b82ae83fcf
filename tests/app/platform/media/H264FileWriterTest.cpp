/*
 * Checks the path from picture to H.264 file and back. BgraToYuv420 turns a QImage into a
 * Yuv420Frame, and H264FileWriter takes such frames between open() and finish(), each with a time
 * counted in ticks of the timescale given to open(). The results are judged from outside the
 * writer, by ffprobe's JSON and by decoding with VideoFrameReader. The row conversion beneath is
 * compared with the formulas directly, and the last tests cover refused settings and a write that
 * fails.
 */
#include "app/platform/media/H264FileWriter.h"

#include "app/platform/media/MediaError.h"
#include "app/platform/media/VideoFrameReader.h"
#include "app/platform/media/Yuv420Rows.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder is shared by the tests here, and just the named file is removed. A test may therefore
// rely on the path not existing yet.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "h264-writer";
    fs::create_directories(dir);
    const fs::path path = dir / name;
    fs::remove(path);
    return path;
}

// Counting frames makes ffprobe decode the streams, so nb_read_frames tells what can be decoded
// and not what a header claims. The packet times arrive as a separate "packets" array.
json ffprobe(const fs::path& path) {
    return json::parse(testsupport::runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                                "-show_format", "-show_entries", "packet=pts", "-of", "json",
                                                path.string()}));
}

QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The order matters: the colours are written one after another and later looked up by time from
// their index.
const QColor kColours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                           QColor(255, 255, 255), QColor(0, 0, 0), QColor(200, 120, 40)};

// The conversion against the BT.709 limited-range formulas in double precision, on noise, at
// widths that leave the vector path a tail (and none of it); the vector path must give the
// plain path's bytes.
TEST(H264FileWriter, ConversionIsBt709LimitedRangeWithBlockMeanChroma) {
    // Not reset between widths, so each width gets different noise.
    std::uint32_t seed = 7;
    for (const int width : {2, 16, 34, 1926}) {
        SCOPED_TRACE(width);
        std::vector<std::uint8_t> rows(std::size_t(8) * std::size_t(width));
        for (std::uint8_t& b : rows) {
            // Takes the top byte because the low bits of such a generator repeat after a short
            // cycle.
            seed = seed * 1664525u + 1013904223u;
            b = std::uint8_t(seed >> 24);
        }
        // Corners of the cube too, where rounding and saturation would show.
        const std::uint8_t corners[][3] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 255, 0}, {255, 0, 0}};
        // Each corner fills a block of two by two pixels, so its chroma is not averaged with
        // noise. A width of 2 has room for the first one alone. The fourth byte of each pixel
        // stays random, so the conversion has to ignore it.
        for (int k = 0; k < 5 && 2 * k + 1 < width; ++k)
            for (int px : {2 * k, 2 * k + 1, width + 2 * k, width + 2 * k + 1})
                std::copy(corners[k], corners[k] + 3, rows.begin() + 4 * px);
        const std::uint8_t* row0 = rows.data();
        const std::uint8_t* row1 = rows.data() + 4 * width;
        // Luma holds two full rows. The chroma of both rows is one row of blue difference followed
        // by one of red difference, each half the width.
        std::vector<std::uint8_t> y(2 * std::size_t(width)), c(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> plain = y, plainC = c;
        detail::bgraRowsToYuv420(row0, row1, width, y.data(), y.data() + width, c.data(), c.data() + width / 2);
        detail::bgraRowsToYuv420Plain(row0, row1, width, plain.data(), plain.data() + width, plainC.data(),
                                      plainC.data() + width / 2);
        EXPECT_EQ(y, plain);
        EXPECT_EQ(c, plainC);

        // Pixels are stored blue, green, red, so the weights follow that order. White gives 16 +
        // 219 = 235, the top of the limited range. The tolerance of 0.51 is rounding to the
        // nearest integer plus a little for fixed-point weights.
        const auto lumaOf = [](const std::uint8_t* p) { return 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]; };
        for (int x = 0; x < width; ++x) {
            EXPECT_NEAR(y[x], 16.0 + lumaOf(row0 + 4 * x) * 219.0 / 255.0, 0.51) << x;
            EXPECT_NEAR(y[width + x], 16.0 + lumaOf(row1 + 4 * x) * 219.0 / 255.0, 0.51) << x;
        }
        // The mean of the four pixels is taken first, then the difference from luma. The divisors
        // are twice one minus the weight of blue or red. Pure blue has a luma of 18.4, so (255 -
        // 18.4) / 1.8556 is 127.5 and the result is 128 + 112 = 240.
        for (int x = 0; x < width; x += 2) {
            double b = 0, l = 0, r = 0;
            for (const std::uint8_t* p : {row0 + 4 * x, row0 + 4 * x + 4, row1 + 4 * x, row1 + 4 * x + 4}) {
                b += p[0] / 4.0;
                r += p[2] / 4.0;
                l += lumaOf(p) / 4.0;
            }
            EXPECT_NEAR(c[x / 2], 128.0 + (b - l) / 1.8556 * 224.0 / 255.0, 0.51) << x;
            EXPECT_NEAR(c[width / 2 + x / 2], 128.0 + (r - l) / 1.5748 * 224.0 / 255.0, 0.51) << x;
        }
    }
}

// Six colours of five frames at 30 per second make 30 frames. finish() is given no end, so the
// last frame lasts one tick like the others and the file runs exactly 1 second.
TEST(H264FileWriter, SolidColoursComeBackWithBt709TagsAndOneFrameDurations) {
    const fs::path path = scratch("colours.mp4");
    constexpr int kW = 192, kH = 108, kPerColour = 5;
    H264FileWriter writer;
    writer.open(path, kW, kH, 30);
    BgraToYuv420 converter;
    Yuv420Frame frame;
    std::int64_t pts = 0;
    for (const QColor& colour : kColours) {
        converter.convert(solid(kW, kH, colour), frame);
        // One converted frame is written several times; just its time moves on.
        for (int k = 0; k < kPerColour; ++k) writer.write(frame, pts++);
    }
    writer.finish();
    EXPECT_FALSE(writer.isOpen());

    const json probe = ffprobe(path);
    ASSERT_EQ(probe["streams"].size(), 1u);
    const json& s = probe["streams"][0];
    EXPECT_EQ(s["codec_name"], "h264");
    EXPECT_EQ(s["profile"], "High");
    EXPECT_EQ(s["pix_fmt"], "yuv420p");
    EXPECT_EQ(s["color_primaries"], "bt709");
    EXPECT_EQ(s["color_transfer"], "bt709");
    EXPECT_EQ(s["color_space"], "bt709");
    EXPECT_EQ(s["color_range"], "tv");
    EXPECT_EQ(s["width"], kW);
    EXPECT_EQ(s["height"], kH);
    EXPECT_EQ(s["nb_read_frames"], std::to_string(pts));
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), pts / 30.0, 0.001);
    // The index sits before the media data.
    const std::string bytes = testsupport::readBytes(path);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    VideoFrameReader reader(path);
    for (std::size_t c = 0; c < std::size(kColours); ++c) {
        SCOPED_TRACE(kColours[c].name().toStdString());
        // Asks for the third of each colour's five frames, such as 7/30 s for the second colour,
        // so that a slip of one frame still lands on the same colour. The tolerance of 4 allows
        // for limited-range rounding and lossy coding.
        const QImage back = reader.frameAt((c * kPerColour + 2) / 30.0, 1920);
        const QColor got = back.pixelColor(kW / 2, kH / 2);
        EXPECT_NEAR(got.red(), kColours[c].red(), 4);
        EXPECT_NEAR(got.green(), kColours[c].green(), 4);
        EXPECT_NEAR(got.blue(), kColours[c].blue(), 4);
    }
}

TEST(H264FileWriter, GivenAnEndTheLastFrameLastsUntilIt) {
    constexpr int kFrames = 10;
    // Ten frames at 30 per second put the start of the last one at 0.3 s. An end of 0.3123 leaves
    // it 0.0123 s and an end of 0.45 stretches it to 0.15 s, where a plain finish() would end at
    // 0.333 s.
    struct Case {
        const char* name;
        double end;
        double expected;
    } cases[] = {
        {"part of a frame", 0.3123, 0.3123},
        {"longer than a frame", 0.45, 0.45},
        // A frame that starts at the end still counts: it lasts one tick of the file's clock.
        {"at the last frame's start", 0.3, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch("end.mp4");
        H264FileWriter writer;
        writer.open(path, 64, 48, 30);
        BgraToYuv420 converter;
        Yuv420Frame frame;
        for (int k = 0; k < kFrames; ++k) {
            // Changing pictures, so that the encoder reorders some of them.
            converter.convert(solid(64, 48, QColor::fromHsv(k * 30, 200, 200)), frame);
            writer.write(frame, k);
        }
        writer.finish(c.end);
        const json probe = ffprobe(path);
        // The movie header counts whole milliseconds, rounded up.
        constexpr double kMs = 0.001 + 1e-9;
        EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), c.expected, kMs);
        EXPECT_NEAR(std::stod(probe["streams"][0]["duration"].get<std::string>()), c.expected, kMs);
        // A short last frame must still be in the file, not cut off.
        EXPECT_EQ(probe["streams"][0]["nb_read_frames"], std::to_string(kFrames));
    }
}

TEST(H264FileWriter, MissingPtsLeaveAGapAndLaterFramesKeepTheirTimes) {
    const fs::path path = scratch("gap.mp4");
    H264FileWriter writer;
    writer.open(path, 64, 48, 30);
    BgraToYuv420 converter;
    Yuv420Frame frame;
    converter.convert(solid(64, 48, Qt::gray), frame);
    for (std::int64_t pts : {0, 1, 2, 3, 4, 6, 7}) writer.write(frame, pts);
    writer.finish();
    const json probe = ffprobe(path);
    std::vector<double> times;
    // Packets are listed in the order they are stored, which may differ from display order, hence
    // the sort below.
    for (const json& p : probe["packets"]) times.push_back(p["pts"].get<double>());
    std::sort(times.begin(), times.end());
    ASSERT_EQ(times.size(), 7u);
    const double tick = times[1] - times[0];
    // The sixth frame was written with time 6. Had the gap been closed, it would sit 5 ticks after
    // the first. The times are whole numbers, so comparing them exactly is fine.
    EXPECT_EQ(times[5] - times[0], 6 * tick);
    EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "7");
}

// Zero and odd sizes are refused because each chroma sample covers two pixels in both directions.
// The file must not even be created, so a bad setting can't destroy an existing video.
TEST(H264FileWriter, RefusesBadSizesAndRatesBeforeTouchingTheFile) {
    const fs::path path = scratch("refused.mp4");
    const struct {
        int w, h, timescale;
        const char* text;
    } cases[] = {{0, 108, 30, "unsupported frame size"},   {191, 108, 30, "unsupported frame size"},
                 {192, 107, 30, "unsupported frame size"}, {192, 108, 0, "unsupported frame rate"},
                 {192, 108, -5, "unsupported frame rate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.timescale);
        H264FileWriter writer;
        try {
            writer.open(path, c.w, c.h, c.timescale);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(fs::exists(path));
    }
    BgraToYuv420 converter;
    Yuv420Frame frame;
    // The converter has the same need for even sizes and checks for itself, since it may run
    // without a writer.
    EXPECT_THROW(converter.convert(solid(65, 48, Qt::red), frame), MediaError);
}

TEST(H264FileWriter, AFullDiskReadsCouldNotWrite) {
    const fs::path path = scratch("full.mp4");
    BgraToYuv420 converter;
    Yuv420Frame frame;
    QImage noise(320, 240, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 1;
    std::string message;
    {
        // The limit holds inside this block alone, so it is lifted before the result is compared.
        testsupport::FileSizeLimit limit(20'000);
        ASSERT_TRUE(limit.active());
        try {
            H264FileWriter writer;
            writer.open(path, 320, 240, 30);
            for (int i = 0; i < 60; ++i) {
                // Fresh noise for each frame hardly compresses, so the output soon outgrows 20000
                // bytes. The pixels are kept opaque, as the premultiplied format would not allow
                // random colours with a low alpha.
                for (int y = 0; y < noise.height(); ++y) {
                    auto* row = reinterpret_cast<std::uint32_t*>(noise.scanLine(y));
                    for (int x = 0; x < noise.width(); ++x) {
                        seed = seed * 1664525u + 1013904223u;
                        row[x] = 0xff000000u | (seed >> 8);
                    }
                }
                converter.convert(noise, frame);
                writer.write(frame, i);
            }
            // An encoder may hold frames back, so the failure can surface in write() or as late as
            // here; both are inside the try. If nothing throws, the message stays empty and the
            // comparison fails.
            writer.finish();
        } catch (const MediaError& e) {
            message = e.what();
        }
    }
    EXPECT_EQ(message, "Could not write " + path.string() + ": File too large");
}

}  // namespace
}  // namespace corvinelle::platform::media
