/*
 * Feeds short UTF-8 sources to the inline parser and compares the list of styled runs that comes
 * back with an expected list. The builder functions fill the run struct by position, so they
 * depend on its fields staying in the order text, strong, emphasis, code, link. A second test
 * covers strings whose UTF-16 is broken, which must be refused rather than parsed as literal text.
 */
#include "app/shell/HelpInlineMarkdown.h"

#include <gtest/gtest.h>

#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {

// GoogleTest finds this printer by argument-dependent lookup, so it must sit in the namespace of
// the run type and not in the anonymous one below. Flags print only when set.
void PrintTo(const HelpInlineRun& r, std::ostream* os) {
    *os << '"' << r.text.toStdString() << '"' << (r.strong ? " strong" : "") << (r.emphasis ? " em" : "")
        << (r.code ? " code" : "") << (r.link.isEmpty() ? "" : " link=") << r.link.toStdString();
}

namespace {

using Runs = QList<HelpInlineRun>;

HelpInlineRun plain(const char* t) { return {QString::fromUtf8(t)}; }
HelpInlineRun strong(const char* t) { return {QString::fromUtf8(t), true}; }
HelpInlineRun em(const char* t) { return {QString::fromUtf8(t), false, true}; }
HelpInlineRun code(const char* t) { return {QString::fromUtf8(t), false, false, true}; }
HelpInlineRun link(const char* t, const char* href, bool isStrong = false) {
    return {QString::fromUtf8(t), isStrong, false, false, QString::fromUtf8(href)};
}

TEST(HelpInlineMarkdown, RunsForEachConstruct) {
    struct Case {
        const char* source;
        Runs expected;
    };
    const Case cases[] = {
        {"plain text", {plain("plain text")}},
        {"a *b* c", {plain("a "), em("b"), plain(" c")}},
        {"a _b_ c", {plain("a "), em("b"), plain(" c")}},
        {"a **b** c", {plain("a "), strong("b"), plain(" c")}},
        {"a __b__ c", {plain("a "), strong("b"), plain(" c")}},
        {"**bold *and* more**", {strong("bold "), {QStringLiteral("and"), true, true}, strong(" more")}},
        {"run `ls -l` now", {plain("run "), code("ls -l"), plain(" now")}},
        {"``a ` b``", {code("a ` b")}},
        {"`*not em*`", {code("*not em*")}},
        {"see [the site](https://example.org).", {plain("see "), link("the site", "https://example.org"), plain(".")}},
        {"[**bold** link](x.md)", {link("bold", "x.md", true), link(" link", "x.md")}},
        {"\\*literal\\*", {plain("*literal*")}},
        {"a \\` b", {plain("a ` b")}},
        {"back\\slash", {plain("back\\slash")}},
        // Unmatched or unusable delimiters stay as written.
        {"*x", {plain("*x")}},
        {"x*", {plain("x*")}},
        {"a * b * c", {plain("a * b * c")}},
        {"`open", {plain("`open")}},
        {"[text](no close", {plain("[text](no close")}},
        {"[text] (x)", {plain("[text] (x)")}},
        {"snake_case_name", {plain("snake_case_name")}},
        {"a  b", {plain("a  b")}},
        {"  lead", {plain("  lead")}},
        {"Ctrl+/", {plain("Ctrl+/")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto runs = HelpInlineMarkdown::parse(QString::fromUtf8(c.source));
        // A refused source ends the whole test here, before the result is dereferenced, so later
        // rows do not run; a mismatch below still lets them run.
        ASSERT_TRUE(runs);
        EXPECT_EQ(*runs, c.expected);
    }
}

TEST(HelpInlineMarkdown, TextThatIsNotValidUtf16IsRejected) {
    QString lone = QStringLiteral("a *b* ");
    lone.append(QChar(0xD800));
    EXPECT_FALSE(HelpInlineMarkdown::parse(lone));
    // Both surrogate halves are present, but the low one comes first, so they form no pair.
    QString reversed = QStringLiteral("x");
    reversed.append(QChar(0xDC00)).append(QChar(0xD800));
    EXPECT_FALSE(HelpInlineMarkdown::parse(reversed));
    EXPECT_TRUE(HelpInlineMarkdown::parse(QString::fromUtf8("emoji \xF0\x9F\x8E\xAC *ok*")));
    // Empty input counts as success with no runs; a refusal would not compare equal to an empty
    // list.
    EXPECT_EQ(HelpInlineMarkdown::parse(QString()), Runs{});
}

}  // namespace
}  // namespace corvinelle::shell
