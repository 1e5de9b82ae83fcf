/*
 * Measures the videos among added files and folders, then picks the lengths to pass on. scan()
 * gathers the paths in one set before probing, so a path found twice is probed once. sendable()
 * copies from its result and leaves the original, zeros included, to the caller.
 */
#include "app/model/VideoLengthScan.h"

#include "app/document/MediaInventory.h"
#include "app/intake/MediaClassifier.h"
#include "app/intake/MediaKind.h"
#include "app/intake/VideoFrameSampler.h"
#include "app/model/ClipLengthRules.h"

#include <set>

namespace corvinelle::model::VideoLengthScan {

namespace fs = std::filesystem;

std::map<std::string, double> scan(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
    // A file both added alone and lying in a folder is one candidate under its normal form.
    std::set<std::string> candidates;
    for (const auto& file : files) candidates.insert(document::normalizedMediaPath(file).string());
    for (const auto& folder : folders) {
        // The filter accepts every file; the video test below then covers added files and folder
        // files alike.
        for (auto& found : intake::DropImport::filesUnderFolder(folder, [](const fs::path&) { return true; })) {
            candidates.insert(std::move(found).string());
        }
    }
    std::map<std::string, double> lengths;
    for (const auto& path : candidates) {
        if (!intake::MediaKind::isVideo(path)) continue;
        lengths.emplace(path, intake::VideoFrameSampler::shared().duration(path));
    }
    return lengths;
}

std::map<std::string, double> sendable(const std::map<std::string, double>& lengths) {
    std::map<std::string, double> kept;
    for (const auto& [path, secs] : lengths) {
        // A length equal to the limit, 0 or NaN is dropped; the source is sorted, so the end hint
        // fits each insert.
        if (secs > ClipLengthRules::minSourceSecs) kept.emplace_hint(kept.end(), path, secs);
    }
    return kept;
}

}  // namespace corvinelle::model::VideoLengthScan
