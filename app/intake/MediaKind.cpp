#include "app/intake/MediaKind.h"

#include "app/intake/MediaTypes.h"
#include "app/platform/media/MediaProbe.h"

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corvinelle::intake::MediaKind {
namespace {

// Least recently used first out. The index keys are views into the strings of the list nodes,
// which never move.
class KindTable {
public:
    std::optional<bool> lookup(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(path);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    void store(const std::string& path, bool isVideo) {
        std::lock_guard lock(mutex_);
        if (const auto found = index_.find(path); found != index_.end()) {
            found->second->second = isVideo;
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(path, isVideo);
        index_.emplace(entries_.front().first, entries_.begin());
        if (entries_.size() > kindCacheCapacity) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    void clear() {
        std::lock_guard lock(mutex_);
        index_.clear();
        entries_.clear();
    }

private:
    using Entries = std::list<std::pair<std::string, bool>>;
    // -- guarded by mutex_
    std::mutex mutex_;
    Entries entries_;  // most recently used first
    std::unordered_map<std::string_view, Entries::iterator> index_;
};

KindTable& table() {
    static KindTable instance;
    return instance;
}

// What the extension alone says: a video extension yes, an audio extension no.
std::optional<bool> byExtension(const std::string& ext) {
    if (DropImport::videoExtensions().count(ext)) return true;
    if (DropImport::audioExtensions().count(ext)) return false;
    return std::nullopt;
}

bool decide(const std::filesystem::path& path) {
    const std::string ext = DropImport::lowercaseExtension(path);
    if (const auto named = byExtension(ext)) return *named;
    if (const auto type = DropImport::contentTypeForExtension(ext)) {
        // The MIME database files some audio types under video containers (audio/webm under
        // video/webm, ringtones under video/mp4); let the probe judge those.
        if (DropImport::conformsTo(*type, QString::fromLatin1(DropImport::ContentType::movie)) &&
            !DropImport::conformsTo(*type, QString::fromLatin1(DropImport::ContentType::audio)))
            return true;
    }
    return hasVideoTrack(path);
}

}  // namespace

bool isVideo(const std::filesystem::path& path) {
    if (const auto known = table().lookup(path.native())) return *known;
    return remember(path, decide(path));
}

std::optional<bool> known(const std::filesystem::path& path) {
    if (const auto remembered = table().lookup(path.native())) return remembered;
    return byExtension(DropImport::lowercaseExtension(path));
}

bool remember(const std::filesystem::path& path, bool isVideo) {
    table().store(path.native(), isVideo);
    return isVideo;
}

bool hasVideoTrack(const std::filesystem::path& path) {
    return platform::media::hasVideoTrack(path);
}

void clearKindCache() { table().clear(); }

}  // namespace corvinelle::intake::MediaKind
