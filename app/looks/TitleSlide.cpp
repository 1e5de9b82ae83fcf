#include "app/looks/TitleSlide.h"

#include <algorithm>
#include <cstdint>

#include "app/looks/TitleSlideMotion.h"
#include "app/motion/Clamp.h"
#include "app/motion/DynamicsProfile.h"
#include "app/motion/TimelineMath.h"
#include "app/motion/TransitionTiming.h"

namespace corvinelle::looks::TitleSlide {

namespace {

constexpr double kMinDurationSecs = 1.2;
constexpr double kDesignedDurationSecs = 5.0;  // at time scale 1
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar at `i` and moves `i` past it. A byte sequence that is not UTF-8 (a stray
// continuation, an overlong form, a surrogate, a value past U+10FFFF, a cut-off sequence) gives
// U+FFFD for its longest valid-looking prefix, so no malformed bytes can pose as another scalar.
char32_t nextScalar(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong below U+10000
        if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        ++i;
        return kReplacement;
    }
    ++i;
    for (std::size_t k = 1; k < length; ++k) {
        if (i >= s.size()) return kReplacement;
        const unsigned char b = byte(i);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return kReplacement;  // this byte starts the next scalar
        value = (value << 6) | (b & 0x3F);
        ++i;
    }
    return value;
}

bool isRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bridge::LayerDTO titleLayer(const bridge::ClipDTO& clip) {
    bridge::LayerDTO layer;
    layer.asset_path = std::string(assetPath);
    layer.clip_id = clip.id;
    layer.start_secs = 0.0;
    layer.end_secs = clip.duration_secs;
    const bridge::NormRectDTO fullFrame{0.0f, 0.0f, 1.0f, 1.0f};
    layer.ken_burns = bridge::KenBurnsDTO{fullFrame, fullFrame};
    bridge::TransitionParamsDTO transition;
    transition.kind = std::string(transitionKind);
    transition.ease = "smooth";
    layer.transition_in = std::move(transition);
    layer.z_index = 0;
    return layer;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string resolvedText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!isWhiteSpace(nextScalar(text, i))) return std::string(text);
    }
    return std::string(defaultText);
}

bool effectiveRTL(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (isRightToLeft(nextScalar(text, i))) return true;
    }
    return false;
}

double durationSecs(double dynamics) {
    // std::max keeps its first argument when the other is NaN: a NaN energy gives the floor.
    return std::max(kMinDurationSecs, kDesignedDurationSecs * motion::DynamicsProfile::timeScale(dynamics));
}

bridge::ClipDTO makeClip(double dynamics) {
    bridge::ClipDTO clip;
    clip.id = std::string(clipId);
    clip.asset_id = std::string(assetId);
    clip.asset_path = std::string(assetPath);
    clip.duration_secs = durationSecs(dynamics);
    clip.transition = std::string(transitionKind);
    clip.transition_secs = 0.0;  // nothing overlaps the show's start
    clip.focus = bridge::FocusDTO{"auto", std::nullopt, std::nullopt};
    clip.focus_center = std::vector<double>{0.5, 0.5};
    clip.trim_in_secs = 0.0;
    clip.deckStackCount = 0;
    clip.deckStackIndex = 0;
    return clip;
}

bridge::TimelineDTO injectTitleClip(const bridge::TimelineDTO& timeline, bool enabled, double dynamics) {
    bridge::TimelineDTO out;
    out.clips.reserve(timeline.clips.size() + 1);
    // Always a fresh title: an older one may carry a length that no longer matches the energy.
    if (enabled) out.clips.push_back(makeClip(dynamics));
    for (const bridge::ClipDTO& clip : timeline.clips) {
        if (!isTitleClip(clip)) out.clips.push_back(clip);
    }
    out.total_duration_secs =
        out.clips.empty() ? 0.0 : motion::TimelineMath::totalDuration(out, timeline.total_duration_secs);
    return out;
}

bridge::RenderPlanDTO injectTitleLayer(const bridge::RenderPlanDTO& plan, const bridge::TimelineDTO& timeline) {
    if (timeline.clips.empty() || !isTitleClip(timeline.clips.front())) {
        bridge::RenderPlanDTO out = plan;
        std::erase_if(out.layers, [](const bridge::LayerDTO& layer) { return isTitlePath(layer.asset_path); });
        return out;
    }

    const bridge::ClipDTO& title = timeline.clips.front();
    const double titleSecs = title.duration_secs;
    // The first photo's entrance overlaps the title's end; no layer ever moves earlier.
    const double overlap = timeline.clips.size() > 1 ? std::max(0.0, timeline.clips[1].transition_secs) : 0.0;
    const double shift = std::max(0.0, titleSecs - overlap);

    bridge::RenderPlanDTO out;
    out.width = plan.width;
    out.height = plan.height;
    out.fps = plan.fps;  // as given, even when not above 0
    out.layers.reserve(plan.layers.size() + 1);
    out.layers.push_back(titleLayer(title));
    for (const bridge::LayerDTO& layer : plan.layers) {
        if (isTitlePath(layer.asset_path)) continue;
        bridge::LayerDTO moved = layer;
        moved.start_secs += shift;
        moved.end_secs += shift;
        moved.z_index += 1;
        out.layers.push_back(std::move(moved));
    }
    out.duration_secs = motion::TimelineMath::totalDuration(timeline, std::max(plan.duration_secs + shift, titleSecs));
    out.frame_times = motion::TimelineMath::frameTimes(out.duration_secs, plan.fps);
    return out;
}

std::vector<std::string> mediaPaths(const std::vector<bridge::ClipDTO>& clips) {
    std::vector<std::string> paths;
    paths.reserve(clips.size());
    for (const bridge::ClipDTO& clip : clips) {
        if (!isTitlePath(clip.asset_path)) paths.push_back(clip.asset_path);
    }
    return paths;
}

double plateOpacity(double localTime, double duration, double choreographyOpacity) {
    const motion::PhaseSplit phases = motion::TransitionChoreography::phases(transitionKind, duration);
    if (duration - phases.exit > localTime) return 1.0;  // the plate stays opaque until the exit
    return motion::clamped(choreographyOpacity, 0.0, 1.0);
}

double textOpacity(double localTime, double duration, bool animated) {
    return TitleSlideMotion::sample(localTime, duration, animated, 0.0).opacity;
}

double decorationOpacity(double localTime, double duration, bool animated) {
    return TitleSlideMotion::sample(localTime, duration, animated, TitleSlideMotion::decorationDelay).opacity;
}

}  // namespace corvinelle::looks::TitleSlide
