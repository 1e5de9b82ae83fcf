/*
 * Checks decodeTimeline(), which turns the engine's JSON text into clips and a total duration,
 * along with the helpers that act on a decoded clip. Builders make sound clips and wrap them in a
 * timeline; a test alters the JSON, dumps it and decodes the text. Most keys are strict, and a bad
 * one throws a JsonError with its path, but focus_center is lenient and falls back to the middle.
 * Other tests cover the focus value's equality and hash, and the duration label.
 */
#include "app/bridge/TimelineDTO.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvinelle::bridge {
namespace {

using nlohmann::json;
using Kind = JsonError::Kind;

// A clip as the engine writes it.
json engineClip(const std::string& id, json focus = {{"type", "auto"}}) {
    // The focus centre is deliberately not the middle, because a decoder that wrongly fell back to
    // 0.5, 0.5 would otherwise go unnoticed.
    return {{"id", id},
            {"asset_id", "a-" + id},
            {"asset_path", "/photos/" + id + ".jpg"},
            {"duration_secs", 4.25},
            {"transition", "crossfade_depth"},
            {"transition_secs", 1.5},
            {"focus", std::move(focus)},
            {"focus_center", json::array({0.25, 0.75})}};
}

// The total is fixed and isn't the sum of the clips: two clips of 4.25 make 8.5, yet 12.5 has to
// come back, so the decoder must take the stored number as it is.
json engineTimeline(json clips) { return {{"clips", std::move(clips)}, {"total_duration_secs", 12.5}}; }

TEST(TimelineDTO, DecodesTheEngineTimeline) {
    // Values such as 0.125 and 0.5 are exact in binary, so plain equality is enough for them.
    const json manual = {{"type", "manual"}, {"x", 0.125}, {"y", 0.5}};
    const auto timeline =
        decodeTimeline(engineTimeline(json::array({engineClip("c1"), engineClip("c2", manual)})).dump());
    ASSERT_EQ(timeline.clips.size(), 2u);
    EXPECT_EQ(timeline.total_duration_secs, 12.5);
    const ClipDTO& first = timeline.clips[0];
    EXPECT_EQ(first.id, "c1");
    EXPECT_EQ(first.asset_id, "a-c1");
    EXPECT_EQ(first.asset_path, "/photos/c1.jpg");
    EXPECT_EQ(first.duration_secs, 4.25);
    EXPECT_EQ(first.transition, "crossfade_depth");
    EXPECT_EQ(first.transition_secs, 1.5);
    // The two empty optionals show that an automatic focus without coordinates gets none, not
    // zeros.
    EXPECT_EQ(first.focus, (FocusDTO{"auto", std::nullopt, std::nullopt}));
    EXPECT_EQ(first.focus_center, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(timeline.clips[1].focus, (FocusDTO{"manual", 0.125, 0.5}));

    EXPECT_TRUE(decodeTimeline(R"({"clips":[],"total_duration_secs":0.0})").clips.empty());
}

TEST(TimelineDTO, FocusCenterFallsBackToTheMiddleInsteadOfFailing) {
    const struct {
        const char* name;
        json value;  // discarded: remove the key
        // What the clip stores. A wrong type or a single bad element replaces the whole list with
        // the middle, but a list of numbers is kept at whatever length it has, even empty.
        std::vector<double> decoded;
        // What focusCenterPoint() makes of the stored list: each missing coordinate becomes 0.5
        // and elements after the second are ignored. So {0.3} gives (0.3, 0.5), and {0.2, 0.4,
        // 0.9} gives (0.2, 0.4).
        FocusCenter point;
    } cases[] = {
        {"missing", json(json::value_t::discarded), {0.5, 0.5}, {0.5, 0.5}},
        {"null", nullptr, {0.5, 0.5}, {0.5, 0.5}},
        {"text", "centre", {0.5, 0.5}, {0.5, 0.5}},
        {"object", json{{"x", 0.1}}, {0.5, 0.5}, {0.5, 0.5}},
        {"non-number element", json::array({0.3, "a"}), {0.5, 0.5}, {0.5, 0.5}},
        {"one element", json::array({0.3}), {0.3}, {0.3, 0.5}},
        {"three elements", json::array({0.2, 0.4, 0.9}), {0.2, 0.4, 0.9}, {0.2, 0.4}},
        {"empty", json::array(), {}, {0.5, 0.5}},
        {"integers", json::array({0, 1}), {0.0, 1.0}, {0.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json clip = engineClip("c");
        // The discarded value serves only as a marker in the table and must not be put into the
        // clip.
        if (c.value.is_discarded()) {
            clip.erase("focus_center");
        } else {
            clip["focus_center"] = c.value;
        }
        const auto timeline = decodeTimeline(engineTimeline(json::array({clip})).dump());
        ASSERT_EQ(timeline.clips.size(), 1u);
        EXPECT_EQ(timeline.clips[0].focus_center, c.decoded);
        EXPECT_EQ(focusCenterPoint(timeline.clips[0]), c.point);
    }
    // The list itself is optional. None of the decoded cases above leaves it unset, so that state
    // is made by hand.
    ClipDTO absent;
    absent.focus_center.reset();
    EXPECT_EQ(focusCenterPoint(absent), (FocusCenter{0.5, 0.5}));
}

TEST(TimelineDTO, ApplicationOnlyFieldsAreNeverReadFromJson) {
    json clip = engineClip("c");
    clip["trim_in_secs"] = 3.5;
    clip["deckStackCount"] = 4;
    clip["deckStackIndex"] = 2;
    // A key the decoder doesn't know, even one holding an object, must be passed over without an
    // error.
    clip["unknown"] = json{{"nested", true}};
    const auto decoded = decodeTimeline(engineTimeline(json::array({clip})).dump()).clips.at(0);
    EXPECT_EQ(decoded.trim_in_secs, 0.0);
    EXPECT_EQ(decoded.deckStackCount, 0);
    EXPECT_EQ(decoded.deckStackIndex, 0);

    // Leaves out the focus centre and the application fields, so the checks below see the struct's
    // own defaults.
    const ClipDTO built{.id = "t",
                        .asset_id = "a",
                        .asset_path = "p",
                        .duration_secs = 1.0,
                        .transition = "zoom_burst",
                        .transition_secs = 0.5,
                        .focus = {"auto", std::nullopt, std::nullopt}};
    EXPECT_EQ(built.focus_center, (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(built.trim_in_secs, 0.0);
    EXPECT_EQ(built.deckStackCount, 0);
    EXPECT_EQ(built.deckStackIndex, 0);
}

TEST(TimelineDTO, FocusPointsAreOptionalOneByOne) {
    // Returns the focus by value, as the timeline it comes from is a temporary.
    const auto focusOf = [](json focus) {
        return decodeTimeline(engineTimeline(json::array({engineClip("c", std::move(focus))})).dump())
            .clips.at(0)
            .focus;
    };
    EXPECT_EQ(focusOf({{"type", "manual"}, {"x", 0.3}}), (FocusDTO{"manual", 0.3, std::nullopt}));
    EXPECT_EQ(focusOf({{"type", "manual"}, {"x", nullptr}, {"y", 0.7}}), (FocusDTO{"manual", std::nullopt, 0.7}));
    // Any text is accepted as the type; the decoder doesn't hold it to "auto" and "manual".
    EXPECT_EQ(focusOf({{"type", "sideways"}}), (FocusDTO{"sideways", std::nullopt, std::nullopt}));
}

TEST(TimelineDTO, FocusEqualityAndHashGoFieldByField) {
    const FocusDTO autoA{"auto", std::nullopt, std::nullopt};
    const FocusDTO autoB{"auto", std::nullopt, std::nullopt};
    const FocusDTO manualMid{"manual", 0.5, 0.5};
    EXPECT_EQ(autoA, autoB);
    // Hashes are compared only for equal values, since unequal values are allowed to share a hash.
    EXPECT_EQ(std::hash<FocusDTO>{}(autoA), std::hash<FocusDTO>{}(autoB));
    EXPECT_NE(manualMid, (FocusDTO{"auto", 0.5, 0.5}));
    // A coordinate of 0.0 is a real position and must not equal an absent one.
    EXPECT_NE((FocusDTO{"manual", 0.0, 0.5}), (FocusDTO{"manual", std::nullopt, 0.5}));
    EXPECT_EQ(std::hash<FocusDTO>{}(manualMid), std::hash<FocusDTO>{}(FocusDTO{"manual", 0.5, 0.5}));
}

// Every failure names the first failing key, and one bad clip fails the whole timeline even
// when the clips around it are sound.
TEST(TimelineDTO, FailuresNameTheirKeyPath) {
    const struct {
        const char* name;
        std::function<void(json&)> spoil;  // applied to the second of three clips
        Kind kind;
        const char* message;
    } cases[] = {
        {"missing transition_secs", [](json& c) { c.erase("transition_secs"); }, Kind::KeyNotFound,
         "clips[1].transition_secs: key not found"},
        {"duration as text", [](json& c) { c["duration_secs"] = "4"; }, Kind::TypeMismatch,
         "clips[1].duration_secs: expected a number, found a string"},
        {"first failing key in order",
         [](json& c) {
             // The later key is removed first, yet asset_path is reported, because the decoder
             // reads it before duration_secs.
             c.erase("duration_secs");
             c.erase("asset_path");
         },
         Kind::KeyNotFound, "clips[1].asset_path: key not found"},
        {"id as number", [](json& c) { c["id"] = 7; }, Kind::TypeMismatch,
         "clips[1].id: expected a string, found a number"},
        {"null transition", [](json& c) { c["transition"] = nullptr; }, Kind::ValueNotFound,
         "clips[1].transition: expected a string, found null"},
        {"focus missing", [](json& c) { c.erase("focus"); }, Kind::KeyNotFound, "clips[1].focus: key not found"},
        {"focus not an object", [](json& c) { c["focus"] = "auto"; }, Kind::TypeMismatch,
         "clips[1].focus: expected an object, found a string"},
        {"focus without type", [](json& c) { c["focus"] = json::object(); }, Kind::KeyNotFound,
         "clips[1].focus.type: key not found"},
        {"manual x as text", [](json& c) { c["focus"] = {{"type", "manual"}, {"x", "0.5"}, {"y", 0.5}}; },
         Kind::TypeMismatch, "clips[1].focus.x: expected a number, found a string"},
        {"clip not an object", [](json& c) { c = json::array(); }, Kind::TypeMismatch,
         "clips[1]: expected an object, found an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json clips = json::array({engineClip("a"), engineClip("b"), engineClip("c")});
        // Passed by reference into the array, so a spoiler can also replace the clip as a whole,
        // as the last case does. Its sound neighbours put the fault at index 1 of the path.
        c.spoil(clips[1]);
        try {
            decodeTimeline(engineTimeline(clips).dump());
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TimelineDTO, TopLevelFailures) {
    const struct {
        // Raw text rather than a built value, so each case shows the exact document. When the root
        // itself has the wrong type, there is no key to name and the message starts without a
        // path.
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"total_duration_secs":1.0})", "clips: key not found"},
        {R"({"clips":{},"total_duration_secs":1.0})", "clips: expected an array, found an object"},
        {R"({"clips":[]})", "total_duration_secs: key not found"},
        {R"([])", "expected an object, found an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            decodeTimeline(c.text);
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Text that breaks off is a parse failure, and it must surface as JsonError too, so callers
    // have one type to catch. The wording is left open here.
    EXPECT_THROW(decodeTimeline("{\"clips\":["), JsonError);
}

TEST(TimelineDTO, DurationLabelUsesTheDurationText) {
    ClipDTO clip;
    // The fraction is dropped, not rounded: 65.9 counts as 65 seconds, which is 1:05, where
    // rounding would give 1:06.
    clip.duration_secs = 65.9;
    EXPECT_EQ(clip.durationLabel(), "1:05");
    // From an hour up, the label gains an hours part and the minutes are padded to two digits:
    // 3725 = 3600 + 2 * 60 + 5.
    clip.duration_secs = 3725.0;
    EXPECT_EQ(clip.durationLabel(), "1:02:05");
}

}  // namespace
}  // namespace corvinelle::bridge
