/*
 * Derives the views' fonts and label colours from the application font and a palette. font()
 * scales the application font's point size, settles the weight and passes the result through
 * withDesign(), which may swap in the system's fixed-pitch family. foreground() changes only the
 * alpha of one palette colour. Nothing is cached, so a font or colour already handed out does not
 * follow a later change of font or palette.
 */
#include "app/views/TextStyles.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace corvinelle::views::TextStyles {

double scale(TextStyle style) {
    switch (style) {
        case TextStyle::LargeTitle: return 2.0;
        case TextStyle::Title2: return 1.3;
        case TextStyle::Title3: return 1.15;
        case TextStyle::Headline: return 1.0;
        case TextStyle::Body: return 1.0;
        case TextStyle::Subheadline: return 0.85;
        case TextStyle::Caption: return 0.77;
        case TextStyle::Caption2: return 0.77;
    }
    // Reached only by a value outside the enumerators; with no default label the compiler can
    // still warn when a new style is left out.
    return 1.0;
}

namespace {

bool digitsShareOneAdvance(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // Compared exactly against the advance of '0', so even a fractional difference counts as
    // uneven digits.
    for (char c = '1'; c <= '9'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) != zero) return false;
    return true;
}

QFont fixedFontLike(const QFont& font) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Needs a font sized in points, since pointSizeF() is -1 for one sized in pixels. font() sets
    // a point size before it gets here.
    fixed.setPointSizeF(font.pointSizeF());
    fixed.setWeight(font.weight());
    fixed.setItalic(font.italic());
    return fixed;
}

}  // namespace

QFont withDesign(QFont font, FontDesign design) {
    switch (design) {
        case FontDesign::Default: return font;
        case FontDesign::MonospacedDigits: return digitsShareOneAdvance(font) ? font : fixedFontLike(font);
        case FontDesign::Monospaced: return fixedFontLike(font);
    }
    return font;
}

QFont font(TextStyle style, int weight, FontDesign design) {
    QFont result = QApplication::font();
    // An application font sized in pixels has no point size, so it is converted at 96 pixels per
    // inch: 16 px gives 12 pt, and Title2 then comes to 15.6 pt.
    const double base = result.pointSizeF() > 0 ? result.pointSizeF() : result.pixelSize() * 72.0 / 96.0;
    result.setPointSizeF(base * scale(style));
    // Any negative weight, not just -1, selects the style's own.
    if (weight < 0) weight = style == TextStyle::Headline ? QFont::DemiBold : QFont::Normal;
    result.setWeight(static_cast<QFont::Weight>(weight));
    return withDesign(result, design);
}

double foregroundOpacity(Foreground level) {
    switch (level) {
        case Foreground::Primary: return 0.85;
        case Foreground::Secondary: return 0.50;
        case Foreground::Tertiary: return 0.26;
        case Foreground::Quaternary: return 0.10;
    }
    return 1.0;
}

QColor foreground(Foreground level, const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(static_cast<float>(foregroundOpacity(level)));
    return colour;
}

QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor controlBackground(const QPalette& palette) { return palette.color(QPalette::Base); }
QColor windowMaterial(const QPalette& palette) { return palette.color(QPalette::Window); }
QColor underPage(const QPalette& palette) { return palette.color(QPalette::Dark); }

}  // namespace corvinelle::views::TextStyles
