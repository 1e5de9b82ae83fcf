/*
 * Splits a text into styled runs in one pass from left to right, with recursion for nesting. parse
 * turns away broken UTF-16 and otherwise gives the text to a Reader, whose readSpan collects
 * literal characters until it meets a delimiter. closer and linkAt then look ahead for the
 * partner, and the enclosed part is read by readSpan again with a copy of the style that has one
 * more property set. Results go through append into one shared list, so pending literal text has
 * to be flushed before a nested read, or the runs would come out of order.
 */
#include "app/shell/HelpInlineMarkdown.h"

namespace corvinelle::shell::HelpInlineMarkdown {

namespace {

// Walks by code unit and steps over a high surrogate together with its low one, so a low surrogate
// met on its own is a stray.
bool validUtf16(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// The characters a backslash can escape. Before a letter, digit or space the backslash stays in
// the text, so "C:\dir" is unchanged.
bool isAsciiSymbolOrPunctuation(QChar c) { return c.unicode() < 128 && (c.isPunct() || c.isSymbol()); }

class Reader {
public:
    explicit Reader(const QString& text) : s_(text) {}

    QList<HelpInlineRun> read() {
        // Runs pile up in runs_, which is not cleared here, so a Reader serves for one read.
        readSpan(0, s_.size(), HelpInlineRun{});
        return runs_;
    }

private:
    void append(const QString& text, const HelpInlineRun& style) {
        if (text.isEmpty()) return;
        if (!runs_.isEmpty()) {
            HelpInlineRun& last = runs_.back();
            // Compares the style fields but not the text. Literal pieces that were flushed
            // separately with the same style thus become one run again.
            if (last.strong == style.strong && last.emphasis == style.emphasis && last.code == style.code &&
                last.link == style.link) {
                last.text += text;
                return;
            }
        }
        HelpInlineRun run = style;
        run.text = text;
        runs_.push_back(run);
    }

    qsizetype runLength(qsizetype i, QChar c, qsizetype end) const {
        qsizetype n = 0;
        while (i + n < end && s_[i + n] == c) ++n;
        return n;
    }

    // Positions outside the text count as white space, so a delimiter at the very end cannot open
    // anything.
    bool spaceAt(qsizetype i) const { return i < 0 || i >= s_.size() || s_[i].isSpace(); }
    bool wordAt(qsizetype i) const { return i >= 0 && i < s_.size() && s_[i].isLetterOrNumber(); }

    // The closing delimiter of `width` copies of `c` for an opener ending at `from`: the first
    // such run, not preceded by white space, within [from, end). -1 when there is none.
    qsizetype closer(QChar c, qsizetype width, qsizetype from, qsizetype end) const {
        for (qsizetype j = from; j + width <= end; ++j) {
            // The character after a backslash is skipped, so an escaped delimiter does not close.
            if (s_[j] == QLatin1Char('\\')) {
                ++j;
                continue;
            }
            if (s_[j] == QLatin1Char('`')) {  // code spans bind first
                const qsizetype ticks = runLength(j, QLatin1Char('`'), end);
                const qsizetype close = s_.indexOf(QString(ticks, QLatin1Char('`')), j + ticks);
                if (close >= 0 && close + ticks <= end) j = close + ticks - 1;
                continue;
            }
            if (s_[j] != c) continue;
            // Whole runs are compared and skipped, not single characters. In "**a*b**" the lone
            // star at 3 has length 1 and is passed over, and the pair at 5 closes the strong text.
            const qsizetype run = runLength(j, c, end);
            if (run == width && j > from && !spaceAt(j - 1) &&
                !(c == QLatin1Char('_') && wordAt(j + width)))  // snake_case stays literal
                return j;
            j += run - 1;
        }
        return -1;
    }

    void readSpan(qsizetype begin, qsizetype end, const HelpInlineRun& style) {
        QString literal;
        auto flush = [&] {
            append(literal, style);
            literal.clear();
        };
        qsizetype i = begin;
        while (i < end) {
            const QChar c = s_[i];
            // Keeps the escaped character and drops the backslash. Since i moves past both, the
            // character is not looked at as a delimiter.
            if (c == QLatin1Char('\\') && i + 1 < end && isAsciiSymbolOrPunctuation(s_[i + 1])) {
                literal += s_[i + 1];
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                const qsizetype ticks = runLength(i, c, end);
                const QString fence(ticks, c);
                // In "`a``b`" the first candidate at 2 starts a run of two, so the search goes on
                // behind it and finds the single tick at 5; the code text is "a``b".
                qsizetype close = s_.indexOf(fence, i + ticks);
                // A longer run of backticks does not close a shorter one.
                while (close >= 0 && close + ticks <= end && runLength(close, c, end) != ticks)
                    close = s_.indexOf(fence, close + runLength(close, c, end));
                if (close >= 0 && close + ticks <= end) {
                    flush();
                    HelpInlineRun code = style;
                    code.code = true;
                    // Taken verbatim: no escapes or nested markup are read inside code. The
                    // surrounding strong, emphasis and link settings carry over through the copied
                    // style.
                    append(s_.mid(i + ticks, close - i - ticks), code);
                    i = close + ticks;
                } else {
                    literal += fence;
                    i += ticks;
                }
                continue;
            }
            if (c == QLatin1Char('[')) {
                // When linkAt finds no complete link, control falls through and the "[" is added
                // as an ordinary character.
                if (const auto link = linkAt(i, end)) {
                    flush();
                    HelpInlineRun linked = style;
                    linked.link = link->address;
                    // The link text is read as markup of its own, but only up to its "]", so a
                    // delimiter opened inside cannot pair with one behind the link.
                    readSpan(i + 1, link->textEnd, linked);
                    i = link->end;
                    continue;
                }
            }
            if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
                const qsizetype run = runLength(i, c, end);
                // An opener must touch the text after it. An underscore must also not follow a
                // letter or digit, which keeps the one in "file_name" literal.
                const bool canOpen = !spaceAt(i + run) && !(c == QLatin1Char('_') && wordAt(i - 1));
                bool matched = false;
                // Strong is tried before emphasis. "***a**" finds a closing pair for width 2, so
                // one star stays literal and "a" is strong; "**a*" finds none, then matches width
                // 1 the same way.
                for (const qsizetype width : {qsizetype{2}, qsizetype{1}}) {
                    if (!canOpen || matched || run < width) continue;
                    const qsizetype open = i + run - width;  // extra delimiters stay literal
                    const qsizetype close = closer(c, width, open + width, end);
                    if (close < 0) continue;
                    // The surplus delimiters belong to the outer style and stand before the inner
                    // text, so they are added ahead of the flush.
                    literal += QString(run - width, c);
                    flush();
                    HelpInlineRun inner = style;
                    (width == 2 ? inner.strong : inner.emphasis) = true;
                    readSpan(open + width, close, inner);
                    i = close + width;
                    matched = true;
                }
                if (!matched) {
                    literal += QString(run, c);
                    i += run;
                }
                continue;
            }
            literal += c;
            ++i;
        }
        // Also ends a nested read, so its text is in the list before the caller goes on behind the
        // closing delimiter.
        flush();
    }

    struct Link {
        qsizetype textEnd;  // index of the "]"
        QString address;
        qsizetype end;  // just after the ")"
    };

    // Matches brackets by depth, so "[a [b] c](x)" ends its text at the second "]". The "(" must
    // follow at once, and the first ")" ends the address, which therefore cannot hold one itself.
    // An empty address, or one with a space inside after trimming, is no link.
    std::optional<Link> linkAt(qsizetype open, qsizetype end) const {
        int depth = 0;
        for (qsizetype j = open; j < end; ++j) {
            const QChar c = s_[j];
            if (c == QLatin1Char('\\')) {
                ++j;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']') && --depth == 0) {
                if (j + 1 >= end || s_[j + 1] != QLatin1Char('(')) return std::nullopt;
                const qsizetype close = s_.indexOf(QLatin1Char(')'), j + 2);
                if (close < 0 || close >= end) return std::nullopt;
                const QString address = s_.mid(j + 2, close - j - 2).trimmed();
                if (address.isEmpty() || address.contains(QLatin1Char(' '))) return std::nullopt;
                return Link{j, address, close + 1};
            }
        }
        return std::nullopt;
    }

    // A reference, not a copy: the text must outlive the Reader, as it does in parse, where the
    // Reader is a temporary.
    const QString& s_;
    QList<HelpInlineRun> runs_;
};

}  // namespace

std::optional<QList<HelpInlineRun>> parse(const QString& text) {
    if (!validUtf16(text)) return std::nullopt;
    return Reader(text).read();
}

}  // namespace corvinelle::shell::HelpInlineMarkdown
