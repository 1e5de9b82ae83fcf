/*
 * Checks the version labels and legal texts against the rules that tie them together. The version
 * tests feed sample numbers to the label builder, then compare the built-in labels with the parts
 * they are made of. The legal tests compare texts with one shared lead and the site label with the
 * URL's host, so a new year or holder needs no edit here.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/brand/AppLegal.h"
#include "app/brand/AppVersion.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::brand {
namespace {

TEST(AppVersion, LabelsWriteMissingNumbersAsZero) {
    // An empty number becomes "0" on its own: "1.2" with no build gives "1.2 (0)", not a bare
    // "1.2".
    const struct { const char *shortVersion, *build, *compact, *about; } cases[] = {
        {"1.2", "45", "1.2 (45)", "Version 1.2 (45)"},
        {"1.2", "", "1.2 (0)", "Version 1.2 (0)"},
        {"", "", "0 (0)", "Version 0 (0)"},
    };
    for (const auto& c : cases) {
        const auto labels = AppVersion::labels(QString::fromUtf8(c.shortVersion), QString::fromUtf8(c.build));
        EXPECT_EQ(labels.compact, QString::fromUtf8(c.compact));
        EXPECT_EQ(labels.about, QString::fromUtf8(c.about));
    }
}

TEST(AppVersion, BuiltInNumbersAreTheProjectsAndTheBuilds) {
    // At least one dot is required, so "1.2" and "1.2.3" match while "1" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+(\.\d+)+$)")).match(AppVersion::shortVersion()).hasMatch());
    EXPECT_FALSE(AppVersion::build().isEmpty());
    EXPECT_EQ(AppVersion::aboutLabel(), QStringLiteral("Version ") + AppVersion::compactLabel());
    EXPECT_EQ(AppVersion::compactLabel(), AppVersion::shortVersion() + " (" + AppVersion::build() + ")");
}

TEST(AppLegal, RightsTextsShareTheSignAndYear) {
    const QString lead = QStringLiteral("\u00A9 ") + AppLegal::copyrightYear() + QLatin1Char(' ');
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}$)")).match(AppLegal::copyrightYear()).hasMatch());

    EXPECT_TRUE(AppLegal::reservedShort().startsWith(lead));
    EXPECT_FALSE(AppLegal::reservedShort().endsWith(QLatin1Char('.')));

    // QString::split keeps empty parts by default, so the blank line between the two paragraphs
    // arrives as lines[1].
    const QStringList lines = AppLegal::ownershipNotice().split(QLatin1Char('\n'));
    // Fatal on purpose: the checks below index up to lines[2].
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(lead));
    EXPECT_TRUE(lines[0].endsWith(QLatin1Char('.')));
    EXPECT_NE(lines[0], AppLegal::reservedShort() + ".");  // the long line names the holder
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST(AppLegal, SiteLabelIsTheSitesHost) {
    EXPECT_EQ(AppLegal::siteURL(), QUrl(QStringLiteral("https://corvinelle.example/")));
    EXPECT_EQ(AppLegal::siteLabel(), AppLegal::siteURL().host());
}

}  // namespace
}  // namespace corvinelle::brand
