/*
 * Tests the About window in two ways: as the live dialog that present() shows, and as the credits
 * text that writeCredits() puts into a bare document. The first test finds the window among the
 * application's top-level widgets, so it also notices a second one. The second needs no window: it
 * gives writeCredits() a palette of known colours and walks the resulting blocks and fragments.
 */
#include "app/shell/AppAbout.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "app/brand/AppBrandMark.h"
#include "app/brand/AppLegal.h"
#include "app/brand/AppVersion.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {
namespace {

// Counts by object name over the application's top-level widgets, hidden ones included, and so
// does not depend on what currentDialog() reports.
int aboutWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("aboutCorvinelle")) ++count;
    return count;
}

QStringList labelTexts(const QWidget& window) {
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

TEST(AppAbout, PresentShowsOneWindowWithNameVersionAndMark) {
    // Called twice on purpose: the second call must bring back the same window, which the count of
    // 1 below proves.
    AppAbout::present();
    AppAbout::present();
    QDialog* dialog = AppAbout::currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(aboutWindows(), 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About Corvinelle"));
    const QStringList texts = labelTexts(*dialog);
    EXPECT_TRUE(texts.contains(QStringLiteral("Corvinelle")));
    EXPECT_TRUE(texts.contains(brand::AppVersion::aboutLabel()));
    const auto* mark = dialog->findChild<brand::AppBrandMark*>();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->size(), QSize(64, 64));

    dialog->grab().save(QStringLiteral(CORVINELLE_TEST_TMP "/about-panel.png"));
    // Under a real X server, the screen as a person sees it.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // Lets pending paint events run first, so the window is drawn when the screen is grabbed.
        // Window id 0 means the whole screen.
        QApplication::processEvents();
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(CORVINELLE_TEST_TMP "/about-screen.png"));
    }

    // Deleting the dialog from outside must also reset currentDialog() to null, otherwise the next
    // present() would work with a dead pointer.
    delete dialog;
    EXPECT_EQ(AppAbout::currentDialog(), nullptr);
    EXPECT_EQ(aboutWindows(), 0);
}

TEST(AppAbout, CreditsAreCentredWithTheSiteAsTheOneLink) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::Link, QColor(0, 90, 200));
    QTextDocument document;
    AppAbout::writeCredits(document, palette);

    const QString text = document.toPlainText();
    EXPECT_TRUE(text.contains(brand::AppLegal::creatorLine()));
    EXPECT_TRUE(text.contains(brand::AppLegal::ownershipNotice()));

    int anchors = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The mask drops the vertical bits of the alignment, leaving only the horizontal part to
        // compare.
        EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << block.text().toStdString();
        EXPECT_EQ(block.blockFormat().lineHeight(), 2.0);
        // With LineDistanceHeight the 2.0 is extra space in pixels between lines, not a factor on
        // the line height.
        EXPECT_EQ(block.blockFormat().lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            EXPECT_EQ(format.font().pixelSize(), 11);
            if (format.isAnchor()) {
                ++anchors;
                EXPECT_EQ(fragment.text(), brand::AppLegal::siteLabel());
                EXPECT_EQ(QUrl(format.anchorHref()), brand::AppLegal::siteURL());
                EXPECT_TRUE(format.fontUnderline());
                EXPECT_EQ(format.foreground().color(), QColor(0, 90, 200));
            } else {
                EXPECT_FALSE(format.fontUnderline());
                const QColor colour = format.foreground().color();
                // rgb() leaves the alpha out, so the base colour and the half transparency are
                // checked apart. The tolerance allows for rounding: 128 of 255 is about 0.502.
                EXPECT_EQ(colour.rgb(), QColor(10, 20, 30).rgb()) << fragment.text().toStdString();
                EXPECT_NEAR(colour.alphaF(), 0.5, 0.01);
            }
        }
    }
    // Counted per fragment: the site label has to be one unbroken piece of text, and no other
    // piece may be a link.
    EXPECT_EQ(anchors, 1);
}

}  // namespace
}  // namespace corvinelle::shell
