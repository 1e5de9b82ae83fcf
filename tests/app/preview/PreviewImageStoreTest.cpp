/*
 * Checks the picture store by itself, with small made-up images and no view or loader. Pictures,
 * blurred pictures and ambiences are put in by hand, and the tests then watch what a lookup
 * returns, which misses are reported and what a byte budget drops. Lookups count as use, so their
 * order in a test decides what is dropped next. The static makers of blurs, ambiences and smaller
 * copies are tested on their results' size and pixels.
 */
#include "app/preview/PreviewImageStore.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace corvinelle::preview {
namespace {

// Four bytes a pixel, so a side of 64 costs 16384 bytes; the budget sums below rest on this.
QImage square(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
}

TEST(PreviewImageStore, DecodeSizeIsTheFirstStepAboveTheViewWithMargin) {
    const struct {
        imaging::SizeD view;
        double dpr;
        // A width of 400 still fits 512 while 410 already needs 1024, so the margin is about a
        // quarter of the width. The size stops at 2048 even for 3840 device pixels, and a pixel
        // ratio of 0 counts as 1.
        int size;
    } cases[] = {{{960, 540}, 1, 1536}, {{400, 300}, 1, 512}, {{410, 300}, 1, 1024},
                 {{960, 540}, 2, 2048}, {{1920, 1080}, 2, 2048}, {{960, 540}, 0, 1536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.width * c.dpr);
        EXPECT_EQ(PreviewImageStore::decodeDimension(c.view, c.dpr), c.size);
    }
}

TEST(PreviewImageStore, MissesReportTheirPathAndTheBudgetDropsTheLeastRecent) {
    PreviewImageStore store;
    std::vector<std::string> missed;
    store.onMiss = [&](const std::string& path) { missed.push_back(path); };
    EXPECT_TRUE(store.cachedCG("/m/a.jpg").isNull());
    EXPECT_TRUE(store.ambienceCG("/m/b.jpg", true).isNull());
    EXPECT_TRUE(store.cachedCG("corvinelle://title-slide").isNull());  // not a file: never loaded
    EXPECT_EQ(missed, (std::vector<std::string>{"/m/a.jpg", "/m/b.jpg"}));

    const auto bytes = square(64).sizeInBytes();
    // Room for exactly three squares, so the three stored next fill it and the fourth forces one
    // out.
    store.setBudgetBytes(3 * bytes);
    store.storePicture("/m/a.jpg", square(64), 512);
    store.storeBlurred("/m/a.jpg", square(64));
    // The lookup below passes only the path and the grey flag, so it finds this entry only if 3.5
    // is the strength the store itself uses for grey.
    store.storeAmbience(PreviewImageStore::ambienceKey("/m/a.jpg", true, 3.5), square(64));
    EXPECT_FALSE(store.cachedCG("/m/a.jpg").isNull());  // now the most recent
    // By now the blurred picture is the oldest: the ambience came after it and the lookup above
    // renewed the picture.
    store.storePicture("/m/b.jpg", square(64), 512);
    EXPECT_EQ(store.budgetedBytes(), 3 * bytes);
    EXPECT_TRUE(store.blurredCG("/m/a.jpg").isNull());  // the least recently used went
    EXPECT_FALSE(store.ambienceCG("/m/a.jpg", true).isNull());
    EXPECT_FALSE(store.cachedCG("/m/a.jpg").isNull());
    EXPECT_EQ(store.pictureDimension("/m/b.jpg"), 512);

    // A lowered budget drops at once; the newest stays even when it alone is too large.
    store.setBudgetBytes(bytes / 2);
    EXPECT_EQ(store.budgetedBytes(), bytes);
    // The key holds "c" for colour and the strength in tenths, 5.2 becoming 52.
    EXPECT_EQ(PreviewImageStore::ambienceKey("/m/a.jpg", false, 5.2), "/m/a.jpg|c52");
}

TEST(PreviewImageStore, SmallerCopiesAreKeptAndCountedWithTheirPicture) {
    PreviewImageStore store;
    const QImage picture = square(64);
    store.storePicture("/m/a.jpg", picture, 512, PreviewImageStore::makeLevels(picture));
    // Equal cache keys mean level 0 is the stored image itself, sharing its pixels, and not a
    // copy.
    EXPECT_EQ(store.pictureAtLevel("/m/a.jpg", 0).cacheKey(), picture.cacheKey());
    EXPECT_EQ(store.pictureAtLevel("/m/a.jpg", 1).size(), QSize(32, 32));
    EXPECT_EQ(store.pictureAtLevel("/m/a.jpg", 2).size(), QSize(16, 16));
    EXPECT_TRUE(store.pictureAtLevel("/m/a.jpg", 3).isNull());
    EXPECT_TRUE(store.blurredAtLevel("/m/a.jpg", 1).isNull());
    // 4096, 1024 and 256 pixels at four bytes each, 21504 bytes in all.
    EXPECT_EQ(store.budgetedBytes(), (64 * 64 + 32 * 32 + 16 * 16) * 4);
    // They leave with their picture.
    store.setBudgetBytes(1);
    // Under a budget of one byte the newest entry still stays, so storing b pushes out a together
    // with its copies and leaves just b's 256 bytes.
    store.storePicture("/m/b.jpg", square(8), 512);
    EXPECT_TRUE(store.pictureAtLevel("/m/a.jpg", 1).isNull());
    EXPECT_EQ(store.budgetedBytes(), 8 * 8 * 4);
}

TEST(PreviewImageStore, BlurAndAmbienceKeepThePictureSize) {
    QImage picture(200, 160, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 40, 40));
    const QImage blurred = PreviewImageStore::makeBlurred(picture, 10.0);
    ASSERT_EQ(blurred.size(), picture.size());
    // The corner lies next to nothing on two sides, so the blur mixes in transparency there; the
    // centre is 80 pixels from the nearest edge, out of reach of a blur of 10.
    EXPECT_LT(qAlpha(blurred.pixel(0, 0)), 255);  // the edge fades into transparency
    EXPECT_EQ(qAlpha(blurred.pixel(100, 80)), 255);
    const QImage grey = PreviewImageStore::makeAmbience(picture, 3.5, true);
    ASSERT_EQ(grey.size(), picture.size());
    // Equal red, green and blue show that the strong red of the source has lost its colour.
    const QRgb centre = grey.pixel(100, 80);
    EXPECT_EQ(qRed(centre), qGreen(centre));
    EXPECT_EQ(qGreen(centre), qBlue(centre));
    EXPECT_TRUE(PreviewImageStore::makeBlurred(QImage(), 10.0).isNull());
}

}  // namespace
}  // namespace corvinelle::preview
