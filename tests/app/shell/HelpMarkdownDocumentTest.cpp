/*
 * Writes Markdown into a QTextDocument and measures what comes out: fonts, colours, gaps between
 * blocks, tab positions, painted pixels and copied text. Most tests go through one fixture that
 * writes the source, fixes the width and forces the layout, so geometry can be read as soon as it
 * is constructed. Blocks are addressed by number in document order, and each list item is a block
 * of its own.
 */
#include "app/shell/HelpMarkdownDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/brand/CorvinelleBrand.h"
#include "app/shell/HelpCatalog.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

struct Laid {
    QTextDocument document;
    explicit Laid(const QString& markdown, double width = 600) {
        HelpMarkdownDocument::write(document, markdown);
        document.setTextWidth(width);
        document.documentLayout()->documentSize();  // lays every block out now
    }
    QTextBlock block(int n) const { return document.findBlockByNumber(n); }
    QRectF rect(int n) const { return document.documentLayout()->blockBoundingRect(block(n)); }
    // Where the text of block n's first line begins and ends, in document coordinates.
    QRectF lineRect(int n) const {
        const QTextLayout* layout = block(n).layout();
        return layout->lineAt(0).naturalTextRect().translated(layout->position());
    }
    // The x at which the character at `offset` of block n is drawn.
    double xAt(int n, int offset) const {
        // Converts a character offset to document coordinates by adding the layout's position to
        // the line-relative x. Only the first line is consulted, so the offset has to fall on it.
        const QTextLayout* layout = block(n).layout();
        EXPECT_GT(layout->lineCount(), 0);
        // The expectation above does not stop the function, so this return keeps lineAt(0) from
        // being called on a layout without lines. -1 then fails the caller's comparison as well.
        if (layout->lineCount() == 0) return -1;
        return layout->lineAt(0).cursorToX(offset) + layout->position().x();
    }
    // Ranges are half open: with start 6 and length 6, offsets 6 to 11 match and 12 belongs to the
    // next range. An offset outside all ranges gets a default format.
    QTextCharFormat formatAt(int n, int offset) const {
        for (const QTextLayout::FormatRange& range : block(n).textFormats())
            if (offset >= range.start && offset < range.start + range.length) return range.format;
        return {};
    }
};

TEST(HelpMarkdownDocument, HeadingsTakeTheirSizesColoursAndSpaces) {
    Laid d(QStringLiteral("# One\n\nText.\n\n## Two\n\n### Three\n\nEnd."));
    // Blocks 0 to 4 are One, Text., Two, Three and End., so the cases below pick 0, 2 and 3 for
    // the headings and block 1 serves as body text.
    ASSERT_EQ(d.document.blockCount(), 5);
    EXPECT_EQ(d.rect(0).top(), 0.0);  // the first heading has no space above
    EXPECT_EQ(d.document.documentMargin(), 0.0);

    struct Case {
        int block, pixelSize;
        QColor colour;
    };
    // A level 3 heading shares the level 1 colour at 90% opacity. The comparison is exact, alpha
    // included.
    QColor champagne90 = brand::CorvinelleBrand::champagne();
    champagne90.setAlphaF(0.9f);
    const Case cases[] = {{0, 26, brand::CorvinelleBrand::champagne()},
                          {2, 18, brand::CorvinelleBrand::sand()},
                          {3, 15, champagne90}};
    for (const Case& c : cases) {
        const QTextCharFormat f = d.formatAt(c.block, 0);
        EXPECT_EQ(f.font().pixelSize(), c.pixelSize);
        EXPECT_EQ(f.font().weight(), QFont::DemiBold);
        EXPECT_EQ(f.foreground().color(), c.colour);
    }
    const QTextCharFormat body = d.formatAt(1, 0);
    EXPECT_EQ(body.font().pixelSize(), 15);  // 14.5, at whole pixels
    EXPECT_EQ(body.font().weight(), QFont::Normal);
    // Two opacities multiply here: 0.85 * 0.92 = 0.782.
    EXPECT_NEAR(body.foreground().color().alphaF(), 0.85 * 0.92, 0.01);

    // Gaps: H1 then paragraph 10; paragraph then H2 12 + 20; H2 then H3 8 + 14; H3 then text 6.
    EXPECT_NEAR(d.rect(1).top() - d.rect(0).bottom(), 10, 0.01);
    // The space below one block and the space above the next add up instead of the larger one
    // winning: 12 + 20 = 32 here, 8 + 14 = 22 on the next line.
    EXPECT_NEAR(d.rect(2).top() - d.rect(1).bottom(), 32, 0.01);
    EXPECT_NEAR(d.rect(3).top() - d.rect(2).bottom(), 22, 0.01);
    EXPECT_NEAR(d.rect(4).top() - d.rect(3).bottom(), 6, 0.01);
}

