/*
 * Checks how help Markdown is cut into headings, paragraphs, bullet lists, numbered lists and
 * rules, mostly through one table of sources and expected blocks. Inline markers pass through
 * untouched in a block's text. Separate tests cover line endings and two helpers, one that
 * recognises a numbered line and one that trims spaces. The expected values are built with the
 * block type's own factory functions and compared whole.
 */
#include "app/shell/HelpMarkdownParser.h"

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {

void PrintTo(const HelpMarkdownBlock& b, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the names must follow the enum's order. A kind
    // added to the enum needs a name here too, or the lookup runs past the end.
    static const char* kinds[] = {"heading", "paragraph", "bullets", "numbered", "rule"};
    *os << kinds[static_cast<int>(b.kind)] << "(";
    if (b.kind == HelpMarkdownBlock::Kind::Heading) *os << b.level << ", ";
    *os << '"' << b.text.toStdString() << '"';
    for (const QString& item : b.items) *os << " [" << item.toStdString() << "]";
    *os << ")";
}

namespace {

using B = HelpMarkdownBlock;
using Blocks = QList<HelpMarkdownBlock>;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(HelpMarkdownParser, BlocksOfEachKindAndTheirEdges) {
    struct Case {
        const char* source;
        Blocks expected;
    };
    // Lines are trimmed before their marker is recognised, so "- " shrinks to "-" and becomes a
    // paragraph. Exactly one space after a marker is consumed: "-   x" keeps two spaces in its
    // item. A blank line or the other kind of marker closes a list, so "- a\n\n- b" gives two
    // lists. "- - -" contains spaces and is therefore a bullet holding "- -", not a rule. A
    // heading, rule or list item may interrupt a paragraph without a blank line.
    const Case cases[] = {
        {"", {}},
        {"  \n\t\n \xC2\xA0 \n", {}},
        // Headings
        {"# Word", {B::heading(1, u("Word"))}},
        {"###   Word   ", {B::heading(3, u("Word"))}},
        {"## Word ##", {B::heading(2, u("Word ##"))}},
        {"#Word", {B::paragraph(u("#Word"))}},
        {"#", {B::paragraph(u("#"))}},
        {"#### Word", {B::paragraph(u("#### Word"))}},
        {"#\tWord", {B::paragraph(u("#\tWord"))}},
        {"words\n# Next", {B::paragraph(u("words")), B::heading(1, u("Next"))}},
        {"words\n#Next", {B::paragraph(u("words")), B::paragraph(u("#Next"))}},
        // Rules
        {"---", {B::rule()}},
        {"-----", {B::rule()}},
        {"--", {B::paragraph(u("--"))}},
        {"- - -", {B::bullets({u("- -")})}},
        {"***", {B::paragraph(u("***"))}},
        {"words\n---", {B::paragraph(u("words")), B::rule()}},
        {"-\xCC\x81--", {B::paragraph(u("-\xCC\x81--"))}},  // an accented dash is no dash
        // Bullets
        {"- a\n* b\n- c", {B::bullets({u("a"), u("b"), u("c")})}},
        {"- a\n\n- b", {B::bullets({u("a")}), B::bullets({u("b")})}},
        {"-   x", {B::bullets({u("  x")})}},
        {"-", {B::paragraph(u("-"))}},
        {"- ", {B::paragraph(u("-"))}},
        {"- item\n  indented", {B::bullets({u("item")}), B::paragraph(u("indented"))}},
        {"  - indented item", {B::bullets({u("indented item")})}},
        // Numbered
        {"3. x\n7. y\n1. z", {B::numbered({u("x"), u("y"), u("z")})}},
        {"12. twelve", {B::numbered({u("twelve")})}},
        {"1.  x", {B::numbered({u(" x")})}},
        {"1) x", {B::paragraph(u("1) x"))}},
        {"1.5 word", {B::paragraph(u("1.5 word"))}},
        {"1.", {B::paragraph(u("1."))}},
        {"1. a\n- b", {B::numbered({u("a")}), B::bullets({u("b")})}},
        {"- a\n1. b", {B::bullets({u("a")}), B::numbered({u("b")})}},
        {"\xD9\xA3. x", {B::numbered({u("x")})}},      // Arabic-Indic three
        {"\xE4\xBA\x94. x", {B::numbered({u("x")})}},  // CJK five
        {"\xE2\x85\xAB. x", {B::numbered({u("x")})}},  // Roman numeral twelve
        {"IV. x", {B::paragraph(u("IV. x"))}},
        // Paragraphs
        {"one\ntwo", {B::paragraph(u("one two"))}},
        {"one  \n   two", {B::paragraph(u("one two"))}},
        {"one\n1. two", {B::paragraph(u("one")), B::numbered({u("two")})}},
        {"one\n- two", {B::paragraph(u("one")), B::bullets({u("two")})}},
        {"a\rb", {B::paragraph(u("a\rb"))}},
        {"\xC2\xA0word\xE2\x80\x83", {B::paragraph(u("word"))}},  // no-break and em spaces trim
        {"Some *emphasis*, `code` and [a link](https://example.org)",
         {B::paragraph(u("Some *emphasis*, `code` and [a link](https://example.org)"))}},
    };
    for (const Case& c : cases) {
        // The source goes into the failure message, since the expected blocks alone would not tell
        // which row failed.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(HelpMarkdownParser::blocks(QString::fromUtf8(c.source)), c.expected);
    }
}

TEST(HelpMarkdownParser, CarriageReturnLineFeedReadsAsLineFeed) {
    // Covers every kind of block, with two paragraph lines that join into one. The result is five
    // blocks: heading, paragraph "first second", bullets a and b, numbered x, and the rule.
    const QString lf = u("# Title\n\nfirst\nsecond\n- a\n- b\n1. x\n---\n");
    QString crlf = lf;
    crlf.replace(u("\n"), u("\r\n"));
    // Without this equivalence a carriage return would stay in the text, because a lone one is not
    // treated as a line break or as trimmable space.
    EXPECT_EQ(HelpMarkdownParser::blocks(crlf), HelpMarkdownParser::blocks(lf));
    EXPECT_EQ(HelpMarkdownParser::blocks(lf).size(), 5);
}

TEST(HelpMarkdownParser, NumberedItemAndTrimming) {
    EXPECT_EQ(HelpMarkdownParser::numberedItem(u("10. ten")), u("ten"));
    // Returns the text after the marker, or nullopt. The next rows each break one condition: no
    // number before the dot, no space after it, and a letter among the digits.
    EXPECT_EQ(HelpMarkdownParser::numberedItem(u(". x")), std::nullopt);
    EXPECT_EQ(HelpMarkdownParser::numberedItem(u("1.x")), std::nullopt);
    EXPECT_EQ(HelpMarkdownParser::numberedItem(u("1a. x")), std::nullopt);
    EXPECT_EQ(HelpMarkdownParser::numberedItem(u("\xC2\xBD. half")), u("half"));  // a fraction is a number
    // Only tabs and space separators trim: a lone carriage return and a line feed stay.
    EXPECT_EQ(HelpMarkdownParser::trimmed(u("\t\xE2\x80\x83 x \r")), u("x \r"));
    // Trimming stops at the first character it does not remove. Above, the space before the
    // carriage return survives for that reason; here the leading line feed stays.
    EXPECT_EQ(HelpMarkdownParser::trimmed(u("\nx")), u("\nx"));
}

}  // namespace
}  // namespace corvinelle::shell
