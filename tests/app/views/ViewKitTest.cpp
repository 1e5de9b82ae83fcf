/*
 * Checks the shared text and symbol drawing: fonts per text style, colours per foreground level,
 * the label that shrinks and then elides, and the painted symbols. Sizes and advances come from
 * real fonts, so the results depend on the application font of the suite. The label is never
 * shown; it is resized and asked at once for its text and scale, while symbols are painted into
 * images and judged by their pixels.
 */
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/views/ElidedLabel.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::views {
namespace {

// The expected sizes are tied to the 10 pt base, for example 20 for the large title and 7.7 for a
// caption, so a change of the suite's font means a new table.
TEST(TextStyles, SizesFollowTheApplicationFont) {
    struct Case {
        TextStyle style;
        double points;
        int weight;
    };
    // The suite's application font is DejaVu Sans at 10 pt.
    const Case cases[] = {
        {TextStyle::LargeTitle, 20.0, QFont::Normal}, {TextStyle::Title2, 13.0, QFont::Normal},
        {TextStyle::Title3, 11.5, QFont::Normal},     {TextStyle::Headline, 10.0, QFont::DemiBold},
        {TextStyle::Body, 10.0, QFont::Normal},       {TextStyle::Subheadline, 8.5, QFont::Normal},
        {TextStyle::Caption, 7.7, QFont::Normal},     {TextStyle::Caption2, 7.7, QFont::Normal},
    };
    for (const Case& c : cases) {
        const QFont font = TextStyles::font(c.style);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points);
        EXPECT_EQ(font.weight(), c.weight);
        EXPECT_EQ(font.family(), QStringLiteral("DejaVu Sans"));
    }
    // A weight passed in replaces the style's own.
    EXPECT_EQ(TextStyles::font(TextStyle::Body, QFont::Bold).weight(), QFont::Bold);
}

TEST(TextStyles, DesignsKeepDigitsInStepAndLevelsFadeTheWindowText) {
    // DejaVu Sans already sets its digits on one advance: the family stays.
    EXPECT_EQ(TextStyles::font(TextStyle::Body, -1, FontDesign::MonospacedDigits).family(), QStringLiteral("DejaVu Sans"));
    const QFont mono = TextStyles::font(TextStyle::Caption, -1, FontDesign::Monospaced);
    // Measured rather than asked: Qt reports some monospaced families (Noto Sans Mono) as not fixed pitch.
    const QFontMetricsF metrics(mono);
    // Narrow and wide letters take equal room only if the font is truly monospaced.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")));
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), 7.7);

    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    const std::pair<Foreground, double> levels[] = {
        {Foreground::Primary, 0.85}, {Foreground::Secondary, 0.5}, {Foreground::Tertiary, 0.26}, {Foreground::Quaternary, 0.1}};
    for (const auto& [level, alpha] : levels) {
        const QColor c = TextStyles::foreground(level, palette);
        // rgb() leaves out the alpha, so the colour is compared here and the fade on its own
        // below. The tolerance of 0.003 covers rounding to 8 bits, where half a step of 1/255 is
        // about 0.002.
        EXPECT_EQ(c.rgb(), QColor(10, 20, 30).rgb());
        EXPECT_NEAR(c.alphaF(), alpha, 0.003);
    }
}

TEST(ElidedLabel, ShrinksThenElidesAndNeverAsksForWidth) {
    ElidedLabel label(QStringLiteral("The quick brown fox jumps over the lazy dog"));
    label.setFont(TextStyles::font(TextStyle::Body));
    const int natural = label.sizeHint().width();
    // A minimum width of 0 lets a layout squeeze the label as far as it needs.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);

    label.resize(natural, label.sizeHint().height());
    EXPECT_EQ(label.shownScale(), 1.0);
    EXPECT_EQ(label.shownText(), label.text());

    // Without a minimum scale it elides at once, at the end.
    label.resize(natural * 9 / 10, label.height());
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));

    // With one it shrinks first and keeps every letter while the scale allows.
    label.setMinimumScale(0.8);
    // The label is at nine tenths of its natural width, so a scale of about 0.9 fits the whole
    // text before the limit of 0.8 is reached. No resize comes in between, so setMinimumScale
    // itself has to bring the shown text up to date.
    EXPECT_GE(label.shownScale(), 0.8);
    EXPECT_LE(label.shownScale(), 0.9);
    EXPECT_EQ(label.shownText(), label.text());
    // Half the width would need a scale of about 0.5, so shrinking stops at 0.8 and the rest is
    // elided.
    label.resize(natural / 2, label.height());
    EXPECT_EQ(label.shownScale(), 0.8);
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));

    label.setElideMode(Qt::ElideMiddle);
    const QString middle = label.shownText();
    EXPECT_TRUE(middle.startsWith(QStringLiteral("The")));
    EXPECT_TRUE(middle.endsWith(QStringLiteral("dog")));
    EXPECT_TRUE(middle.contains(QChar(0x2026)));

    // Even 500 letters must not raise the minimum, or a long text would push its layout wider.
    label.setText(QString(500, QLatin1Char('x')));
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
}

TEST(SymbolGlyphs, EachSymbolStaysInsideItsSquareAndDiffersFromTheOthers) {
    // The order counts: drawn[2], read at the end, has to be PlayCircleFill.
    const Symbol symbols[] = {Symbol::PlayFill,          Symbol::PauseFill,           Symbol::PlayCircleFill,
                              Symbol::Photo,             Symbol::Video,               Symbol::TimelineSelection,
                              Symbol::MinusMagnifyingGlass, Symbol::PlusMagnifyingGlass, Symbol::SpeakerWave2Fill,
                              Symbol::SpeakerSlashFill};
    std::vector<QImage> drawn;
    QImage sheet(int(std::size(symbols)) * 48, 48, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    for (const Symbol symbol : symbols) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read, compared and copied.
            QPainter p(&image);
            // A wide rectangle: the symbol takes the centred square of its height.
            paintSymbol(p, symbol, QRectF(4, 12, 40, 24), Qt::black, QColor(0, 0, 255));
        }
        // The square of the 40 by 24 rectangle starts at x = 4 + (40 - 24) / 2 = 12. Every pixel
        // with some alpha is counted, so even a faint soft edge beyond the square fails.
        int inside = 0, outside = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (image.pixelColor(x, y).alpha() > 0) ++(QRect(12, 12, 24, 24).contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 60) << static_cast<int>(symbol);
        EXPECT_EQ(outside, 0) << static_cast<int>(symbol);
        // Comparing with each earlier image covers every pair.
        for (const QImage& other : drawn) EXPECT_NE(image, other);
        // The image is not in the list yet, so the list's size is its column on the sheet.
        sheetPainter.drawImage(static_cast<int>(drawn.size()) * 48, 0, image);
        drawn.push_back(image);
    }
    sheetPainter.end();
    testsupport::saveGrab(sheet.scaled(sheet.size() * 3), QStringLiteral("views"), QStringLiteral("symbols"));
    // The circled play symbol paints its disc in the second colour.
    EXPECT_EQ(drawn[2].pixelColor(16, 24), QColor(0, 0, 255));
}

}  // namespace
}  // namespace corvinelle::views
