/*
 * Pins the JSON that the engine writes and reads, byte for byte. The first half builds timelines,
 * render plans and export plans by hand and compares the writers' whole output, including key
 * order and number text. The second half feeds text to the list, duration and detection readers
 * and compares either the values or the failure message. Those messages carry a line and column,
 * so a change in where a reader stops shows up as a failed comparison.
 */
#include "engine/core/WireForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessaline;

namespace {

// Dereferences the parse result without a check, so the text must be a well-formed UUID.
Uuid uuidOf(const char* text) { return *Uuid::parse(text); }

// The focus is left at its default, which is written as `auto`. The asset id is given in upper
// case so that the expected text also shows ids coming out in lower case.
Clip sampleClip() {
    Clip c;
    c.id = uuidOf("11111111-2222-4333-8444-555555555555");
    c.asset_id = uuidOf("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    c.asset_path = "/photos/a.jpg";
    c.duration_secs = 7.136;
    c.transition = TransitionKind::CrossfadeDepth;
    c.transition_secs = 1.2;
    c.focus_center = {0.5f, 0.5f};
    return c;
}

// Leaves ken_burns and transition_in unset, so a layer used as it comes writes both as null.
LayerDesc sampleLayer() {
    LayerDesc l;
    l.asset_path = "/photos/a.jpg";
    l.clip_id = "11111111-2222-4333-8444-555555555555";
    l.start_secs = 0.0;
    l.end_secs = 7.136;
    l.z_index = 0;
    return l;
}

}  // namespace

TEST(WireForms, WritesAnEmptyTimeline) {
    // A whole number held in a floating-point field keeps its `.0`, so zero is written as 0.0 and
    // not 0.
    EXPECT_STREQ(timelineJson(Timeline{}).c_str(), "{\"clips\":[],\"total_duration_secs\":0.0}");
}

TEST(WireForms, WritesClipsInKeyOrderWithAutoAndManualFocus) {
    Timeline t;
    t.clips.push_back(sampleClip());
    Clip manual = sampleClip();
    manual.transition = TransitionKind::KenBurnsSubject;
    // focus and focus_center are separate keys in the output, so both are set here to the same
    // point.
    manual.focus = FocusManual{0.25f, 1.0f};
    manual.focus_center = {0.25f, 1.0f};
    t.clips.push_back(manual);
    // The writer copies this figure and does not add up the clips: two of 7.136 would make 14.272.
    t.total_duration_secs = 13.0;
    EXPECT_STREQ(timelineJson(t).c_str(),
                 "{\"clips\":["
                 "{\"id\":\"11111111-2222-4333-8444-555555555555\",\"asset_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\","
                 "\"asset_path\":\"/photos/a.jpg\",\"duration_secs\":7.136,\"transition\":\"crossfade_depth\","
                 "\"transition_secs\":1.2,\"focus\":{\"type\":\"auto\"},\"focus_center\":[0.5,0.5]},"
                 "{\"id\":\"11111111-2222-4333-8444-555555555555\",\"asset_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\","
                 "\"asset_path\":\"/photos/a.jpg\",\"duration_secs\":7.136,\"transition\":\"ken_burns_subject\","
                 "\"transition_secs\":1.2,\"focus\":{\"type\":\"manual\",\"x\":0.25,\"y\":1.0},\"focus_center\":[0.25,1.0]}"
                 "],\"total_duration_secs\":13.0}");
}

TEST(WireForms, WritesEachTransitionKindWithItsKeys) {
    // Floats are written with the few digits that identify them as floats, not widened to double
    // first. 0.9f therefore gives 0.9 rather than 0.8999999761581421, and 0.050000012 keeps its
    // last digits because it is a different float from 0.05f.
    const KenBurnsRect kb{{0, 0, 1, 1}, {0.050000012f, 0.050000012f, 0.9f, 0.9f}};
    const struct { TransitionParams params; const char* json; } cases[] = {
        {KenBurnsSubjectParams{kb, "ease_out"},
         "{\"kind\":\"ken_burns_subject\",\"rect\":{\"start\":{\"x\":0.0,\"y\":0.0,\"w\":1.0,\"h\":1.0},"
         "\"end\":{\"x\":0.050000012,\"y\":0.050000012,\"w\":0.9,\"h\":0.9}},\"ease\":\"ease_out\"}"},
        {CrossfadeDepthParams{9.0f, 0.97f, 1.03f, "ease_in_ease_out"},
         "{\"kind\":\"crossfade_depth\",\"blur_max\":9.0,\"scale_from\":0.97,\"scale_to\":1.03,\"ease\":\"ease_in_ease_out\"}"},
        {DeckFlipParams{180.0f, 0.35f, "ease_out_cubic"},
         "{\"kind\":\"deck_flip\",\"degrees\":180.0,\"shadow\":0.35,\"ease\":\"ease_out_cubic\"}"},
        {SlideRotateBounceParams{-6.5f, "ease_out"},
         "{\"kind\":\"slide_rotate_bounce\",\"degrees\":-6.5,\"ease\":\"ease_out\"}"},
        {ZoomBurstParams{12.0f, 1.4f, "ease_out_cubic"},
         "{\"kind\":\"zoom_burst\",\"bg_blur\":12.0,\"fg_scale_from\":1.4,\"ease\":\"ease_out_cubic\"}"},
    };
    for (const auto& c : cases) {
        // A new writer for each case keeps its view down to the one object under test.
        JsonWriter w;
        writeTransition(w, c.params);
        EXPECT_EQ(w.view(), c.json);
    }
}

TEST(WireForms, WritesARenderPlanWithNullOptionalsAndFrameTimes) {
    RenderPlan plan;
    plan.width = 1920;
    plan.height = 1080;
    plan.fps = 30;
    // JSON has no infinity or NaN, so both this duration and the NaN start_secs below are expected
    // as null.
    plan.duration_secs = std::numeric_limits<double>::infinity();
    LayerDesc bare = sampleLayer();
    bare.asset_path = "/p/q\"b\\s\nx\x01/\xC3\xA9.jpg";
    bare.start_secs = std::nan("");
    plan.layers.push_back(bare);
    LayerDesc full = sampleLayer();
    full.ken_burns = KenBurnsRect{{0.0f, 0.0f, 1.0f, 1.0f}, {0.1f, 0.2f, 0.8f, 0.75f}};
    full.transition_in = SlideRotateBounceParams{4.0f, "ease_out"};
    full.z_index = -3;
    plan.layers.push_back(full);
    // Frame times are doubles and get the digits a double needs to read back the same, so 1/30
    // appears as 0.03333333333333333.
    plan.frame_times = {0.0, 1.0 / 30.0, 2.0 / 30.0};
    EXPECT_STREQ(renderPlanJson(plan).c_str(),
                 "{\"width\":1920,\"height\":1080,\"fps\":30.0,\"duration_secs\":null,\"layers\":["
                 "{\"asset_path\":\"/p/q\\\"b\\\\s\\nx\\u0001/\xC3\xA9.jpg\",\"clip_id\":\"11111111-2222-4333-8444-555555555555\","
                 "\"start_secs\":null,\"end_secs\":7.136,\"ken_burns\":null,\"transition_in\":null,\"z_index\":0},"
                 "{\"asset_path\":\"/photos/a.jpg\",\"clip_id\":\"11111111-2222-4333-8444-555555555555\","
                 "\"start_secs\":0.0,\"end_secs\":7.136,\"ken_burns\":{\"start\":{\"x\":0.0,\"y\":0.0,\"w\":1.0,\"h\":1.0},"
                 "\"end\":{\"x\":0.1,\"y\":0.2,\"w\":0.8,\"h\":0.75}},"
                 "\"transition_in\":{\"kind\":\"slide_rotate_bounce\",\"degrees\":4.0,\"ease\":\"ease_out\"},\"z_index\":-3}"
                 "],\"frame_times\":[0.0,0.03333333333333333,0.06666666666666667]}");
}

TEST(WireForms, WritesExportMetadataAroundTheRenderPlan) {
    ExportPlan plan;
    plan.render.width = 640;
    plan.render.height = 360;
    plan.render.fps = 24;
    plan.output_path = "/out/movie.mp4";
    // Apart from the size, rate and path set above, these are the defaults: the sample rate is
    // 48000 even though there is no audio.
    EXPECT_STREQ(exportMetadataJson(plan).c_str(),
                 "{\"render\":{\"width\":640,\"height\":360,\"fps\":24.0,\"duration_secs\":0.0,\"layers\":[],"
                 "\"frame_times\":[]},\"output_path\":\"/out/movie.mp4\",\"pcm_sample_rate\":48000,"
                 "\"pcm_sample_count\":0,\"has_audio\":false}");
    // The count in the output is the number of floats in the vector, 96000, with no division by
    // channels.
    plan.pcm.assign(96000, 0.25f);
    plan.has_audio = true;
    // The view is copied into a string at once because the object it comes from is a temporary
    // that dies at the end of this statement.
    const std::string text(exportMetadataJson(plan).view());
    EXPECT_TRUE(text.ends_with("\"pcm_sample_rate\":48000,\"pcm_sample_count\":96000,\"has_audio\":true}")) << text;
}

// ---- reading ----

namespace {

// Runs a read and turns its outcome into text that a table can compare. JsonReadError gives its
// bare message, any other Error gets the prefix "Error: ", so a test can tell the two types apart,
// and a read that succeeds gives "no failure". Exceptions of other types are not caught.
template <class F>
std::string failureOf(F&& read) {
    try {
        read();
    } catch (const JsonReadError& e) {
        return e.what();
    } catch (const Error& e) {
        return std::string("Error: ") + e.what();
    }
    return "no failure";
}

constexpr const char* kId = "00000000-0000-4000-8000-000000000000";

}  // namespace

TEST(WireForms, ReadsPathListsWithEveryEscape) {
    EXPECT_EQ(readPathList(" [ ] \n"), std::vector<std::string>{});
    EXPECT_EQ(readPathList("[\"/a b/c.jpg\",\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"\\u00e9\\u20AC\\ud83d\\ude00\\u0041\",\"\xC3\xA9\"]"),
              (std::vector<std::string>{"/a b/c.jpg", "q\"\\/\b\f\n\r\t", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "A",
                                        "\xC3\xA9"}));
}

TEST(WireForms, ReaderMessagesCarryTheirPosition) {
    const struct { const char* json; const char* message; } paths[] = {
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[\"a\"] x", "trailing characters at line 1 column 7"},
        {"[\"a\",]", "trailing comma at line 1 column 6"},
        {"[\n\"a\",\n]", "trailing comma at line 3 column 1"},
        {"[1]", "invalid type: number, expected a string at line 1 column 2"},
        {"[\"a\", null]", "invalid type: null, expected a string at line 1 column 7"},
        {"[true]", "invalid type: boolean, expected a string at line 1 column 2"},
        {"[[\"a\"]]", "invalid type: sequence, expected a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[\"a\"", "EOF while parsing a list at line 1 column 4"},
        {"[\"a\",", "EOF while parsing a value at line 1 column 5"},
        {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
        {"[,]", "expected value at line 1 column 2"},
        {"[\"ab", "EOF while parsing a string at line 1 column 4"},
        {"[\"a\\q\"]", "invalid escape at line 1 column 5"},
        {"[\"\\u12G4\"]", "invalid escape at line 1 column 7"},
        {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"[\"\\ud83d\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[\"\\ud83dx\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[\"\\ud83d\\n\"]", "unexpected end of hex escape at line 1 column 10"},
        {"[\"\\ude00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\\ud83d\\u0041\"]", "lone leading surrogate in hex escape at line 1 column 14"},
        {"[nul]", "expected ident at line 1 column 5"},
        {"[tru", "EOF while parsing a value at line 1 column 4"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[1e+]", "invalid number at line 1 column 5"},
        {"[\"a\"]\n\n  ]", "trailing characters at line 3 column 3"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
    };
    for (const auto& c : paths) EXPECT_EQ(failureOf([&] { readPathList(c.json); }), c.message) << c.json;

    // An unfinished string reports its early end at column 8, while a finished one is refused for
    // its type at its opening quote, column 6: the string is read through before its type is
    // judged. An oversized number is reported at its last byte, so 1e400 starting at column 6
    // gives column 10.
    const struct { const char* json; const char* message; } durations[] = {
        {"{\"a\":null}", "invalid type: null, expected f64 at line 1 column 6"},
        {"{\"a\":\"1\"}", "invalid type: string, expected f64 at line 1 column 6"},
        {"{\"a\":\"1}", "EOF while parsing a string at line 1 column 8"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1e400}", "number out of range at line 1 column 10"},
        {"{\"a\":-1e400}", "number out of range at line 1 column 11"},
    };
    for (const auto& c : durations) EXPECT_EQ(failureOf([&] { readDurations(c.json); }), c.message) << c.json;

    EXPECT_EQ(failureOf([&] { readNumberList("[1,\"x\"]"); }), "invalid type: string, expected f64 at line 1 column 4");
    // Bad UTF-8 is a plain Error with a byte index from 0 instead of a line and column. Here `[`,
    // the quote and `a` take indexes 0 to 2, which puts the bad byte at 3.
    EXPECT_EQ(failureOf([&] { readPathList("[\"a\xFF\"]"); }), "Error: invalid utf-8 sequence of 1 bytes from index 3");
}

TEST(WireForms, ReadsNumbersInEveryForm) {
    // Too small is not a failure as too large is: 1e-400 reads as 0. The 30-digit integer goes
    // beyond the precision of a double and is rounded to the nearest one.
    EXPECT_EQ(readNumberList("[0,-0.5,12,1.25e2,1E-2,2e+1,1e-400,123456789012345678901234567890]"),
              (std::vector<double>{0, -0.5, 12, 125, 0.01, 20, 0, 1.2345678901234568e29}));
}

TEST(WireForms, DurationsKeepTheLastOfARepeatedKey) {
    // The second `a` replaces the first, so 1 gives way to 2. Detection updates differ: there a
    // repeated field is a failure.
    const auto d = readDurations("{\"a\":1,\"b\":2.5,\"a\":2}");
    EXPECT_EQ(d, (std::map<std::string, double>{{"a", 2.0}, {"b", 2.5}}));
    EXPECT_TRUE(readDurations("{}").empty());
}

TEST(WireForms, ReadsDetectionUpdates) {
    // The two updates vary everything the reader must tolerate: keys in any order, unknown keys
    // with nested values at both levels, and whole numbers for float fields. An optional score may
    // be null, as eye_open_score is in the first update, or absent, as sharpness is in the second,
    // and both read as empty.
    const std::string json = std::string("[{\"asset_id\":\"") + kId +
                             "\",\"faces\":[{\"x\":0.1,\"y\":0.2,\"width\":0.3,\"height\":0.4,\"confidence\":0.9,"
                             "\"extra\":[1,{\"deep\":null}]}],"
                             "\"subjects\":[],\"eye_open_score\":null,\"unknown\":{\"a\":[true,false]},\"sharpness\":123.5},"
                             "{\"subjects\":[{\"confidence\":1,\"height\":1,\"width\":1,\"y\":0,\"x\":0}],"
                             "\"faces\":[],\"eye_open_score\":0.75,\"asset_id\":\"00000000-0000-4000-8000-0000000000AB\"}]";
    const auto updates = readDetections(json);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].asset_id.toString(), kId);
    EXPECT_EQ(updates[0].faces, (std::vector<FaceBox>{{0.1f, 0.2f, 0.3f, 0.4f, 0.9f}}));
    EXPECT_TRUE(updates[0].subjects.empty());
    EXPECT_FALSE(updates[0].eye_open_score);
    EXPECT_EQ(updates[0].sharpness, 123.5f);
    EXPECT_EQ(updates[1].asset_id.toString(), "00000000-0000-4000-8000-0000000000ab");
    // The box was written with its keys in reverse, so this also shows that values are placed by
    // name and not by position.
    EXPECT_EQ(updates[1].subjects, (std::vector<SubjectBox>{{0, 0, 1, 1, 1}}));
    EXPECT_EQ(updates[1].eye_open_score, 0.75f);
    EXPECT_FALSE(updates[1].sharpness);
    EXPECT_TRUE(readDetections("[]").empty());
    // f32 fields are read as f64 and narrowed: the largest float's own text still reads.
    const auto edge = readDetections(std::string("[{\"asset_id\":\"") + kId +
                                     "\",\"faces\":[],\"subjects\":[],\"sharpness\":-3.4028235e38,\"eye_open_score\":1e-50}]");
    // As a double, -3.4028235e38 lies slightly beyond the largest float, so a direct comparison
    // with that limit would refuse it. Rounding to float brings it back to the limit.
    EXPECT_EQ(edge[0].sharpness, -std::numeric_limits<float>::max());
    // 1e-50 is below the smallest float above zero and narrows to 0 without a failure.
    EXPECT_EQ(edge[0].eye_open_score, 0.0f);
}

TEST(WireForms, DetectionFailuresNameTheFieldAndPlace) {
    const std::string id = std::string("\"asset_id\":\"") + kId + "\"";  // 50 bytes
    // A missing field can only be known once the object closes, so it is reported at the closing
    // brace. In the second case `[{` ends at column 2, the faces entry at 12, the comma at 13, the
    // subjects entry at 26, and the brace is column 27. A duplicate is reported at the end of the
    // repeated key, before its value, so a null there does not excuse it. UUID failures point at
    // the value's opening quote. 1e39 would fit a double but not a float.
    const struct { std::string json; std::string message; } cases[] = {
        {"[{" + id + ",\"subjects\":[]}]", "missing field `faces` at line 1 column 66"},
        {"[{\"faces\":[],\"subjects\":[]}]", "missing field `asset_id` at line 1 column 27"},
        {"[{" + id + ",\"faces\":[],\"faces\":[],\"subjects\":[]}]", "duplicate field `faces` at line 1 column 70"},
        {"[{" + id + ",\"faces\":[],\"subjects\":[],\"sharpness\":1,\"sharpness\":null}]",
         "duplicate field `sharpness` at line 1 column 102"},
        {"[{\"asset_id\":\"not-a-uuid\",\"faces\":[],\"subjects\":[]}]",
         "UUID parsing failed: invalid length: expected 36 characters in the form "
         "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, found 10 at line 1 column 14"},
        {"[{\"asset_id\":\"00000000-0000-4000-8000-00000000000g\",\"faces\":[],\"subjects\":[]}]",
         "UUID parsing failed: invalid character at index 35: expected a hexadecimal digit, found `g` at line 1 column 14"},
        {"[{\"asset_id\":7,\"faces\":[],\"subjects\":[]}]",
         "invalid type: number, expected a formatted UUID string at line 1 column 14"},
        {"[{" + id + ",\"faces\":{},\"subjects\":[]}]", "invalid type: map, expected a sequence at line 1 column 61"},
        {"[{" + id + ",\"faces\":[1],\"subjects\":[]}]", "invalid type: number, expected struct FaceBox at line 1 column 62"},
        {"[{" + id + ",\"faces\":[],\"subjects\":[\"s\"]}]",
         "invalid type: string, expected struct SubjectBox at line 1 column 76"},
        {"[{" + id + ",\"faces\":[{\"x\":1,\"y\":1,\"width\":1,\"height\":1}],\"subjects\":[]}]",
         "missing field `confidence` at line 1 column 95"},
        {"[{" + id + ",\"faces\":[{\"x\":\"1\"}],\"subjects\":[]}]", "invalid type: string, expected f32 at line 1 column 67"},
        {"[{" + id + ",\"faces\":[],\"subjects\":[],\"eye_open_score\":false}]",
         "invalid type: boolean, expected f32 at line 1 column 95"},
        {"[{" + id + ",\"faces\":[],\"subjects\":[],\"eye_open_score\":1e39}]",
         "number out of range at line 1 column 98"},
        {"[[]]", "invalid type: sequence, expected struct DetectionUpdate at line 1 column 2"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf([&] { readDetections(c.json); }), c.message) << c.json;
}

TEST(WireForms, DeepNestingFailsWithoutExhaustingTheStack) {
    const std::string deep(100000, '[');
    // The second bracket already has the wrong type for both readers, so they stop at column 2
    // without descending into the rest.
    EXPECT_EQ(failureOf([&] { readPathList(deep); }), "invalid type: sequence, expected a string at line 1 column 2");
    EXPECT_EQ(failureOf([&] { readDetections(deep); }),
              "invalid type: sequence, expected struct DetectionUpdate at line 1 column 2");
    // Unknown keys are skipped whatever they hold, up to the nesting limit.
    const std::string prefix = "[{\"skip\":";  // 9 bytes, two levels deep already
    // The prefix uses 9 bytes and two levels. Another 126 brackets reach level 128, which is still
    // allowed, and the next one, at column 9 + 127 = 136, is refused.
    EXPECT_EQ(failureOf([&] { readDetections(prefix + deep); }), "recursion limit exceeded at line 1 column 136");
    // Exactly 128 levels deep, so the skip succeeds and the reader goes on to the closing brace at
    // column 9 + 126 + 126 + 1 = 262. All the required fields are missing there, and asset_id is
    // the one named.
    const std::string fits = prefix + std::string(126, '[') + std::string(126, ']') + "}]";
    EXPECT_EQ(failureOf([&] { readDetections(fits); }), "missing field `asset_id` at line 1 column 262");
}
