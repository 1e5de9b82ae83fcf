/*
 * Checks the steps that choose and order photos: dropping near duplicates, merging detection
 * results into assets, finding the point to focus on, and scoring and ranking. All assets are
 * built in memory, so no file is read. Most of the tests use tables whose rows sit on a boundary,
 * such as 8 against 9 differing bits, equal areas, or NaN. Ranking builds on the score, so the
 * score's exact float arithmetic is fixed here as well.
 */
#include "engine/core/SelectionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {
namespace {

// Gives each asset a random id, so that equality between assets also tells which one was kept. A
// hash of nullopt stands for a video.
Asset photo(std::string path, std::optional<std::uint64_t> hash, float sharpness) {
    Asset a;
    a.id = Uuid::random();
    a.path = std::move(path);
    a.hash = hash;
    a.sharpness = sharpness;
    return a;
}

// Reduces a result to its paths, so one comparison checks both which assets are left and their
// order.
std::vector<std::string> paths(const std::vector<Asset>& assets) {
    std::vector<std::string> out;
    for (const Asset& a : assets) out.push_back(a.path);
    return out;
}

using Paths = std::vector<std::string>;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Photos are duplicates when their hashes differ in at most 8 bits: 0x0 and 0xFF differ in 8, 0x0
// and 0x1FF in 9. A replacement needs strictly greater sharpness, and a comparison with NaN is
// false, so NaN neither replaces nor is replaced.
TEST(Deduplicate, KeepsTheSharperOfNearDuplicatesAtTheFirstPlace) {
    // In the row where "b" takes over, 0x3 is 2 bits from "a" and sharper, so "b" moves into the
    // first place ahead of "x". In the last row "p" is 8 bits from both entries; it loses to "a"
    // (3 against 5) and is dropped without being compared with "far".
    const struct {
        const char* name;
        std::vector<Asset> input;
        Paths kept;
    } cases[] = {
        {"8 bits apart are duplicates", {photo("a", 0x0, 1), photo("b", 0xFF, 0.5)}, {"a"}},
        {"9 bits apart both stay", {photo("a", 0x0, 1), photo("b", 0x1FF, 0.5)}, {"a", "b"}},
        {"sharper later photo takes the place", {photo("a", 0x0, 1), photo("x", 0xFFFF0000, 1), photo("b", 0x3, 2)},
         {"b", "x"}},
        {"equal sharpness keeps the earlier", {photo("a", 0x0, 1), photo("b", 0x1, 1)}, {"a"}},
        {"NaN sharpness never replaces", {photo("a", 0x0, 1), photo("b", 0x1, kNaN)}, {"a"}},
        {"NaN entry is never replaced", {photo("a", 0x0, kNaN), photo("b", 0x1, 9)}, {"a"}},
        {"videos always stay", {photo("clip", std::nullopt, 0), photo("copy", std::nullopt, 0)}, {"clip", "copy"}},
        {"a video does not shadow a photo", {photo("clip", std::nullopt, 5), photo("a", 0x0, 1)}, {"clip", "a"}},
        // 8 bits from both entries, sharper than the second only: compared with the first.
        {"only the earliest near entry is compared",
         {photo("a", 0x0, 5), photo("far", 0xFFFF, 1), photo("p", 0xFF, 3)}, {"a", "far"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths(SelectionEngine::deduplicate(c.input)), c.kept);
    }
}

// A replacement brings its own hash along. After "b" replaces "a", "c" is 4 bits from the kept
// entry and is dropped; measured against the old hash of "a" it would be 12 bits away and stay.
TEST(Deduplicate, LaterPhotosMeetTheReplacementsHashAndTheInputStays) {
    Asset a = photo("a", 0x0, 1);
    Asset b = photo("b", 0xFF, 2);                  // 8 bits from a, sharper
    // Boxes and a duration are set so that the equality check below would notice a replacement
    // that copied only some of the fields.
    b.faces = {{0.1f, 0.2f, 0.3f, 0.4f, 0.9f}};
    b.duration_secs = 4.0;
    const Asset c = photo("c", 0xFF ^ 0xF00, 1.5);  // 4 bits from b, 12 from a
    const std::vector<Asset> input{a, b, c};

    const auto kept = SelectionEngine::deduplicate(input);

    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], b);  // every field, id and hash included
    EXPECT_EQ(input, (std::vector<Asset>{a, b, c}));
}

