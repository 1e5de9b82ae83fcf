// A session's assets and timeline through the C interface: adding folders and files once,
// removals that reach the order and the timeline, durations, dynamics, manual focus and
// detections.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ffi/tessaline.h"
#include "tests/engine/ffi/Fixtures.h"

using namespace fixtures;
using nlohmann::json;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The automatic clip length at a dynamics value.
double autoClipSecs(double dynamics) { return 8 * (1.6 + dynamics * (0.42 - 1.6)); }

// Needs a built timeline: before a build the engine returns NULL and takeJson throws, which fails
// the test.
json timelineOf(TessalineSession* h) { return takeJson(tessaline_timeline_json(h)); }

// Paths come in clip order, so comparing the lists checks the order as well as the content.
std::vector<std::string> clipPaths(const json& timeline) {
    std::vector<std::string> paths;
    for (const auto& c : timeline["clips"]) paths.push_back(c["asset_path"]);
    return paths;
}

// A rebuild gives clips new ids, so equal id lists show that the timeline was left alone.
std::vector<std::string> clipIds(const json& timeline) {
    std::vector<std::string> ids;
    for (const auto& c : timeline["clips"]) ids.push_back(c["id"]);
    return ids;
}

// Each test starts with three undated pictures on disk and an empty session. The seeds differ so
// that no picture is dropped from the timeline as a near-duplicate. Members are destroyed in
// reverse order, so the session is released before its folder is removed.
class SessionAssets : public ::testing::Test {
protected:
    void SetUp() override {
        writeJpeg(dir.file("a.jpg"), {.seed = 1});
        writeJpeg(dir.file("b.jpg"), {.seed = 2});
        writeJpeg(dir.file("c.jpg"), {.seed = 3});
    }
    std::string path(const char* name) const { return dir.file(name); }

    TempDir dir;
    Handle h;
};

TEST_F(SessionAssets, AFolderOrFileEntersOnce) {
    writeCorruptJpeg(dir.file("broken.jpg"));
    // A valid JPEG under a .txt name: the folder count of 3 shows that it is left out for its
    // name, not its content.
    writeJpeg(dir.file("notes.txt"), {.seed = 4});

    // Whatever the scans print is captured and discarded. What matters is that the unreadable file
    // neither changes the count nor leaves an error on the handle.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tessaline_add_folder(h, dir.path().c_str()), 3);
    EXPECT_EQ(tessaline_add_folder(h, dir.path().c_str()), 3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tessaline_last_error(h), nullptr);

    // The same files, in other spellings, or twice in one list.
    const std::string other = dir.file("sub/../a.jpg");
    // The result is the session's total, not the number just added, so a list of known files still
    // gives 3. The folder "sub" does not exist; the path must be normalised before it can match
    // a.jpg.
    EXPECT_EQ(tessaline_add_files(h, jsonArray({path("a.jpg"), other, dir.path().string() + "//b.jpg"}).c_str()),
              3);
    EXPECT_EQ(tessaline_add_files(h, "[]"), 3);

    Handle fresh;
    writeJpeg(dir.file("d.jpg"), {.seed = 5});
    const std::string d = path("d.jpg");
    EXPECT_EQ(tessaline_add_files(fresh, jsonArray({d, d, dir.path().string() + "/./d.jpg"}).c_str()), 1);
    // The folder now offers a, b, c and d; d is already in the session, so the total is 4 and not
    // 5.
    EXPECT_EQ(tessaline_add_folder(fresh, dir.path().c_str()), 4);
}

