#pragma once

// Where the photo lane puts its cells, the insert slot and the floating copy of a dragged cell.
// Positions are points from the lane's leading edge ("timelinePhoto": the first cell starts at
// 0). A width below 1 pt is a cell that is not drawn and takes no gap; every walk skips it.
//
// Threads: pure functions of values; any thread may call.

#include <QRectF>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/motion/ClipRange.h"

namespace corvinelle::views::PhotoLaneLayout {

// 1 when the first clip is the title slide: no clip moves before it.
std::size_t titleOffset(const std::vector<motion::ClipRange>& ranges);

// The leading x of cell `index` in a plain row.
double clipLeadingX(std::size_t index, const std::vector<double>& widths, double gap);
// The leading x of cell `clipIndex` while the slot is open at `visualInsert`, the source cell
// taken out of the row.
double layoutLeadingX(std::size_t clipIndex, const std::vector<double>& widths, double gap,
                      std::optional<std::size_t> source, std::optional<std::size_t> visualInsert, double slotWidth);
// The leading x of the slot at `insert`, the source cell taken out of the row.
double slotLeadingX(std::size_t insert, const std::vector<double>& widths, double gap, std::optional<std::size_t> source);

// The asset paths a deck cell shows, in stack order (at most five), from any member's index;
// empty for a clip outside a deck.
std::vector<std::string> deckThumbPaths(std::size_t index, const std::vector<motion::ClipRange>& ranges);

// The first clip showing the library item being dragged, its path and the clips' compared in
// normal form (`normalize` may touch the file system: the caller passes a remembering one).
std::optional<std::size_t> librarySourceIndex(const std::vector<motion::ClipRange>& ranges,
                                              const std::optional<std::string>& draggingPath,
                                              const std::function<std::string(const std::string&)>& normalize);

// The slot's width: the source cell's, else the upper median of the non-title cells' widths,
// else the default.
double slotWidth(std::optional<std::size_t> source, const std::vector<motion::ClipRange>& ranges,
                 const std::vector<double>& widths);
// Where the slot shows: in the source's place when the insert would not move it.
std::optional<std::size_t> visualInsertIndex(std::optional<std::size_t> dropInsert, std::optional<std::size_t> source);

// One drawn cell of the lane.
struct CellPlacement {
    std::size_t index = 0;  // into the ranges
    double x = 0.0;
    double width = 0.0;
    int z = 0;  // 0, or 10 for the clip being trimmed; the floating copy 60
    bool operator==(const CellPlacement&) const = default;
};

struct Inputs {
    const std::vector<motion::ClipRange>* ranges = nullptr;
    std::vector<double> widths;                   // the lane widths (frozen during a drag)
    std::optional<std::size_t> draggedIndex;      // the clip being moved
    std::optional<std::size_t> source;            // dragged, else the library item's clip
    std::optional<std::size_t> dropInsertIndex;
    double slotWidth = 0.0;
    double dragTranslation = 0.0;
    std::optional<std::string> trimClipId;
};

// One layout of the lane: the cells in paint order (the trimmed one last), the slot and the
// floating copy.
struct Frame {
    std::vector<CellPlacement> cells;
    std::optional<QRectF> slot;  // y 0, height 1: the lane gives the height
    std::optional<CellPlacement> floating;
};

Frame frame(const Inputs& in);

}  // namespace corvinelle::views::PhotoLaneLayout
