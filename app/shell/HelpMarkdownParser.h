#pragma once

// The block grammar of the help topics: headings of three levels, paragraphs, bullet and
// numbered lists and rules, read line by line after trimming. Inline markup stays in the texts
// as written (HelpInlineMarkdown reads it). Any text parses: what fits no rule is a paragraph.
//
// Counts and positions are in user-perceived characters (grapheme clusters): "-" with an accent
// on it is not a dash.
//
// Threads: no state; any thread may call.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvinelle::shell {

struct HelpMarkdownBlock {
    enum class Kind { Heading, Paragraph, Bullets, Numbered, Rule };

    Kind kind = Kind::Paragraph;
    int level = 0;      // Heading: 1, 2 or 3
    QString text;       // Heading, Paragraph
    QStringList items;  // Bullets, Numbered

    static HelpMarkdownBlock heading(int level, QString text) { return {Kind::Heading, level, std::move(text), {}}; }
    static HelpMarkdownBlock paragraph(QString text) { return {Kind::Paragraph, 0, std::move(text), {}}; }
    static HelpMarkdownBlock bullets(QStringList items) { return {Kind::Bullets, 0, {}, std::move(items)}; }
    static HelpMarkdownBlock numbered(QStringList items) { return {Kind::Numbered, 0, {}, std::move(items)}; }
    static HelpMarkdownBlock rule() { return {Kind::Rule, 0, {}, {}}; }

    bool operator==(const HelpMarkdownBlock&) const = default;
};

namespace HelpMarkdownParser {

// The blocks of a topic's text in order; none for an empty or blank text.
QList<HelpMarkdownBlock> blocks(const QString& text);

// The item text of a trimmed line of the form <number characters>". "<text>, else none.
std::optional<QString> numberedItem(const QString& trimmedLine);

// `line` without tabs and space separators (Unicode category Zs) at either end. Other
// characters stay, a lone carriage return among them.
QString trimmed(const QString& line);

}  // namespace HelpMarkdownParser

}  // namespace corvinelle::shell
