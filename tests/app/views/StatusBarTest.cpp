/*
 * Shows a StatusBar in a small window of a chosen width and checks its texts, layout, link and
 * painted colours. Tests write to the model and read the labels back, or send mouse events through
 * the window and compare a grab of the bar. Layout is checked after events have been processed
 * where a long text has to be cut. For the link, a handler stands in for the browser and collects
 * the opened addresses.
 */
#include "app/views/StatusBar.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/brand/AppLegal.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/views/ElidedLabel.h"
#include "app/views/StatusLegalLine.h"
#include "app/views/TextStyles.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

// Receives the URLs that QDesktopServices::openUrl would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by the name given to setUrlHandler, so renaming it would
    // compile and then fail at run time.
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace corvinelle::views {
namespace {

using testsupport::saveGrab;

// A bar 28 pixels high in a window of its own. The window owns the bar as its child, and being
// declared after the model it is destroyed first, so the bar never outlives the model it shows.
struct Bar {
    model::AppModel model;
    QWidget window;
    StatusBar* bar = new StatusBar(model, &window);
    explicit Bar(int width) {
        window.resize(width, 28);
        bar->setGeometry(0, 0, width, 28);
        window.show();
        // Mouse events need an exposed window. A constructor can't use the ASSERT macros, which
        // return from the function, so a failure is recorded here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWindow* handle() { return window.windowHandle(); }
    QPoint linkCentre() const {
        const QRectF link = bar->legalLine()->linkRect();
        EXPECT_FALSE(link.isEmpty());
        // The link's rectangle is in the credit line's own coordinates, while clicks are sent in
        // the window's.
        return bar->legalLine()->mapTo(&window, link.center().toPoint());
    }
};

// Compares channel by channel and ignores alpha; with a tolerance of 6, a red of 100 matches 94 to
// 106.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some row of `area` is nearly all `colour` (an underline), and how many pixels are.
std::pair<bool, int> colourIn(const QImage& image, const QRect& area, QColor colour) {
    bool row = false;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int inRow = 0;
        for (int x = area.left(); x <= area.right(); ++x) inRow += near(image.pixelColor(x, y), colour, 6) ? 1 : 0;
        // An underline runs on without gaps, while strokes of letters leave some, so the mark is
        // 80 percent of the width: 80 of 100 pixels.
        row = row || inRow >= area.width() * 8 / 10;
        count += inRow;
    }
    return {row, count};
}

// Newer locale data puts a narrow no-break space (U+202F) before AM and PM; turning it into a
// plain space lets one expected text fit both forms.
QString plainSpaces(QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); }

TEST(StatusBar, ShowsStatusFileAndAutosaveOnlyWhenTheModelHasThem) {
    Bar b(800);
    b.model.setStatus(QStringLiteral("Imported 3 items"));
    EXPECT_EQ(b.bar->statusLabel()->text(), QStringLiteral("Imported 3 items"));
    EXPECT_FALSE(b.bar->fileLabel()->isVisible());
    EXPECT_FALSE(b.bar->autosaveLabel()->isVisible());

    b.model.setProjectURL(std::filesystem::path("/home/someone/Movies/Trip.corvinelle"));
    b.model.setLastAutosavedAt(QDateTime(QDate(2026, 3, 14), QTime(15, 4)));
    EXPECT_TRUE(b.bar->fileLabel()->isVisible());
    EXPECT_EQ(b.bar->fileLabel()->text(), QStringLiteral("· Trip.corvinelle"));
    EXPECT_TRUE(b.bar->autosaveLabel()->isVisible());
    EXPECT_EQ(plainSpaces(b.bar->autosaveLabel()->text()), QStringLiteral("Autosaved 3:04 PM"));
    // The time sits at the right margin, the file name just after the status.
    EXPECT_EQ(b.bar->autosaveLabel()->geometry().right(), 800 - StatusBar::marginX - 1);
    // QRect::right() is the last pixel inside the rectangle, so the next free one is right() + 1,
    // and the spacing is added to that. The right margin above loses 1 for the same reason.
    EXPECT_EQ(b.bar->fileLabel()->x(), b.bar->statusLabel()->geometry().right() + 1 + StatusBar::spacing);
    saveGrab(*b.bar, QStringLiteral("views"), QStringLiteral("status-bar"));

    b.model.setProjectURL(std::nullopt);
    b.model.setLastAutosavedAt(std::nullopt);
    EXPECT_FALSE(b.bar->fileLabel()->isVisible());
    EXPECT_FALSE(b.bar->autosaveLabel()->isVisible());
}

TEST(StatusBar, LongStatusElidesWithoutGrowingTheBar) {
    Bar b(600);
    const QSize minimum = b.bar->minimumSizeHint();
    const int height = b.bar->height();
    b.model.setStatus(QString(500, QLatin1Char('w')));
    QCoreApplication::processEvents();
    // If the text counted towards the minimum, a long status would force the whole window wider.
    EXPECT_EQ(b.bar->minimumSizeHint(), minimum);
    EXPECT_EQ(b.bar->height(), height);
    EXPECT_EQ(b.bar->sizeHint().height(), b.bar->minimumSizeHint().height());
    EXPECT_TRUE(b.bar->statusLabel()->shownText().endsWith(QChar(0x2026)));
    // The credit line stays centred over the row, neither moving the other.
    EXPECT_NEAR(b.bar->legalLine()->geometry().center().x(), 300, 1);

    // The texts on the left end before the credit line, the file name whole.
    Bar wide(1000);
    wide.model.setStatus(QString(500, QLatin1Char('w')));
    wide.model.setProjectURL(std::filesystem::path("/home/someone/Movies/Trip.corvinelle"));
    QCoreApplication::processEvents();
    const QRect legal = wide.bar->legalLine()->geometry();
    EXPECT_NEAR(legal.center().x(), 500, 1);
    // Guards against a layout that makes room for the file name by squeezing the status to almost
    // nothing.
    EXPECT_GT(wide.bar->statusLabel()->width(), 100);
    EXPECT_TRUE(wide.bar->statusLabel()->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(wide.bar->fileLabel()->shownText(), QStringLiteral("· Trip.corvinelle"));
    EXPECT_LT(wide.bar->fileLabel()->geometry().right(), legal.left());
    saveGrab(*wide.bar, QStringLiteral("views"), QStringLiteral("status-bar-long"));
}

TEST(StatusBar, LinkLightsUpUnderThePointerAndOpensTheSiteOnlyWhenClicked) {
    Bar b(900);
    StatusLegalLine* line = b.bar->legalLine();
    // Moved into the bar's coordinates, since the grabs below are of the bar.
    const QRect link = line->linkRect().toAlignedRect().translated(line->pos());
    const QColor sand = brand::CorvinelleBrand::sand();
    const QColor bronze = brand::CorvinelleBrand::bronze();

    QTest::mouseMove(b.handle(), b.linkCentre());
    ASSERT_TRUE(testsupport::waitUntil([&] { return line->isLinkHovered(); }, 2000));
    EXPECT_EQ(line->cursor().shape(), Qt::PointingHandCursor);
    const QImage hovered = b.bar->grab().toImage();
    saveGrab(hovered, QStringLiteral("views"), QStringLiteral("status-link-hovered"));
    const auto [underlinedHovered, sandPixels] = colourIn(hovered, link, sand);
    EXPECT_TRUE(underlinedHovered);
    // No bronze may remain, so the whole link changes colour and not just its underline.
    EXPECT_EQ(colourIn(hovered, link, bronze).second, 0);

    // The left end of the bar at half its height, well away from the link.
    QTest::mouseMove(b.handle(), QPoint(5, 14));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !line->isLinkHovered(); }, 2000));
    // The line has to give its cursor up, not set an arrow, so that it takes its parent's again.
    EXPECT_FALSE(line->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor);
    const QImage plain = b.bar->grab().toImage();
    const auto [underlinedPlain, bronzePixels] = colourIn(plain, link, bronze);
    EXPECT_FALSE(underlinedPlain);
    EXPECT_GT(bronzePixels, 0);
    EXPECT_EQ(colourIn(plain, link, sand).second, 0);

    UrlCatcher catcher;
    // Installed before the first click, which would otherwise open a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(b.handle(), Qt::LeftButton, {}, b.linkCentre());
    QTest::mouseClick(b.handle(), Qt::RightButton, {}, b.linkCentre());
    QTest::mouseClick(b.handle(), Qt::LeftButton, {}, line->mapTo(&b.window, QPoint(3, line->height() / 2)));  // creator
    QTest::mouseClick(b.handle(), Qt::LeftButton, {}, b.bar->statusLabel()->geometry().center());
    // Removed ahead of the assertion, which may leave the test early and destroy the catcher while
    // Qt still refers to it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Of four clicks, the left one on the link counts; the right button, the creator's name and
    // the status text must open nothing.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), brand::AppLegal::siteURL());
}

