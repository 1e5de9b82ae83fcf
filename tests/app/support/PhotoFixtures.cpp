/*
 * Paints a photo-like test picture from a seeded generator and saves it as a JPEG. Block colours
 * are drawn first and then the grain pixel by pixel, so the order of draws is part of what a seed
 * produces.
 */
#include "tests/app/support/PhotoFixtures.h"

#include <QImage>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvinelle::testsupport {

namespace fs = std::filesystem;

void writeNoisePhoto(const fs::path& target, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255), grain(-12, 12);
    constexpr int kWidth = 160, kHeight = 120, kBlock = 20;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<QRgb> blocks(static_cast<std::size_t>((kWidth / kBlock) * (kHeight / kBlock)));
    for (auto& b : blocks) b = qRgb(byte(rng), byte(rng), byte(rng));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Blocks lie row by row, 8 to a row: pixel (45, 30) is in row 1, column 2, so it takes
            // entry 10.
            const QRgb b = blocks[static_cast<std::size_t>((y / kBlock) * (kWidth / kBlock) + x / kBlock)];
            const auto c = [&](int v) { return std::clamp(v + grain(rng), 0, 255); };
            image.setPixel(x, y, qRgb(c(qRed(b)), c(qGreen(b)), c(qBlue(b))));
        }
    }
    const fs::path temp = target.string() + ".part.jpg";
    if (!image.save(QString::fromStdString(temp.string()), "JPEG", 92)) {
        throw std::runtime_error("cannot write the photo " + temp.string());
    }
    fs::rename(temp, target);
}

}  // namespace corvinelle::testsupport
