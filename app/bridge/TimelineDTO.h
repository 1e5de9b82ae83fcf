#pragma once

#include "app/bridge/JsonRead.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's copy of the engine's timeline, decoded from the JSON text of
// tessaline_timeline_json and then edited in place by the model. Plain values: a copy shares
// nothing and may go to any thread.
namespace corvinelle::bridge {

struct FocusDTO {
    std::string type;         // "auto" or "manual", as the engine writes them
    std::optional<double> x;  // manual point, fraction of the photo's width; absent for "auto"
    std::optional<double> y;  // fraction of the photo's height, from the top

    bool operator==(const FocusDTO&) const = default;
};

struct ClipDTO {
    std::string id;  // the engine's clip id; the clip's identity wherever clips are listed
    std::string asset_id;
    std::string asset_path;
    double duration_secs = 0.0;
    std::string transition;  // incoming transition kind, free text
    double transition_secs = 0.0;
    FocusDTO focus;
    // [x, y] as fractions of the photo, from its top-left corner. Read it through
    // focusCenterPoint(): the engine may send any length.
    std::optional<std::vector<double>> focus_center = std::vector<double>{0.5, 0.5};
    // Application only: never read from the engine's JSON.
    double trim_in_secs = 0.0;
    std::int64_t deckStackCount = 0;
    std::int64_t deckStackIndex = 0;

    std::string durationLabel() const;

    bool operator==(const ClipDTO&) const = default;
};

struct TimelineDTO {
    std::vector<ClipDTO> clips;  // in play order
    double total_duration_secs = 0.0;

    // Field by field; numbers by ==, so a record holding a NaN is unequal to itself.
    bool operator==(const TimelineDTO&) const = default;
};

// The focus centre as the preview and the still inspection view read it: element 0 as x and
// element 1 as y, 0.5 for an element the list lacks or when the list is absent.
struct FocusCenter {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const FocusCenter&) const = default;
};
FocusCenter focusCenterPoint(const ClipDTO& clip);

// Readers. Keys are read in record order, so a JsonError names the first failing key path
// ("clips[2].focus.x"); one bad clip fails the whole timeline. Undeclared keys are ignored.
FocusDTO readFocus(const JsonView& value);
ClipDTO readClip(const JsonView& value);
TimelineDTO readTimeline(const JsonView& value);
// Parses and reads the engine's text; throws JsonError.
TimelineDTO decodeTimeline(std::string_view text);

}  // namespace corvinelle::bridge

template <>
struct std::hash<corvinelle::bridge::FocusDTO> {
    std::size_t operator()(const corvinelle::bridge::FocusDTO& focus) const noexcept;
};
