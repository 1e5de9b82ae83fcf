#pragma once

// The inline markup of help texts: emphasis (*x* or _x_), strong text (**x** or __x__), code
// spans (`x`), links ([text](address)) and backslash escapes. Delimiters that find no partner
// stay as literal text, and white space is kept exactly as written.
//
// Threads: no state; any thread may call.

#include <QList>
#include <QString>

#include <optional>

namespace corvinelle::shell {

struct HelpInlineRun {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    QString link;  // the address; empty outside links

    bool operator==(const HelpInlineRun&) const = default;
};

namespace HelpInlineMarkdown {

// The runs of `text` in order, neighbours with the same style merged; none when the text is not
// valid UTF-16 (a lone surrogate), which the caller shows verbatim.
std::optional<QList<HelpInlineRun>> parse(const QString& text);

}  // namespace HelpInlineMarkdown

}  // namespace corvinelle::shell
