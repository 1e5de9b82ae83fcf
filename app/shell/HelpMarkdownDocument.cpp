/*
 * Builds the document block by block with a single cursor that always stands at the end. write
 * takes the parsed blocks, chooses block and character formats for the kind, opens a text block
 * with startBlock and fills it through insertStyled. Two values travel from block to block: reuse,
 * which says whether the document's initial empty block is still to be filled, and pendingGap, the
 * space owed below the previous block. Rules are drawn by RuleObject, which has to be registered
 * with the document's layout for the object type that the rule's character carries.
 */
#include "app/shell/HelpMarkdownDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>

#include <algorithm>
#include <cmath>

#include "app/brand/CorvinelleBrand.h"
#include "app/shell/HelpCatalog.h"
#include "app/shell/HelpInlineMarkdown.h"
#include "app/shell/HelpMarkdownParser.h"
#include "app/views/TextStyles.h"

namespace corvinelle::shell::HelpMarkdownDocument {

namespace {

using brand::CorvinelleBrand::bronze;
using brand::CorvinelleBrand::champagne;
using brand::CorvinelleBrand::sand;

// Scales the alpha the colour already has instead of replacing it, so a half-transparent colour at
// 0.9 ends up at 0.45.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QTextCharFormat charFormat(const QFont& font, const QColor& colour) {
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

// The block's text through the brand filter and the inline reader; a text the reader rejects
// is shown as it stands.
void insertStyled(QTextCursor& cursor, const QString& text, const QTextCharFormat& base) {
    const QString filtered = HelpCatalog::preventBrandHyphenation(text);
    const auto runs = HelpInlineMarkdown::parse(filtered);
    if (!runs) {
        cursor.insertText(filtered, base);
        return;
    }
    for (const HelpInlineRun& run : *runs) {
        // Starts from the base again for each run, so no style leaks into the next one. What a run
        // doesn't set, such as the size of code or the weight of a link, stays that of the
        // surrounding block.
        QTextCharFormat format = base;
        if (run.strong) format.setFontWeight(QFont::Bold);
        if (run.emphasis) format.setFontItalic(true);
        if (run.code) {
            format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            format.setFontFixedPitch(true);
        }
        if (!run.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
            format.setForeground(sand());
            format.setFontUnderline(true);
        }
        cursor.insertText(run.text, format);
    }
}

// Ties the character inserted for a rule to the handler registered in write; both must use this
// number. Qt leaves the values from UserObject upwards to applications.
constexpr int ruleObjectType = QTextFormat::UserObject + 1;

// Draws a rule: 1 px high across the text's width, in bronze.
class RuleObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat&) override {
        const QTextFrameFormat root = document->rootFrame()->frameFormat();
        // textWidth() is -1 while no width has been set, which would give a negative size without
        // the clamp below.
        const double width = document->textWidth() - root.leftMargin() - root.rightMargin();
        return {std::max(0.0, width), 1.0};
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override {
        painter->fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1.0), withOpacity(bronze(), ruleOpacity));
    }
};

// Starts the next block of the document. The cursor's block is reused while it is still
// unused: the empty block a new document has, and the one that follows a rule's frame.
void startBlock(QTextCursor& cursor, bool& reuse, const QTextBlockFormat& format, const QTextCharFormat& chars) {
    // Without the reuse an empty line would stand above the first heading or paragraph, as a
    // QTextDocument is never without a block. The flag is cleared on first use, and later calls
    // insert a new block.
    if (reuse) {
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(chars);
        reuse = false;
    } else {
        cursor.insertBlock(format, chars);
    }
}

}  // namespace

// Values are the size, the space above and the space below. The parser yields levels 1 to 3, so
// the default is level 3.
HeadingStyle headingStyle(int level) {
    switch (level) {
        case 1: return {26, 8, 10};
        case 2: return {18, 20, 8};
        default: return {15, 14, 6};
    }
}

QColor headingColor(int level) {
    switch (level) {
        case 1: return champagne();
        case 2: return sand();
        default: return withOpacity(champagne(), 0.9);
    }
}

QFont pixelFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    // setPixelSize takes an int, so fractions are settled here: the body's 14.5 becomes 15 and the
    // list numbers' 13.5 becomes 14.
    font.setPixelSize(static_cast<int>(std::lround(points)));
    font.setWeight(weight);
    return font;
}

