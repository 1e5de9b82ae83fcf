/*
 * Turns timeline positions and path orders into new media orders and clip layouts. Callers get the
 * offset from titleOffset, and reorder and insertOrMove subtract it to go from timeline indexes to
 * media indexes. seededMediaOrder supplies a list in which the clips on screen have entries, and
 * orderedClipIndexes does the reverse, mapping an order back onto clips. An empty optional tells
 * the caller there is nothing to apply.
 */
#include "app/model/SlideOrder.h"

#include "app/looks/TitleSlide.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvinelle::model::SlideOrder {

namespace TitleSlide = looks::TitleSlide;

namespace {

std::int64_t clampIndex(std::int64_t value, std::int64_t low, std::int64_t high) {
    // std::clamp is undefined when the upper bound lies below the lower one, so the upper bound is
    // raised to at least low.
    return std::clamp(value, low, std::max(low, high));
}

}  // namespace

std::size_t titleOffset(const std::vector<bridge::ClipDTO>& clips) {
    return !clips.empty() && TitleSlide::isTitleClip(clips.front()) ? 1 : 0;
}

TextList seededMediaOrder(const std::vector<bridge::ClipDTO>& clips, const TextList& order, const FormOf& formOf) {
    TextList clipPaths;
    clipPaths.reserve(clips.size());
    for (const auto& clip : clips) {
        if (!TitleSlide::isTitleClip(clip)) clipPaths.push_back(formOf(clip.asset_path));
    }
    if (order.empty()) return clipPaths;

    // Forms index the clips' own copies, and one flag per form marks it placed:
    // run before every reorder of a large project, this copies no key.
    std::unordered_map<std::string_view, std::size_t> clipIndex;
    // The keys are views into clipPaths, which must not grow or change from here on.
    clipIndex.reserve(clipPaths.size());
    // Each clip's slot (its form's first clip), kept so the second pass hashes nothing again.
    std::vector<std::size_t> slot;
    slot.reserve(clipPaths.size());
    // emplace leaves an existing entry alone, so paths a, b, a get slots 0, 1, 0.
    for (std::size_t i = 0; i < clipPaths.size(); ++i) slot.push_back(clipIndex.emplace(clipPaths[i], i).first->second);
    // char rather than bool, because the loop below binds a reference to an element and
    // std::vector<bool> has none to give.
    std::vector<char> placed(clipPaths.size(), 0);
    TextList seeded;
    seeded.reserve(clipPaths.size());
    for (const auto& entry : order) {
        if (TitleSlide::isTitlePath(entry)) continue;
        const auto found = clipIndex.find(formOf(entry));
        if (found == clipIndex.end()) continue;
        // No check of the flag here: a form listed twice in the order is added twice.
        seeded.push_back(clipPaths[found->second]);
        placed[found->second] = 1;
    }
    for (std::size_t i = 0; i < clipPaths.size(); ++i) {
        if (char& done = placed[slot[i]]; !done) {
            done = 1;
            seeded.push_back(clipPaths[i]);
        }
    }
    return seeded;
}

std::optional<TextList> reorder(TextList order, std::int64_t from, std::int64_t to, std::size_t offset) {
    const auto off = static_cast<std::int64_t>(offset);
    const auto count = static_cast<std::int64_t>(order.size());
    // Rejects the title and negative indexes before the subtraction below.
    if (from < off || count == 0) return std::nullopt;
    const std::int64_t source = from - off;
    // The destination is a position in the list after removal, so count - 1 is the end. With
    // offset 1 and a, b, c, d, moving 1 to 9 gives source 0 and destination 3: b, c, d, a.
    const std::int64_t destination = clampIndex(std::max(to, off) - off, 0, count - 1);
    if (source >= count || source == destination) return std::nullopt;
    std::string moved = std::move(order[static_cast<std::size_t>(source)]);
    order.erase(order.begin() + source);
    order.insert(order.begin() + destination, std::move(moved));
    return order;
}

std::optional<TextList> insertOrMove(TextList order, const std::string& key, std::int64_t index, std::size_t offset,
                                     bool known, const FormOf& formOf) {
    if (TitleSlide::isTitlePath(key)) return std::nullopt;
    std::unordered_set<std::string> seen;
    // Keeps the first entry of each form. This runs before count and the positions are taken,
    // since they must refer to the shortened list.
    std::erase_if(order, [&](const std::string& entry) { return !seen.insert(formOf(entry)).second; });

    const auto off = static_cast<std::int64_t>(offset);
    const auto count = static_cast<std::int64_t>(order.size());
    // Here the destination is a gap between entries, so count itself is allowed and means after
    // the last one.
    const std::int64_t destination = clampIndex(std::max(index, off) - off, 0, count);
    const auto at = std::ranges::find_if(order, [&](const std::string& entry) { return formOf(entry) == key; });
    if (at != order.end()) {
        const std::int64_t p = at - order.begin();
        // The gaps just before and just after the entry both leave it where it is.
        if (destination == p || destination == p + 1) return std::nullopt;
        std::string moved = std::move(*at);
        order.erase(at);
        // Removing the entry shifts later gaps down by one: in a, b, c, d, moving a to gap 3
        // inserts at 2 and gives b, c, a, d.
        order.insert(order.begin() + (p < destination ? destination - 1 : destination), std::move(moved));
        return order;
    }
    if (!known) return std::nullopt;
    order.insert(order.begin() + destination, key);
    return order;
}

std::optional<std::vector<std::size_t>> orderedClipIndexes(const std::vector<bridge::ClipDTO>& clips,
                                                           const TextList& order, const FormOf& formOf) {
    if (clips.empty()) return std::nullopt;
    std::vector<std::size_t> placed;
    placed.reserve(clips.size());
    const std::size_t offset = titleOffset(clips);
    if (offset == 1) placed.push_back(0);

    // A later clip with the same path replaces an earlier one. The forms index
    // the clips, and one flag per form marks it placed: no key is copied.
    const std::size_t count = clips.size() - offset;
    // Filled completely before any view is taken: growing the vector could move the strings, and a
    // short string's characters move with it.
    std::vector<std::string> forms;
    forms.reserve(count);
    for (std::size_t i = offset; i < clips.size(); ++i) forms.push_back(formOf(clips[i].asset_path));
    std::unordered_map<std::string_view, std::size_t> byPath;
    byPath.reserve(count);
    // Each clip's entry in the index (nodes keep their place): read once all are in, it names
    // the form's last clip, and the second pass hashes nothing again.
    std::vector<const std::size_t*> slot;
    slot.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Assigning to an existing key changes the value in its node, so slots taken earlier see
        // the new index too.
        slot.push_back(&byPath.insert_or_assign(std::string_view(forms[i]), i).first->second);
    }

    std::vector<char> taken(count, 0);
    for (const auto& entry : order) {
        const auto found = byPath.find(formOf(entry));
        // Unlike the seeding above, a repeated entry is passed over, so no clip index is placed
        // twice and the caller can move from each one.
        if (found == byPath.end() || taken[found->second]) continue;
        taken[found->second] = 1;
        placed.push_back(offset + found->second);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (char& done = taken[*slot[i]]; !done) {
            done = 1;
            placed.push_back(offset + i);
        }
    }

    // Ranges of different lengths compare unequal, so a layout that left out a clip with a
    // repeated path is returned even if the others kept their order.
    const bool sameIds = std::ranges::equal(placed, clips, {}, [&](std::size_t i) -> const std::string& {
        return clips[i].id;
    }, &bridge::ClipDTO::id);
    if (sameIds) return std::nullopt;
    return placed;
}

}  // namespace corvinelle::model::SlideOrder
