/*
 * Checks the drop overlay by rendering a white window to an image and reading its pixels, and by
 * sending a click through it. Turned on, it covers the window with a tint and a card; turned off,
 * it must leave the picture identical. Window supplies the plain white background that makes the
 * expected colours computable.
 */
#include "app/views/DropHighlightOverlay.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/brand/CorvinelleBrand.h"

namespace corvinelle::views {
namespace {

// A white window whose whole content is one button.
struct Window {
    QWidget window;
    QPushButton* content;
    DropHighlightOverlay* overlay;
    Window() {
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Button, Qt::white);
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        content = new QPushButton(&window);
        content->setFlat(true);
        layout->addWidget(content);
        // Created after the button, so it is stacked above it. The click test relies on that order
        // to prove that the overlay lets the mouse through.
        overlay = new DropHighlightOverlay(&window);
        window.resize(480, 320);
        window.show();
    }
};

TEST(DropHighlightOverlay, OffLeavesTheContentAsItIs) {
    Window w;
    const QImage before = w.window.grab().toImage();
    w.overlay->setTargeted(true);
    // On and off again, so that traces left by having been shown would spoil the comparison.
    w.overlay->setTargeted(false);
    EXPECT_FALSE(w.overlay->isVisible());
    EXPECT_EQ(w.window.grab().toImage(), before);
}

TEST(DropHighlightOverlay, OnTintsTheWindowAndShowsTheCard) {
    Window w;
    w.overlay->setTargeted(true);
    ASSERT_TRUE(w.overlay->isVisible());
    EXPECT_EQ(w.overlay->geometry(), w.window.rect());
    const QImage shown = w.window.grab().toImage();
    shown.save(QStringLiteral(CORVINELLE_TEST_TMP "/drop-highlight.png"));

    // White under sand at 12 %.
    const QColor tinted = shown.pixelColor(10, 10);
    // White keeps 88 % of 255, about 224.4 per channel; the sand adds roughly 21.6, 19.6 and 14.6.
    // The margin of 2 covers rounding.
    EXPECT_NEAR(tinted.red(), 246, 2);
    EXPECT_NEAR(tinted.green(), 244, 2);
    EXPECT_NEAR(tinted.blue(), 239, 2);

    // The text is champagne: some pixel of the card's lower half is (nearly) exactly that colour.
    const QRect card = w.overlay->cardRect().toAlignedRect();
    const QColor champagne = brand::CorvinelleBrand::champagne();
    int champagnePixels = 0;
    for (int y = card.center().y(); y < card.bottom(); ++y)
        for (int x = card.left(); x < card.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Smoothed glyph edges blend with the card and fall outside the margin of 3, so mainly
            // the solid parts of the letters count.
            if (std::abs(c.red() - champagne.red()) <= 3 && std::abs(c.green() - champagne.green()) <= 3 &&
                std::abs(c.blue() - champagne.blue()) <= 3)
                ++champagnePixels;
        }
    EXPECT_GT(champagnePixels, 20);

    // The card is darker than the tint around it.
    EXPECT_LT(shown.pixelColor(card.left() + 8, card.center().y()).lightness(), tinted.lightness() - 40);

    // Resizing the window resizes the overlay with it.
    w.window.resize(600, 400);
    EXPECT_EQ(w.overlay->geometry(), w.window.rect());
}

TEST(DropHighlightOverlay, ClicksAndLookupsReachTheContent) {
    Window w;
    w.overlay->setTargeted(true);
    const QPoint centre = w.window.rect().center();
    // childAt() passes over widgets that are transparent for mouse events, so finding the button
    // shows that the overlay is one of them.
    EXPECT_EQ(w.window.childAt(centre), w.content);
    QSignalSpy clicked(w.content, &QPushButton::clicked);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
}  // namespace corvinelle::views
