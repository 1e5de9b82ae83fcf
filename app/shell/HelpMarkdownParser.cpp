/*
 * Cuts a text into headings, paragraphs, lists and rules, looking at one trimmed line at a time.
 * blocks() first turns the lines into lists of grapheme clusters, and the tests for the block
 * kinds work on those, so a marker that carries a combining mark is not taken for a marker. The
 * kind of a line decides the block; lists and paragraphs then take in the lines that follow until
 * one doesn't fit. Inline markup is left in the texts as written.
 */
#include "app/shell/HelpMarkdownParser.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace corvinelle::shell::HelpMarkdownParser {

namespace {

// A line cut into grapheme clusters.
QStringList graphemes(const QString& line) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) result.push_back(line.mid(start, end - start));
        start = end;
    }
    return result;
}

bool isHorizontalSpace(const QString& grapheme) {
    if (grapheme.size() != 1) return false;  // a space carrying a mark is a character of its own
    const QChar c = grapheme.front();
    // Covers the no-break space and the other Unicode space separators, but not a carriage return.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool is(const QString& grapheme, char c) { return grapheme.size() == 1 && grapheme.front() == QLatin1Char(c); }

// Numeric_Type Decimal, Digit or Numeric: the digits of every script, Roman numeral
// characters, fractions, CJK numerals and the like.
bool isNumberCharacter(const QString& grapheme) {
    // Only the first code point counts, so a digit with a mark on it still passes. The cluster
    // must not be empty; those from graphemes() never are.
    const char32_t first = grapheme.front().isHighSurrogate() && grapheme.size() > 1
                               ? QChar::surrogateToUcs4(grapheme[0], grapheme[1])
                               : grapheme.front().unicode();
    return u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QStringList trimmedGraphemes(const QString& line) {
    QStringList g = graphemes(line);
    qsizetype begin = 0, end = g.size();
    while (begin < end && isHorizontalSpace(g[begin])) ++begin;
    while (end > begin && isHorizontalSpace(g[end - 1])) --end;
    return g.mid(begin, end - begin);
}

// Takes three or more hyphens with nothing between them. "- - -" is therefore a bullet with the
// text "- -".
bool isRule(const QStringList& g) {
    if (g.size() < 3) return false;
    for (const QString& c : g)
        if (!is(c, '-')) return false;
    return true;
}

// The marker needs a plain space after it: "**Note**" is no bullet, and neither is a lone "-",
// whose trailing space has been trimmed away.
bool isBullet(const QStringList& g) { return g.size() >= 2 && (is(g[0], '-') || is(g[0], '*')) && is(g[1], ' '); }

std::optional<QString> numberedItemOf(const QStringList& g) {
    qsizetype dot = -1;
    for (qsizetype i = 0; i < g.size(); ++i)
        if (is(g[i], '.')) {
            dot = i;
            break;
        }
    // Covers both a line without a full stop and one that begins with it, where no number could
    // precede.
    if (dot <= 0) return std::nullopt;
    for (qsizetype i = 0; i < dot; ++i)
        if (!isNumberCharacter(g[i])) return std::nullopt;
    // "12. Save" gives "Save", while "3.5 mm" fails here because a digit follows its first full
    // stop. "1." alone fails as well, since trimming leaves nothing behind it.
    if (dot + 1 >= g.size() || !is(g[dot + 1], ' ')) return std::nullopt;
    return g.mid(dot + 2).join(QString());
}

std::optional<HelpMarkdownBlock> headingOf(const QStringList& g) {
    qsizetype n = 0;
    while (n < g.size() && is(g[n], '#')) ++n;
    // Four or more "#" make no heading, nor does "#" without a space and text behind it. The size
    // test has to come before g[n] is read.
    if (n < 1 || n > 3 || g.size() <= n || !is(g[n], ' ')) return std::nullopt;
    return HelpMarkdownBlock::heading(static_cast<int>(n), trimmed(g.mid(n + 1).join(QString())));
}

}  // namespace

QString trimmed(const QString& line) { return trimmedGraphemes(line).join(QString()); }

std::optional<QString> numberedItem(const QString& trimmedLine) { return numberedItemOf(graphemes(trimmedLine)); }

QList<HelpMarkdownBlock> blocks(const QString& text) {
    QString normalised = text;
    // Splitting at "\n" alone would leave "\r" at the line ends, which trimming doesn't remove,
    // and "---" would no longer be seen as a rule.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    QList<QStringList> trimmedLines;
    trimmedLines.reserve(lines.size());
    for (const QString& line : lines) trimmedLines.push_back(trimmedGraphemes(line));

    QList<HelpMarkdownBlock> result;
    const qsizetype count = trimmedLines.size();
    qsizetype i = 0;
    while (i < count) {
        const QStringList& g = trimmedLines[i];
        if (g.isEmpty()) {
            ++i;
        } else if (isRule(g)) {
            result.push_back(HelpMarkdownBlock::rule());
            ++i;
        } else if (auto heading = is(g[0], '#') ? headingOf(g) : std::nullopt) {
            result.push_back(*heading);
            ++i;
        } else if (isBullet(g)) {
            QStringList items;
            // Stops at the first line that is no bullet, a blank one included, so a wrapped line
            // below an item becomes a paragraph.
            for (; i < count && isBullet(trimmedLines[i]); ++i) items.push_back(trimmedLines[i].mid(2).join(QString()));
            result.push_back(HelpMarkdownBlock::bullets(items));
        } else if (numberedItemOf(g)) {
            QStringList items;
            for (; i < count; ++i) {
                const auto item = numberedItemOf(trimmedLines[i]);
                if (!item) break;
                items.push_back(*item);
            }
            result.push_back(HelpMarkdownBlock::numbered(items));
        } else {
            // The first line is taken without further tests, so a line such as "#### x", which
            // failed as a heading, still moves i forward.
            QStringList taken{g.join(QString())};
            for (++i; i < count; ++i) {
                const QStringList& next = trimmedLines[i];
                // Any line starting with "#" ends the paragraph, even if it then turns out to be
                // no heading and starts a paragraph of its own. The test for an empty line must
                // come first, as next[0] needs a cluster.
                if (next.isEmpty() || is(next[0], '#') || isBullet(next) || numberedItemOf(next) || isRule(next)) break;
                taken.push_back(next.join(QString()));
            }
            result.push_back(HelpMarkdownBlock::paragraph(taken.join(QLatin1Char(' '))));
        }
    }
    return result;
}

}  // namespace corvinelle::shell::HelpMarkdownParser
