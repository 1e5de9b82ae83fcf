/*
 * Turns a position along a row of cells into an insert slot, and a slot into the index the dragged
 * item ends up at.
 */
#include "app/views/timeline/ClipReorder.h"

#include <algorithm>

#include "app/views/timeline/PhotoLaneLayout.h"

namespace corvinelle::views::ClipReorder {

std::size_t insertIndexAtX(double x, const std::vector<double>& widths, double gap, std::size_t minIndex) {
    if (widths.empty()) return minIndex;
    const std::size_t lower = std::min(minIndex, widths.size());
    double cursor = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double w = widths[i];
        // Cells under 1 wide take up neither width nor gap, and no slot opens before them.
        if (w < 1) continue;
        if (x < cursor + w * 0.5) return std::max(lower, i);
        cursor += w + gap;
    }
    return widths.size();
}

std::size_t insertIndex(std::size_t from, double translation, const std::vector<double>& widths, double gap,
                        std::size_t minIndex) {
    const double half = from < widths.size() ? widths[from] * 0.5 : 0.0;
    return insertIndexAtX(PhotoLaneLayout::clipLeadingX(from, widths, gap) + half + translation, widths, gap, minIndex);
}

std::optional<std::size_t> reorderDestination(std::size_t from, std::size_t insertBefore) {
    if (insertBefore == from || insertBefore == from + 1) return std::nullopt;
    // Taking the item out shifts later slots down by one: moving 0 before 2 ends at index 1, while
    // moving 3 before 1 ends at 1 unchanged.
    return from < insertBefore ? insertBefore - 1 : insertBefore;
}

}  // namespace corvinelle::views::ClipReorder
