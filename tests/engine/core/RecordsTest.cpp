/*
 * Checks the plain record types and the order in which scanned assets are listed. The helpers
 * build assets with a path and an optional capture time; the tests then look at default values,
 * independent copies, comparison of capture times, and finally sortInScanOrder, which combines
 * those times with the paths.
 */
#include "engine/core/AssetOrder.h"
#include "engine/core/Records.h"

#include <gtest/gtest.h>

using namespace tessaline;

namespace {

// Leaving out the time makes an undated asset, which sorts by its path.
Asset asset(std::string path, std::optional<CaptureTime> at = std::nullopt) {
    Asset a;
    a.id = Uuid::random();
    a.path = std::move(path);
    a.captured_at = at;
    return a;
}

CaptureTime at(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
               unsigned nanos = 0) {
    return {year, month, day, hour, minute, second, nanos};
}

}  // namespace

TEST(Records, NewRecordsHoldTheirDefaults) {
    const Asset a;
    EXPECT_EQ(a.kind, AssetKind::Image);
    EXPECT_EQ(a.orientation, 1u);
    EXPECT_FLOAT_EQ(a.eye_open_score, 0.5f);
    EXPECT_FALSE(a.hash || a.duration_secs || a.captured_at);
    const AudioPlaylist p;
    EXPECT_EQ(p.crossfade_secs, 3.0);
    EXPECT_EQ(p.fade_in_secs, 1.5);
    EXPECT_EQ(p.fade_out_secs, 2.5);
    EXPECT_EQ(p.loudness_target_db, -14.0);
    EXPECT_EQ(ExportPlan{}.pcm_sample_rate, 48000u);
    EXPECT_TRUE(std::holds_alternative<FocusAuto>(Clip{}.focus));
    EXPECT_EQ(kindOf(ZoomBurstParams{}), TransitionKind::ZoomBurst);
    EXPECT_EQ(kindOf(KenBurnsSubjectParams{}), TransitionKind::KenBurnsSubject);
}

TEST(Records, CopiesOwnTheirLists) {
    // Both the list and the string are changed through the copy, so storage shared with the
    // original would show up in either check.
    Asset a = asset("/p/a.jpg");
    a.faces.push_back({0.1f, 0.2f, 0.3f, 0.4f, 0.9f});
    Asset b = a;
    b.faces[0].x = 0.5f;
    b.path += "x";
    EXPECT_EQ(a.faces[0].x, 0.1f);
    EXPECT_EQ(a.path, "/p/a.jpg");
}

TEST(Records, CaptureTimeComparesDateThenTimeThenNanoseconds) {
    // The earlier time has the larger day, hour, minute and second here, so comparing any of those
    // before the month would reverse the result.
    EXPECT_LT(at(2023, 1, 31, 23, 59, 59), at(2023, 2, 1, 0, 0, 0));
    EXPECT_LT(at(2023, 7, 14, 18, 5, 9), at(2023, 7, 14, 18, 5, 9, 1));
    EXPECT_LT(at(2022, 12, 31, 0, 0, 0), at(2023, 1, 1, 0, 0, 0));
    EXPECT_EQ(at(2023, 7, 14, 18, 5, 9, 7), at(2023, 7, 14, 18, 5, 9, 7));
}

TEST(AssetOrder, DatedFirstEarliestFirstThenUndatedByPathBytes) {
    // Undated paths compare as raw bytes: "B" (0x42) comes before "a" (0x61), and "/f/a" before
    // the longer "/f/a.jpg" that it begins. early.jpg is one nanosecond ahead of the two tied
    // files, which are expected in their input order, also their path order.
    std::vector<Asset> assets = {
        asset("/f/a.jpg"),
        asset("/f/late.jpg", at(2024, 1, 1, 0, 0, 0)),
        asset("/f/B.jpg"),
        asset("/f/tie-first.jpg", at(2023, 7, 14, 18, 5, 9)),
        asset("/f/a.jpg.x"),
        asset("/f/tie-second.jpg", at(2023, 7, 14, 18, 5, 9)),
        asset("/f/\xc3\xa9.jpg"),  // é: above every ASCII byte
        asset("/f/a"),
        asset("/f/early.jpg", at(2023, 7, 14, 18, 5, 8, 999'999'999)),
    };
    sortInScanOrder(assets);
    std::vector<std::string> paths;
    for (const auto& a : assets) paths.push_back(a.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/f/early.jpg", "/f/tie-first.jpg", "/f/tie-second.jpg",
                                               "/f/late.jpg", "/f/B.jpg", "/f/a", "/f/a.jpg", "/f/a.jpg.x",
                                               "/f/\xc3\xa9.jpg"}));
}
