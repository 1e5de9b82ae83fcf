#include "app/platform/imaging/MappedPixels.h"

#include <gtest/gtest.h>

#include <QColorSpace>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvinelle::imaging {
namespace {

// Whether some mapping of this process covers the address.
bool mapped(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream(line) >> std::hex >> from >> dash >> to;
        if (at >= from && at < to) return true;
    }
    return false;
}

TEST(MappedPixels, CopiesEveryRowAndKeepsTheImagesSettings) {
    // RGB888 at an odd width pads its rows: the row length must come across as it is.
    for (const auto format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        QImage image(37, 23, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor(x * 6, y * 11, (x * y) % 256));
        image.setColorSpace(QColorSpace::DisplayP3);
        image.setDevicePixelRatio(2.0);

        const QImage copy = inMappedPages(image);
        EXPECT_NE(copy.constBits(), image.constBits());
        EXPECT_EQ(copy.format(), format);
        EXPECT_EQ(copy.bytesPerLine(), image.bytesPerLine());
        EXPECT_EQ(copy.colorSpace(), image.colorSpace());
        EXPECT_EQ(copy.devicePixelRatio(), 2.0);
        EXPECT_EQ(copy, image);
    }
    EXPECT_TRUE(inMappedPages(QImage()).isNull());
}

TEST(MappedPixels, AWriteDetachesAndTheLastCopyParksThePagesForTheNextImage) {
    QImage source(1024, 768, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    auto* first = new QImage(inMappedPages(source));
    const uchar* pixels = first->constBits();
    ASSERT_TRUE(mapped(pixels));
    QImage second = *first;
    delete first;

    // A write to the one copy left is its own: it goes on in place.
    second.bits()[0] = 7;
    EXPECT_EQ(second.constBits(), pixels);
    QImage third = second;
    third.bits()[0] = 9;  // now shared: the writer gets pixels of its own
    EXPECT_NE(third.constBits(), pixels);
    EXPECT_EQ(second.constBits()[0], 7);
    EXPECT_EQ(third.constBits()[0], 9);

    // The last copy gone, the next image of the same length takes its pages, all of it copied.
    second = QImage();
    source.fill(Qt::blue);
    const QImage next = inMappedPages(source);
    EXPECT_EQ(next.constBits(), pixels);
    EXPECT_EQ(next, source);
}

TEST(MappedPixels, ParkingKeepsTheNewestWithinItsBoundAndGivesTheRestBack) {
    QImage source(1024, 1024, QImage::Format_ARGB32_Premultiplied);  // 4 MiB
    source.fill(Qt::green);
    const std::size_t fit = kMappedPixelsParkedBytes / std::size_t(source.sizeInBytes() + 4096);
    std::vector<QImage> images;
    std::vector<const uchar*> pixels;
    for (std::size_t i = 0; i < fit + 3; ++i) {
        images.push_back(inMappedPages(source));
        pixels.push_back(images.back().constBits());
    }
    images.clear();  // let go of in order: the first three make room for the last
    const auto isMapped = [&](std::size_t from, std::size_t to) {
        return std::count_if(pixels.begin() + long(from), pixels.begin() + long(to), [](const uchar* p) { return mapped(p); });
    };
    EXPECT_EQ(isMapped(0, 3), 0);
    EXPECT_EQ(std::size_t(isMapped(3, fit + 3)), fit);

    // Another length (a larger view's pictures) takes the place of the oldest, not none.
    QImage larger(1100, 1100, QImage::Format_ARGB32_Premultiplied);
    larger.fill(Qt::blue);
    const uchar* largerPixels = nullptr;
    {
        const QImage made = inMappedPages(larger);
        largerPixels = made.constBits();
    }
    EXPECT_EQ(inMappedPages(larger).constBits(), largerPixels);
    EXPECT_FALSE(mapped(pixels[3])) << "the oldest parked one made room";
}

}  // namespace
}  // namespace corvinelle::imaging
