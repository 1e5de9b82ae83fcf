#pragma once

// Lays a help topic's Markdown out as a QTextDocument in the brand's styles: headings, paragraphs,
// bullet and numbered lists and rules, with their inline emphasis, code and links. The document
// is plain text blocks (one per heading, paragraph, list item and rule), so a reader can select
// and copy across all of them.
//
// Vertical rhythm: every block has its own space above and below. QTextDocument would collapse a
// bottom margin with the next top margin (keeping the larger), so each whole gap is put into the
// next block's top margin instead. Line spacing is added after a block's last line as well, so
// it counts as part of the gap below. A rule is a drawn object on a line 1 px high.
//
// Threads: main thread (fonts and palette).

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QTextDocument;

namespace corvinelle::shell {

namespace HelpMarkdownDocument {

// Sizes in points (device-independent pixels).
struct HeadingStyle {
    int pixelSize;
    double topSpace;     // above it, unless it is the first block
    double bottomSpace;  // below it
};
HeadingStyle headingStyle(int level);
QColor headingColor(int level);

constexpr double bodyPixelSize = 14.5;
constexpr double numberPixelSize = 13.5;
constexpr double bodyOpacity = 0.92;
constexpr double paragraphLineSpacing = 4.0;
constexpr double listLineSpacing = 3.0;
constexpr double paragraphBottom = 12.0;
constexpr double listItemSpacing = 7.0;
constexpr double listBottom = 14.0;
constexpr double bulletInset = 4.0;
constexpr double numberInset = 2.0;
constexpr double bulletBox = 12.0;
constexpr double numberBox = 22.0;
constexpr double markerGap = 10.0;
constexpr double ruleSpace = 18.0;
constexpr double ruleOpacity = 0.45;

// Replaces `document`'s content with `markdown` laid out; text colours derive from `palette`.
void write(QTextDocument& document, const QString& markdown, const QPalette& palette = QPalette());

// The whole-pixel font of a size in points: pixel sizes are whole numbers, halves round up.
QFont pixelFont(double points, QFont::Weight weight);

}  // namespace HelpMarkdownDocument

}  // namespace corvinelle::shell