// Boxes and measured values follow different rules: an update replaces both box lists even when
// its own are empty, while an empty optional leaves the eye score or sharpness as it was.
TEST(ApplyDetections, ReplacesBoxesAndKeepsUnmeasuredValues) {
    Asset first = photo("first", 0x1, 3.0f);
    first.faces = {{0.1f, 0.1f, 0.2f, 0.2f, 0.8f}};
    first.subjects = {{0.5f, 0.5f, 0.1f, 0.1f, 0.7f}};
    first.eye_open_score = 0.4f;
    Asset second = photo("second", 0x2, 2.0f);
    Asset untouched = photo("untouched", 0x3, 1.0f);
    untouched.faces = {{0.3f, 0.3f, 0.1f, 0.1f, 0.5f}};
    std::vector<Asset> assets{first, second, untouched};

    const FaceBox newFace{0.6f, 0.6f, 0.2f, 0.2f, 0.9f};
    const SubjectBox newSubject{0.0f, 0.0f, 0.5f, 0.5f, 0.6f};
    // Updates are matched by id, not by position. Two of them name the second asset, and only the
    // later one applies as a whole; the two are not merged field by field.
    const std::vector<DetectionUpdate> updates{
        {first.id, {}, {}, std::nullopt, std::nullopt},          // clears; keeps eye and sharpness
        {second.id, {newFace}, {}, 0.1f, 7.0f},                  // overridden by the next one
        {second.id, {}, {newSubject}, 0.9f, std::nullopt},       // the last update counts
        {Uuid::random(), {newFace}, {newSubject}, 0.2f, 0.2f},   // names no asset
    };
    SelectionEngine::apply_detections(assets, updates);

    EXPECT_TRUE(assets[0].faces.empty());
    EXPECT_TRUE(assets[0].subjects.empty());
    EXPECT_EQ(assets[0].eye_open_score, 0.4f);
    EXPECT_EQ(assets[0].sharpness, 3.0f);

    EXPECT_TRUE(assets[1].faces.empty());
    EXPECT_EQ(assets[1].subjects, (std::vector<SubjectBox>{newSubject}));
    EXPECT_EQ(assets[1].eye_open_score, 0.9f);
    EXPECT_EQ(assets[1].sharpness, 2.0f);  // the earlier update's 7.0 is not applied

    EXPECT_EQ(assets[2], untouched);
}

TEST(ApplyDetections, UnknownIdsChangeNothing) {
    std::vector<Asset> assets{photo("a", 0x1, 1.0f)};
    const auto before = assets;
    SelectionEngine::apply_detections(assets, {{Uuid::random(), {}, {}, 0.3f, 0.3f}});
    EXPECT_EQ(assets, before);
}

