#include "engine/core/SelectionEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace tessaline {
namespace {

constexpr float kDetectionBonus = 0.25f;
constexpr float kSharpnessWeight = 0.6f;
constexpr float kEyeWeight = 0.3f;
constexpr float kImageMiddle = 0.5f;

template <typename Box>
float area(const Box& b) {
    return b.width * b.height;
}

template <typename Box>
FocusCenter centreOf(const Box& b) {
    return {b.x + b.width / 2, b.y + b.height / 2};
}

float distanceFromMiddle(const SubjectBox& b) {
    const FocusCenter c = centreOf(b);
    return (std::abs(c.x - kImageMiddle) + std::abs(c.y - kImageMiddle)) / 2;
}

// Limits to 0..1; a coordinate that is not a number becomes the image middle, because a NaN
// would make the layer's framing unwritable and the whole render plan undecodable.
float clampManual(float v) {
    if (std::isnan(v)) return kImageMiddle;
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

namespace SelectionEngine {

float score(const Asset& asset) {
    const float bonus = (!asset.faces.empty() || !asset.subjects.empty()) ? kDetectionBonus : 0.0f;
    // Both weighted terms are summed before the bonus is added: float addition is not
    // associative, and ranking ties depend on the exact value.
    const float quality = kSharpnessWeight * std::log1p(asset.sharpness) + kEyeWeight * asset.eye_open_score;
    return bonus + quality;
}

std::vector<Asset> deduplicate(const std::vector<Asset>& assets) {
    std::vector<Asset> kept;
    kept.reserve(assets.size());
    for (const Asset& asset : assets) {
        if (!asset.hash) {
            kept.push_back(asset);
            continue;
        }
        // Compared with each entry's current content: after a replacement, later photos
        // meet the sharper photo's hash.
        const auto near = std::find_if(kept.begin(), kept.end(), [&](const Asset& entry) {
            return entry.hash && std::popcount(*entry.hash ^ *asset.hash) <= kDuplicateMaxBits;
        });
        if (near == kept.end()) {
            kept.push_back(asset);
        } else if (asset.sharpness > near->sharpness) {  // false for a NaN on either side
            *near = asset;
        }
    }
    return kept;
}

void apply_detections(std::vector<Asset>& assets, const std::vector<DetectionUpdate>& updates) {
    if (updates.empty()) return;
    std::unordered_map<Uuid, const DetectionUpdate*> latest;
    latest.reserve(updates.size());
    for (const DetectionUpdate& u : updates) latest[u.asset_id] = &u;
    for (Asset& asset : assets) {
        const auto it = latest.find(asset.id);
        if (it == latest.end()) continue;
        const DetectionUpdate& u = *it->second;
        asset.faces = u.faces;
        asset.subjects = u.subjects;
        if (u.eye_open_score) asset.eye_open_score = *u.eye_open_score;
        if (u.sharpness) asset.sharpness = *u.sharpness;
    }
}

FocusCenter resolve_focus_center(const Asset& asset, const FocusPoint& focus) {
    if (const auto* manual = std::get_if<FocusManual>(&focus)) {
        return {clampManual(manual->x), clampManual(manual->y)};
    }
    if (!asset.faces.empty()) {
        // The later face wins unless the best so far is strictly larger (NaN areas included).
        const FaceBox* best = &asset.faces.front();
        for (const FaceBox& f : asset.faces) {
            if (!(area(*best) > area(f))) best = &f;
        }
        return centreOf(*best);
    }
    if (!asset.subjects.empty()) {
        const SubjectBox* best = &asset.subjects.front();
        for (const SubjectBox& s : asset.subjects) {
            if (area(s) > area(*best)) {
                best = &s;
            } else if (area(*best) > area(s)) {
                continue;
            } else if (!(distanceFromMiddle(*best) < distanceFromMiddle(s))) {
                best = &s;  // equal or incomparable areas: nearer the middle, then the later
            }
        }
        return centreOf(*best);
    }
    return {kImageMiddle, kImageMiddle};
}

void rank(std::vector<Asset>& assets) {
    // The score is pure, so each is computed once rather than at every comparison.
    std::vector<std::pair<float, std::size_t>> keyed;
    keyed.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) keyed.emplace_back(score(assets[i]), i);
    // NaN scores sort after every number, keeping their order: "strictly greater" alone is
    // not a strict weak order once NaN is involved, which std::stable_sort requires.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (std::isnan(a.first)) return false;
        if (std::isnan(b.first)) return true;
        return a.first > b.first;
    });
    std::vector<Asset> ranked;
    ranked.reserve(assets.size());
    for (const auto& [s, i] : keyed) ranked.push_back(std::move(assets[i]));
    assets = std::move(ranked);
}

}  // namespace SelectionEngine
}  // namespace tessaline
