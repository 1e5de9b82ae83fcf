#pragma once

#include "app/bridge/JsonRead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The application's copy of the engine's render plan, decoded from the JSON text of
// tessaline_render_plan_json and then re-timed by the application. Plain values: a copy shares
// nothing and may go to any thread (the movie export draws from its own copy).
namespace corvinelle::bridge {

// A rectangle in fractions of the shown photo, origin at its top-left corner.
struct NormRectDTO {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    bool operator==(const NormRectDTO&) const = default;
};

struct KenBurnsDTO {
    NormRectDTO start;  // in view when the motion begins
    NormRectDTO end;    // in view when it ends

    bool operator==(const KenBurnsDTO&) const = default;
};

// Which members a kind carries is the engine's business; any combination decodes.
struct TransitionParamsDTO {
    std::string kind;
    std::optional<float> blur_max;
    std::optional<float> scale_from;
    std::optional<float> scale_to;
    std::optional<float> degrees;
    std::optional<float> shadow;
    std::optional<float> bg_blur;
    std::optional<float> fg_scale_from;
    std::optional<std::string> ease;
    std::optional<KenBurnsDTO> rect;

    bool operator==(const TransitionParamsDTO&) const = default;
};

struct LayerDTO {
    std::string asset_path;
    std::string clip_id;  // the clip the layer shows; the layer's identity
    double start_secs = 0.0;
    double end_secs = 0.0;
    std::optional<KenBurnsDTO> ken_burns;
    std::optional<TransitionParamsDTO> transition_in;
    std::int64_t z_index = 0;
    // Application only: never read from the engine's JSON.
    double media_in_secs = 0.0;
    std::int64_t deckStackCount = 0;
    std::int64_t deckStackIndex = 0;

    bool operator==(const LayerDTO&) const = default;
};

struct RenderPlanDTO {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double fps = 0.0;
    double duration_secs = 0.0;
    std::vector<LayerDTO> layers;
    std::vector<double> frame_times;

    // Field by field; numbers by ==, so a record holding a NaN is unequal to itself.
    bool operator==(const RenderPlanDTO&) const = default;
};

// Readers. Keys are read in record order, so a JsonError names the first failing key path
// ("layers[3].transition_in.rect.end.h"); one bad layer fails the whole plan. Undeclared keys are
// ignored. A number for a float field must round to a finite float.
NormRectDTO readNormRect(const JsonView& value);
KenBurnsDTO readKenBurns(const JsonView& value);
TransitionParamsDTO readTransitionParams(const JsonView& value);
LayerDTO readLayer(const JsonView& value);
RenderPlanDTO readRenderPlan(const JsonView& value);
// Parses and reads the engine's text; throws JsonError.
RenderPlanDTO decodeRenderPlan(std::string_view text);

}  // namespace corvinelle::bridge