TEST_F(SessionAssets, AddFilesScansThePathAsGiven) {
    writeCorruptJpeg(dir.file("broken.jpg"));
    const std::string given = dir.path().string() + "/./broken.jpg";
    testing::internal::CaptureStderr();
    // A file that cannot be decoded is skipped and the call still succeeds, here with a total of
    // 0.
    EXPECT_EQ(tessaline_add_files(h, jsonArray({given}).c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start. The message must repeat the "/./" spelling,
    // which a path normalised before the scan would have lost.
    EXPECT_EQ(err.rfind("tessaline: skip " + given + ": Image error: ", 0), 0u) << err;
    EXPECT_EQ(tessaline_last_error(h), nullptr);
}

// The NUL travels as a JSON escape, six plain characters, so the C string reaches the engine whole
// and the NUL appears only once the JSON is parsed.
TEST_F(SessionAssets, APathHoldingANulIsSkippedNotCutShort) {
    // "a.jpg\u0000x.jpg" must not load a.jpg under another name.
    const std::string json = "[\"" + path("a.jpg") + "\\u0000x.jpg\"]";
    testing::internal::CaptureStderr();
    EXPECT_EQ(tessaline_add_files(h, json.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid argument: path holds a NUL byte"), std::string::npos) << err;
}

// tessaline_remove_assets returns the number of assets left. The steps build on each other: three
// assets, then two, then one.
TEST_F(SessionAssets, RemovalMatchesExactPathsAndRebuildsOnlyABuiltTimeline) {
    ASSERT_EQ(tessaline_add_folder(h, dir.path().c_str()), 3);

    // Not built: a removal builds nothing.
    EXPECT_EQ(tessaline_remove_assets(h, jsonArray({path("c.jpg")}).c_str()), 2);
    // NULL is how an unbuilt timeline shows itself.
    EXPECT_EQ(tessaline_timeline_json(h), nullptr);

    ASSERT_EQ(tessaline_build_timeline(h), 0);
    const json built = timelineOf(h);
    EXPECT_EQ(clipPaths(built), (std::vector<std::string>{path("a.jpg"), path("b.jpg")}));

    // An empty list changes nothing, not even the clip ids.
    EXPECT_EQ(tessaline_remove_assets(h, "[]"), 2);
    // Equal paths would not be enough here, since a rebuild gives the same paths under new ids.
    EXPECT_EQ(clipIds(timelineOf(h)), clipIds(built));

    // Paths are exact texts here: another spelling of a.jpg removes nothing.
    EXPECT_EQ(tessaline_remove_assets(h, jsonArray({dir.path().string() + "/./a.jpg"}).c_str()), 2);

    // The unknown path is ignored without failing the call, and a.jpg beside it is still removed.
    EXPECT_EQ(tessaline_remove_assets(h, jsonArray({path("a.jpg"), "/nowhere.jpg"}).c_str()), 1);
    const json rebuilt = timelineOf(h);
    EXPECT_EQ(clipPaths(rebuilt), (std::vector<std::string>{path("b.jpg")}));
    // built's second clip is b.jpg. Its new id shows that the whole timeline was built again
    // rather than a.jpg's clip being cut out.
    EXPECT_NE(rebuilt["clips"][0]["id"], built["clips"][1]["id"]);
}

// An order set by the caller takes effect at the next build and replaces the capture-time order
// until it is cleared.
TEST_F(SessionAssets, CustomOrderAndItsEnd) {
    // Capture times run against the path order: c, then b, then a.
    TempDir dated;
    writeJpeg(dated.file("a.jpg"), {.seed = 11, .dateTime = "2021:05:01 10:00:00"});
    writeJpeg(dated.file("b.jpg"), {.seed = 12, .dateTime = "2020:05:01 10:00:00"});
    writeJpeg(dated.file("c.jpg"), {.seed = 13, .dateTime = "2019:05:01 10:00:00"});
    const std::string a = dated.file("a.jpg"), b = dated.file("b.jpg"), c = dated.file("c.jpg");
    // Only the dated folder is added, so the fixture's own a, b and c stay out of this session.
    ASSERT_EQ(tessaline_add_folder(h, dated.path().c_str()), 3);

    ASSERT_EQ(tessaline_build_timeline(h), 0);
    EXPECT_EQ(clipPaths(timelineOf(h)), (std::vector<std::string>{c, b, a}));

    // Kept unchanged: unknown paths are allowed and the timeline waits for the next build.
    ASSERT_EQ(tessaline_set_asset_order(h, jsonArray({a, "/elsewhere.jpg", b, c}).c_str()), 0);
    EXPECT_EQ(clipPaths(timelineOf(h)), (std::vector<std::string>{c, b, a}));
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    EXPECT_EQ(clipPaths(timelineOf(h)), (std::vector<std::string>{a, b, c}));

    // An empty list clears the custom order, and the next build returns to capture times.
    ASSERT_EQ(tessaline_set_asset_order(h, "[]"), 0);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    EXPECT_EQ(clipPaths(timelineOf(h)), (std::vector<std::string>{c, b, a}));

    // Removing the only ordered path leaves no order at all, not an empty one (which would
    // put the rest in path order).
    ASSERT_EQ(tessaline_set_asset_order(h, jsonArray({c}).c_str()), 0);
    ASSERT_EQ(tessaline_remove_assets(h, jsonArray({c}).c_str()), 2);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    // Capture times put b (2020) before a (2021); path order would give a, b, so the two outcomes
    // can be told apart.
    EXPECT_EQ(clipPaths(timelineOf(h)), (std::vector<std::string>{b, a}));
}

TEST_F(SessionAssets, OnlyAFinitePositiveDurationMakesAVideo) {
    ASSERT_EQ(tessaline_add_folder(h, dir.path().c_str()), 3);
    // JSON has no infinity; 0 and negative values are what a caller can send.
    const json durations = {{path("a.jpg"), 0.0}, {path("b.jpg"), -1.0}, {path("c.jpg"), 12.5},
                            {"/not/an/asset.mov", 3.0}};
    // The entry for a path that is not an asset must not make the call fail.
    ASSERT_EQ(tessaline_set_asset_durations(h, durations.dump().c_str()), 0);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    const json t = timelineOf(h);
    ASSERT_EQ(t["clips"].size(), 3u);
    for (const auto& clip : t["clips"]) {
        SCOPED_TRACE(clip["asset_path"].get<std::string>());
        // Only c.jpg takes the length it was given. The others keep the automatic length at
        // dynamics 0.6, the value a new session starts with: 8 * (1.6 - 0.6 * 1.18) = 7.136 s.
        const double expected = clip["asset_path"] == path("c.jpg") ? 12.5 : autoClipSecs(0.6);
        EXPECT_NEAR(clip["duration_secs"].get<double>(), expected, 1e-9);
    }
}

TEST_F(SessionAssets, DynamicsAreClampedAndNaNIsIgnored) {
    ASSERT_EQ(tessaline_add_files(h, jsonArray({path("a.jpg")}).c_str()), 1);
    // The steps run on one session and their order matters: each NaN must keep the value left by
    // the step before, so it is tried after the starting 0.6, after 0 and after 1. The value is
    // read back through the clip length: 0 gives 12.8 s, 0.25 gives 10.44 s and 1 gives 3.36 s.
    const struct {
        double set;
        double expected;
    } steps[] = {{kNaN, 0.6}, {-kInf, 0.0}, {kNaN, 0.0}, {kInf, 1.0}, {0.25, 0.25}, {7, 1.0}, {kNaN, 1.0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set);
        // NaN is ignored but still reported as success.
        EXPECT_EQ(tessaline_set_dynamics(h, s.set), 0);
        ASSERT_EQ(tessaline_build_timeline(h), 0);
        EXPECT_NEAR(timelineOf(h)["clips"][0]["duration_secs"].get<double>(), autoClipSecs(s.expected), 1e-9);
    }
}

// The id's form is checked first, then that a timeline exists, then that the clip is in it. Each
// call breaks one more rule than its error names, where it can, to pin down that order.
TEST_F(SessionAssets, ManualFocusChecksItsArgumentsInOrder) {
    const std::string unknown = "0E8C9C7A-1B2C-4D3E-8F90-A1B2C3D4E5F6";
    EXPECT_EQ(tessaline_set_manual_focus(h, "nope", 0.5f, 0.5f), -1);
    EXPECT_EQ(lastError(h), "Invalid argument: bad clip id: nope");
    // Well formed, so it passes the first check and fails on the missing timeline.
    EXPECT_EQ(tessaline_set_manual_focus(h, unknown.c_str(), 0.5f, 0.5f), -1);
    EXPECT_EQ(lastError(h), "timeline not built");

    ASSERT_EQ(tessaline_add_files(h, jsonArray({path("a.jpg")}).c_str()), 1);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    // The malformed id gives the same error with a timeline as without one.
    EXPECT_EQ(tessaline_set_manual_focus(h, "nope", 0.5f, 0.5f), -1);
    EXPECT_EQ(lastError(h), "Invalid argument: bad clip id: nope");
    EXPECT_EQ(tessaline_set_manual_focus(h, unknown.c_str(), 0.5f, 0.5f), -1);
    EXPECT_EQ(lastError(h), "Not found: " + unknown);  // the id as passed
}

TEST_F(SessionAssets, ManualFocusIsClampedAndLastsUntilTheNextBuild) {
    ASSERT_EQ(tessaline_add_files(h, jsonArray({path("a.jpg")}).c_str()), 1);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    // Valid only until the next build, so no build may come between this line and the loop.
    const std::string id = timelineOf(h)["clips"][0]["id"];

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Out-of-range values go to the nearest edge and NaN to the centre, 0.5. The expected numbers
    // are exact in float as well as double, so the JSON can be compared without a tolerance.
    const struct {
        float x, y;
        double fx, fy;
    } cases[] = {{1.7f, -0.2f, 1.0, 0.0}, {0.25f, 0.75f, 0.25, 0.75}, {nan, nan, 0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_EQ(tessaline_set_manual_focus(h, id.c_str(), c.x, c.y), 0);
        const json clip = timelineOf(h)["clips"][0];
        EXPECT_EQ(clip["id"], id);  // edited in place
        EXPECT_EQ(clip["focus"], (json{{"type", "manual"}, {"x", c.fx}, {"y", c.fy}}));
        // The centre follows the manual point at once, without a build.
        EXPECT_EQ(clip["focus_center"], (json{c.fx, c.fy}));
        // The render plan can be read back: no NaN reaches it.
        const json plan = takeJson(tessaline_render_plan_json(h, 320, 240, 10));
        EXPECT_FALSE(plan["layers"][0]["ken_burns"].is_null());
    }

    ASSERT_EQ(tessaline_build_timeline(h), 0);
    // The build drops the manual point and the clip is back to automatic focus.
    EXPECT_EQ(timelineOf(h)["clips"][0]["focus"], (json{{"type", "auto"}}));
}

TEST_F(SessionAssets, DetectionsRebuildABuiltTimeline) {
    ASSERT_EQ(tessaline_add_files(h, jsonArray({path("a.jpg")}).c_str()), 1);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    const json before = timelineOf(h)["clips"][0];

    // Detections are matched by asset id, which the test can only learn from the timeline. The
    // face box is centred at (0.7 + 0.1, 0.1 + 0.1) = (0.8, 0.2), well off the middle, so the
    // focus has to move. json::array is spelled out because empty braces would not make an array.
    const json updates = json::array({{{"asset_id", before["asset_id"]},
                                       {"faces", json::array({{{"x", 0.7}, {"y", 0.1}, {"width", 0.2},
                                                               {"height", 0.2}, {"confidence", 0.9}}})},
                                       {"subjects", json::array()}}});
    ASSERT_EQ(tessaline_apply_detections(h, updates.dump().c_str()), 0);
    const json after = timelineOf(h)["clips"][0];
    // A new clip id for the same asset shows that applying detections rebuilt the timeline by
    // itself.
    EXPECT_NE(after["id"], before["id"]);
    EXPECT_EQ(after["asset_id"], before["asset_id"]);
    EXPECT_NE(after["focus_center"], before["focus_center"]);

    // Unbuilt sessions stay unbuilt.
    Handle other;
    ASSERT_EQ(tessaline_add_files(other, jsonArray({path("a.jpg")}).c_str()), 1);
    EXPECT_EQ(tessaline_apply_detections(other, "[]"), 0);
    EXPECT_EQ(tessaline_timeline_json(other), nullptr);
}

// Adding counts all three files; only the build leaves out a near-duplicate.
TEST_F(SessionAssets, NearDuplicatesStayAssetsButShowOnce) {
    TempDir twins;
    writeJpeg(twins.file("one.jpg"), {.width = 180, .height = 120, .seed = 21});
    // The same blocks as one.jpg with each channel shifted by at most 2 before encoding, so the
    // files differ but the pictures look alike.
    writeJpeg(twins.file("two.jpg"), {.width = 180, .height = 120, .seed = 21, .noise = 2});
    writeJpeg(twins.file("three.jpg"), {.width = 180, .height = 120, .seed = 22});
    ASSERT_EQ(tessaline_add_folder(h, twins.path().c_str()), 3);
    ASSERT_EQ(tessaline_build_timeline(h), 0);
    // One clip for the twins and one for three.jpg. Which twin is shown is not checked.
    EXPECT_EQ(timelineOf(h)["clips"].size(), 2u);
}

}  // namespace
