/*
 * Checks decodeRenderPlan(), which turns the engine's JSON text into a RenderPlanDTO or throws a
 * JsonError that names the failing key. Small builders nest into one another to make a sound plan:
 * rectangles into pans, pans into layers, layers into the plan. A test changes that JSON value,
 * dumps it to text and decodes the text, so parsing is covered along with the mapping to fields.
 * Optional parts may be absent or null, while a fault in any part that is present rejects the
 * whole plan.
 */
#include "app/bridge/RenderPlanDTO.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvinelle::bridge {
namespace {

using nlohmann::json;
using Kind = JsonError::Kind;

json rect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }
// The end rectangle has four different numbers, so members read in the wrong order would show up.
json kenBurns() { return {{"start", rect(0, 0, 1, 1)}, {"end", rect(0.1, 0.05, 0.8, 0.9)}}; }

// A layer as the engine writes it, with the given incoming transition.
json engineLayer(int z, json transition) {
    // Paths, ids and times all derive from z, so a layer that ends up in the wrong place is
    // noticed. Layer 1 runs from 3.5 to 8.5 seconds and overlaps layer 0, which ends at 5. Passing
    // nullptr as the transition writes a JSON null, not a missing key.
    return {{"asset_path", "/photos/" + std::to_string(z) + ".jpg"},
            {"clip_id", "clip-" + std::to_string(z)},
            {"start_secs", z * 3.5},
            {"end_secs", z * 3.5 + 5.0},
            {"ken_burns", kenBurns()},
            {"transition_in", std::move(transition)},
            {"z_index", z}};
}

json enginePlan(json layers) {
    // The duration and frame times stay the same whatever layers are passed. Five layers reach 4 *
    // 3.5 + 5 = 19 seconds, yet the plan with duration 9 must decode, so the decoder isn't
    // expected to compare the two.
    return {{"width", 1920},        {"height", 1080},         {"fps", 30.0},
            {"duration_secs", 9.0}, {"layers", std::move(layers)}, {"frame_times", json::array({0.0, 1.0 / 30})}};
}