TEST(StatusBar, NarrowBarShrinksTheCreditLineThenCutsIt) {
    Bar b(300);
    StatusLegalLine* line = b.bar->legalLine();
    EXPECT_DOUBLE_EQ(line->shownScale(), StatusLegalLine::minimumScale);
    // Even at its smallest scale the text is wider than the line, which is why it has to be cut as
    // well.
    EXPECT_GT(line->naturalWidth() * StatusLegalLine::minimumScale, line->width());
    EXPECT_GE(line->x(), StatusBar::marginX);
    EXPECT_LE(line->geometry().right(), 300 - StatusBar::marginX);
    const QImage shown = b.bar->grab().toImage();
    saveGrab(shown, QStringLiteral("views"), QStringLiteral("status-bar-narrow"));

    // The hairline on top: bronze at 0.3 over the bar's own colour.
    auto mix = [](QColor under, QColor over, double alpha) {
        return QColor::fromRgbF(under.redF() * (1 - alpha) + over.redF() * alpha,
                                under.greenF() * (1 - alpha) + over.greenF() * alpha,
                                under.blueF() * (1 - alpha) + over.blueF() * alpha);
    };
    const QColor barColour = mix(TextStyles::windowMaterial(b.bar->palette()), brand::CorvinelleBrand::canvas(), 0.4);
    EXPECT_TRUE(near(shown.pixelColor(150, 0), mix(barColour, brand::CorvinelleBrand::bronze(), 0.3), 2));
    // One row down the plain bar colour is back, so the hairline is one pixel high. The tolerance
    // of 2 takes up rounding in the blend.
    EXPECT_TRUE(near(shown.pixelColor(2, 1), barColour, 2));
}

}  // namespace
}  // namespace corvinelle::views

#include "StatusBarTest.moc"