TEST(HelpMarkdownDocument, RuleIsOnePixelHighWithItsSpaces) {
    Laid d(QStringLiteral("Before.\n\n---\n\nAfter."));
    // Taken as the last block rather than by number, so the test does not depend on how many
    // blocks the rule occupies.
    const QTextBlock after = d.document.lastBlock();
    ASSERT_EQ(after.text(), QStringLiteral("After."));
    const double afterTop = d.document.documentLayout()->blockBoundingRect(after).top();

    // Drawn, it is one row of bronze across the width, 12 + 18 below the text and 18 above the
    // next.
    QImage image(600, static_cast<int>(d.document.size().height()), QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground, a non-zero alpha can only come from something the document painted.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        d.document.drawContents(&p);
    }
    QList<int> rows;
    // A row counts only if it is painted both near the left edge and in the middle. The short
    // words may cover x = 5 but do not reach x = 300, so only the rule qualifies.
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(300, y).alpha() > 0 && image.pixelColor(5, y).alpha() > 0) rows.push_back(y);
    ASSERT_EQ(rows.size(), 1);
    // A one-pixel row y spans y to y + 1, so the gap above is measured to y and the gap below from
    // y + 1.
    EXPECT_NEAR(rows.front() - d.rect(0).bottom(), 12 + 18, 0.01);
    EXPECT_NEAR(afterTop - (rows.front() + 1), 18, 0.01);
    QColor bronze45 = brand::CorvinelleBrand::bronze();
    bronze45.setAlphaF(0.45f);
    const QColor drawn = image.pixelColor(300, rows.front());
    EXPECT_NEAR(drawn.alphaF(), 0.45, 0.01);
    // Premultiplied storage rounds the channels at this opacity, hence the tolerance of 2.
    EXPECT_NEAR(drawn.red(), bronze45.red(), 2);
}

TEST(HelpMarkdownDocument, ListsRenumberAndLineUpTheirMarkersAndTexts) {
    // The source numbers 3, 7 and 1 must come out as 1, 2 and 3. The narrow width of 260 forces
    // the second item to wrap.
    Laid d(QStringLiteral("3. First item\n7. Second, long enough to wrap onto a second line in a narrow column of text\n1. Third\n\n- a\n- b"),
           260);
    ASSERT_EQ(d.document.blockCount(), 5);
    // Each item is tab, marker, tab, text. In a numbered item offset 1 is the digit, 2 the dot, 3
    // the second tab and 4 the first letter, which are the offsets measured below.
    EXPECT_EQ(d.block(0).text(), QStringLiteral("\t1.\tFirst item"));
    EXPECT_EQ(d.block(1).text().left(4), QStringLiteral("\t2.\t"));
    EXPECT_EQ(d.block(2).text().left(4), QStringLiteral("\t3.\t"));
    EXPECT_EQ(d.block(3).text(), QStringLiteral("\t•\ta"));
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // The left edge of the second tab is the right edge of the dot, so offset 3 shows where
        // the number ends: 2 + 22 = 24, with the text following at 34.
        EXPECT_NEAR(d.xAt(n, 3), 2 + 22, 0.6);        // the dot's right edge at the box's end
        EXPECT_NEAR(d.xAt(n, 4), 2 + 22 + 10, 0.6);   // the text
    }
    // Wrapped lines start under the text, not under the number.
    const QTextLayout* wrapped = d.block(1).layout();
    ASSERT_GT(wrapped->lineCount(), 1);
    EXPECT_NEAR(wrapped->lineAt(1).x() + wrapped->position().x(), 34, 0.6);
    // Bullets: "•" centred in its 12-wide box after a 4 inset, the text 10 after the box.
    const double bulletCentre = (d.xAt(3, 1) + d.xAt(3, 2)) / 2;
    EXPECT_NEAR(bulletCentre, 4 + 6, 0.6);
    EXPECT_NEAR(d.xAt(3, 3), 4 + 12 + 10, 0.6);
    EXPECT_NEAR(d.xAt(4, 3), 4 + 12 + 10, 0.6);
    // Items 7 apart; the list keeps 14 below it before the next block.
    EXPECT_NEAR(d.rect(1).top() - d.rect(0).bottom(), 7, 0.01);
    // Block 2 ends the numbered list and block 3 starts the bullets, so this gap is the one
    // between lists, not between items.
    EXPECT_NEAR(d.rect(3).top() - d.rect(2).bottom(), 14, 0.01);
}