TEST(RenderPlanDTO, DecodesEveryTransitionKindAsTheEngineWritesIt) {
    const json layers = json::array({
        engineLayer(0, {{"kind", "ken_burns_subject"}, {"rect", kenBurns()}, {"ease", "ease_in_ease_out"}}),
        engineLayer(1, {{"kind", "crossfade_depth"},
                        {"blur_max", 0.1},
                        {"scale_from", 1.05},
                        {"scale_to", 1.0},
                        {"ease", "ease_out"}}),
        engineLayer(2, {{"kind", "deck_flip"}, {"degrees", 12.0}, {"shadow", 0.35}, {"ease", "ease_out_cubic"}}),
        engineLayer(3, {{"kind", "slide_rotate_bounce"}, {"degrees", -4.5}, {"ease", "ease_out"}}),
        engineLayer(4, {{"kind", "zoom_burst"}, {"bg_blur", 8.0}, {"fg_scale_from", 0.9}, {"ease", "ease_out"}}),
    });
    const RenderPlanDTO plan = decodeRenderPlan(enginePlan(layers).dump());
    EXPECT_EQ(plan.width, 1920u);
    EXPECT_EQ(plan.height, 1080u);
    EXPECT_EQ(plan.fps, 30.0);
    EXPECT_EQ(plan.duration_secs, 9.0);
    // Exact comparison works even for 1.0 / 30, because the JSON library writes doubles with
    // enough digits to read back the same value.
    EXPECT_EQ(plan.frame_times, (std::vector<double>{0.0, 1.0 / 30}));
    // Fatal on purpose: the checks below index into the layers.
    ASSERT_EQ(plan.layers.size(), 5u);

    const LayerDTO& first = plan.layers[0];
    EXPECT_EQ(first.asset_path, "/photos/0.jpg");
    EXPECT_EQ(first.clip_id, "clip-0");
    EXPECT_EQ(first.start_secs, 0.0);
    EXPECT_EQ(first.end_secs, 5.0);
    EXPECT_EQ(first.z_index, 0);
    ASSERT_TRUE(first.ken_burns);
    // Rectangle numbers are held as floats: 0.1 arrives as the float nearest to it.
    EXPECT_EQ(first.ken_burns->end.x, 0.1f);
    EXPECT_EQ(first.ken_burns->end.y, 0.05f);
    EXPECT_EQ(first.ken_burns->end.w, 0.8f);
    EXPECT_EQ(first.ken_burns->end.h, 0.9f);
    ASSERT_TRUE(first.transition_in && first.transition_in->rect);
    EXPECT_EQ(first.transition_in->kind, "ken_burns_subject");
    EXPECT_EQ(first.transition_in->rect->start.w, 1.0f);
    EXPECT_EQ(first.transition_in->ease, "ease_in_ease_out");
    // A parameter that the JSON for this kind doesn't carry stays empty and isn't filled with
    // zero.
    EXPECT_FALSE(first.transition_in->degrees);

    // Refers into plan and dereferences the optional directly, so a lost transition here would be
    // undefined behaviour, not a tidy failure.
    const TransitionParamsDTO& crossfade = *plan.layers[1].transition_in;
    // Comparing an optional with a plain number is false when it is empty, so this checks presence
    // and value together. The f suffix matters: the double 0.1 is not equal to the float nearest
    // to it.
    EXPECT_EQ(crossfade.blur_max, 0.1f);
    EXPECT_EQ(crossfade.scale_from, 1.05f);
    EXPECT_EQ(crossfade.scale_to, 1.0f);
    EXPECT_FALSE(crossfade.rect);
    EXPECT_EQ(plan.layers[2].transition_in->degrees, 12.0f);
    EXPECT_EQ(plan.layers[2].transition_in->shadow, 0.35f);
    EXPECT_EQ(plan.layers[3].transition_in->degrees, -4.5f);
    EXPECT_FALSE(plan.layers[3].transition_in->shadow);
    EXPECT_EQ(plan.layers[4].transition_in->bg_blur, 8.0f);
    EXPECT_EQ(plan.layers[4].transition_in->fg_scale_from, 0.9f);
    EXPECT_EQ(plan.layers[4].z_index, 4);
}

TEST(RenderPlanDTO, OptionalPartsMayBeNullOrMissing) {
    // Both forms of absence are built: here the keys exist with null values, and in the next layer
    // they are erased.
    json nulls = engineLayer(0, nullptr);
    nulls["ken_burns"] = nullptr;
    json missing = engineLayer(1, nullptr);
    missing.erase("ken_burns");
    missing.erase("transition_in");
    // Only kind is required inside a transition, and its text isn't checked against a list of
    // known kinds.
    json onlyKind = engineLayer(2, {{"kind", "anything at all"}});
    json nullMembers = engineLayer(3, {{"kind", "zoom_burst"}, {"bg_blur", nullptr}, {"ease", nullptr}, {"rect", nullptr}});
    const auto plan = decodeRenderPlan(enginePlan(json::array({nulls, missing, onlyKind, nullMembers})).dump());
    ASSERT_EQ(plan.layers.size(), 4u);
    for (const auto& layer : {plan.layers[0], plan.layers[1]}) {
        EXPECT_FALSE(layer.ken_burns);
        EXPECT_FALSE(layer.transition_in);
    }
    for (const auto& layer : {plan.layers[2], plan.layers[3]}) {
        ASSERT_TRUE(layer.transition_in);
        const TransitionParamsDTO& t = *layer.transition_in;
        // Each optional is tested for presence, not for its value, so a parameter wrongly decoded
        // as 0 would fail here too.
        EXPECT_FALSE(t.blur_max || t.scale_from || t.scale_to || t.degrees || t.shadow || t.bg_blur ||
                     t.fg_scale_from || t.ease || t.rect);
    }
    EXPECT_EQ(plan.layers[2].transition_in->kind, "anything at all");

    // An empty array is a valid plan with no layers, whereas leaving the layers key out is an
    // error, as the failure table below shows.
    const auto empty = decodeRenderPlan(enginePlan(json::array()).dump());
    EXPECT_TRUE(empty.layers.empty());
    json noFrames = enginePlan(json::array());
    noFrames["frame_times"] = json::array();
    EXPECT_TRUE(decodeRenderPlan(noFrames.dump()).frame_times.empty());
}

