/*
 * Turns clip widths and drag state into x positions by walking the row from the left and adding
 * each drawn width plus a gap. frame first settles where the slot shows, then makes one pass over
 * the clips that leaves out the source and adds the slot's room on reaching it. The floating copy
 * is placed apart from that pass, from the plain row. Slot and cells line up only because their
 * walks skip the source and thin cells by the same rules.
 */
#include "app/views/timeline/PhotoLaneLayout.h"

#include <algorithm>
#include <utility>

#include "app/looks/TitleSlide.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckOfCardsSettings.h"
#include "app/views/timeline/ClipWidths.h"
#include "app/views/timeline/TimelineConstants.h"

namespace corvinelle::views::PhotoLaneLayout {

namespace {
constexpr double kMinDrawnWidth = 1.0;
constexpr int kTrimZ = 10;
constexpr int kFloatingZ = 60;

// An index past the end of the widths counts as not drawn, so a width list shorter than the ranges
// is never read out of bounds.
bool drawn(const std::vector<double>& widths, std::size_t k) { return k < widths.size() && widths[k] >= kMinDrawnWidth; }
}  // namespace

std::size_t titleOffset(const std::vector<motion::ClipRange>& ranges) {
    return !ranges.empty() && looks::TitleSlide::isTitleClip(ranges.front().clip) ? 1 : 0;
}

// With widths 100, 0, 50 and gap 4, index 2 gives 104: the thin cell adds neither width nor gap.
// An index past the end gives the row's full length, last gap included.
double clipLeadingX(std::size_t index, const std::vector<double>& widths, double gap) {
    double x = 0;
    for (std::size_t k = 0; k < index && k < widths.size(); ++k) {
        if (widths[k] >= kMinDrawnWidth) x += widths[k] + gap;
    }
    return x;
}

// The slot is added before the source is skipped, so a slot opened at the source's own index still
// takes room. Asking for the source itself never matches and gives the end of the row.
double layoutLeadingX(std::size_t clipIndex, const std::vector<double>& widths, double gap,
                      std::optional<std::size_t> source, std::optional<std::size_t> visualInsert, double slotWidth) {
    double x = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        if (visualInsert == k) x += slotWidth + gap;
        if (source == k) continue;
        if (k == clipIndex) return x;
        if (widths[k] >= kMinDrawnWidth) x += widths[k] + gap;
    }
    return x;
}

double slotLeadingX(std::size_t insert, const std::vector<double>& widths, double gap, std::optional<std::size_t> source) {
    double x = 0;
    for (std::size_t k = 0; k < widths.size(); ++k) {
        // Tested before the source is skipped, so an insert equal to the source yields the
        // source's old place. An insert at the row's end falls out of the loop to the full length.
        if (k == insert) return x;
        if (source == k) continue;
        if (widths[k] >= kMinDrawnWidth) x += widths[k] + gap;
    }
    return x;
}

std::vector<std::string> deckThumbPaths(std::size_t index, const std::vector<motion::ClipRange>& ranges) {
    if (index >= ranges.size() || !motion::deck::isDeckClip(ranges[index].clip)) return {};
    const auto count = ranges[index].clip.deckStackCount;
    const auto limit = static_cast<std::size_t>(motion::deck::DeckOfCardsSettings::clampStack(count));
    const auto member = [&](std::size_t k) {
        return motion::deck::isDeckClip(ranges[k].clip) && ranges[k].clip.deckStackCount == count;
    };
    // Walks back to the deck's first card, stopping at stack index 0 so that a neighbouring deck
    // of the same count is not entered. From the last of cards 0, 1, 2 it steps back twice.
    std::size_t first = index;
    while (first > 0 && ranges[first].clip.deckStackIndex != 0 && member(first - 1)) --first;
    std::vector<std::pair<std::int64_t, std::string>> members;
    // The limit also ends the forward walk where a second deck of equal count follows directly.
    for (std::size_t k = first; k < ranges.size() && members.size() < limit && member(k); ++k) {
        members.emplace_back(ranges[k].clip.deckStackIndex, ranges[k].clip.asset_path);
    }
    // Row order may differ from stack order; the stable sort keeps row order between equal stack
    // indexes.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    for (auto& m : members) paths.push_back(std::move(m.second));
    return paths;
}

