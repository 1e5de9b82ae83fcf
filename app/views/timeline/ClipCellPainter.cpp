/*
 * Draws a lane cell in layers from back to front inside a rounded clip: picture, shade and
 * caption, video chrome, grips, duration chip, border. One routine runs the layers in that order,
 * and the local helpers place themselves from the cell's edges. Those helpers leave pen, brush or
 * font changed, so they rely on the outer save and restore. Caption layouts sit in one static
 * cache shared by all cells, so repainting a lane reuses text that is already shaped.
 */
#include "app/views/timeline/ClipCellPainter.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/looks/TitleSlideThumb.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/TextStyles.h"
#include "app/views/VideoPlayBadge.h"
#include "app/views/timeline/DeckStripPainter.h"

namespace corvinelle::views::ClipCellPainter {

namespace {

constexpr double kCornerRadius = 3;
constexpr double kTextPixels = 9;
constexpr double kBadgeDiameter = 14;
constexpr double kInset = 3;
constexpr QColor kPlaceholder{128, 128, 128, 90};

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

QFont font(int weight, FontDesign design = FontDesign::Default) {
    QFont f = TextStyles::withDesign(TextStyles::font(TextStyle::Caption2, weight), design);
    f.setPixelSize(int(kTextPixels));
    return f;
}

// A caption laid out: its glyphs relative to the layout's origin and the lines' height.
struct CaptionLines {
    QList<QGlyphRun> runs;
    double height = 0;
};

// Captions laid out once per text and width: a lane shows a few captions, mostly at one width
// per zoom, and shaping one costs more than drawing it. Kept while the application font stays.
class CaptionCache {
public:
    static constexpr std::size_t capacity = 128;

    // The reference points into the map and holds only until the next call, which may empty it.
    // Draw from it at once and don't keep it.
    const CaptionLines& lines(const QString& text, double width) {
        const QFont app = QApplication::font();
        // Stored glyph runs belong to the fonts they were shaped with, so a new application font
        // rebuilds both fonts and drops every layout.
        if (!(app == appFont_)) {
            appFont_ = app;
            regular_ = font(QFont::Medium);
            small_ = regular_;
            // 9 × 0.8 is 7.2, which the cast cuts to 7 whole pixels.
            small_.setPixelSize(int(kTextPixels * 0.8));
            entries_.clear();
        }
        const Key key{text, width};
        if (auto hit = entries_.find(key); hit != entries_.end()) return hit->second;
        // A full cache is emptied rather than trimmed, so no order of use has to be tracked. The
        // captions still on screen are laid out again as they are next drawn.
        if (entries_.size() >= capacity) entries_.clear();
        return entries_.emplace(key, layOut(text, width)).first->second;
    }

private:
    using Key = std::pair<QString, double>;
    struct Hash {
        std::size_t operator()(const Key& k) const { return qHash(k.first) ^ std::hash<double>{}(k.second); }
    };

    // Up to two wrapped lines, shrunk to 80 % before the rest is cut.
    CaptionLines layOut(const QString& text, double width) const {
        const QFontMetricsF natural(regular_);
        // Two lines offer twice the width: at a width of 40, a caption that runs to 90 pixels on
        // one line takes the small font, one of 75 keeps the regular one.
        const QFont& f = natural.horizontalAdvance(text) > width * 2 ? small_ : regular_;
        QTextLayout layout(text, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        CaptionLines out;
        std::vector<QTextLine> lines;
        // Text left after the second line gets no line at all, so it is dropped without an
        // ellipsis. An empty layout ends the loop early.
        for (int i = 0; i < 2; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, out.height));
            out.height += line.height();
            lines.push_back(line);
        }
        layout.endLayout();
        for (const QTextLine& line : lines) out.runs.append(line.glyphRuns());
        return out;
    }

    QFont appFont_;
    QFont regular_;
    QFont small_;
    std::unordered_map<Key, CaptionLines, Hash> entries_;
};

// From the bottom-leading corner.
void paintCaption(QPainter& p, const QRectF& cell, const QString& text) {
    if (text.isEmpty()) return;
    static CaptionCache cache;
    // The caption keeps 4 clear on both sides. A cell narrower than 8 would give a negative line
    // width, hence the floor of 0.
    const CaptionLines& lines = cache.lines(text, std::max(0.0, cell.width() - 8));
    p.setPen(white(0.9));
    // The layout grows downwards from its origin, so its full height is taken off the bottom edge.
    // A second line therefore pushes the first one up.
    const QPointF origin(cell.left() + 4, cell.bottom() - 4 - lines.height);
    for (const QGlyphRun& run : lines.runs) p.drawGlyphRun(origin, run);
}

void paintChip(QPainter& p, const QRectF& cell, const QString& label) {
    const QFont f = font(QFont::DemiBold, FontDesign::MonospacedDigits);
    const QFontMetricsF m(f);
    // Leaves 4 beside the label and 2 above and below it. The chip is sized from the text and not
    // limited to the cell, so the clip set by the caller cuts what sticks out.
    const QSizeF size(m.horizontalAdvance(label) + 8, m.height() + 4);
    const QRectF chip(cell.right() - kInset - size.width(), cell.bottom() - kInset - size.height(), size.width(),
                      size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.55));
    p.drawRoundedRect(chip, 2, 2);
    p.setFont(f);
    p.setPen(white(0.95));
    p.drawText(chip, Qt::AlignCenter, label);
}

