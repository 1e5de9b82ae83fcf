#pragma once

// The index arithmetic of the slide-ordering edits: the media order seeded from the clips on
// screen, a clip moved within the timeline, a library item placed before a timeline index, and
// the clips laid out in a new order for the optimistic publish. Timeline indexes count the
// title clip; media order indexes do not (the title slide never moves and nothing goes before it).
// Paths are compared by their normal forms, which the caller hands in as a lookup.
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/TimelineDTO.h"
#include "app/model/ModelValues.h"
#include "app/model/TimelineAdoption.h"

namespace corvinelle::model::SlideOrder {

using FormOf = TimelineAdoption::FormOf;

// 1 when the first clip is the title slide, else 0.
std::size_t titleOffset(const std::vector<bridge::ClipDTO>& clips);

// Every medium the clips show, once per clip, in the user's order where `order` has one: the
// entries of `order` that are clips (repeats kept), then the other clips in timeline order.
// All in normal form, the title left out; the clips' paths alone when `order` is empty.
TextList seededMediaOrder(const std::vector<bridge::ClipDTO>& clips, const TextList& order, const FormOf& formOf);

// The order with the clip at timeline index `from` moved to timeline index `to` (move semantics,
// `to` clamped into the order); none when nothing would change: a title or out-of-range source,
// or the same position.
std::optional<TextList> reorder(TextList order, std::int64_t from, std::int64_t to, std::size_t offset);

// The order with `key` (in normal form) placed before timeline index `index`: moved when present
// (compared by normal form, repeats dropped first), inserted when `known`. None when nothing
// changes: the same position (p or p + 1), or a new key the project does not know.
std::optional<TextList> insertOrMove(TextList order, const std::string& key, std::int64_t index, std::size_t offset,
                                     bool known, const FormOf& formOf);

// Where each clip comes from when the clips are laid out in `order` (the title first, then the
// ordered media, then the rest in timeline order, each path once): indexes into `clips`, so the
// caller can move the clips it owns rather than copy them. None when the ids would keep their order.
std::optional<std::vector<std::size_t>> orderedClipIndexes(const std::vector<bridge::ClipDTO>& clips,
                                                           const TextList& order, const FormOf& formOf);

}  // namespace corvinelle::model::SlideOrder
