#include "app/model/SlideOrder.h"

#include "app/looks/TitleSlide.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace corvinelle::model::SlideOrder {

namespace TitleSlide = looks::TitleSlide;

namespace {

std::int64_t clampIndex(std::int64_t value, std::int64_t low, std::int64_t high) {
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

    const std::unordered_set<std::string> isClip(clipPaths.begin(), clipPaths.end());
    TextList seeded;
    seeded.reserve(clipPaths.size());
    for (const auto& entry : order) {
        if (TitleSlide::isTitlePath(entry)) continue;
        const std::string& form = formOf(entry);
        if (isClip.contains(form)) seeded.push_back(form);
    }
    std::unordered_set<std::string> present(seeded.begin(), seeded.end());
    for (const auto& path : clipPaths) {
        if (present.insert(path).second) seeded.push_back(path);
    }
    return seeded;
}

std::optional<TextList> reorder(TextList order, std::int64_t from, std::int64_t to, std::size_t offset) {
    const auto off = static_cast<std::int64_t>(offset);
    const auto count = static_cast<std::int64_t>(order.size());
    if (from < off || count == 0) return std::nullopt;
    const std::int64_t source = from - off;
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
    std::erase_if(order, [&](const std::string& entry) { return !seen.insert(formOf(entry)).second; });

    const auto off = static_cast<std::int64_t>(offset);
    const auto count = static_cast<std::int64_t>(order.size());
    const std::int64_t destination = clampIndex(std::max(index, off) - off, 0, count);
    const auto at = std::ranges::find_if(order, [&](const std::string& entry) { return formOf(entry) == key; });
    if (at != order.end()) {
        const std::int64_t p = at - order.begin();
        if (destination == p || destination == p + 1) return std::nullopt;
        std::string moved = std::move(*at);
        order.erase(at);
        order.insert(order.begin() + (p < destination ? destination - 1 : destination), std::move(moved));
        return order;
    }
    if (!known) return std::nullopt;
    order.insert(order.begin() + destination, key);
    return order;
}

std::optional<std::vector<bridge::ClipDTO>> orderedClips(const std::vector<bridge::ClipDTO>& clips,
                                                         const TextList& order, const FormOf& formOf) {
    if (clips.empty()) return std::nullopt;
    std::vector<bridge::ClipDTO> placed;
    placed.reserve(clips.size());
    const std::size_t offset = titleOffset(clips);
    if (offset == 1) placed.push_back(clips.front());

    // A later clip with the same path replaces an earlier one.
    std::unordered_map<std::string, const bridge::ClipDTO*> byPath;
    for (std::size_t i = offset; i < clips.size(); ++i) byPath[formOf(clips[i].asset_path)] = &clips[i];

    std::unordered_set<std::string> taken;
    for (const auto& entry : order) {
        const std::string& form = formOf(entry);
        if (!taken.insert(form).second) continue;
        if (const auto found = byPath.find(form); found != byPath.end()) placed.push_back(*found->second);
    }
    for (std::size_t i = offset; i < clips.size(); ++i) {
        if (taken.insert(formOf(clips[i].asset_path)).second) placed.push_back(clips[i]);
    }

    const bool sameIds = std::ranges::equal(placed, clips, {}, &bridge::ClipDTO::id, &bridge::ClipDTO::id);
    if (sameIds) return std::nullopt;
    return placed;
}

}  // namespace corvinelle::model::SlideOrder
