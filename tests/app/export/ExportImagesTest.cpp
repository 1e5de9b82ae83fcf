/*
 * Checks how ExportImages supplies the pictures for a render plan. Stills are asked for by path,
 * decoded upright at the size the canvas needs, and kept within a byte bound while several threads
 * ask at once. Title pictures are made from the given text and settings, and only if the plan has
 * a title layer. A picture that cannot be had is an empty result, not an exception.
 */
#include "app/export/ExportImages.h"

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideImages.h"
#include "tests/app/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;
namespace TitleSlide = looks::TitleSlide;

fs::path scratchDir(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "export-images" / name;
    // Empties the folder first, so each test needs a name of its own.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A grey JPEG with a red square in its stored top-left corner, optionally tagged to be shown
// turned a quarter clockwise (orientation 6).
void writeMarkedJpeg(const fs::path& path, int w, int h, bool orientation6 = false) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(120, 120, 120));
    // The square covers an eighth of each side: 500 by 375 in a 4000 by 3000 picture, still 240 by
    // 180 once scaled to 1920 by 1440. A probe at (20, 20) therefore lies well inside. The painter
    // is a temporary and has finished before the image is written.
    QPainter(&image).fillRect(0, 0, w / 8, h / 8, Qt::red);
    QImageWriter writer(QString::fromStdString(path.string()), "jpeg");
    if (orientation6) writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

bridge::RenderPlanDTO plan(int w, int h, std::vector<std::string> paths = {}) {
    bridge::RenderPlanDTO p;
    p.width = static_cast<std::uint32_t>(w);
    p.height = static_cast<std::uint32_t>(h);
    p.fps = 30;
    for (auto& path : paths) {
        bridge::LayerDTO layer;
        layer.asset_path = std::move(path);
        p.layers.push_back(std::move(layer));
    }
    return p;
}

// Wide margins, because JPEG compression and scaling shift the colours a little.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

TEST(ExportImages, WorkingSizeFillsTheCanvasOrThePlateAndNeverEnlarges) {
    // The larger of the two scales wins, so the canvas is filled. For 4000 by 3000 these are 1920
    // / 4000 = 0.48 and 1080 / 3000 = 0.36, giving 1920 by 1440. Turned, the sides swap and 1920 /
    // 3000 = 0.64 gives 1920 by 2560. A plate of 2400 by 1800 asks for 0.6 and beats 0.48. The
    // small picture would need 2.16 and keeps its size instead.
    const struct {
        QSize stored;
        bool turned;
        QSize plate;
        QSize expected;
    } cases[] = {
        {{4000, 3000}, false, {}, {1920, 1440}},
        {{4000, 3000}, true, {}, {1920, 2560}},
        {{4000, 3000}, false, {2400, 1800}, {2400, 1800}},  // a plate zoomed past the fill
        {{1000, 500}, false, {}, {1000, 500}},
        {{0, 0}, false, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width() << "x" << c.stored.height() << " turned " << c.turned);
        EXPECT_EQ(ExportImages::workingSize(c.stored, c.turned, {1920, 1080}, c.plate), c.expected);
    }
}

TEST(ExportImages, LargeStillsAreDecodedUprightAtTheirWorkingSize) {
    const fs::path dir = scratchDir("large");
    writeMarkedJpeg(dir / "wide.jpg", 4000, 3000);
    writeMarkedJpeg(dir / "turned.jpg", 4000, 3000, true);
    // The plan has no layers: a still is supplied by its path even if the plan does not name it.
    ExportImages images(plan(1920, 1080), {});

    const auto wide = images.image((dir / "wide.jpg").string());
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 1920);
    EXPECT_EQ(wide->height(), 1440);
    EXPECT_TRUE(isRed(wide->toQImage().pixelColor(20, 20)));

    const auto turned = images.image((dir / "turned.jpg").string());
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 1920);
    EXPECT_EQ(turned->height(), 2560);
    // The stored top-left corner shows at the top right once turned clockwise.
    EXPECT_TRUE(isRed(turned->toQImage().pixelColor(1920 - 20, 20)));
    // Would be red if the orientation tag were ignored.
    EXPECT_FALSE(isRed(turned->toQImage().pixelColor(20, 20)));
}