TEST(RenderPlanDTO, ApplicationOnlyFieldsAreNeverReadFromJson) {
    json layer = engineLayer(0, nullptr);
    // The values differ from the defaults, so a decoder that did read these keys would be caught.
    layer["media_in_secs"] = 2.5;
    layer["deckStackCount"] = 5;
    layer["deckStackIndex"] = 3;
    // Copies the layer, because the plan is a temporary and a reference into it would dangle after
    // this statement.
    const LayerDTO decoded = decodeRenderPlan(enginePlan(json::array({layer})).dump()).layers.at(0);
    EXPECT_EQ(decoded.media_in_secs, 0.0);
    EXPECT_EQ(decoded.deckStackCount, 0);
    EXPECT_EQ(decoded.deckStackIndex, 0);

    // The three application fields are left out of the initialiser, which makes their default
    // member values apply.
    const LayerDTO built{.asset_path = "p",
                         .clip_id = "c",
                         .start_secs = 0.0,
                         .end_secs = 1.0,
                         .ken_burns = std::nullopt,
                         .transition_in = std::nullopt,
                         .z_index = 7};
    EXPECT_EQ(built.media_in_secs, 0.0);
    EXPECT_EQ(built.deckStackCount, 0);
    EXPECT_EQ(built.deckStackIndex, 0);
}

TEST(RenderPlanDTO, WholeNumberFieldsAcceptIntegralValuesUpToTheirRange) {
    json plan = enginePlan(json::array({engineLayer(0, nullptr)}));
    // Written with a decimal point, this is a floating-point number in the JSON text, but its
    // value is whole and is the largest that 32 unsigned bits hold, so it must be accepted.
    plan["width"] = 4294967295.0;
    plan["height"] = 0;
    plan["layers"][0]["z_index"] = 3.0;
    const auto decoded = decodeRenderPlan(plan.dump());
    EXPECT_EQ(decoded.width, 4294967295u);
    EXPECT_EQ(decoded.height, 0u);
    EXPECT_EQ(decoded.layers[0].z_index, 3);
    // Unlike the width, the z-index is signed, so a value below zero is kept.
    plan["layers"][0]["z_index"] = -2;
    EXPECT_EQ(decodeRenderPlan(plan.dump()).layers[0].z_index, -2);
}

