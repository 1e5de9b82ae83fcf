/*
 * Checks the brand palette and the search for the application icon. The search test builds a fresh
 * data folder for each row of a table, fills in the sources that row allows and asks
 * applicationIconImage() for the picture. The sources differ in colour or width, so the result
 * alone tells which one answered. The last test calls it without arguments and expects the
 * compiled-in mark.
 */
#include "app/brand/CorvinelleBrand.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::brand {
namespace {

// accent() is called before sand(), so when this test runs alone its value can't lean on another
// colour having been read first.
TEST(CorvinelleBrand, AccentReadFirstIsSand) {
    const QColor accent = CorvinelleBrand::accent();
    EXPECT_EQ(accent, CorvinelleBrand::sand());
    EXPECT_EQ(accent, QColor(184, 160, 120));
}

TEST(CorvinelleBrand, PaletteHoldsTheEightBitColours) {
    // The expected colours are written without alpha and so are opaque; the comparison is exact,
    // with no tolerance.
    const struct { const QColor& colour; QColor expected; } cases[] = {
        {CorvinelleBrand::canvas(), {28, 26, 23}},      {CorvinelleBrand::surface(), {43, 38, 34}},
        {CorvinelleBrand::champagne(), {216, 200, 176}}, {CorvinelleBrand::sand(), {184, 160, 120}},
        {CorvinelleBrand::bronze(), {120, 104, 80}},     {CorvinelleBrand::plum(), {148, 82, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.name().toStdString());
        EXPECT_EQ(c.colour, c.expected);
        EXPECT_EQ(c.colour.alpha(), 255);
    }
}

// A solid picture whose colour tells which source answered.
QIcon solidIcon(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return QIcon(QPixmap::fromImage(image));
}

void writePng(const QString& path, QColor colour) {
    // Saving doesn't create folders, and `icons` is missing from a fresh data folder.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// The file starts with a real PNG signature but holds no image, so it exists and yet can't be
// decoded. That separates "unreadable" from "absent".
void writeGarbage(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n but not really a picture");
}

TEST(CorvinelleBrand, IconSourcesAreTriedInOrder) {
    enum class File { Absent, Red, Garbage };
    const QColor green(0, 200, 0), magenta(200, 0, 200), blue(0, 0, 200), yellow(220, 220, 0);
    // Rows go down the order of preference: a row disables the sources ahead of the expected one
    // and, except in the last, leaves some later source available, so a wrong order shows up as a
    // wrong colour or width.
    const struct {
        const char* name;
        bool resource;      // the real compiled-in mark
        File brandMark;     // <data>/BrandMark.png (red when readable)
        int windowIconPx;   // 0: none
        File appIcon;       // <data>/icons/AppIcon.png (blue when readable)
        bool corvinellePng; // <data>/icons/corvinelle.png, yellow
        bool theme;         // the theme answers magenta
        QColor expected;    // invalid: the compiled-in mark; transparent: no picture
        int expectedWidth;
    } cases[] = {
        {"resource wins", true, File::Red, 64, File::Red, true, true, QColor(), 512},
        {"missing resource: BrandMark.png", false, File::Red, 64, File::Red, true, true, QColor(255, 0, 0), 32},
        {"unreadable BrandMark.png: window icon", false, File::Garbage, 64, File::Red, true, true, green, 64},
        {"1-px window icon: AppIcon", false, File::Absent, 1, File::Red, true, true, blue, 32},
        {"no window icon, no AppIcon: corvinelle.png", false, File::Absent, 0, File::Absent, true, true, yellow, 32},
        {"unreadable AppIcon: theme, corvinelle.png unread", false, File::Absent, 0, File::Garbage, true, true,
         magenta, 48},
        {"nothing at all", false, File::Absent, 0, File::Absent, false, false, Qt::transparent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row, so no file from an earlier row can answer.
        QTemporaryDir data(QStringLiteral(CORVINELLE_TEST_TMP "/brand-icons-XXXXXX"));
        ASSERT_TRUE(data.isValid());
        const QString mark = data.filePath(QStringLiteral("BrandMark.png"));
        const QString appIcon = data.filePath(QStringLiteral("icons/AppIcon.png"));
        if (c.brandMark == File::Red) writePng(mark, Qt::red);
        if (c.brandMark == File::Garbage) writeGarbage(mark);
        if (c.appIcon == File::Red) writePng(appIcon, blue);
        // An AppIcon.png that exists but can't be read still rules out corvinelle.png: that row
        // has the yellow file too and expects the theme's magenta.
        if (c.appIcon == File::Garbage) writeGarbage(appIcon);
        if (c.corvinellePng) writePng(data.filePath(QStringLiteral("icons/corvinelle.png")), yellow);

        BrandIconSources sources;
        sources.resource = c.resource ? QStringLiteral(":/brand/BrandMark.png") : QStringLiteral(":/brand/Missing.png");
        sources.dataDir = data.path();
        const int px = c.windowIconPx;
        // A null icon stands for having no window icon.
        sources.windowIcon = [px, green] { return px > 0 ? solidIcon(px, green) : QIcon(); };
        sources.themeIcon = [theme = c.theme, magenta] { return theme ? solidIcon(48, magenta) : QIcon(); };

        const QPixmap picture = CorvinelleBrand::applicationIconImage(sources);
        EXPECT_EQ(picture.width(), c.expectedWidth);
        // Three kinds of expectation: transparent means a null pixmap, a valid colour is compared
        // with the centre pixel, and an invalid QColor() leaves the compiled-in mark to be told by
        // its width of 512 alone.
        if (c.expected == QColor(Qt::transparent)) {
            EXPECT_TRUE(picture.isNull());
        } else if (c.expected.isValid()) {
            const QImage image = picture.toImage();
            EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), c.expected);
        }
    }
}

TEST(CorvinelleBrand, StandardSourcesFindTheCompiledInMark) {
    const QPixmap picture = CorvinelleBrand::applicationIconImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(512, 512));
}

}  // namespace
}  // namespace corvinelle::brand
