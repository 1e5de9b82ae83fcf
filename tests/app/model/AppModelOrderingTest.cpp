/*
 * Moves and shuffles slides and checks that the model's order changes at once, before the engine
 * has rebuilt, and that the rebuild then adopts the same order or, when it fails, leaves it
 * standing. Two views of the order are compared throughout: the clips of the timeline and the
 * model's media order.
 */
#include "app/model/AppModel.h"

#include "app/looks/TitleSlide.h"
#include "tests/app/model/EditProject.h"
#include "tests/app/support/QtPrinters.h"

#include <algorithm>

namespace corvinelle::model {
namespace {

using Access = AppModelTestAccess;
using testsupport::runToEnd;

// Title clips are left out because the media order has none, so the two lists can be compared
// directly.
std::vector<std::string> clipPaths(const AppModel& m) {
    std::vector<std::string> paths;
    for (const auto& clip : m.timeline()->clips) {
        if (!looks::TitleSlide::isTitleClip(clip)) paths.push_back(clip.asset_path);
    }
    return paths;
}

using SlideOrdering = EditProject;

TEST_F(SlideOrdering, AReorderShowsAtOnceAndTheEngineAdoptsTheSameOrder) {
    import(true);
    const auto before = clipPaths(m());
    m().reorderClip(4, 1);
    // Shown before the engine has built anything.
    std::vector<std::string> expected = before;
    // The title takes place 0, so clip 4 is media item 3 and target 1 is media place 0. The
    // rotation puts item 3 in front and moves items 0 to 2 back by one.
    std::rotate(expected.begin(), expected.begin() + 3, expected.begin() + 4);
    EXPECT_EQ(clipPaths(m()), expected);
    EXPECT_EQ(m().mediaOrder(), expected);
    EXPECT_TRUE(m().isBusy());
    waitUntilIdle();
    EXPECT_EQ(clipPaths(m()), expected);
    EXPECT_EQ(m().mediaOrder(), expected);
    // Six photos, a video and the title.
    EXPECT_TRUE(m().status().startsWith("Timeline ready · 8 clips"));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Reorder Clips"});

    // The title cannot move, and an unchanged place records nothing.
    m().reorderClip(0, 3);
    m().reorderClip(2, 2);
    EXPECT_EQ(undoNames().size(), 1u);
    EXPECT_FALSE(m().isBusy());
}

TEST_F(SlideOrdering, ALibraryDragLandsWhereTheTimelineSaysOrNowhere) {
    import();
    const auto before = clipPaths(m());
    m().setDraggingLibraryPath(before[0]);
    // The two places disagree on purpose: the timeline's 4 has to win over the grid's 2.
    m().draggingLibraryGridInsert = 2;
    m().draggingLibraryTimelineInsert = 4;
    m().commitLibraryDragIfNeeded();
    EXPECT_FALSE(m().draggingLibraryPath());
    EXPECT_FALSE(m().draggingLibraryGridInsert);
    EXPECT_EQ(clipPaths(m())[3], before[0]);  // before the item at 4, once it has left 0
    waitUntilIdle();
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Clip"});

    // With no insert place set, the drop ends the drag and records nothing.
    m().setDraggingLibraryPath(before[1]);
    m().commitLibraryDragIfNeeded();
    EXPECT_FALSE(m().draggingLibraryPath());
    EXPECT_EQ(undoNames().size(), 1u);
}

TEST_F(SlideOrdering, AFailingRebuildKeepsTheOptimisticOrder) {
    import();
    const auto before = clipPaths(m());
    engine_->failNext("buildTimeline", "cannot build");
    m().reorderClip(0, 6);
    waitUntilIdle();
    EXPECT_EQ(m().status(), "cannot build");
    // The engine's refusal shows only in the status; the moved slide stays last in both lists.
    EXPECT_EQ(clipPaths(m()).back(), before.front());
    EXPECT_EQ(m().mediaOrder().back(), before.front());
}

TEST_F(SlideOrdering, ASeededShuffleRepeatsAndOneSlideKeepsItsOrder) {
    import(true);
    std::vector<std::string> crumbs;
    m().setBreadcrumbHook([&](std::string_view message, std::string_view category) {
        crumbs.push_back(std::string(category) + ":" + std::string(message));
    });
    const auto original = m().mediaOrder();
    std::vector<std::vector<std::string>> results;
    for (int round = 0; round < 2; ++round) {
        // Both rounds start from the same order and seed, as the result depends on both.
        m().setMediaOrder(original);
        m().seedShuffle(42);
        runToEnd(m().shuffleSlides());
        results.push_back(clipPaths(m()));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0], original);
    EXPECT_EQ(results[0], m().mediaOrder());
    EXPECT_TRUE(looks::TitleSlide::isTitleClip(m().timeline()->clips[0]));
    EXPECT_TRUE(m().status().startsWith("Timeline ready"));
    EXPECT_EQ(std::ranges::count(crumbs, std::string("edit:shuffle")), 2);
}

TEST_F(SlideOrdering, OneSlideShuffledIsRecordedButKeepsItsPlace) {
    // Removed before the import, so that one photo is all it finds.
    for (int i = 1; i < 6; ++i) std::filesystem::remove(photo(i));
    std::filesystem::remove(video());
    import(false, 1);
    runToEnd(m().shuffleSlides());
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Shuffle"});
    EXPECT_EQ(m().mediaOrder(), std::vector<std::string>{photo(0)});
}

}  // namespace
}  // namespace corvinelle::model
