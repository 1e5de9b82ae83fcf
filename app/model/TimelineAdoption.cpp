/*
 * Brings stored media paths in line with an engine timeline's clips and words the status line.
 * Both list functions collect the normal forms of the clips that are not title clips, then filter
 * the given paths by them. No state is shared and the calls need no order.
 */
#include "app/model/TimelineAdoption.h"

#include "app/looks/TitleSlide.h"

#include <charconv>
#include <unordered_set>

namespace corvinelle::model::TimelineAdoption {

namespace TitleSlide = looks::TitleSlide;

TextList syncMediaOrder(const TextList& order, const std::vector<bridge::ClipDTO>& clips, const FormOf& formOf) {
    TextList clipPaths;
    clipPaths.reserve(clips.size());
    for (const auto& clip : clips) {
        if (!TitleSlide::isTitleClip(clip)) clipPaths.push_back(formOf(clip.asset_path));
    }
    TextList kept;
    kept.reserve(order.size());
    for (const auto& entry : order) {
        if (TitleSlide::isTitlePath(entry)) continue;
        kept.push_back(formOf(entry));
    }
    // Also reached when the order held only title paths; repeated clip paths stay repeated here.
    if (kept.empty()) return clipPaths;

    const std::unordered_set<std::string> isClip(clipPaths.begin(), clipPaths.end());
    std::erase_if(kept, [&](const std::string& entry) { return !isClip.contains(entry); });
    std::unordered_set<std::string> present(kept.begin(), kept.end());
    // insert fails for a path already listed, so order b, a, x with clips a, c, c, b gives b, a,
    // c.
    for (const auto& path : clipPaths) {
        if (present.insert(path).second) kept.push_back(path);
    }
    return kept;
}

std::optional<PathList> keptMediaFiles(const PathList& mediaFiles, const std::vector<bridge::ClipDTO>& clips,
                                       const FormOf& formOf) {
    if (mediaFiles.empty()) return std::nullopt;
    std::unordered_set<std::string> clipSet;
    for (const auto& clip : clips) {
        if (!TitleSlide::isTitleClip(clip)) clipSet.insert(formOf(clip.asset_path));
    }
    // A timeline without media says nothing about which files the engine kept.
    if (clipSet.empty()) return std::nullopt;
    PathList kept;
    kept.reserve(mediaFiles.size());
    for (const auto& file : mediaFiles) {
        if (clipSet.contains(formOf(file.string()))) kept.push_back(file);
    }
    // kept is a subset, so equal sizes mean nothing was dropped; no match at all returns an empty
    // list, not nullopt.
    if (kept.size() == mediaFiles.size()) return std::nullopt;
    return kept;
}

std::string statusText(std::size_t clipCount, double totalSecs) {
    char total[64];
    const auto [end, ec] = std::to_chars(total, total + sizeof total, totalSecs, std::chars_format::fixed, 1);
    // to_chars writes no terminator, hence the end pointer; a total too long for the buffer reads
    // 0.0.
    const std::string totalText = ec == std::errc() ? std::string(total, end) : std::string("0.0");
    return "Timeline ready · " + std::to_string(clipCount) + " clips · " + totalText + "s";
}

}  // namespace corvinelle::model::TimelineAdoption
