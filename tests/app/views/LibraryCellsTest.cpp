/*
 * Paints library cells and the drop slot into small images and reads pixels back to check borders,
 * dimming, badges and tints. painted() draws one cell state on white with the test palette, saves
 * an enlarged copy and returns the image at its true size. Colours are mostly compared within a
 * tolerance, because edges are blended with what lies beneath. The last test checks tooltip texts,
 * with the mute state taken from the model.
 */
#include "app/views/LibraryThumbnailCell.h"

#include <gtest/gtest.h>

#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

using testsupport::pixelAt;
using testsupport::saveGrab;
namespace Cell = LibraryThumbnailCell;

// The pixel positions in the tests are written for this size, with (40, 40) as the centre.
constexpr int side = 80;
const QColor accent(222, 184, 135);
const QColor photoColour(40, 160, 220);

QPalette palette() {
    QPalette p;
    // The selected border is expected in this colour, so the cell has to take it from the
    // Highlight role.
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::WindowText, Qt::black);
    return p;
}

QImage painted(const Cell::CellState& state, const char* name) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // White matters to the results: it shows through at the rounded corners and under translucent
    // fills.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is scaled and returned.
        QPainter p(&image);
        Cell::paint(p, QRectF(0, 0, side, side), state, palette());
    }
    saveGrab(image.scaled(image.size() * 4), QStringLiteral("views"), QStringLiteral("library-cell-") + name);
    return image;
}

// Wider than it is high, so a square cell has to fit it in and still leave no part uncovered.
QImage solid(QColor colour) {
    QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

int luminance(QColor c) { return qGray(c.rgb()); }
// Compares the channels one by one; a single channel further off than the tolerance is enough to
// fail.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(LibraryCells, PhotoIsPlainVideoIsDimmedWithBadgeAndMuteButton) {
    const QImage photo = painted({Cell::Kind::Photo, false, false, solid(photoColour)}, "photo");
    const QImage video = painted({Cell::Kind::Video, false, false, solid(photoColour)}, "video");
    const QRectF button = Cell::muteButtonRect(QRectF(0, 0, side, side));
    // Two pixels in from the button's left edge at mid height: on the disc but away from its
    // centre.
    const QPointF buttonEdge(button.left() + 2, button.center().y());

    // The photo: its picture everywhere inside the border, the badge and button places included.
    for (const QPointF p : {QPointF(40, 40), QPointF(15, 60), buttonEdge}) {
        EXPECT_TRUE(near(pixelAt(photo, p), photoColour)) << p.x() << "," << p.y();
    }
    // The video: darker than the photo, white at the badge's centre, the dark disc top right.
    EXPECT_LT(luminance(pixelAt(video, {15, 60})), luminance(pixelAt(photo, {15, 60})) - 10);
    EXPECT_GT(luminance(pixelAt(video, {40, 40})), 240);
    // The dimmed picture at (15, 60) is the reference, so the disc must be darker than the dimming
    // alone makes it.
    EXPECT_LT(luminance(pixelAt(video, buttonEdge)), luminance(pixelAt(video, {15, 60})) - 20);
    // The picture is cut to rounded corners: the corner pixel shows what lies beneath.
    EXPECT_EQ(pixelAt(photo, {0, 0}), QColor(Qt::white));
}

// A border 2.5 pixels wide covers pixels 0 and 1 fully, half of pixel 2 and nothing of pixel 3,
// which is why four neighbouring pixels are read.
TEST(LibraryCells, SelectedBorderIsAccentTwoAndAHalfWideUnselectedIsFaint) {
    const QImage selected = painted({Cell::Kind::Photo, true, false, solid(photoColour)}, "selected");
    const QImage plain = painted({Cell::Kind::Photo, false, false, solid(photoColour)}, "unselected");
    EXPECT_TRUE(near(pixelAt(selected, {0, 40}), accent));
    EXPECT_TRUE(near(pixelAt(selected, {1, 40}), accent));
    EXPECT_FALSE(near(pixelAt(selected, {2, 40}), accent));  // half covered
    EXPECT_FALSE(near(pixelAt(selected, {2, 40}), photoColour));
    EXPECT_TRUE(near(pixelAt(selected, {3, 40}), photoColour));
    // 12 % black over half a pixel: a faint line, the picture right beside it.
    const QColor edge = pixelAt(plain, {0, 40});
    // The edge is bounded from both sides. 12 % black over half a pixel darkens by about 6 %, so
    // blue falls from 220 to about 207: more than 2 away from the photo, less than 20.
    EXPECT_FALSE(near(edge, photoColour, 2));
    EXPECT_TRUE(near(edge, photoColour, 20));
    EXPECT_TRUE(near(pixelAt(plain, {1, 40}), photoColour));
}