// The order of choice is a manual point, then the largest face, then the largest subject, then the
// middle of the photo. For a box the result is its centre: x 0.6 and width 0.2 give 0.7.
TEST(ResolveFocusCenter, PicksTheLargestFaceOrSubjectOrTheMiddle) {
    const auto withFaces = [](std::vector<FaceBox> faces, std::vector<SubjectBox> subjects = {}) {
        Asset a;
        a.faces = std::move(faces);
        a.subjects = std::move(subjects);
        return a;
    };
    const auto withSubjects = [&](std::vector<SubjectBox> subjects) { return withFaces({}, std::move(subjects)); };
    // Ties differ by type: equal faces go to the later one, equal subjects to the one nearer the
    // middle, then to the later one. The 0.25 boxes have centres 0.375 and 0.625, both exact in
    // binary, so their distances from 0.5 are truly equal.
    const struct {
        const char* name;
        Asset asset;
        FocusPoint focus;
        FocusCenter want;
    } cases[] = {
        {"nothing detected", Asset{}, FocusAuto{}, {0.5f, 0.5f}},
        {"equal face areas: the later",
         withFaces({{0.0f, 0.0f, 0.2f, 0.2f, 1}, {0.6f, 0.2f, 0.2f, 0.2f, 1}}), FocusAuto{}, {0.7f, 0.3f}},
        {"larger earlier face",
         withFaces({{0.0f, 0.0f, 0.4f, 0.4f, 1}, {0.6f, 0.6f, 0.2f, 0.2f, 1}}), FocusAuto{}, {0.2f, 0.2f}},
        {"NaN face area: the later",
         withFaces({{0.0f, 0.0f, 0.4f, 0.4f, 1}, {0.6f, 0.6f, kNaN, 0.2f, 1}}), FocusAuto{}, {kNaN, 0.7f}},
        {"faces before subjects",
         withFaces({{0.0f, 0.0f, 0.1f, 0.1f, 1}}, {{0.2f, 0.2f, 0.6f, 0.6f, 1}}), FocusAuto{}, {0.05f, 0.05f}},
        {"equal subject areas: nearer the middle",
         withSubjects({{0.3f, 0.4f, 0.2f, 0.2f, 1}, {0.6f, 0.6f, 0.2f, 0.2f, 1}}), FocusAuto{}, {0.4f, 0.5f}},
        {"equal subject areas and nearness: the later",
         withSubjects({{0.25f, 0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.25f, 0.25f, 1}}), FocusAuto{},
         {0.625f, 0.625f}},
        {"larger subject wins over nearer",
         withSubjects({{0.4f, 0.4f, 0.2f, 0.2f, 1}, {0.0f, 0.0f, 0.3f, 0.3f, 1}}), FocusAuto{}, {0.15f, 0.15f}},
        {"automatic centre is not limited",
         withFaces({{0.9f, -0.3f, 0.4f, 0.2f, 1}}), FocusAuto{}, {1.1f, -0.2f}},
        {"manual point limited to the photo", withFaces({{0, 0, 0.2f, 0.2f, 1}}), FocusManual{1.3f, -0.2f},
         {1.0f, 0.0f}},
        {"manual NaN is the middle", Asset{}, FocusManual{kNaN, 0.25f}, {0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FocusCenter got = SelectionEngine::resolve_focus_center(c.asset, c.focus);
        // NaN equals nothing, itself included, so an expected NaN needs its own check.
        if (std::isnan(c.want.x)) {
            EXPECT_TRUE(std::isnan(got.x));
        } else {
            EXPECT_FLOAT_EQ(got.x, c.want.x);
        }
        EXPECT_FLOAT_EQ(got.y, c.want.y);
    }
}

// The score is 0.6 * ln(1 + sharpness) + 0.3 * eye score, plus 0.25 when there is a face or
// subject. For faceOnly that is 0 + 0.15 + 0.25 = 0.4.
TEST(Score, WeighsSharpnessEyesAndDetections) {
    Asset faceOnly;
    faceOnly.faces = {{0, 0, 0.1f, 0.1f, 1}};
    faceOnly.sharpness = 0.0f;
    faceOnly.eye_open_score = 0.5f;
    Asset sharp;
    // With sharpness e - 1 the logarithm is 1, which leaves the bare weight of 0.6 as the score.
    sharp.sharpness = static_cast<float>(std::exp(1.0) - 1.0);
    sharp.eye_open_score = 0.0f;
    Asset subjectOnly;
    subjectOnly.subjects = {{0, 0, 0.1f, 0.1f, 1}};
    subjectOnly.eye_open_score = 0.0f;
    Asset broken;
    broken.sharpness = -2.0f;  // ln of a negative number

    EXPECT_FLOAT_EQ(SelectionEngine::score(faceOnly), 0.4f);
    EXPECT_FLOAT_EQ(SelectionEngine::score(sharp), 0.6f);
    EXPECT_EQ(SelectionEngine::score(subjectOnly), 0.25f);
    EXPECT_TRUE(std::isnan(SelectionEngine::score(broken)));
    // Products first, then the bonus, all in float: with these inputs adding the bonus
    // earlier changes the last bit, which can reorder equal-looking photos.
    Asset sharpFace = faceOnly;
    // ln 2 is not exact in float, so the order of the additions shows in the last bit.
    sharpFace.sharpness = 1.0f;
    EXPECT_EQ(SelectionEngine::score(sharpFace), 0.25f + (0.6f * std::log1p(1.0f) + 0.3f * 0.5f));
    EXPECT_NE(SelectionEngine::score(sharpFace), (0.25f + 0.6f * std::log1p(1.0f)) + 0.3f * 0.5f);
}

// NaN compares false with everything and so cannot be ordered by a plain comparison; it needs a
// fixed place at the end. Equal scores must keep their input order, as must the NaN entries among
// themselves.
TEST(Rank, HighestScoreFirstStableAndNaNLast) {
    const auto scored = [](std::string path, float eye, float sharpness = 0.0f) {
        Asset a;
        a.path = std::move(path);
        a.eye_open_score = eye;
        a.sharpness = sharpness;
        return a;
    };
    // The eye scores are divided by the weight 0.3, so the scores come out near 0.4 and 0.9.
    // Sharpness -2 and -3 put a negative number into the logarithm and give NaN.
    std::vector<Asset> assets{
        scored("nan-1", 0.5f, -2.0f), scored("low-1", 0.4f / 0.3f), scored("high", 0.9f / 0.3f),
        scored("nan-2", 0.5f, -3.0f), scored("low-2", 0.4f / 0.3f),
    };
    SelectionEngine::rank(assets);
    EXPECT_EQ(paths(assets), (Paths{"high", "low-1", "low-2", "nan-1", "nan-2"}));
}

}  // namespace
}  // namespace tessaline
