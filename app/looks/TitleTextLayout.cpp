#include "app/looks/TitleTextLayout.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideMotion.h"

namespace corvinelle::looks::TitleSlide {

namespace {

constexpr double kReferenceShortEdgePoints = 1080.0;
constexpr double kExplicitSizeAbovePoints = 0.5;
constexpr double kAutoSizeOfShortEdge = 0.11;
constexpr double kMinAutoSizePoints = 28.0;
constexpr double kInsetOfShortEdge = 0.06;
constexpr double kInsetFactor = 1.6;
constexpr double kMinScale = 0.001;
constexpr double kMinWidthOfFontSize = 0.5;
constexpr double kMinHeightOfFontSize = 1.2;
constexpr double kMinMeasuredWidth = 0.5;
// Font sizes are held within what the glyph engine's fixed-point metrics carry: beyond some
// 16000 pixels they wrap around. Documents are not limited, and no title is set that large.
constexpr double kMinFontPixels = 1.0 / 64.0;
constexpr double kMaxFontPixels = 8192.0;
// Line heights are sums of 1/64 pixels; this only absorbs rounding in the comparison.
constexpr double kFitTolerance = 1e-6;

double heldFontSize(double size) {
    if (!(size >= kMinFontPixels)) return kMinFontPixels;  // NaN too
    return std::min(size, kMaxFontPixels);
}

QFont titleFont(const QString& family, QFont::Weight weight, double size) {
    QFont font(family);
    font.setWeight(weight);
    font.setPointSizeF(heldFontSize(size));
    // Unhinted outlines and advances scale linearly, so a layout at one scale is the same layout
    // at another: the editor and the images agree.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont systemTitleFont(double size) {
    return titleFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), QFont::DemiBold, size);
}

// What fontconfig falls back to for a name it cannot match at all.
const QString& fallbackFamily() {
    static const QString family = QFontInfo(QFont(QStringLiteral("corvinelle-no-such-family-7f3a91"))).family();
    return family;
}

// Qt scales an absolute letter spacing by the font's DPI over the screen's in whole numbers,
// so a font made for a 72 dpi bitmap would lose its kern. Text is laid out with fonts of the
// screen's DPI instead, sized so that their pixels are the bitmap's; a laid-out text draws at
// its own pixel size on any device.
QFont layoutFont(const TextAttributes& attributes) {
    const QImage screenDpi(1, 1, QImage::Format_ARGB32_Premultiplied);  // made with the screen's DPI
    return attributes.fontFor(screenDpi);
}

double measuredWidth(const TitleLines& lines, const QString& text, const TextAttributes& attributes, double width) {
    const double widest = lines.widestLine();
    if (widest >= kMinMeasuredWidth) return widest;
    // No line took any width (an empty text): the advance of the whole text instead.
    return std::min(attributes.metrics().horizontalAdvance(text), std::max(width, 0.0));
}

}  // namespace

std::optional<int> bitmapPixels(double points, double scale) {
    const double pixels = std::round(points * scale);
    if (!std::isfinite(pixels) || pixels > imaging::kMaxPixelCoordinate) return std::nullopt;
    return std::max(2, int(std::max(pixels, 0.0)));
}

void TextAttributes::setKern(double value) {
    kern = value;
    font.setLetterSpacing(QFont::AbsoluteSpacing, value);
}

QFontMetricsF TextAttributes::metrics() const { return QFontMetricsF(layoutFont(*this)); }

QFont TextAttributes::fontFor(const QPaintDevice& device) const {
    QFont scaled = font;
    const int dpi = device.logicalDpiY();
    if (dpi > 0) scaled.setPointSizeF(font.pointSizeF() * 72.0 / dpi);
    return scaled;
}

QFont resolveFont(std::string_view family, double size) {
    const QString name = QString::fromUtf8(family.data(), qsizetype(family.size())).trimmed();
    if (name.isEmpty() || name.compare(QStringLiteral("system"), Qt::CaseInsensitive) == 0)
        return systemTitleFont(size);
    for (const QString& listed : QFontDatabase::families()) {
        if (listed.compare(name, Qt::CaseInsensitive) == 0) return titleFont(listed, QFont::Normal, size);
    }
    const QString substitute = QFontInfo(QFont(name)).family();
    if (!substitute.isEmpty() && substitute != fallbackFamily()) return titleFont(substitute, QFont::Normal, size);
    return systemTitleFont(size);
}

double resolvedFontSize(const TitleSlideSettings& settings, double shortEdge) {
    if (settings.fontSizePoints > kExplicitSizeAbovePoints)
        return settings.fontSizePoints * (shortEdge / kReferenceShortEdgePoints);
    return std::max(kMinAutoSizePoints, shortEdge * kAutoSizeOfShortEdge);
}

TextAttributes previewTextAttributes(double fontSize, bool rtl, const TitleSlideSettings& settings) {
    TextAttributes a;
    a.font = resolveFont(settings.fontFamily, fontSize);
    const Rgba c = settings.textColor();
    a.color = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
    a.option = QTextOption(qtAlignment(settings.alignment));
    a.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    a.option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    a.option.setUseDesignMetrics(true);
    a.setKern(TitleSlideMotion::letterSpacing);
    return a;
}

