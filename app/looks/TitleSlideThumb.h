#pragma once

// The small picture of the title slide that library and timeline cells show in place of a
// photo thumbnail: the title (the default one when blank) in the system font, shrunk to fit two
// lines and cut off after that, over black, with a short capsule under it while the decoration
// is on. Font family and size of the settings are not used; whatever the decoration's style,
// the capsule stands for it.
//
// Threads: draws with the caller's painter, on the thread that owns it.

#include <QRectF>
#include <QString>

#include <optional>
#include <string_view>

#include "app/looks/TitleSlideSettings.h"

class QPainter;

namespace corvinelle::looks::TitleSlide {

// Where the thumbnail's parts go in `rect` (logical pixels): the text inset by 6 on every side,
// its lines and the capsule 4 below them stacked and centred vertically.
struct TitleThumbLayout {
    // The resolved title, cut off with an ellipsis when even the smallest size needs more than
    // two lines.
    QString text;
    double fontSize = 0.0;  // 11, or as much smaller (in 5 % steps, to 35 %) as two lines need
    int lineCount = 0;
    QRectF textRect;  // the lines' band: the inner width, their height
    std::optional<QRectF> capsule;  // while the decoration is on
};
TitleThumbLayout titleThumbLayout(const QRectF& rect, std::string_view text, bool rtl,
                                  const TitleSlideSettings& settings);

// Paints the thumbnail into `rect`, in the painter's logical pixels. With `rtl` the text's
// alignment is read right to left (left-aligned text at the right edge); the capsule keeps the
// side the alignment names.
void paintTitleThumb(QPainter& painter, const QRectF& rect, std::string_view text, bool rtl,
                     const TitleSlideSettings& settings);

}  // namespace corvinelle::looks::TitleSlide
