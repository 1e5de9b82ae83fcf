/*
 * Decoding starts in decodeRenderPlan, which parses the text and passes a view of the root to
 * readRenderPlan. Each reader fills one record from one JSON object and hands nested objects to
 * the reader for their type, down to the rectangles. Float fields are narrowed through asFloat,
 * the one place that checks their range. Failures travel as exceptions, so a caller receives a
 * complete plan or none.
 */
#include "app/bridge/RenderPlanDTO.h"

#include <cfloat>
#include <cmath>

namespace corvinelle::bridge {

namespace {

// Doubles from here on round to infinity as floats: FLT_MAX plus half its last place.
constexpr double kFloatOverflow = static_cast<double>(FLT_MAX) + 0x1p103;

// The range is tested before the cast because converting a double too large for a float is
// undefined behaviour. 3.5e38 is refused, while a tiny value such as 1e-50 passes and becomes 0.
float asFloat(const JsonView& value) {
    const double d = value.asNumber();
    // The limit itself is refused too: it lies halfway between FLT_MAX and the next step, and such
    // a tie rounds to infinity.
    if (std::fabs(d) >= kFloatOverflow) {
        value.fail(JsonError::Kind::DataCorrupted, "number out of range for a 32-bit float: " + value.json().dump());
    }
    return static_cast<float>(d);
}

float requireFloat(const JsonView& object, std::string_view key) { return asFloat(object.member(key)); }

// Only an absent member gives nullopt; one that is present but not a number, or too large, fails
// the read.
std::optional<float> optionalFloat(const JsonView& object, std::string_view key) {
    if (auto m = object.optionalMember(key)) return asFloat(*m);
    return std::nullopt;
}

}  // namespace

NormRectDTO readNormRect(const JsonView& value) {
    NormRectDTO rect;
    rect.x = requireFloat(value, "x");
    rect.y = requireFloat(value, "y");
    rect.w = requireFloat(value, "w");
    rect.h = requireFloat(value, "h");
    return rect;
}

KenBurnsDTO readKenBurns(const JsonView& value) {
    KenBurnsDTO kb;
    kb.start = readNormRect(value.requireObject("start"));
    kb.end = readNormRect(value.requireObject("end"));
    return kb;
}

TransitionParamsDTO readTransitionParams(const JsonView& value) {
    TransitionParamsDTO t;
    t.kind = value.requireString("kind");
    t.blur_max = optionalFloat(value, "blur_max");
    t.scale_from = optionalFloat(value, "scale_from");
    t.scale_to = optionalFloat(value, "scale_to");
    t.degrees = optionalFloat(value, "degrees");
    t.shadow = optionalFloat(value, "shadow");
    t.bg_blur = optionalFloat(value, "bg_blur");
    t.fg_scale_from = optionalFloat(value, "fg_scale_from");
    t.ease = value.optionalString("ease");
    // Despite its key, "rect" holds a start and an end rectangle, so it needs both, as "ken_burns"
    // does.
    if (auto rect = value.optionalObject("rect")) t.rect = readKenBurns(*rect);
    return t;
}

LayerDTO readLayer(const JsonView& value) {
    LayerDTO layer;
    layer.asset_path = value.requireString("asset_path");
    layer.clip_id = value.requireString("clip_id");
    layer.start_secs = value.requireNumber("start_secs");
    layer.end_secs = value.requireNumber("end_secs");
    if (auto kb = value.optionalObject("ken_burns")) layer.ken_burns = readKenBurns(*kb);
    if (auto t = value.optionalObject("transition_in")) layer.transition_in = readTransitionParams(*t);
    layer.z_index = value.requireWholeNumber("z_index");
    return layer;
}

RenderPlanDTO readRenderPlan(const JsonView& value) {
    // The largest std::uint32_t. Passed as the upper bound, it keeps the casts below lossless:
    // 4294967296 would otherwise wrap to 0.
    constexpr std::int64_t kMaxPixels = 4294967295;
    RenderPlanDTO plan;
    plan.width = static_cast<std::uint32_t>(value.requireWholeNumber("width", 0, kMaxPixels));
    plan.height = static_cast<std::uint32_t>(value.requireWholeNumber("height", 0, kMaxPixels));
    plan.fps = value.requireNumber("fps");
    plan.duration_secs = value.requireNumber("duration_secs");
    const JsonView layers = value.requireArray("layers");
    plan.layers.reserve(layers.size());
    // Layers keep their order in the JSON list; z_index is stored but not used to sort them here.
    for (const JsonView& layer : layers.elements()) plan.layers.push_back(readLayer(layer.asObject()));
    const JsonView times = value.requireArray("frame_times");
    plan.frame_times.reserve(times.size());
    // A long show has one time per frame: read them straight, and leave the message for a
    // non-number to the view.
    std::size_t index = 0;
    for (const nlohmann::json& t : times.json()) {
        if (!t.is_number()) times.element(index).asNumber();  // throws, naming frame_times[index]
        // Whole numbers count as numbers too: 2 is stored as 2.0.
        plan.frame_times.push_back(t.get<double>());
        ++index;
    }
    return plan;
}

// The plan owns its strings and lists, so it stays valid after root is destroyed on return.
RenderPlanDTO decodeRenderPlan(std::string_view text) {
    const nlohmann::json root = parseJson(text);
    return readRenderPlan(JsonView(root));
}

}  // namespace corvinelle::bridge
