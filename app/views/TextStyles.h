#pragma once

// The application's text styles and label colours, derived from the application font and the
// widget palette so that every view scales with the user's font size and follows the theme.
//
// Threads: main thread (reads the application font and palette).

#include <QColor>
#include <QFont>
#include <QPalette>

namespace corvinelle::views {

enum class TextStyle {
    LargeTitle,   // 2 × the body size
    Title2,       // 1.3 ×
    Title3,       // 1.15 ×
    Headline,     // body size, semibold
    Body,         // the application font's size
    Subheadline,  // 0.85 ×
    Caption,      // 0.77 ×
    Caption2,     // 0.77 ×
};

enum class FontDesign {
    Default,
    MonospacedDigits,  // digits share one advance, so counters do not jitter
    Monospaced,        // every character shares one advance
};

// How strongly a label stands out: the window text colour at falling opacity.
enum class Foreground { Primary, Secondary, Tertiary, Quaternary };

namespace TextStyles {

// The style's point size over the application font's.
double scale(TextStyle style);

// The style's font. A weight of -1 takes the style's own (semibold for Headline, else normal).
QFont font(TextStyle style, int weight = -1, FontDesign design = FontDesign::Default);

// `font` in `design`: for MonospacedDigits the font itself when its digits already share one
// advance (DejaVu Sans does), else the system's fixed-pitch font at the same size and weight.
QFont withDesign(QFont font, FontDesign design);

QColor foreground(Foreground level, const QPalette& palette = QPalette());
double foregroundOpacity(Foreground level);

// Palette roles that stand for the system's named colours.
QColor accent(const QPalette& palette = QPalette());             // Highlight
QColor controlBackground(const QPalette& palette = QPalette());  // Base
QColor windowMaterial(const QPalette& palette = QPalette());     // Window, also the bars' material
QColor underPage(const QPalette& palette = QPalette());          // Dark

}  // namespace TextStyles

}  // namespace corvinelle::views
