/*
 * Builds clips, timelines, engine layers and render plans with fixed defaults, so a test spells
 * out just the values it is about. Tests pass clips through timeline() and layers through plan(),
 * then turn the resulting layers into text with text() or texts() and compare that with the text
 * of hand-built expectations.
 */
#pragma once

// Small builders and readable texts for timelines and render plans in tests. The records have no
// equality of their own; comparing their texts shows every differing field on failure.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/bridge/RenderPlanDTO.h"
#include "app/bridge/TimelineDTO.h"

namespace corvinelle::motion::testing {

inline bridge::ClipDTO clip(std::string id, std::string path, double durationSecs, double transitionSecs = 1.5,
                            std::string transition = "ken_burns_subject") {
    bridge::ClipDTO c;
    c.id = std::move(id);
    // Reads c.id because id has just been moved from and its content is unspecified.
    c.asset_id = "asset-" + c.id;
    c.asset_path = std::move(path);
    c.duration_secs = durationSecs;
    c.transition = std::move(transition);
    c.transition_secs = transitionSecs;
    c.focus.type = "auto";
    return c;
}

inline bridge::TimelineDTO timeline(std::vector<bridge::ClipDTO> clips, double total = 0.0) {
    return {std::move(clips), total};
}

// A layer as the engine sends it: its own Ken Burns move and transition numbers.
inline bridge::LayerDTO engineLayer(std::string path, std::string clipId, double start, double end,
                                    std::int64_t z, float tag = 0.0f) {
    bridge::LayerDTO l;
    l.asset_path = std::move(path);
    l.clip_id = std::move(clipId);
    l.start_secs = start;
    l.end_secs = end;
    // The tag shifts the starting x here and the blur below, so two layers with the same path can
    // be told apart after a realignment.
    l.ken_burns = bridge::KenBurnsDTO{{0.1f + tag, 0.1f, 0.8f, 0.8f}, {0.0f, 0.05f, 0.9f, 0.9f}};
    bridge::TransitionParamsDTO t;
    t.kind = "zoom_burst";
    t.blur_max = 6.0f + tag;
    t.scale_from = 1.2f;
    t.ease = "out";
    t.rect = bridge::KenBurnsDTO{{0.2f, 0.2f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    l.transition_in = t;
    l.z_index = z;
    return l;
}

// The duration is taken as given and not derived from the layers, so a test can pass one that
// disagrees with them.
inline bridge::RenderPlanDTO plan(std::vector<bridge::LayerDTO> layers, double duration = 0.0, double fps = 30.0) {
    bridge::RenderPlanDTO p;
    p.width = 1920;
    p.height = 1080;
    p.fps = fps;
    p.duration_secs = duration;
    p.layers = std::move(layers);
    return p;
}

namespace detail {
// An empty optional prints as a dash, which keeps it distinct from one that holds 0.
template <class T>
void put(std::ostream& os, const char* name, const std::optional<T>& v) {
    os << ' ' << name << '=';
    if (v) os << *v;
    else os << '-';
}
inline void put(std::ostream& os, const bridge::NormRectDTO& r) {
    os << '(' << r.x << ',' << r.y << ',' << r.w << ',' << r.h << ')';
}
// Being no template, this overload is preferred over the generic one, whose stream output would
// need an operator for the whole Ken Burns record.
inline void put(std::ostream& os, const char* name, const std::optional<bridge::KenBurnsDTO>& k) {
    os << ' ' << name << '=';
    if (!k) {
        os << '-';
        return;
    }
    put(os, k->start);
    os << "->";
    put(os, k->end);
}
}  // namespace detail

inline std::string text(const bridge::LayerDTO& l) {
    std::ostringstream os;
    // Twelve digits hide rounding noise in doubles, such as 16.28 - 1.0 against 15.28, yet still
    // tell any two different floats apart, since nine digits are enough for that.
    os.precision(12);  // times from sums differ in the last bits
    os << l.asset_path << " id=" << l.clip_id << ' ' << l.start_secs << "..." << l.end_secs << " z=" << l.z_index
       << " in=" << l.media_in_secs << " deck=" << l.deckStackCount << '/' << l.deckStackIndex;
    detail::put(os, "kb", l.ken_burns);
    // Without a transition there is nothing to dereference, so the text ends here with a dash.
    if (!l.transition_in) {
        os << " tr=-";
        return os.str();
    }
    const bridge::TransitionParamsDTO& t = *l.transition_in;
    os << " tr=" << t.kind;
    detail::put(os, "blur", t.blur_max);
    detail::put(os, "sf", t.scale_from);
    detail::put(os, "st", t.scale_to);
    detail::put(os, "deg", t.degrees);
    detail::put(os, "sh", t.shadow);
    detail::put(os, "bg", t.bg_blur);
    detail::put(os, "fg", t.fg_scale_from);
    detail::put(os, "ease", t.ease);
    detail::put(os, "rect", t.rect);
    return os.str();
}

// One string per layer, in order, so a failed comparison shows which layer differs as well as a
// wrong count.
inline std::vector<std::string> texts(const std::vector<bridge::LayerDTO>& layers) {
    std::vector<std::string> out;
    for (const auto& l : layers) out.push_back(text(l));
    return out;
}

}  // namespace corvinelle::motion::testing
