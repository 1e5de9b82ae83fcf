/*
 * Checks the audio cell's trim fractions, its title and tooltip, and its painting at zero width.
 * Each test builds playlist items with item() and passes them to the painter's free functions;
 * only the last one draws, into an image it then compares with a blank one.
 */
#include "app/views/timeline/AudioTrackCellPainter.h"

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::views {
namespace {

namespace Cell = AudioTrackCellPainter;

bridge::PlaylistItem item(double duration, double in, double out, QString name = QStringLiteral("song.m4a")) {
    return bridge::PlaylistItem(std::filesystem::path("/music/song.m4a"), duration, in, out, {}, name);
}

TEST(AudioTrackCell, FractionsPlaceTheTrimOnTheWholeFile) {
    // An out point of 0 stands for the end of the file, hence the fraction 1. Otherwise the point
    // is divided by the whole length: 30 / 180 = 1/6 and 90 / 180 = 0.5.
    const struct {
        double duration, in, out, inF, outF;
    } cases[] = {{180, 30, 90, 1.0 / 6, 0.5}, {180, 30, 0, 1.0 / 6, 1}, {180, 0, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(Cell::inFraction(item(c.duration, c.in, c.out)), c.inF);
        EXPECT_DOUBLE_EQ(Cell::outFraction(item(c.duration, c.in, c.out)), c.outF);
    }
    // With a length of 0 a plain division would give infinity or NaN; both fail one of the range
    // checks below.
    for (const auto& empty : {item(0, 5, 0), item(0, 0, 3), item(0, 0, 0)}) {
        for (const double f : {Cell::inFraction(empty), Cell::outFraction(empty)}) {
            EXPECT_GE(f, 0);
            EXPECT_LE(f, 1);
        }
    }
}

TEST(AudioTrackCell, TitleNamesTheLengthAndTheTooltipTheTrimWhenSelected) {
    const auto track = item(180, 30, 90, QStringLiteral("Morning Walk.m4a"));
    EXPECT_EQ(Cell::title(track), QStringLiteral("Morning Walk.m4a · ") + track.usableDurationLabel());
    EXPECT_EQ(Cell::toolTip(track, false), Cell::title(track));
    EXPECT_EQ(Cell::toolTip(track, true), Cell::title(track) + QStringLiteral(" — drag edges to trim in/out"));

    const auto longName = item(180, 0, 0, QStringLiteral("A very long song title that never fits a narrow cell.m4a"));
    const QString cut = Cell::elidedTitle(longName, 120);
    EXPECT_TRUE(cut.contains(QChar(0x2026)));
    EXPECT_TRUE(cut.startsWith(u'A'));
    EXPECT_TRUE(cut.endsWith(longName.usableDurationLabel()));  // cut in the middle
    // Two pixels have no room even for an ellipsis, so the title is empty rather than cut.
    EXPECT_TRUE(Cell::elidedTitle(longName, 2).isEmpty());
}

TEST(AudioTrackCell, AZeroWideCellDrawsNothing) {
    QImage image(60, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Cell::Cache cache;
    {
        // The inner block ends the painter before the image is compared. Selection and trim grips
        // are switched on because an outline or grip drawn around x = 30 would leave ink even
        // without a body.
        QPainter p(&image);
        Cell::paint(p, QRectF(30, 0, 0, 48), item(10, 0, 0), {.isSelected = true, .showTrimGrips = true,
                                                                 .accent = Qt::blue, .text = Qt::black},
                    cache);
    }
    EXPECT_EQ(image, [] {
        QImage blank(60, 48, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }());
    EXPECT_EQ(cache.bodies(), 0u);
}

}  // namespace
}  // namespace corvinelle::views
