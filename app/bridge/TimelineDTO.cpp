/*
 * Decoding runs from decodeTimeline through readTimeline to one readClip call per clip, with
 * failures leaving as exceptions. The focus centre is the exception to that strictness: a
 * malformed one is replaced while reading, and one of unusual length is kept and completed only
 * when focusCenterPoint reads it.
 */
#include "app/bridge/TimelineDTO.h"

#include "app/bridge/DurationFormatting.h"

namespace corvinelle::bridge {

std::string ClipDTO::durationLabel() const { return formatDuration(duration_secs); }

// Each coordinate falls back separately: [0.2] gives (0.2, 0.5), and elements after the second are
// ignored. Values are not clamped to 0..1.
FocusCenter focusCenterPoint(const ClipDTO& clip) {
    FocusCenter point;
    if (!clip.focus_center) return point;
    const auto& c = *clip.focus_center;
    if (c.size() > 0) point.x = c[0];
    if (c.size() > 1) point.y = c[1];
    return point;
}

namespace {

// Any list of numbers is kept as it is; everything else (missing, null, not a list, a list with
// a non-number) falls back to the centre without failing the clip.
std::vector<double> readFocusCenter(const JsonView& clip) {
    const std::vector<double> centre{0.5, 0.5};
    // Searched in the raw JSON because the view's require calls would fail the clip on a wrong
    // type.
    const auto it = clip.json().find("focus_center");
    if (it == clip.json().end() || !it->is_array()) return centre;
    std::vector<double> values;
    values.reserve(it->size());
    for (const auto& e : *it) {
        // One bad element discards the whole list: [0.2, "a"] gives the centre, not 0.2 with a
        // default y.
        if (!e.is_number()) return centre;
        values.push_back(e.get<double>());
    }
    return values;
}

}  // namespace

// The type is not checked against the point, so an "auto" focus that carries x and y keeps them.
FocusDTO readFocus(const JsonView& value) {
    FocusDTO focus;
    focus.type = value.requireString("type");
    focus.x = value.optionalNumber("x");
    focus.y = value.optionalNumber("y");
    return focus;
}

ClipDTO readClip(const JsonView& value) {
    ClipDTO clip;
    clip.id = value.requireString("id");
    clip.asset_id = value.requireString("asset_id");
    clip.asset_path = value.requireString("asset_path");
    clip.duration_secs = value.requireNumber("duration_secs");
    clip.transition = value.requireString("transition");
    clip.transition_secs = value.requireNumber("transition_secs");
    clip.focus = readFocus(value.requireObject("focus"));
    clip.focus_center = readFocusCenter(value);
    return clip;
}

TimelineDTO readTimeline(const JsonView& value) {
    TimelineDTO timeline;
    const JsonView clips = value.requireArray("clips");
    timeline.clips.reserve(clips.size());
    for (const JsonView& clip : clips.elements()) timeline.clips.push_back(readClip(clip.asObject()));
    // Stored as sent, not summed from the clips.
    timeline.total_duration_secs = value.requireNumber("total_duration_secs");
    return timeline;
}

TimelineDTO decodeTimeline(std::string_view text) {
    const nlohmann::json root = parseJson(text);
    return readTimeline(JsonView(root));
}

}  // namespace corvinelle::bridge

std::size_t std::hash<corvinelle::bridge::FocusDTO>::operator()(
    const corvinelle::bridge::FocusDTO& focus) const noexcept {
    // Boost's combine over type, x, y; equal values (0.0 and -0.0 included) hash alike.
    std::size_t h = std::hash<std::string>{}(focus.type);
    // The shifts make the result depend on order, so swapping x and y normally changes the hash.
    // An absent coordinate has a hash of its own kind, so "auto" needs no special case.
    for (const auto& point : {focus.x, focus.y}) {
        h ^= std::hash<std::optional<double>>{}(point) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
}
