/*
 * Lays out and paints a title as a small picture: black ground, the text, and a capsule under it
 * when the decoration is on. The layout step looks for the largest size at which the text fits,
 * cuts the text off if none does, and returns the final text, size and rectangles. The painting
 * step takes that result and sets the text again with the same attributes and width, so the lines
 * drawn are the lines measured. Both get their attributes from one shared helper for that reason.
 */
#include "app/looks/TitleSlideThumb.h"

#include <QFontDatabase>
#include <QPainter>

#include <algorithm>

#include <string>

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleTextLayout.h"

namespace corvinelle::looks::TitleSlide {

namespace {

constexpr double kPadding = 6.0;
constexpr double kSpacing = 4.0;
constexpr double kFontSize = 11.0;
constexpr double kTracking = 0.6;
constexpr int kMaxLines = 2;
// Shrinking to fit tries 100 %, 95 %, ... down to 35 % of the font size.
constexpr double kShrinkStep = 0.05;
constexpr int kShrinkSteps = 13;
constexpr double kCapsuleWidth = 28.0;
constexpr double kCapsuleHeight = 1.0;
constexpr double kCapsuleOpacity = 0.7;
constexpr double kFitTolerance = 1e-6;

// Leading, centre and trailing: left and right swap for right-to-left text. A text layout
// takes every alignment as an absolute side, so the swap is made here.
Qt::Alignment textAlignment(TitleSlideAlignment alignment, bool rtl) {
    switch (alignment) {
    case TitleSlideAlignment::left: return rtl ? Qt::AlignRight : Qt::AlignLeft;
    case TitleSlideAlignment::center: return Qt::AlignHCenter;
    case TitleSlideAlignment::right: return rtl ? Qt::AlignLeft : Qt::AlignRight;
    }
    return Qt::AlignHCenter;
}

TextAttributes thumbAttributes(double size, bool rtl, const TitleSlideSettings& settings, QTextOption::WrapMode wrap) {
    TextAttributes a;
    a.font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    a.font.setWeight(QFont::DemiBold);
    a.font.setPointSizeF(size);  // laid out at 72 dpi: pixels, here the painter's logical pixels
    const Rgba c = settings.textColor();
    a.color = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
    a.option = QTextOption(textAlignment(settings.alignment, rtl));
    a.option.setWrapMode(wrap);
    a.option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Must come after a.font is assigned: the spacing is stored in the font too, and a new font
    // would drop it.
    a.setKern(kTracking);
    return a;
}

// Under plain word wrap a word too long for the line sticks out instead of breaking, so the width
// test is what rejects such a size.
bool fits(const TitleLines& lines, double width, double height) {
    return lines.lineCount() <= kMaxLines && lines.widestLine() <= width + kFitTolerance &&
           lines.linesFitting(height) == lines.lineCount();
}

// At the smallest size: the lines that fit (one or two), the last of them cut off with an
// ellipsis.
QString elided(const QString& text, const TextAttributes& attributes, double width, double height) {
    const TitleLines lines(text, attributes, width);
    // One line is kept even when the height has room for none.
    const int kept = std::clamp(lines.linesFitting(height), 1, kMaxLines);
    QString shown;
    qsizetype consumed = 0;
    for (int i = 0; i + 1 < kept; ++i) {
        const QString line = lines.lineText(i);
        shown += line.trimmed() + QChar(QChar::LineSeparator);
        // Counts the untrimmed line, so that the rest starts exactly where the next line does. The
        // layout swaps line breaks one for one, so its lengths are also positions in `text`.
        consumed += line.size();
    }
    const QString rest = text.mid(consumed).simplified();
    return shown + attributes.metrics().elidedText(rest, Qt::ElideRight, width);
}

}  // namespace

TitleThumbLayout titleThumbLayout(const QRectF& rect, std::string_view text, bool rtl,
                                  const TitleSlideSettings& settings) {
    TitleThumbLayout layout;
    const std::string resolved = resolvedText(text);
    layout.text = QString::fromUtf8(resolved.data(), qsizetype(resolved.size()));
    layout.fontSize = kFontSize;
    const QRectF inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // The negated comparisons catch NaN as well. The text rectangle stays empty, which tells the
    // painter to leave the ground black.
    if (!(inner.width() > 0.0) || !(inner.height() > 0.0)) return layout;
    const bool capsule = settings.decorationEnabled;
    // In a 120 × 68 rectangle the inner height is 56, and the capsule with its gap leaves 51 for
    // the text.
    const double textRoom = inner.height() - (capsule ? kSpacing + kCapsuleHeight : 0.0);

    bool fitted = false;
    for (int k = 0; k <= kShrinkSteps && !fitted; ++k) {
        layout.fontSize = kFontSize * (1.0 - kShrinkStep * k);
        const TitleLines lines(layout.text, thumbAttributes(layout.fontSize, rtl, settings, QTextOption::WordWrap),
                               inner.width());
        fitted = fits(lines, inner.width(), textRoom);
    }
    // The search needed whole words to see whether they fit; the final setting may break inside a
    // word, so nothing runs past the inner width.
    const TextAttributes attributes =
        thumbAttributes(layout.fontSize, rtl, settings, QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (!fitted) layout.text = elided(layout.text, attributes, inner.width(), textRoom);

    const TitleLines lines(layout.text, attributes, inner.width());
    layout.lineCount = lines.lineCount();
    // The limit is generous on purpose: it lets every line count, so the result is the height of
    // the whole stack.
    const double textHeight = lines.heightFitting(lines.lineCount() * (rect.height() + layout.fontSize));
    const double stackHeight = textHeight + (capsule ? kSpacing + kCapsuleHeight : 0.0);
    const double top = inner.center().y() - stackHeight / 2.0;
    layout.textRect = QRectF(inner.left(), top, inner.width(), textHeight);
    if (capsule) {
        // The capsule takes the side the alignment names, whatever the direction.
        double x = inner.center().x() - kCapsuleWidth / 2.0;
        if (settings.alignment == TitleSlideAlignment::left) x = inner.left();
        if (settings.alignment == TitleSlideAlignment::right) x = inner.right() - kCapsuleWidth;
        layout.capsule = QRectF(x, top + textHeight + kSpacing, kCapsuleWidth, kCapsuleHeight);
    }
    return layout;
}

void paintTitleThumb(QPainter& painter, const QRectF& rect, std::string_view text, bool rtl,
                     const TitleSlideSettings& settings) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, Qt::black);
    const TitleThumbLayout layout = titleThumbLayout(rect, text, rtl, settings);
    // The early return needs its own restore to balance the save above.
    if (layout.textRect.isEmpty()) {
        painter.restore();
        return;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const TextAttributes attributes =
        thumbAttributes(layout.fontSize, rtl, settings, QTextOption::WrapAtWordBoundaryOrAnywhere);
    const TitleLines lines(layout.text, attributes, layout.textRect.width());
    painter.setPen(attributes.color);
    lines.draw(painter, layout.textRect.topLeft(), layout.textRect.height());
    if (layout.capsule) {
        QColor fill = attributes.color;
        // The text colour's own alpha is kept as a factor: at alpha 0.5 the capsule is drawn at
        // 0.35.
        fill.setAlphaF(fill.alphaF() * kCapsuleOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(*layout.capsule, kCapsuleHeight / 2.0, kCapsuleHeight / 2.0);
    }
    painter.restore();
}

}  // namespace corvinelle::looks::TitleSlide