void write(QTextDocument& document, const QString& markdown, const QPalette& palette) {
    document.clear();
    // The handler is a child of the document, which owns it and keeps it through clear(). Looking
    // for the child first stops a second write from registering another.
    if (!document.findChild<RuleObject*>()) document.documentLayout()->registerHandler(ruleObjectType, new RuleObject(&document));
    // Takes away Qt's default margin, so that text and rules use the full width and the gaps below
    // are the only space around the blocks.
    document.setDocumentMargin(0);
    // Only the body colour follows the palette; the heading, marker, link and rule colours come
    // from the brand.
    const QColor primary = withOpacity(views::TextStyles::foreground(views::Foreground::Primary, palette), bodyOpacity);
    const QTextCharFormat body = charFormat(pixelFont(bodyPixelSize, QFont::Normal), primary);
    const QTextCharFormat bullet = charFormat(pixelFont(bodyPixelSize, QFont::DemiBold), withOpacity(sand(), 0.9));
    // The rounded design of the numbers is the regular face here.
    const QTextCharFormat number = charFormat(pixelFont(numberPixelSize, QFont::DemiBold), withOpacity(champagne(), 0.95));

    QTextCursor cursor(&document);
    bool reuse = true;
    double pendingGap = 0.0;  // the space the previous block keeps below itself

    const auto blocks = HelpMarkdownParser::blocks(markdown);
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const HelpMarkdownBlock& block = blocks[index];
        const bool isFirst = index == 0;
        switch (block.kind) {
            case HelpMarkdownBlock::Kind::Heading: {
                const HeadingStyle style = headingStyle(block.level);
                QTextBlockFormat format;
                // Both spaces are added, since Qt would keep just the larger of two margins. A
                // second-level heading after a paragraph gets 8 + 20 = 28, and with the
                // paragraph's trailing line spacing of 4 the visible gap is 32, that is 12 + 20.
                format.setTopMargin(pendingGap + (isFirst ? 0.0 : style.topSpace));
                format.setBottomMargin(0);
                format.setHeadingLevel(block.level);
                const QTextCharFormat chars =
                    charFormat(pixelFont(style.pixelSize, QFont::DemiBold), headingColor(block.level));
                startBlock(cursor, reuse, format, chars);
                insertStyled(cursor, block.text, chars);
                pendingGap = style.bottomSpace;
                break;
            }
            case HelpMarkdownBlock::Kind::Paragraph: {
                QTextBlockFormat format;
                // Holds all of the space above, because the previous block's bottom margin is 0.
                // After a first-level heading this is 10.
                format.setTopMargin(pendingGap);
                format.setBottomMargin(0);
                format.setLineHeight(paragraphLineSpacing, QTextBlockFormat::LineDistanceHeight);
                startBlock(cursor, reuse, format, body);
                insertStyled(cursor, block.text, body);
                // The line spacing also follows the last line; it is part of the gap below.
                pendingGap = paragraphBottom - paragraphLineSpacing;
                break;
            }
            case HelpMarkdownBlock::Kind::Bullets:
            case HelpMarkdownBlock::Kind::Numbered: {
                const bool numbered = block.kind == HelpMarkdownBlock::Kind::Numbered;
                const double inset = numbered ? numberInset : bulletInset;
                const double box = numbered ? numberBox : bulletBox;
                // A hanging indent: the first line starts at the marker's box, wrapped lines at
                // the text. Tab positions count from the first line's start.
                QTextBlockFormat format;
                // For bullets the text edge is 4 + 12 + 10 = 26 and the first line starts 22 to
                // the left of it, at 4. For numbers it is 2 + 22 + 10 = 34, with the first line at
                // 2.
                format.setLeftMargin(inset + box + markerGap);
                format.setTextIndent(-(box + markerGap));
                format.setLineHeight(listLineSpacing, QTextBlockFormat::LineDistanceHeight);
                format.setBottomMargin(0);
                QList<QTextOption::Tab> tabs;
                // The right tab lines numbers up at their full stops, so "9." and "10." end at the
                // same place; a bullet is centred in its box instead.
                if (numbered) tabs.push_back(QTextOption::Tab(box, QTextOption::RightTab));
                else tabs.push_back(QTextOption::Tab(box / 2, QTextOption::CenterTab));
                // Puts the text of the first line at the left margin, where the wrapped lines
                // begin: 4 + 22 = 26 for bullets.
                tabs.push_back(QTextOption::Tab(box + markerGap, QTextOption::LeftTab));
                format.setTabPositions(tabs);
                for (qsizetype item = 0; item < block.items.size(); ++item) {
                    // The list spacing already follows the previous item's last line, so the
                    // margin adds only the rest: 7 - 3 = 4. The first item takes the gap left by
                    // the block before the list.
                    format.setTopMargin(item == 0 ? pendingGap : listItemSpacing - listLineSpacing);
                    startBlock(cursor, reuse, format, body);
                    cursor.insertText(QStringLiteral("\t"), body);
                    // Items are counted from 1 here. The parser drops the written numbers, so a
                    // list that starts at "3." is shown from "1.".
                    cursor.insertText(numbered ? QStringLiteral("%1.").arg(item + 1) : QStringLiteral("•"),
                                      numbered ? number : bullet);
                    cursor.insertText(QStringLiteral("\t"), body);
                    insertStyled(cursor, block.items[item], body);
                }
                pendingGap = listBottom - listLineSpacing;
                break;
            }
            case HelpMarkdownBlock::Kind::Rule: {
                // A block one line of 1 px high holding the rule as an object as wide as the
                // text: a block background would cover a whole line of the smallest font.
                QTextBlockFormat format;
                format.setTopMargin(pendingGap + ruleSpace);
                format.setBottomMargin(0);
                // Fixes the line at 1 px whatever the font asks for. The rule object draws at that
                // same height.
                format.setLineHeight(1, QTextBlockFormat::FixedHeight);
                QTextCharFormat rule = body;
                QFont tiny = body.font();
                tiny.setPixelSize(1);
                rule.setFont(tiny);
                // Opens the block before the object type is set, so the block's own character
                // format stays plain and only the inserted character is a rule.
                startBlock(cursor, reuse, format, rule);
                rule.setObjectType(ruleObjectType);
                rule.setVerticalAlignment(QTextCharFormat::AlignTop);
                cursor.insertText(QString(QChar::ObjectReplacementCharacter), rule);
                // No line spacing to take off here, as the line height is fixed.
                pendingGap = ruleSpace;
                break;
            }
        }
    }
    // The last block keeps its own space below: nothing follows to collapse it with.
    if (!blocks.isEmpty()) {
        // The cursor is still in the last block written. After a paragraph the margin is 8, which
        // with the trailing line spacing makes the intended 12. With no blocks there is nothing to
        // adjust, and the cleared document stays empty.
        QTextBlockFormat last = cursor.blockFormat();
        last.setBottomMargin(pendingGap);
        cursor.setBlockFormat(last);
    }
}

}  // namespace corvinelle::shell::HelpMarkdownDocument

#include "HelpMarkdownDocument.moc"
