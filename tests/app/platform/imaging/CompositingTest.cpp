#include "app/platform/imaging/Compositing.h"

#include "Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

namespace corvinelle::imaging {
namespace {

using testing::Bgra;
using testing::filledImage;
using testing::pixelAt;

// Premultiplied pixel pairs: opaque, translucent, clear, and values at the extremes.
const Bgra kPixels[] = {
    {0, 0, 0, 0},        {255, 255, 255, 255}, {0, 0, 0, 255},   {10, 200, 40, 255},
    {60, 30, 90, 128},   {1, 1, 1, 1},         {100, 0, 50, 100}, {127, 64, 32, 200},
    {255, 0, 0, 255},    {0, 90, 0, 90},
};

using Formula = std::function<double(double s, double sa, double d, double da)>;

void expectFormula(const char* name, const std::function<Image(const Image&, const Image&)>& op,
                   const Formula& formula) {
    for (const Bgra& s : kPixels) {
        for (const Bgra& d : kPixels) {
            const Image out = op(filledImage({0, 0, 1, 1}, s), filledImage({0, 0, 1, 1}, d));
            const Bgra got = pixelAt(out, 0, 0);
            for (int k = 0; k < 4; ++k) {
                const double want = 255.0 * formula(s[k] / 255.0, s[3] / 255.0, d[k] / 255.0, d[3] / 255.0);
                EXPECT_NEAR(got[k], want, 1.0) << name << " channel " << k << " s " << s[0] << "," << s[3]
                                               << " d " << d[0] << "," << d[3];
            }
        }
    }
}

TEST(Compositing, BlendsMatchTheirFormulasOnPremultipliedValues) {
    expectFormula("over", over, [](double s, double sa, double d, double) { return s + d * (1 - sa); });
    expectFormula("sourceOut", sourceOut, [](double s, double, double, double da) { return s * (1 - da); });
    expectFormula("multiply", multiply, [](double s, double sa, double d, double da) {
        return s * (1 - da) + d * (1 - sa) + s * d;
    });
}

// Long rows go many pixels at a time, opaque and clear runs in one test each: every pixel must
// still be the rounded formula, whatever run or remainder it falls in.
TEST(Compositing, LongRowsGiveEachPixelTheRoundedFormula) {
    constexpr int kWidth = 75;
    struct Case {
        const char* name;
        void (*onto)(Image&, const Image&);
        int (*formula)(int s, int sa, int d);
    };
    const Case cases[] = {
        {"over", overOnto, [](int s, int sa, int d) { return std::min(255, s + (2 * d * (255 - sa) + 255) / 510); }},
        {"screen", screenOnto, [](int s, int, int d) { return s + d - (2 * s * d + 255) / 510; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = filledImage({0, 0, kWidth, 3}, {0, 0, 0, 0});
        Image target = filledImage({0, 0, kWidth, 3}, {0, 0, 0, 0});
        std::uint32_t seed = 7;
        auto next = [&](int below) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % below; };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Runs of 16: opaque, clear, then mixed, shifted per row so runs straddle the groups.
                const int run = ((x + 5 * y) / 16) % 3;
                const int a = run == 0 ? 255 : run == 1 ? 0 : next(256);
                testing::setPixel(source, x, y, {next(a + 1), next(a + 1), next(a + 1), a});
                const int da = next(256);
                testing::setPixel(target, x, y, {next(da + 1), next(da + 1), next(da + 1), da});
            }
        const Image before = target;  // shares the raster until the blend writes
        c.onto(target, source);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Bgra s = pixelAt(source, x, y), d = pixelAt(before, x, y);
                Bgra want;
                for (int k = 0; k < 4; ++k) want[k] = c.formula(s[k], s[3], d[k]);
                ASSERT_EQ(pixelAt(target, x, y), want) << "at " << x << ", " << y;
            }
    }
}

// Light added with a weight per channel: every byte the rounded sum, held at 255, over rows
// long enough for the vector path, with clear runs (skipped whole) and a sprite that falls
// partly off the target.
TEST(Compositing, AddWeightedOntoGivesEachByteTheRoundedHeldSum) {
    constexpr int kWidth = 75, kHeight = 4;
    const std::array<uchar, 4> weights{200, 255, 90, 0};
    QImage source(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage target(kWidth + 10, kHeight + 2, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 11;
    auto next = [&](int below) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % below; };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int a = ((x + 5 * y) / 16) % 2 ? 0 : next(256);
            source.setPixel(x, y, qRgba(next(a + 1), next(a + 1), next(a + 1), a));
        }
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const int a = next(256);
            target.setPixel(x, y, qRgba(next(a + 1), next(a + 1), next(a + 1), a));
        }
    const QImage before = target.copy();
    const int left = 17, top = 3;  // the source's last row and rightmost columns fall off
    addWeightedOnto(target, source, left, top, weights);
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const uchar* d = before.constScanLine(y) + 4 * x;
            const uchar* got = target.constScanLine(y) + 4 * x;
            const bool covered = x >= left && y >= top && x - left < kWidth && y - top < kHeight;
            for (int k = 0; k < 4; ++k) {
                const int s = covered ? source.constScanLine(y - top)[4 * (x - left) + k] : 0;
                ASSERT_EQ(got[k], std::min(255, d[k] + (s * weights[std::size_t(k)] + 127) / 255))
                    << "at " << x << ", " << y << " byte " << k;
            }
        }
}