void paintGrips(QPainter& p, const QRectF& cell) {
    const double h = cell.height() * 0.45;
    const double top = cell.center().y() - h / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.85));
    p.drawRoundedRect(QRectF(cell.left() + 3, top, 2, h), 1, 1);
    p.drawRoundedRect(QRectF(cell.right() - 3 - 2, top, 2, h), 1, 1);
}

}  // namespace

QString shortTransition(const bridge::ClipDTO& clip, std::span<const std::string> deckPaths, double width) {
    if (clip.transition == motion::deck::transitionKind) {
        // A stored count of zero or less falls back to the number of member paths. Either way the
        // number shown has passed through clampStack.
        const auto count = clip.deckStackCount > 0 ? clip.deckStackCount : std::int64_t(deckPaths.size());
        const auto n = QString::number(motion::deck::DeckOfCardsSettings::clampStack(count));
        return width < chipMinWidth ? QStringLiteral("×") + n : QStringLiteral("deck of ") + n;
    }
    QString kind = QString::fromStdString(clip.transition);
    kind.replace(u'_', u' ');
    // Skipping empty parts keeps doubled or leading underscores from counting as words: "a__b_c"
    // gives "a b".
    const QStringList words = kind.split(u' ', Qt::SkipEmptyParts);
    return words.mid(0, 2).join(u' ');
}

QRectF muteCircle(const QRectF& cell) {
    return QRectF(cell.right() - kInset - muteCircleSize, cell.top() + kInset, muteCircleSize, muteCircleSize);
}

// A deck list of one path still counts as a plain clip, matching the two-path limit at which the
// deck strip is painted.
bool showsVideoChrome(const CellLook& look) { return !look.isTitle && look.deckPaths.size() <= 1 && look.isVideo; }

void paintCover(QPainter& painter, const QRectF& rect, const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        painter.fillRect(rect, kPlaceholder);
        return;
    }
    // The larger ratio fills both directions. For a 400 by 400 image in a 100 by 50 rect the
    // ratios are 0.25 and 0.125; 0.25 wins, the source becomes 400 by 200, and it is centred by
    // starting at y 100.
    const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF source(rect.width() / scale, rect.height() / scale);
    const QRectF from((image.width() - source.width()) / 2, (image.height() - source.height()) / 2, source.width(),
                      source.height());
    painter.drawImage(rect, image, from);
}

void paintMuteCircle(QPainter& painter, const QRectF& circle, bool muted, bool enabled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied into the current opacity, so a cell that is already being drawn faded keeps its
    // fade.
    painter.setOpacity(painter.opacity() * (enabled ? 1.0 : 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.55));
    painter.drawEllipse(circle);
    paintSymbol(painter, muted ? Symbol::SpeakerSlashFill : Symbol::SpeakerWave2Fill, circle.adjusted(4, 4, -4, -4),
                Qt::white);
    painter.restore();
}

// look.clip may be null only for a title cell that has its settings and is narrower than
// chipMinWidth. Other cells read it for the picture and caption, and from that width on the chip
// reads its duration, for titles too.
void paint(QPainter& painter, const QRectF& cell, const CellLook& look, const Pictures& pictures) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(cell, kCornerRadius, kCornerRadius);
    // Intersecting keeps the clip the caller has set. ClipCellCache paints a cell in bands of rows
    // through such a clip, and replacing it would draw the whole cell in every band.
    painter.setClipPath(outline, Qt::IntersectClip);

    // A title without settings falls through to the branches below and is drawn from its deck or
    // its clip's picture.
    if (look.isTitle && look.titleSettings) {
        looks::TitleSlide::paintTitleThumb(painter, cell, look.titleText.toStdString(), look.titleRTL, *look.titleSettings);
    } else if (look.deckPaths.size() >= 2) {
        DeckStripPainter::paint(painter, cell, look.deckPaths, pictures);
    } else {
        paintCover(painter, cell, pictures.image(look.clip->asset_path));
    }

    if (!look.isTitle) {
        QLinearGradient shade(cell.topLeft(), cell.bottomLeft());
        shade.setColorAt(0, black(0));
        shade.setColorAt(1, black(0.55));
        painter.fillRect(cell, shade);
        paintCaption(painter, cell, shortTransition(*look.clip, look.deckPaths, cell.width()));
    }
    if (showsVideoChrome(look)) {
        paintVideoPlayBadge(painter, cell.center(), kBadgeDiameter);
        paintMuteCircle(painter, muteCircle(cell), look.videoMuted, look.muteEnabled);
    }
    if (look.showTrimGrips) paintGrips(painter, cell);
    if (cell.width() >= chipMinWidth) paintChip(painter, cell, QString::fromStdString(look.clip->durationLabel()));

    // The border is stroked inside the outline.
    const double stroke = look.isSelected ? 2.0 : 0.5;
    // The pen straddles its path, so the path moves in by half the stroke. Selected, a stroke of 2
    // gives an inset of 1 and a radius of 2, and the outer edge then meets the clip outline's
    // radius of 3.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(look.isSelected ? TextStyles::accent() : white(0.15), stroke));
    painter.drawRoundedRect(cell.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), kCornerRadius - stroke / 2,
                            kCornerRadius - stroke / 2);
    painter.restore();
}

}  // namespace corvinelle::views::ClipCellPainter
