#pragma once

// One clip's cell in the photo lane: its picture (a thumbnail, the title card or the deck's
// member strip), the transition caption over a gradient, the video's play badge and mute
// circle, the trim grips, the duration chip and the selection border.
//
// Threads: main thread (text layout reads the application font).

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/bridge/TimelineDTO.h"

namespace corvinelle::looks {
struct TitleSlideSettings;
}

namespace corvinelle::views::ClipCellPainter {

inline constexpr double chipMinWidth = 34;
inline constexpr double muteCircleSize = 16;

// What a cell shows besides its geometry.
struct CellLook {
    const bridge::ClipDTO* clip = nullptr;
    bool isTitle = false;
    bool isVideo = false;  // the clip's own asset (ignored for a deck of two or more)
    bool videoMuted = false;
    bool muteEnabled = true;  // without a mute action the circle is drawn disabled
    bool isSelected = false;
    bool showTrimGrips = false;
    std::span<const std::string> deckPaths;  // the lane's own, valid while it paints
    // The title card's look, for the title cell.
    QString titleText;
    bool titleRTL = false;
    const looks::TitleSlideSettings* titleSettings = nullptr;
};

// The caption of the clip's transition: "deck of N" ("×N" below 34 pt) for a deck, else the
// first two words of the kind.
QString shortTransition(const bridge::ClipDTO& clip, std::span<const std::string> deckPaths, double width);

// The mute circle of a video cell at `cell`, 3 pt in from its top and trailing edges.
QRectF muteCircle(const QRectF& cell);
// Whether the cell shows its own video chrome.
bool showsVideoChrome(const CellLook& look);

// The picture of a path, null while it loads; whether a member path is a video, is muted.
struct Pictures {
    std::function<const QImage&(const std::string&)> image;
    std::function<bool(const std::string&)> isVideo;
    std::function<bool(const std::string&)> isMuted;
};

void paint(QPainter& painter, const QRectF& cell, const CellLook& look, const Pictures& pictures);

// An image drawn over `rect` with its overflow cut (cover), or a grey placeholder without one.
void paintCover(QPainter& painter, const QRectF& rect, const QImage& image);
// The speaker symbol on its dark circle.
void paintMuteCircle(QPainter& painter, const QRectF& circle, bool muted, bool enabled);

}  // namespace corvinelle::views::ClipCellPainter
