/*
 * Builds the grid's entries from the timeline's clips or, when there are none, from the optional
 * title and the media files. Both routes pass through one filter that drops an entry whose key is
 * already taken.
 */
#include "app/views/LibraryItems.h"

#include <unordered_set>

#include "app/looks/TitleSlide.h"
#include "app/model/AppModel.h"

namespace corvinelle::views {

std::string libraryPathKey(const std::string& path) {
    if (looks::TitleSlide::isTitlePath(path)) return path;
    return model::AppModel::normalizedPath(path);
}

std::vector<LibraryItem> libraryItems(const model::OptionalTimeline& timeline, const model::PathList& mediaFiles,
                                      bool titleSlideEnabled) {
    std::vector<LibraryItem> items;
    std::unordered_set<std::string> keys;
    // The insert both tests and records the key, so a second clip of the same file is skipped and
    // the entry keeps the first clip's id.
    const auto offer = [&](std::string path, std::optional<std::string> clipId, std::string key) {
        if (!keys.insert(key).second) return;
        items.push_back(LibraryItem{std::move(path), std::move(clipId), std::move(key)});
    };

    // A timeline without clips falls through to the media files.
    if (timeline && !timeline->clips.empty()) {
        items.reserve(timeline->clips.size());
        for (const auto& clip : timeline->clips) offer(clip.asset_path, clip.id, libraryPathKey(clip.asset_path));
        return items;
    }
    if (titleSlideEnabled) {
        const std::string title(looks::TitleSlide::assetPath);
        offer(title, std::string(looks::TitleSlide::clipId), title);
    }
    for (const auto& file : mediaFiles) {
        std::string normal = model::AppModel::normalizedPath(file);
        offer(normal, std::nullopt, normal);
    }
    return items;
}

}  // namespace corvinelle::views