std::optional<std::size_t> librarySourceIndex(const std::vector<motion::ClipRange>& ranges,
                                              const std::optional<std::string>& draggingPath,
                                              const std::function<std::string(const std::string&)>& normalize) {
    if (!draggingPath) return std::nullopt;
    const std::string wanted = normalize(*draggingPath);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (normalize(ranges[k].clip.asset_path) == wanted) return k;
    }
    return std::nullopt;
}

double slotWidth(std::optional<std::size_t> source, const std::vector<motion::ClipRange>& ranges,
                 const std::vector<double>& widths) {
    if (source && *source < widths.size()) return widths[*source];
    std::vector<double> candidates;
    for (std::size_t k = 0; k < std::min(ranges.size(), widths.size()); ++k) {
        if (!looks::TitleSlide::isTitleClip(ranges[k].clip)) candidates.push_back(widths[k]);
    }
    if (candidates.empty()) return TimelineConstants::defaultDropSlotWidth;
    std::sort(candidates.begin(), candidates.end());
    // Of 40, 50, 70, 90 this takes index 2, which is 70.
    return candidates[candidates.size() / 2];
}

// With source 2, inserts at 2 and at 3 both leave the clip where it is, so both return 2; any
// other insert is returned unchanged.
std::optional<std::size_t> visualInsertIndex(std::optional<std::size_t> dropInsert, std::optional<std::size_t> source) {
    if (!dropInsert) return std::nullopt;
    if (source && (*dropInsert == *source || *dropInsert == *source + 1)) return source;
    return dropInsert;
}

// Needs ranges to be set, as it is dereferenced untested. Without a visual insert the source stays
// in the row as an ordinary cell.
Frame frame(const Inputs& in) {
    Frame out;
    const auto& ranges = *in.ranges;
    const auto visual = visualInsertIndex(in.dropInsertIndex, in.source);
    std::optional<CellPlacement> trimmed;
    // The leading x carried from cell to cell, summed in the order layoutLeadingX and
    // clipLeadingX sum it (the same doubles, without walking the row again per cell).
    const double gap = TimelineConstants::clipGap;
    double x = 0;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (visual && *visual == k) x += in.slotWidth + gap;
        if (visual && in.source == k) continue;
        const double leading = x;
        // The room is added before deck followers are skipped, so a follower with a drawn width
        // still pushes later cells along though it gets no cell.
        if (drawn(in.widths, k)) x += in.widths[k] + gap;
        if (!drawn(in.widths, k) || isCollapsedDeckFollower(ranges[k].clip)) continue;
        CellPlacement cell{k, leading, in.widths[k], 0};
        if (in.trimClipId && ranges[k].clip.id == *in.trimClipId) {
            cell.z = kTrimZ;
            trimmed = cell;
            continue;
        }
        out.cells.push_back(cell);
    }
    if (trimmed) out.cells.push_back(*trimmed);  // drawn over its neighbours
    if (visual) {
        out.slot = QRectF(slotLeadingX(*visual, in.widths, TimelineConstants::clipGap, in.source), 0, in.slotWidth, 1);
    }
    if (in.draggedIndex && *in.draggedIndex < ranges.size() && drawn(in.widths, *in.draggedIndex) &&
        !isCollapsedDeckFollower(ranges[*in.draggedIndex].clip)) {
        const std::size_t k = *in.draggedIndex;
        // Measured in the row with the source still in it, so a translation of 0 lies exactly on
        // the clip's original place wherever the slot is open.
        out.floating = CellPlacement{k, clipLeadingX(k, in.widths, TimelineConstants::clipGap) + in.dragTranslation,
                                     in.widths[k], kFloatingZ};
    }
    return out;
}

}  // namespace corvinelle::views::PhotoLaneLayout