// Faded source-over onto a bitmap, byte for byte, at full, partial and no opacity: rows long
// enough for the vector steps and their tails, opaque, clear and partial runs, cut by the edges.
TEST(Compositing, FadedOverOntoGivesEachByteTheRoundedSourceOver) {
    constexpr int kWidth = 75, kHeight = 4;
    QImage source(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 5;
    auto next = [&](int below) { return int((seed = seed * 1664525u + 1013904223u) >> 8) % below; };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int run = ((x + 3 * y) / 12) % 3;
            const int a = run == 0 ? 0 : run == 1 ? 255 : next(256);
            source.setPixel(x, y, qRgba(next(a + 1), next(a + 1), next(a + 1), a));
        }
    QImage start(kWidth + 10, kHeight + 2, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < start.height(); ++y)
        for (int x = 0; x < start.width(); ++x) {
            const int a = next(256);
            start.setPixel(x, y, qRgba(next(a + 1), next(a + 1), next(a + 1), a));
        }
    for (const int opacity : {255, 179, 1, 0}) {
        SCOPED_TRACE(opacity);
        QImage target = start.copy();
        const int left = 17, top = 3;  // the source's last row and rightmost columns fall off
        overOnto(target, source, left, top, uchar(opacity));
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x) {
                const uchar* d = start.constScanLine(y) + 4 * x;
                const uchar* got = target.constScanLine(y) + 4 * x;
                const bool covered = x >= left && y >= top && x - left < kWidth && y - top < kHeight;
                const uchar* s = covered ? source.constScanLine(y - top) + 4 * (x - left) : nullptr;
                const int faded = s ? (s[3] * opacity + 127) / 255 : 0;
                for (int k = 0; k < 4; ++k) {
                    const int fs = s ? (s[k] * opacity + 127) / 255 : 0;
                    ASSERT_EQ(got[k], std::min(255, fs + (d[k] * (255 - faded) + 127) / 255))
                        << "at " << x << ", " << y << " byte " << k;
                }
            }
    }
}

TEST(Compositing, BlendWithMaskTakesTheInputWhereTheMaskImageIsGreen) {
    const Bgra background{20, 40, 60, 100};
    for (const Bgra& input : kPixels) {
        for (const Bgra& mask : kPixels) {
            const Image out = blendWithMask(filledImage({0, 0, 1, 1}, input), filledImage({0, 0, 1, 1}, background),
                                            filledImage({0, 0, 1, 1}, mask));
            const double m = mask[1] / 255.0;  // green
            const Bgra got = pixelAt(out, 0, 0);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], input[k] * m + background[k] * (1 - m), 1.0);
        }
    }
}

TEST(Compositing, ResultsSpanTheInputsWhereverTheySit) {
    const Image a = filledImage({0, 0, 2, 2}, {0, 0, 255, 255});
    const Image b = filledImage({3, 1, 2, 2}, {255, 0, 0, 255});
    const Image both = over(a, b);
    EXPECT_EQ(both.grid(), (PixelRect{0, 0, 5, 3}));
    EXPECT_EQ(both.extent(), (RectD{0, 0, 5, 3}));
    EXPECT_EQ(pixelAt(both, 0, 0), (Bgra{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(both, 4, 2), (Bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(both, 2, 1), (Bgra{0, 0, 0, 0}));

    // Source-out keeps the source's grid; the background only cuts into it.
    const Image cut = sourceOut(filledImage({0, 0, 4, 1}, {0, 0, 255, 255}), b);
    EXPECT_EQ(cut.grid(), (PixelRect{0, 0, 4, 1}));
    EXPECT_EQ(pixelAt(cut, 2, 0)[3], 255);

    // With an empty background a masked blend is the input clipped to the mask's raster.
    const Image clipped = blendWithMask(a, Image(), filledImage({1, 1, 5, 5}, {255, 255, 255, 255}));
    EXPECT_EQ(clipped.grid(), (PixelRect{1, 1, 1, 1}));
    EXPECT_EQ(pixelAt(clipped, 1, 1), (Bgra{0, 0, 255, 255}));
}

}  // namespace
}  // namespace corvinelle::imaging