// Goes through a real browser widget and the clipboard, so it covers what a reader gets from
// Select All and Copy, list markers included.
TEST(HelpMarkdownDocument, BrandNameIsJoinedAndEveryBlockCanBeCopied) {
    QTextBrowser browser;
    HelpMarkdownDocument::write(*browser.document(),
                                QStringLiteral("# About Corvinelle\n\nCorvinelle makes *movies*.\n\n- one\n1. two\n\n---\n\nEnd."));
    browser.resize(500, 400);
    browser.selectAll();
    browser.copy();
    const QString copied = QApplication::clipboard()->text();
    for (const QString& part : {QStringLiteral("About ") + HelpCatalog::brandWord(), HelpCatalog::brandWord() + QStringLiteral(" makes movies."),
                                QStringLiteral("•"), QStringLiteral("one"), QStringLiteral("1."), QStringLiteral("two"),
                                QStringLiteral("End.")})
        EXPECT_TRUE(copied.contains(part)) << part.toStdString() << " in " << copied.toStdString();
    // The name as spelled in the source must be gone, since the writer puts the brand word in its
    // place.
    EXPECT_FALSE(browser.document()->toPlainText().contains(QStringLiteral("Corvinelle")));
    EXPECT_FALSE(copied.contains(QLatin1Char('*')));
}

TEST(HelpMarkdownDocument, InlineStylesAndRejectedText) {
    Laid d(QStringLiteral("Plain **strong** *em* `code` [link](https://example.org)"));
    // The delimiters are gone from the block's text, so the offsets for the format checks are
    // looked up in the rendered text, not in the source.
    const QString text = d.block(0).text();
    EXPECT_EQ(text, QStringLiteral("Plain strong em code link"));
    EXPECT_EQ(d.formatAt(0, text.indexOf(QStringLiteral("strong"))).font().weight(), QFont::Bold);
    EXPECT_TRUE(d.formatAt(0, text.indexOf(QStringLiteral("em"))).font().italic());
    EXPECT_TRUE(d.formatAt(0, text.indexOf(QStringLiteral("code"))).fontFixedPitch());
    const QTextCharFormat link = d.formatAt(0, text.indexOf(QStringLiteral("link")));
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.org"));

    // A lone surrogate makes the inline text unparsable. The paragraph then falls back to its
    // literal characters, asterisks and surrogate included, while the brand name is still
    // replaced.
    QString broken = QStringLiteral("Corvinelle *as is* ");
    broken.append(QChar(0xD800));
    Laid rejected(broken);
    EXPECT_EQ(rejected.block(0).text(), HelpCatalog::brandWord() + QStringLiteral(" *as is* ") + QChar(0xD800));

    Laid empty(QStringLiteral("\n\n"));
    // A QTextDocument holds at least one block even when it has no content, so blank source gives
    // a count of 1 and not 0.
    EXPECT_EQ(empty.document.blockCount(), 1);
    EXPECT_TRUE(empty.document.isEmpty());
}

}  // namespace
}  // namespace corvinelle::shell
