/*
 * Renders a LayerPreviewView at chosen times and checks what its frame driver leaves in the view's
 * state. The table cases build a fresh view each, so nothing carries over from one to the next.
 * Size, fade setting and ranges go in first and render comes last, because the frame is worked out
 * from what was set before it. The results are read back as plate paths, lead clip, focus ring and
 * layer opacities.
 */
#include "app/preview/FrameDriver.h"

#include "app/looks/TitleSlide.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvinelle::preview {
namespace {

using testing::ClipSpec;
using testing::rangesOf;

std::string nowhere(const char* name) { return std::string("/nowhere/") + name + ".jpg"; }

TEST(FrameDriver, PutsClipsIntoSlotsAndChoosesTheLead) {
    // a 0..4, b 3..7, c 2.5..6.5 (its transition reaches back past b's start): by start a, c, b.
    const auto three = rangesOf({{.path = nowhere("a")},
                                 {.path = nowhere("b"), .focus = std::vector<double>{0.25, 0.75}},
                                 {.path = nowhere("c"), .transitionSecs = 4.5}});
    // Both clips carry the title slide's path, so the plates look alike and the lead's id has to
    // tell which one won. At 3.5 s the second clip (3..7) is halfway through its 1 s overlap with
    // the first (0..4).
    const auto titles = rangesOf({{.path = std::string(looks::TitleSlide::assetPath)}, {.path = std::string(looks::TitleSlide::assetPath)}});
    const struct {
        const char* name;
        std::vector<motion::ClipRange> ranges;
        double t;
        // An empty back or front is an expectation, but an empty lead means the case does not
        // check it.
        std::optional<std::string> back, front, lead;
    } cases[] = {
        {"one clip in front", rangesOf({{.path = nowhere("a")}}), 2.0, std::nullopt, nowhere("a"), "c0"},
        {"mid-overlap: the earlier behind", rangesOf({{.path = nowhere("a")}, {.path = nowhere("b")}}), 3.5,
         nowhere("a"), nowhere("b"), std::nullopt},
        {"the last clip shows at its end + 0.0001 s", rangesOf({{.path = nowhere("a")}, {.path = nowhere("b")}}),
         7.0001, std::nullopt, nowhere("b"), "c1"},
        {"nothing after that", rangesOf({{.path = nowhere("a")}}), 4.001, std::nullopt, std::nullopt, std::nullopt},
        {"of three active the first two are drawn", three, 3.5, nowhere("a"), nowhere("c"), std::nullopt},
        {"a tie leads with the back clip", titles, 3.5, std::string(looks::TitleSlide::assetPath),
         std::string(looks::TitleSlide::assetPath), "c0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerPreviewView view;
        view.resize(320, 180);
        view.setRanges(c.ranges, false);
        view.render(c.t);
        const auto& s = view.state();
        EXPECT_EQ(s.lastBackPath, c.back);
        EXPECT_EQ(s.lastFrontPath, c.front);
        if (c.lead) {
            EXPECT_EQ(view.driver().leadClipId(), c.lead);
        }
        ASSERT_TRUE(testing::settle(view));
    }

    // The ring follows the focus of the clip that started last (b), placed on the front plate.
    LayerPreviewView view;
    view.resize(320, 180);
    view.setRanges(three, false);
    view.render(3.5);
    // b starts at 3, after a (0) and c (2.5), so its focus counts although the plates at 3.5 s
    // hold a and c.
    const auto point = view.focus().screenPoint(0.25, 0.75);
    ASSERT_TRUE(point);
    EXPECT_FALSE(view.state().focusRing->hidden);
    EXPECT_EQ(view.state().focusRing->position, *point);
    ASSERT_TRUE(testing::settle(view));
}

TEST(FrameDriver, AViewOfOnePointChangesOnlyTheRenderTime) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.setRanges(rangesOf({{.path = nowhere("a")}}), false);
    view.render(1.0);
    const auto front = view.state().lastFrontPath;
    const double frontOpacity = view.state().frontLayer->opacity;
    // The view is now one point wide and its list empty. A frame that ran would find no clip and
    // clear the front path, so the unchanged path and opacity show that render stopped after
    // noting the time.
    view.resize(1, 300);
    view.setRanges({}, false);
    view.render(2.0);
    EXPECT_EQ(view.state().lastRenderTime, 2.0);
    EXPECT_EQ(view.state().lastFrontPath, front);
    EXPECT_EQ(view.state().frontLayer->opacity, frontOpacity);
    ASSERT_TRUE(testing::settle(view));
}

TEST(FrameDriver, DeckFramesNeedAWholeStack) {
    // The cases fit a need for as many cards on screen as the stack count, capped at five: a count
    // of 9 is met by 5 members but not by 4, and a count of 4 fails with 3. A count of 2 gives no
    // deck frame even with 5 members.
    const struct {
        std::int64_t count;
        int members;
        bool deckFrame;
    } cases[] = {{4, 3, false}, {4, 4, true}, {9, 4, false}, {9, 5, true}, {2, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " / " + std::to_string(c.members));
        std::vector<ClipSpec> specs;
        for (int i = 0; i < c.members; ++i) specs.push_back({.path = nowhere(("card" + std::to_string(i)).c_str())});
        auto ranges = rangesOf(specs);
        for (int i = 0; i < c.members; ++i) {
            ranges[i].start = 0.0;  // all on screen together
            ranges[i].end = 6.0;
            ranges[i].clip.transition = "deck_of_cards";
            ranges[i].clip.deckStackCount = c.count;
            ranges[i].clip.deckStackIndex = i;
        }
        LayerPreviewView view;
        view.resize(320, 180);
        view.setRanges(ranges, false);
        view.render(3.0);
        // The slot path draws two of them; a deck frame draws neither slot here.
        EXPECT_EQ(view.state().lastBackPath.has_value(), !c.deckFrame);
        EXPECT_EQ(view.driver().leadClipId().has_value(), !c.deckFrame);
        ASSERT_TRUE(testing::settle(view));
    }
}

TEST(FrameDriver, EndFadeFollowsTheShowsLastSeconds) {
    // The fade fills the last second in a straight line: in a 2 s show, 1.5 s gives 0.5, 0.9 s
    // lies before the fade and 2.0 s is fully black. A 0.1 s show stays clear even at its end.
    const struct {
        double showSecs;
        bool fadeOn;
        double t;
        double black;
    } cases[] = {{2.0, true, 1.5, 0.5}, {2.0, true, 0.9, 0.0}, {2.0, true, 2.0, 1.0},
                 {2.0, false, 1.9, 0.0}, {0.1, true, 0.1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        LayerPreviewView view;
        view.resize(320, 180);
        view.setEndFadeToBlack(c.fadeOn);
        view.setRanges(rangesOf({{.path = nowhere("a"), .durationSecs = c.showSecs}}), false);
        view.render(c.t);
        EXPECT_NEAR(view.state().endFadeLayer->opacity, c.black, 1e-6);
        EXPECT_EQ(view.state().endFadeLayer->bounds.width, 320);
        ASSERT_TRUE(testing::settle(view));
    }
}

}  // namespace
}  // namespace corvinelle::preview