namespace {

// QTextLayout breaks lines only at U+2028; a typed Return ('\n') would otherwise run on as if it
// were a space. The length is kept, so positions in the laid-out text are positions in `text`.
QString withLineSeparators(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            text[i] = QChar(0x200B);  // zero width: CR LF is one break
        else if (c == u'\n' || c == u'\r' || c == QChar(QChar::ParagraphSeparator))
            text[i] = QChar(QChar::LineSeparator);
    }
    return text;
}

}  // namespace

TitleLines::TitleLines(const QString& text, const TextAttributes& attributes, double width) {
    layout_ = std::make_unique<QTextLayout>(withLineSeparators(text), layoutFont(attributes));
    layout_->setTextOption(attributes.option);
    layout_->setCacheEnabled(true);
    const double lineWidth = width > 0.0 ? width : 0.0;
    double y = 0.0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0.0, y));
        y += line.height();
    }
    layout_->endLayout();
}

TitleLines::~TitleLines() = default;

int TitleLines::lineCount() const { return layout_->lineCount(); }

QString TitleLines::lineText(int index) const {
    const QTextLine line = layout_->lineAt(index);
    return layout_->text().mid(line.textStart(), line.textLength());
}

double TitleLines::widestLine() const {
    double widest = 0.0;
    for (int i = 0; i < layout_->lineCount(); ++i) widest = std::max(widest, layout_->lineAt(i).naturalTextWidth());
    return widest;
}

int TitleLines::linesFitting(double height) const {
    int fitting = 0;
    while (fitting < layout_->lineCount()) {
        const QTextLine line = layout_->lineAt(fitting);
        if (!(line.y() + line.height() <= height + kFitTolerance)) break;
        ++fitting;
    }
    return fitting;
}

double TitleLines::heightFitting(double height) const {
    const int fitting = linesFitting(height);
    if (fitting == 0) return 0.0;
    const QTextLine last = layout_->lineAt(fitting - 1);
    return last.y() + last.height();
}

void TitleLines::draw(QPainter& painter, QPointF topLeft, double height) const {
    const int fitting = linesFitting(height);
    for (int i = 0; i < fitting; ++i) layout_->lineAt(i).draw(&painter, topLeft);
}

double measuredTitleWidth(const QString& text, const TextAttributes& attributes, double width) {
    const TitleLines lines(text, attributes, width);
    return measuredWidth(lines, text, attributes, width);
}

TextAttributes scaledTextAttributes(const TextLayout& layout, bool rtl, const TitleSlideSettings& settings,
                                    double scale) {
    TextAttributes attributes = previewTextAttributes(layout.fontSize, rtl, settings);
    // The letter spacing stays the same in points at any scale.
    if (std::fabs(scale - 1.0) > kMinScale) attributes.setKern(TitleSlideMotion::letterSpacing * scale);
    return attributes;
}

TextLayout textLayout(std::string_view text, bool rtl, const TitleSlideSettings& settings, int pixelWidth,
                      int pixelHeight, double scale) {
    return textLayout(QString::fromUtf8(text.data(), qsizetype(text.size())), rtl, settings, pixelWidth, pixelHeight,
                      scale);
}

TextLayout textLayout(const QString& text, bool rtl, const TitleSlideSettings& settings, int pixelWidth,
                      int pixelHeight, double scale) {
    const double shortEdge = std::min(pixelWidth, pixelHeight);
    const double base = resolvedFontSize(settings, shortEdge / std::max(scale, kMinScale));
    const double fontSize = heldFontSize(base * scale);
    const TextAttributes attributes = scaledTextAttributes({{}, {}, fontSize}, rtl, settings, scale);

    const double inset = shortEdge * kInsetOfShortEdge * kInsetFactor;
    const imaging::RectD area{inset, inset, pixelWidth - 2.0 * inset, pixelHeight - 2.0 * inset};
    const TitleLines lines(text, attributes, area.width);
    const double suggestedHeight = lines.heightFitting(area.height);
    const double measured = measuredWidth(lines, text, attributes, area.width);

    const double textW = std::min(std::max(measured, fontSize * kMinWidthOfFontSize), area.width);
    const double textH = std::max(suggestedHeight, fontSize * kMinHeightOfFontSize);
    double x = area.midX() - textW / 2.0;
    if (settings.alignment == TitleSlideAlignment::left) x = area.minX();
    if (settings.alignment == TitleSlideAlignment::right) x = area.maxX() - textW;
    const double y = area.midY() - textH / 2.0;
    return {{area.minX(), y, area.width, textH}, {x, y, textW, textH}, fontSize};
}

double previewFontSize(imaging::SizeD canvas, const TitleSlideSettings& settings) {
    return resolvedFontSize(settings, std::min(canvas.width, canvas.height));
}

double previewTextInset(imaging::SizeD canvas) {
    return std::min(canvas.width, canvas.height) * kInsetOfShortEdge * kInsetFactor;
}

QRectF previewTextLayoutRect(std::string_view text, bool rtl, imaging::SizeD canvas,
                             const TitleSlideSettings& settings) {
    const auto width = bitmapPixels(canvas.width, 1.0), height = bitmapPixels(canvas.height, 1.0);
    if (!width || !height || !std::isfinite(canvas.height)) return {};
    const TextLayout layout = textLayout(resolvedText(text), rtl, settings, *width, *height, 1.0);
    const imaging::RectD r = layout.contentRect;
    // Flipped with the canvas's own height, not the rounded pixel height.
    return {r.minX(), canvas.height - r.maxY(), r.width, r.height};
}

}  // namespace corvinelle::looks::TitleSlide
