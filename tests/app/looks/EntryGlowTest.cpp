#include "app/looks/EntryGlow.h"

#include "app/platform/imaging/Compositing.h"
#include "app/platform/imaging/Filters.h"
#include "app/platform/imaging/Gradients.h"
#include "app/platform/imaging/Transform.h"
#include "LensFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <limits>

namespace corvinelle::looks::LensEffects {
namespace {

using imaging::Image;
using imaging::RectD;
using lensfixtures::at;
using lensfixtures::filledFrame;

// A plate with a clear left quarter, a mid-grey body and a stripe of every level, so that dark,
// bright and transparent pixels all meet the glow.
Image mixedPlate(int w, int h) {
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    q.fill(QColor(128, 128, 128));
    QPainter p(&q);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(0, 0, w / 4, h, Qt::transparent);
    for (int x = w / 4; x < w; ++x) p.fillRect(x, 0, 1, h / 5, QColor::fromRgb(0, (x * 7) % 256, (x * 13) % 256));
    p.end();
    return Image::fromQImage(q);
}

// The glow from its steps: the gradient, blurred and cropped, screened onto the plate, then
// shown where the plate's green is.
Image referenceGlow(const Image& plate, double i) {
    const RectD e = plate.extent();
    const imaging::Rgba c{entryGlowColor.r, entryGlowColor.g, entryGlowColor.b, 0.55 * i};
    const auto pre = imaging::AffineD::scaling(e.width / 1000, e.height / 1000)
                         .then(imaging::AffineD::translation(e.midX(), e.midY()));
    const double sigma = 0.04 * std::min(e.width, e.height);
    const auto box = imaging::pixelCover({e.x - 4 * sigma, e.y - 4 * sigma, e.width + 8 * sigma, e.height + 8 * sigma});
    Image glow = imaging::radialGradient({0, 0}, 60, 580, c, {c.r, c.g, c.b, 0}, box, pre);
    glow = imaging::cropped(imaging::gaussianBlur(glow, sigma), e);
    Image screened = plate;
    imaging::screenOnto(screened, glow);
    return imaging::cropped(imaging::blendWithMask(screened, plate, plate), e);
}

TEST(EntryGlow, MatchesItsStepsAndTheUnitPath) {
    // Large enough that the glow is drawn on a shrunken grid.
    const Image plate = mixedPlate(640, 400);
    const Image unit = entryGlowUnit(plate.extent());
    for (double i : {0.3, 1.0}) {
        SCOPED_TRACE(i);
        const Image fresh = entryGlowed(plate, i);
        ASSERT_EQ(fresh.grid(), plate.grid());
        EXPECT_LE(lensfixtures::maxDifference(fresh, referenceGlow(plate, i), plate.grid()), 1);
        EXPECT_LE(lensfixtures::maxDifference(fresh, entryGlowed(plate, i, &unit), plate.grid()), 1);
    }
}

TEST(EntryGlow, BrightensMidTonesFromTheCentreAndKeepsShapeAndExtremes) {
    const Image plate = mixedPlate(240, 160);
    const Image glowed = entryGlowed(plate, 1.0);
    EXPECT_EQ(at(glowed, 10, 80), (cv::Vec4b{0, 0, 0, 0}));  // the clear quarter stays clear
    const int centreLift = at(glowed, 150, 80)[2] - 128, cornerLift = at(glowed, 238, 150)[2] - 128;
    EXPECT_GT(centreLift, 10);
    EXPECT_GT(centreLift, cornerLift);
    for (QColor c : {QColor(Qt::black), QColor(Qt::white)}) {
        const Image flat = filledFrame(120, 80, c);
        EXPECT_EQ(entryGlowed(flat, 1.0).toQImage(), flat.toQImage());
    }
}

TEST(EntryGlow, WeakOrTinyReturnsThePlateItself) {
    const Image plate = mixedPlate(240, 160);
    for (double weak : {0.005, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(entryGlowed(plate, weak).constBits(), plate.constBits());
    const Image thin = filledFrame(1, 50, QColor(128, 128, 128));
    EXPECT_EQ(entryGlowed(thin, 1.0).constBits(), thin.constBits());
    EXPECT_TRUE(entryGlowUnit({0, 0, 1, 50}).isEmpty());
}

}  // namespace
}  // namespace corvinelle::looks::LensEffects