// One bad layer, rectangle or transition fails the whole plan; the message names the first
// failing key. Spoilers act on the second of three sound layers or on the plan itself.
TEST(RenderPlanDTO, FailuresNameTheirKeyPath) {
    const struct {
        const char* name;
        // Receives the whole plan, so a case can break a layer or a top-level key.
        std::function<void(json&)> spoil;
        // The kinds separate an absent key (KeyNotFound), a null where a value is required
        // (ValueNotFound), a wrong JSON type (TypeMismatch), and a number of the right type that
        // the field can't hold (DataCorrupted). So 1e39, beyond the float limit of about 3.4e38,
        // and 4294967296, one past the 32-bit maximum, are both DataCorrupted.
        Kind kind;
        // Compared in full, path included. Array positions in the path count from 0, so the second
        // layer is layers[1].
        const char* message;
    } cases[] = {
        {"layer without z_index", [](json& p) { p["layers"][1].erase("z_index"); }, Kind::KeyNotFound,
         "layers[1].z_index: key not found"},
        {"fractional z_index", [](json& p) { p["layers"][1]["z_index"] = 2.5; }, Kind::DataCorrupted,
         "layers[1].z_index: expected a whole number, found 2.5"},
        {"transition without kind", [](json& p) { p["layers"][1]["transition_in"].erase("kind"); },
         Kind::KeyNotFound, "layers[1].transition_in.kind: key not found"},
        {"rect end without h", [](json& p) { p["layers"][1]["transition_in"]["rect"]["end"].erase("h"); },
         Kind::KeyNotFound, "layers[1].transition_in.rect.end.h: key not found"},
        {"degrees as text", [](json& p) { p["layers"][1]["transition_in"]["degrees"] = "12"; },
         Kind::TypeMismatch, "layers[1].transition_in.degrees: expected a number, found a string"},
        {"ease as number", [](json& p) { p["layers"][1]["transition_in"]["ease"] = 1; }, Kind::TypeMismatch,
         "layers[1].transition_in.ease: expected a string, found a number"},
        {"ken_burns as text", [](json& p) { p["layers"][1]["ken_burns"] = "none"; }, Kind::TypeMismatch,
         "layers[1].ken_burns: expected an object, found a string"},
        {"ken_burns start null", [](json& p) { p["layers"][1]["ken_burns"]["start"] = nullptr; },
         Kind::ValueNotFound, "layers[1].ken_burns.start: expected an object, found null"},
        {"rectangle beyond float range", [](json& p) { p["layers"][1]["ken_burns"]["end"]["x"] = 1e39; },
         Kind::DataCorrupted, "layers[1].ken_burns.end.x: number out of range for a 32-bit float: 1e+39"},
        {"first failing key in order",
         [](json& p) {
             // z_index is erased first, but clip_id is the key reported: the order in which the
             // decoder reads the keys decides, not the order in which they were removed.
             p["layers"][1].erase("z_index");
             p["layers"][1].erase("clip_id");
         },
         Kind::KeyNotFound, "layers[1].clip_id: key not found"},
        {"negative width", [](json& p) { p["width"] = -1; }, Kind::DataCorrupted,
         "width: expected a whole number from 0 to 4294967295, found -1"},
        {"width past 32 bits", [](json& p) { p["width"] = 4294967296; }, Kind::DataCorrupted,
         "width: expected a whole number from 0 to 4294967295, found 4294967296"},
        {"fractional height", [](json& p) { p["height"] = 1080.5; }, Kind::DataCorrupted,
         "height: expected a whole number, found 1080.5"},
        {"fps as text", [](json& p) { p["fps"] = "30"; }, Kind::TypeMismatch,
         "fps: expected a number, found a string"},
        {"frame time as text", [](json& p) { p["frame_times"][1] = "0.03"; }, Kind::TypeMismatch,
         "frame_times[1]: expected a number, found a string"},
        {"layers missing", [](json& p) { p.erase("layers"); }, Kind::KeyNotFound, "layers: key not found"},
        {"layer not an object", [](json& p) { p["layers"][1] = 3; }, Kind::TypeMismatch,
         "layers[1]: expected an object, found a number"},
    };
    // The middle layer carries both a pan and a transition with a rectangle, which gives the
    // nested cases something to break. The layers around it stay sound.
    const json sound =
        enginePlan(json::array({engineLayer(0, nullptr),
                                engineLayer(1, {{"kind", "ken_burns_subject"}, {"rect", kenBurns()}, {"ease", "x"}}),
                                engineLayer(2, nullptr)}));
    // If the unspoiled plan failed, the cases below could fail for a reason of their own, so this
    // is settled first.
    ASSERT_NO_THROW(decodeRenderPlan(sound.dump()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one spoiler's damage out of the next.
        json plan = sound;
        c.spoil(plan);
        try {
            decodeRenderPlan(plan.dump());
            // Reached only when decoding didn't throw, which would otherwise let the case pass
            // without a check.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace corvinelle::bridge