TEST(LibraryCells, LoadingShowsFaintGreyAndTheTitleCardHasTextButNoVideoLayer) {
    // A null image is what makes the cell paint its loading state.
    const QImage loading = painted({Cell::Kind::Photo, false, false, QImage()}, "loading");
    const QColor grey = pixelAt(loading, {40, 40});
    EXPECT_TRUE(near(grey, QColor(230, 230, 230), 3)) << grey.name().toStdString();  // 20 % grey over white

    const Cell::TitleState title{QStringLiteral("Summer"), false, {}};
    // The state stores a pointer to the title, so the title must live as long as the state is
    // painted.
    Cell::CellState state{Cell::Kind::Title, false, false, QImage(), &title};
    const QImage card = painted(state, "title");
    // Counts light pixels as a sign of text, leaving out four columns on each side to keep the
    // card's edges out of the count.
    int bright = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 4; x < side - 4; ++x) bright += luminance(card.pixelColor(x, y)) > 200;
    EXPECT_GT(bright, 20);
    state.muted = true;  // a title never draws the mute button
    // Compares whole images, so one differing pixel would fail.
    EXPECT_EQ(painted(state, "title-muted"), card);
}

TEST(LibraryCells, DropSlotIsATintWithADashedAccentEdge) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        LibraryDropSlot::paint(p, QRectF(0, 0, side, side), accent);
    }
    saveGrab(image.scaled(image.size() * 4), QStringLiteral("views"), QStringLiteral("library-drop-slot"));
    // Inside: 14 % of the accent over white.
    const auto tint = [](int channel) { return qRound(255 * 0.86 + channel * 0.14); };
    // For the accent (222, 184, 135) the expected tint is (250, 245, 238); red, for example, is
    // 255 × 0.86 + 222 × 0.14 = 250.38.
    EXPECT_TRUE(near(pixelAt(image, {40, 40}), QColor(tint(accent.red()), tint(accent.green()), tint(accent.blue())), 3));
    // Along the top edge the stroke comes and goes.
    int dash = 0, gap = 0;
    // Looks at 60 pixels of the top row, staying 10 away from each corner. A blended pixel between
    // dash and gap may count as neither, so the two limits add up to far less than 60.
    for (int x = 10; x < 70; ++x) {
        const QColor c = image.pixelColor(x, 0);
        if (near(c, accent, 25)) ++dash;
        else if (luminance(c) > luminance(accent) + 20) ++gap;
    }
    EXPECT_GT(dash, 20);
    EXPECT_GT(gap, 12);
}

// The tooltip is the file name with its case and spaces kept, except for the title's own path,
// which reads "Title".
TEST(LibraryCells, TooltipsNameTheFileAndFollowTheMuteState) {
    EXPECT_EQ(Cell::cellTooltip(std::string(looks::TitleSlide::assetPath)), "Title");
    EXPECT_EQ(Cell::cellTooltip("/photos/Beach Day.JPG"), "Beach Day.JPG");

    model::AppModel model;
    // The test writes no such file: the mute state is looked up by path alone.
    const std::filesystem::path clip = "/videos/surf.mp4";
    EXPECT_EQ(Cell::muteTooltip(model.isVideoMuted(clip)), "Mute video sound");
    model.toggleVideoMute(clip);
    EXPECT_EQ(Cell::muteTooltip(model.isVideoMuted(clip)), "Unmute video sound");
}

}  // namespace
}  // namespace corvinelle::views
