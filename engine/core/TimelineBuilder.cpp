#include "engine/core/TimelineBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/core/AssetOrder.h"
#include "engine/core/SelectionEngine.h"

namespace tessaline::TimelineBuilder {
namespace {

constexpr double kTimeScaleAtRest = 1.6;   // dynamics 0
constexpr double kTimeScaleAtFull = 0.42;  // dynamics 1
constexpr double kClipLengthFactor = 8.0;  // automatic clip length = factor × time scale
constexpr double kShortestTakenDurationSecs = 0.05;

// Indexed by TransitionKind; multiplied by the time scale.
constexpr std::array<double, 5> kTransitionBaseSecs = {1.5, 2.5, 1.8, 1.6, 2.0};

double timeScale(double dynamics) {
    const double d = std::isnan(dynamics) ? kDefaultDynamics : std::clamp(dynamics, 0.0, 1.0);
    // Written as interpolation, not as 1.6 - 1.18 d: the two differ in the last bits.
    return kTimeScaleAtRest + d * (kTimeScaleAtFull - kTimeScaleAtRest);
}

double clipDuration(const Asset& asset, double automaticSecs) {
    const auto& d = asset.duration_secs;
    if (d && std::isfinite(*d) && *d > kShortestTakenDurationSecs) return *d;
    return automaticSecs;
}

// Stable: under a custom order paths are unique, so the ranking never decides.
void sortInCustomOrder(std::vector<Asset>& assets, const std::vector<std::string>& order) {
    constexpr std::size_t unlisted = std::numeric_limits<std::size_t>::max();
    std::unordered_map<std::string_view, std::size_t> position;
    position.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;  // the last position counts

    std::vector<std::pair<std::size_t, std::size_t>> keyed;  // (key, index into assets)
    keyed.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const auto it = position.find(assets[i].path);
        keyed.emplace_back(it == position.end() ? unlisted : it->second, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return comparePathBytes(assets[a.second].path, assets[b.second].path) < 0;
    });
    std::vector<Asset> sorted;
    sorted.reserve(assets.size());
    for (const auto& [key, i] : keyed) sorted.push_back(std::move(assets[i]));
    assets = std::move(sorted);
}

}  // namespace

Timeline build(const std::vector<Asset>& assets, double dynamics) {
    const double scale = timeScale(dynamics);
    const double automaticSecs = kClipLengthFactor * scale;

    Timeline timeline;
    timeline.clips.reserve(assets.size());
    double end = 0.0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const Asset& asset = assets[i];
        Clip clip;
        clip.id = Uuid::random();
        clip.asset_id = asset.id;
        clip.asset_path = asset.path;
        clip.transition = static_cast<TransitionKind>(i % kTransitionBaseSecs.size());
        clip.transition_secs = scale * kTransitionBaseSecs[i % kTransitionBaseSecs.size()];
        clip.duration_secs = clipDuration(asset, automaticSecs);
        clip.focus = FocusAuto{};
        clip.focus_center = SelectionEngine::resolve_focus_center(asset, FocusAuto{});

        // A clip starts where the previous ends minus its own transition, never before 0.
        // Written so a NaN difference also starts at 0 (std::max would keep the NaN).
        const double overlapStart = end - clip.transition_secs;
        const double start = i == 0 ? 0.0 : (overlapStart > 0.0 ? overlapStart : 0.0);
        end = start + clip.duration_secs;
        timeline.clips.push_back(std::move(clip));
    }
    timeline.total_duration_secs = end;
    return timeline;
}

Timeline build_for_session(const std::vector<Asset>& assets,
                           const std::optional<std::vector<std::string>>& custom_order, double dynamics) {
    std::vector<Asset> ordered = SelectionEngine::deduplicate(assets);
    SelectionEngine::rank(ordered);
    // Both orders are stable, so the ranking decides between assets that compare equal.
    if (custom_order) {
        sortInCustomOrder(ordered, *custom_order);
    } else {
        sortInScanOrder(ordered);
    }
    return build(ordered, dynamics);
}

bool set_manual_focus(Timeline& timeline, const Uuid& clip_id, float x, float y) {
    const auto clip = std::find_if(timeline.clips.begin(), timeline.clips.end(),
                                   [&](const Clip& c) { return c.id == clip_id; });
    if (clip == timeline.clips.end()) return false;
    const FocusManual point{x, y};
    // The same limiting as the focus centre of a manual point, NaN included.
    const FocusCenter centre = SelectionEngine::resolve_focus_center(Asset{}, point);
    clip->focus = FocusManual{centre.x, centre.y};
    clip->focus_center = centre;
    return true;
}

}  // namespace tessaline::TimelineBuilder
