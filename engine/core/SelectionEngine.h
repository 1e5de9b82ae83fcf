#pragma once

// Judgements about assets: near-duplicate removal, merging of the application's detections,
// the point the framing centres on, and the quality score that ranks assets. Pure functions
// over the records; the session calls them under its lock.

#include <vector>

#include "engine/core/Records.h"

namespace tessaline {

namespace SelectionEngine {

// Photos whose hashes differ in at most this many of their 64 bits are near-duplicates.
inline constexpr int kDuplicateMaxBits = 8;

// The quality score: a bonus for any detection, plus weighted ln(1 + sharpness) and eye
// openness; single precision.
float score(const Asset& asset);

// A new list of copies without near-duplicate photos; the sharper of two near-duplicates
// stays, at the place of the first one met. Assets without a hash (videos) always stay.
std::vector<Asset> deduplicate(const std::vector<Asset>& assets);

// Replaces faces and subjects of every asset named by an update (the last update for an id
// counts); eye-open score and sharpness only where the update carries them.
void apply_detections(std::vector<Asset>& assets, const std::vector<DetectionUpdate>& updates);

FocusCenter resolve_focus_center(const Asset& asset, const FocusPoint& focus);

// Stable sort by score, highest first; scores that are not a number go last.
void rank(std::vector<Asset>& assets);

}  // namespace SelectionEngine
}  // namespace tessaline
