#include "app/document/MediaInventory.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace corvinelle::document {

namespace {

std::set<std::string> normalizedSet(const std::vector<std::string>& paths) {
    std::set<std::string> result;
    for (const auto& path : paths) result.insert(normalizedMediaPath(path).native());
    return result;
}

// Lists spelled alike need no file system: an undo that changed only looks compares a thousand
// paths without resolving each one twice.
bool sameNormalizedSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a == b || normalizedSet(a) == normalizedSet(b);
}

bool samePlaylistPaths(const std::vector<PlaylistEntry>& a, const std::vector<PlaylistEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlaylistEntry& x, const PlaylistEntry& y) {
        return x.path == y.path || normalizedMediaPath(x.path).native() == normalizedMediaPath(y.path).native();
    });
}

}  // namespace

std::filesystem::path normalizedMediaPath(const std::filesystem::path& path) {
    std::filesystem::path result;
    // An existing path in one call; libstdc++'s weakly_canonical resolves component by component,
    // and the model normalises every media path of a project for each snapshot.
    if (char resolved[PATH_MAX]; !path.empty() && ::realpath(path.c_str(), resolved)) {
        result = resolved;
    } else {
        std::error_code ec;
        result = std::filesystem::weakly_canonical(path, ec);
        if (ec) result = path.lexically_normal();
    }
    // "/a/b/" and "/a/b" name the same folder; keep the root itself.
    auto text = result.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool sameMediaInventory(const ProjectDocument& a, const ProjectDocument& b) {
    return sameNormalizedSet(a.folders, b.folders) && sameNormalizedSet(a.mediaFiles, b.mediaFiles) &&
           sameNormalizedSet(a.excludedMediaPaths, b.excludedMediaPaths) &&
           samePlaylistPaths(a.playlist, b.playlist);
}

}  // namespace corvinelle::document
