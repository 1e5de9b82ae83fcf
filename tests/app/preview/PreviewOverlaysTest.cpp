/*
 * Calls the overlay updates of a LayerPreviewView directly and reads the results back from the
 * view's layers, to pin down when a light leak, flare, bokeh or vignette shows, when a bitmap is
 * drawn again and when a sparkle burst fires. The first two tests pass poses and effects by hand
 * after one render has set the view up. The third plays a clip through render and counts the
 * bursts. State is read through a const reference, so it shows what the latest call left there.
 */
#include "app/preview/PreviewOverlays.h"

#include "app/looks/MagicalSparklePlan.h"
#include "app/looks/MagicalSparkles.h"
#include "app/motion/TransitionTiming.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace corvinelle::preview {
namespace {

using testing::rangesOf;

// The cases run in turn on one view, so a row also checks that what an earlier row showed is taken
// away: the second expects nothing after the first showed all four. An amount must lie strictly
// above its floor, as 0.01 leaves the flare hidden and 0.0101 shows it.
TEST(PreviewOverlays, EachOverlayShowsOnlyAboveItsFloorAndWithItsSetting) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.render(0.0);
    auto& overlays = view.overlays();
    const auto& s = view.state();
    const looks::ClipLensEffects all{.flare = true, .vignette = true, .bokeh = {looks::BokehMode::subtle}};
    const struct {
        const char* name;
        looks::LightLeakStyle leak;
        looks::ClipLensEffects effects;
        motion::LayerPose pose;
        bool leakShown, flareShown, bokehShown, vignetteShown;
    } cases[] = {
        {"all on", looks::LightLeakStyle::subtleWarm, all,
         {.effectFlare = 0.8, .effectVignette = 0.8, .effectBokeh = 0.8, .effectLightLeak = 0.8}, true, true, true,
         true},
        {"leak style none", looks::LightLeakStyle::none, all, {.effectLightLeak = 1.0}, false, false, false, false},
        {"flare at its floor", looks::LightLeakStyle::none, all, {.effectFlare = 0.01}, false, false, false, false},
        {"flare just above", looks::LightLeakStyle::none, all, {.effectFlare = 0.0101}, false, true, false, false},
        {"flags off", looks::LightLeakStyle::none, {}, {.effectFlare = 0.8, .effectVignette = 0.9, .effectBokeh = 0.8},
         false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.setLightLeak(c.leak);
        overlays.updateLightLeakOverlay(c.pose, "c0");
        overlays.updateFullFrameOverlays(c.pose, c.effects);
        EXPECT_EQ(!s.lightLeakLayer->shownContents().isNull(), c.leakShown);
        // The leak layer is either fully on or fully off: an amount of 0.8 still gives an opacity
        // of 1, so the opacity says nothing about the strength.
        EXPECT_EQ(s.lightLeakLayer->opacity, c.leakShown ? 1.0 : 0.0);
        EXPECT_EQ(!s.flareLayer->shownContents().isNull(), c.flareShown);
        EXPECT_EQ(!s.bokehLayer->shownContents().isNull(), c.bokehShown);
        EXPECT_EQ(s.vignetteLayer->opacity > 0.0, c.vignetteShown);
        if (c.flareShown) {
            EXPECT_EQ(s.flareLayer->bounds, (imaging::RectD{0, 0, 320, 180}));
        }
    }

    // A view of one point clears everything, the sparkles included.
    view.setLightLeak(looks::LightLeakStyle::subtleWarm);
    overlays.updateFullFrameOverlays(cases[0].pose, all);
    // Set by hand so that the reset in the one-point view can be seen; left unset, the last check
    // could pass without it.
    view.state().sparkleFiredClipId = "c0";
    view.resize(1, 300);
    view.render(0.0);
    overlays.updateLightLeakOverlay(cases[0].pose, "c0");
    overlays.updateFullFrameOverlays(cases[0].pose, all);
    overlays.updateMagicalSparkles({}, 0.0, 0, 0);
    EXPECT_TRUE(s.lightLeakLayer->shownContents().isNull());
    EXPECT_TRUE(s.flareLayer->shownContents().isNull());
    EXPECT_TRUE(s.bokehLayer->shownContents().isNull());
    EXPECT_EQ(s.vignetteLayer->opacity, 0.0);
    EXPECT_FALSE(s.sparkleFiredClipId);
}

TEST(PreviewOverlays, AFrameAtTheSamePoseShowsTheBitmapsItDrewLast) {
    LayerPreviewView view;
    view.resize(320, 180);
    view.render(0.0);
    view.setLightLeak(looks::LightLeakStyle::subtleWarm);
    auto& overlays = view.overlays();
    const auto& s = view.state();
    const looks::ClipLensEffects all{.flare = true, .vignette = true, .bokeh = {looks::BokehMode::subtle}};
    const motion::LayerPose pose{.effectFlare = 0.8, .effectVignette = 0.8, .effectBokeh = 0.8, .effectLightLeak = 0.8};
    // Gives the keys in the order leak, flare, bokeh. A QImage keeps its cache key while it is
    // merely shared and gets another when it is written to or replaced, so equal keys mean that
    // nothing was redrawn.
    const auto draw = [&](const motion::LayerPose& p, const looks::ClipLensEffects& e) {
        overlays.updateLightLeakOverlay(p, "c0");
        overlays.updateFullFrameOverlays(p, e);
        return std::array{s.lightLeakLayer->shownContents().cacheKey(), s.flareLayer->shownContents().cacheKey(),
                          s.bokehLayer->shownContents().cacheKey()};
    };
    const auto first = draw(pose, all);
    // A deep copy, since a shared image would follow any drawing into the same memory and the
    // comparison could not fail.
    const QImage flare = s.flareLayer->shownContents().copy();
    EXPECT_EQ(draw(pose, all), first);
    // The kept bitmap is not drawn into by the frames after it while a layer shows it.
    EXPECT_EQ(s.flareLayer->shownContents(), flare);

    motion::LayerPose moved = pose;
    // One value is moved for each of the three bitmaps, so each key below must change.
    moved.effectFlareX += 0.1;
    moved.effectLightLeak = 0.7;
    moved.effectBokeh = 0.7;
    const auto next = draw(moved, all);
    for (std::size_t i = 0; i < next.size(); ++i) EXPECT_NE(next[i], first[i]) << i;

    // Other effects at the same pose, or a cleared overlay, draw again.
    draw(moved, {.flare = true});
    EXPECT_TRUE(s.bokehLayer->shownContents().isNull());
    overlays.clearFullFrameOverlays();
    overlays.clearLightLeakOverlay();
    const auto again = draw(moved, all);
    EXPECT_FALSE(s.flareLayer->shownContents().isNull());
    // The pose and effects are those that gave next, so a different bokeh key shows that the
    // dropped bitmap was drawn anew.
    EXPECT_NE(again[2], next[2]);
}

TEST(PreviewOverlays, TheSparkleBurstFiresOncePerPassThroughItsTrigger) {
    LayerPreviewView view;
    view.resize(320, 180);
    looks::LensEffectsSettings fx;
    fx.random = false;
    fx.magicalSparkles = true;
    view.setLensEffects(fx);
    view.setPlaying(true);
    const auto ranges = rangesOf({{.path = "/nowhere/a.jpg", .durationSecs = 8.0}});
    view.setRanges(ranges, false);
    const auto& clip = ranges[0].clip;
    const auto plan = looks::magicalSparklePlan(fx, clip.asset_path, view.state().lookSettings.dynamics);
    ASSERT_TRUE(plan.enabled);
    const auto phases = motion::TransitionChoreography::phases(clip.transition, 8.0);
    // The trigger is worked out here from the same settings, path and transition phases as the
    // clip has, so the test holds wherever in the clip it falls.
    const double trigger =
        looks::LensEffects::magicalSparkleTriggerTime(plan, phases.enter, phases.hold, phases.exit, 8.0);
    // The steps below need room on both sides of the trigger: half a second before it to go back
    // to, and more than a second after it inside the eight-second clip.
    ASSERT_LT(trigger, 6.0);
    ASSERT_GT(trigger, 1.2);
    const auto& overlays = view.overlays();

    double t = 0.0;
    // The calls share t, so each goes on at the first frame the last one did not render; setting t
    // between calls is how the test seeks.
    auto playTo = [&](double end) {
        for (; t <= end; t += 1.0 / 30.0) view.render(t);
    };
    playTo(trigger - 0.1);
    EXPECT_EQ(overlays.sparkleBursts(), 0);
    playTo(trigger + 1.0);
    EXPECT_EQ(overlays.sparkleBursts(), 1);  // at the first frame past the trigger, once
    // Playback stands about 1.0 seconds past the trigger here, so 0.2 back leaves it some 0.8 past
    // and the trigger is not crossed again.
    t -= 0.2;  // a small step back does not re-arm
    playTo(t + 0.5);
    EXPECT_EQ(overlays.sparkleBursts(), 1);
    t = trigger - 0.5;  // back a second, then on through the trigger again
    playTo(trigger + 0.5);
    EXPECT_EQ(overlays.sparkleBursts(), 2);

    // Changing the sparkle setting re-arms the current clip's burst.
    fx.random = true;
    view.setLensEffects(fx);
    // One frame is enough, as playback is already half a second beyond the earlier trigger.
    view.render(t);
    EXPECT_EQ(overlays.sparkleBursts(), 3);
    ASSERT_TRUE(testing::settle(view));
}

}  // namespace
}  // namespace corvinelle::preview