TEST(ExportImages, StillsStayWithinTheBoundAndFailuresLeaveNoEntry) {
    const fs::path dir = scratchDir("many");
    constexpr int kStills = 200;
    std::vector<std::string> paths;
    for (int i = 0; i < kStills; ++i) {
        paths.push_back((dir / ("p" + std::to_string(i) + ".jpg")).string());
        writeMarkedJpeg(paths.back(), 400, 300);
    }
    ExportImages images(plan(192, 108), {});
    // Room for twelve canvases at 4 bytes a pixel, 995328 bytes here.
    ASSERT_EQ(images.byteBound(), 12u * 192 * 108 * 4);

    std::atomic<bool> overBound{false}, missing{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread takes every eighth still, so together they ask for each of the 200 once.
            for (int i = t; i < kStills; i += 8) {
                const auto image = images.image(paths[static_cast<std::size_t>(i)]);
                if (!image || image->width() != 192 || image->height() != 144) missing = true;
                // Read while other threads are still decoding, so the bound has to hold during the
                // work and not just at the end. The flags are atomic as several threads may set
                // them.
                if (images.stillBytes() > images.byteBound()) overBound = true;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(missing);
    EXPECT_FALSE(overBound);
    // A still of 192 by 144 takes 110592 bytes, and 995328 / 110592 = 9.
    EXPECT_LE(images.stillCount(), 9u);

    // Eight threads asking one new still at once share one decode.
    std::vector<std::optional<imaging::Image>> got(8);
    threads.clear();
    // The list has its full size beforehand and each thread writes only its own slot, so no lock
    // is needed.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = images.image(paths[0]); });
    for (auto& thread : threads) thread.join();
    for (const auto& image : got) {
        ASSERT_TRUE(image);
        // Equal addresses show that all eight results share the same pixels.
        EXPECT_EQ(image->constBits(), got[0]->constBits());
    }

    testsupport::writeBytesFile(dir / "broken.jpg", "not a picture");
    // One file is unreadable, the other does not exist; neither may leave anything in the store.
    const std::size_t before = images.stillCount();
    EXPECT_FALSE(images.image((dir / "broken.jpg").string()));
    EXPECT_FALSE(images.image((dir / "absent.jpg").string()));
    EXPECT_EQ(images.stillCount(), before);
}

TEST(ExportImages, TitleImagesOnlyWithATitleLayerAndDecorationOnlyWhenOn) {
    const std::string plate(TitleSlide::assetPath);
    // The text and decoration pictures have no files of their own; their keys are the plate's path
    // with a suffix.
    const std::string text = plate + std::string(TitleSlide::textCacheSuffix);
    const std::string decor = plate + std::string(TitleSlide::decorCacheSuffix);
    ExportImages::TitleText title{"Summer", false, {}};

    ExportImages without(plan(192, 108, {"/nowhere/a.jpg"}), title);
    // The title text was given, but without a title layer in the plan there is nothing to show it
    // on.
    EXPECT_FALSE(without.image(plate));
    EXPECT_FALSE(without.image(text));

    ExportImages with(plan(192, 108, {plate}), title);
    const auto plateImage = with.image(plate);
    ASSERT_TRUE(plateImage);
    EXPECT_EQ(plateImage->toQImage().pixelColor(5, 5), QColor(0, 0, 0));
    EXPECT_TRUE(with.image(text));
    EXPECT_TRUE(with.image(decor));

    title.settings.decorationEnabled = false;
    ExportImages plain(plan(192, 108, {plate}), title);
    EXPECT_TRUE(plain.image(text));
    EXPECT_FALSE(plain.image(decor));
    // Title pictures are not counted among the stills, though the text picture was just handed
    // out.
    EXPECT_EQ(plain.stillCount(), 0u);
}

}  // namespace
}  // namespace corvinelle::movie
