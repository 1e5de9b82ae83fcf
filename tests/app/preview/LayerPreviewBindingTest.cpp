/*
 * Checks how a LayerPreviewBinding turns repeated updates and playback ticks into as few draws and
 * picture reloads as the changes call for. An update compares its inputs with what the coordinator
 * recorded last; while paused it draws regardless, while playing it draws on a difference. During
 * playback the frames come from a sink on the controller, which draws into the binding that
 * claimed it last. The coordinator's counters (draws, rangeSets, reloads, sinkDraws) are the main
 * evidence, so the tests depend on the exact order and number of calls.
 */
#include "app/preview/LayerPreviewBinding.h"

#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvinelle::preview {
namespace {

using playback::FakeClock;
using playback::FakeTransportModel;
using playback::PlaybackController;
using playback::PlaybackTestAccess;
using testing::ClipSpec;

bridge::ClipDTO clipOf(std::string id, std::optional<std::vector<double>> focus) {
    bridge::ClipDTO c;
    c.id = std::move(id);
    c.focus_center = std::move(focus);
    c.transition_secs = 1.0;
    c.duration_secs = 4.0;
    c.transition = "crossfade_depth";
    return c;
}

// Gives each clip the same 0..4 range, which is harmless because the signature ignores start and
// end.
std::string sigOf(std::vector<bridge::ClipDTO> clips) {
    std::vector<motion::ClipRange> ranges;
    for (auto& c : clips) ranges.push_back({std::move(c), 0.0, 4.0});
    return LayerPreviewBinding::signature(ranges);
}

TEST(LayerPreviewBindingSignature, NamesWhatThePictureDependsOnWithoutALocale) {
    // The fields after the id are focus x and y with four decimals, transition, duration and
    // trim-in seconds with three, then the transition's name, the deck count and the deck index.
    EXPECT_EQ(sigOf({clipOf("c1", std::vector<double>{0.25, 0.75})}), "c1@0.2500,0.7500,1.000,4.000,0.000,crossfade_depth,0,0");
    EXPECT_EQ(sigOf({clipOf("a", std::nullopt)}), "a@0.5000,0.5000,1.000,4.000,0.000,crossfade_depth,0,0");
    // A missing focus coordinate counts as 0.5 on its own: one value fills x and leaves y in the
    // middle.
    EXPECT_EQ(sigOf({clipOf("a", std::vector<double>{0.3})}), "a@0.3000,0.5000,1.000,4.000,0.000,crossfade_depth,0,0");
    EXPECT_EQ(sigOf({clipOf("a", std::vector<double>{})}), "a@0.5000,0.5000,1.000,4.000,0.000,crossfade_depth,0,0");
    EXPECT_EQ(sigOf({}), "");
    // Both values print as 0.1234, so a focus move below the fourth decimal does not count as a
    // change.
    EXPECT_EQ(sigOf({clipOf("a", std::vector<double>{0.12341, 0.5})}), sigOf({clipOf("a", std::vector<double>{0.12344, 0.5})}));

    auto deck = clipOf("d", std::nullopt);
    deck.deckStackCount = 12;
    deck.deckStackIndex = -3;
    // The trim prints as 2.001, and the long duration below prints in full, with neither digit
    // grouping nor an exponent. Clips are joined by a bar.
    deck.trim_in_secs = 2.0005;
    deck.duration_secs = 1234567.0;
    EXPECT_EQ(sigOf({clipOf("a", std::nullopt), deck}),
              "a@0.5000,0.5000,1.000,4.000,0.000,crossfade_depth,0,0|d@0.5000,0.5000,1.000,1234567.000,2.001,crossfade_depth,12,-3");

    // Start, end and paths are left out.
    auto moved = clipOf("c1", std::nullopt);
    moved.asset_path = "/elsewhere.jpg";
    std::vector<motion::ClipRange> a{{clipOf("c1", std::nullopt), 0.0, 4.0}}, b{{moved, 7.0, 9.5}};
    EXPECT_EQ(LayerPreviewBinding::signature(a), LayerPreviewBinding::signature(b));
}

// Three generated stills, 4 s each with 1 s transitions, on a controller with a hand-moved clock.
class LayerPreviewBindingTest : public ::testing::Test {
protected:
    // The timeline is built from the same clips as the ranges, so controller and view agree on the
    // show: 0..4, 3..7 and 6..10, 10 s in total. The model gets it before the controller is
    // attached.
    void SetUp() override {
        const auto dir = testing::scratchDir("binding");
        paths = {testing::solidStill(dir, "red", Qt::red, 400, 300), testing::solidStill(dir, "green", Qt::green, 400, 300),
                 testing::solidStill(dir, "blue", Qt::blue, 400, 300)};
        ranges = testing::rangesOf({ClipSpec{.path = paths[0]}, ClipSpec{.path = paths[1]}, ClipSpec{.path = paths[2]}});
        bridge::TimelineDTO timeline;
        for (const auto& r : ranges) timeline.clips.push_back(r.clip);
        timeline.total_duration_secs = ranges.back().end;
        model.setTimeline(timeline);
        controller.attach(model);
        parent.resize(320, 180);
    }
    // A test may have dropped the binding or its view by now, so both are checked before settling.
    void TearDown() override {
        if (auto* v = binding ? binding->view() : nullptr) testing::settle(*v);
    }

    LayerPreviewInputs inputsWith(std::vector<motion::ClipRange> r) {
        LayerPreviewInputs in;
        in.ranges = std::move(r);
        return in;
    }
    // The view becomes a child of parent, which owns it, so it outlives the binding when that is
    // reset or replaced. Creating it already counts as one draw.
    LayerPreviewView& make(LayerPreviewInputs in) {
        binding = std::make_unique<LayerPreviewBinding>(controller, std::move(in));
        auto* v = binding->createView(&parent);
        v->resize(320, 180);
        return *v;
    }
    const LayerPreviewBinding::Coordinator& c() const { return binding->coordinator(); }

    // The order of these members matters, as they are destroyed from the bottom up: the binding
    // goes before the parent that owns its view, and the controller before the model and clock it
    // was given.
    FakeClock clock;
    FakeTransportModel model;
    PlaybackController controller{clock.fn(), playback::silentOutput()};
    QWidget parent;
    std::vector<std::string> paths;
    std::vector<motion::ClipRange> ranges;
    std::unique_ptr<LayerPreviewBinding> binding;
};

TEST_F(LayerPreviewBindingTest, ReloadsPicturesOnlyWhenThePathListChangesOrWasEmpty) {
    make(inputsWith({}));
    EXPECT_EQ(c().draws, 1);

    binding->update(inputsWith(ranges));  // created empty, then given clips
    EXPECT_EQ(c().rangeSets, 1);
    EXPECT_EQ(c().reloads, 1);

    // The focus is part of the signature, so the ranges are handed over again, but the paths are
    // the same and no picture is reloaded.
    auto focusMoved = ranges;
    focusMoved[1].clip.focus_center = std::vector<double>{0.2, 0.8};
    binding->update(inputsWith(focusMoved));
    EXPECT_EQ(c().rangeSets, 2);
    EXPECT_EQ(c().reloads, 1);
    EXPECT_EQ(binding->view()->state().ranges[1].clip.focus_center, focusMoved[1].clip.focus_center);

    auto retimed = focusMoved;  // start and end alone: the view keeps its list
    for (auto& r : retimed) r.start += 0.5;
    binding->update(inputsWith(retimed));
    EXPECT_EQ(c().rangeSets, 2);

    // Swapping two clips changes the order of ids and of paths, which costs both a new range set
    // and a reload. The copy starts from focusMoved, the list the view still holds.
    auto swapped = focusMoved;
    std::swap(swapped[0], swapped[1]);
    binding->update(inputsWith(swapped));
    EXPECT_EQ(c().rangeSets, 3);
    EXPECT_EQ(c().reloads, 2);
    EXPECT_EQ(c().lastPaths, (std::vector<std::string>{paths[1], paths[0], paths[2]}));
}

TEST_F(LayerPreviewBindingTest, PausedEveryUpdateDrawsAtTheControllersTime) {
    auto& view = make(inputsWith(ranges));
    controller.seek(2.5);
    for (int i = 0; i < 3; ++i) binding->update(inputsWith(ranges));
    // One draw from creating the view and one from each of the three equal updates.
    EXPECT_EQ(c().draws, 4);
    EXPECT_EQ(view.state().lastRenderTime, 2.5);

    controller.scrubPreview(6.0);  // a hover preview shows its own time
    binding->update(inputsWith(ranges));
    EXPECT_EQ(view.state().lastRenderTime, 6.0);
}

TEST_F(LayerPreviewBindingTest, PlayingDrawsOnlyWhatChanged) {
    // Playing starts before the view is made, so the view is created in the playing state and no
    // later change of state adds a draw.
    controller.play();
    auto& view = make(inputsWith(ranges));
    EXPECT_TRUE(view.state().isPlaying);
    EXPECT_EQ(c().draws, 1);

    binding->update(inputsWith(ranges));  // the first update draws: no dynamics recorded yet
    EXPECT_EQ(c().draws, 2);
    binding->update(inputsWith(ranges));
    EXPECT_EQ(c().draws, 2);

    // Only the tap receiver changed: stored, nothing drawn.
    int tapped = 0;
    auto in = inputsWith(ranges);
    in.onTap = [&](QPointF) { ++tapped; };
    binding->update(in);
    EXPECT_EQ(c().draws, 2);
    ASSERT_TRUE(view.onTapNormalized());
    // Calling the stored receiver by hand shows that the view holds the new one although nothing
    // was drawn.
    view.onTapNormalized()(QPointF(0.5, 0.5));
    EXPECT_EQ(tapped, 1);

    // A moved focus point draws once while playing.
    auto moved = ranges;
    moved[0].clip.focus_center = std::vector<double>{0.1, 0.1};
    binding->update(inputsWith(moved));
    EXPECT_EQ(c().draws, 3);
    // The view was created with its clips, so the path list has neither changed nor been empty,
    // and a moved focus does not count as a reload.
    EXPECT_EQ(c().reloads, 0);
    binding->update(inputsWith(moved));
    EXPECT_EQ(c().draws, 3);

    // Play to pause draws, and so does every paused update after it.
    controller.pause();
    binding->update(inputsWith(moved));
    EXPECT_EQ(c().draws, 4);
    EXPECT_FALSE(view.state().isPlaying);
    EXPECT_FALSE(c().lastIsPlaying);
}

TEST_F(LayerPreviewBindingTest, EachSettingChangedAloneWhilePlayingDrawsOnceAndIsRecorded) {
    using Coord = LayerPreviewBinding::Coordinator;
    // The changed values in this test must differ from the defaults, because a case that sets an
    // equal value would draw nothing and fail. Flipping the flag ensures that whatever the default
    // is.
    looks::LensEffectsSettings effects;
    effects.random = !effects.random;
    looks::TitleSlideSettings title;
    title.fontSizePoints = 40;
    // Each row changes one input and names the coordinator field that has to hold it afterwards. A
    // new input that affects the picture needs a row here, or a missing comparison would go
    // unnoticed.
    const struct {
        const char* name;
        std::function<void(LayerPreviewInputs&)> change;
        std::function<bool(const Coord&, const LayerPreviewInputs&)> recorded;
    } cases[] = {
        {"dynamics", [](auto& in) { in.dynamics = 0.9; }, [](auto& c, auto& in) { return c.lastDynamics == in.dynamics; }},
        {"photoBorder", [](auto& in) { in.photoBorder = looks::PhotoBorderStyle::none; },
         [](auto& c, auto& in) { return c.lastBorder == in.photoBorder; }},
        {"photoBorderWidth", [](auto& in) { in.photoBorderWidth = 12; },
         [](auto& c, auto& in) { return c.lastBorderWidth == in.photoBorderWidth; }},
        {"photoBorderOpacity", [](auto& in) { in.photoBorderOpacity = 0.5; },
         [](auto& c, auto& in) { return c.lastBorderOpacity == in.photoBorderOpacity; }},
        {"photoTornEdge", [](auto& in) { in.photoTornEdge = looks::PhotoTornEdgeStyle::rough; },
         [](auto& c, auto& in) { return c.lastTorn == in.photoTornEdge; }},
        {"photoTornEdgeOpacity", [](auto& in) { in.photoTornEdgeOpacity = 0.25; },
         [](auto& c, auto& in) { return c.lastTornOpacity == in.photoTornEdgeOpacity; }},
        {"photoCurl", [](auto& in) { in.photoCurl = looks::PhotoCurlStyle::subtle; },
         [](auto& c, auto& in) { return c.lastCurl == in.photoCurl; }},
        {"photoShadow", [](auto& in) { in.photoShadow = looks::PhotoShadowStyle::none; },
         [](auto& c, auto& in) { return c.lastShadow == in.photoShadow; }},
        {"entryGlow", [](auto& in) { in.entryGlow = looks::EntryGlowStyle::none; },
         [](auto& c, auto& in) { return c.lastEntryGlow == in.entryGlow; }},
        {"windEffect", [](auto& in) { in.windEffect = looks::WindEffectStyle::gentle; },
         [](auto& c, auto& in) { return c.lastWind == in.windEffect; }},
        {"windDirection", [](auto& in) { in.windDirection = looks::WindDirection::diagonalUp; },
         [](auto& c, auto& in) { return c.lastWindDir == in.windDirection; }},
        {"lightLeak", [](auto& in) { in.lightLeak = looks::LightLeakStyle::subtleWarm; },
         [](auto& c, auto& in) { return c.lastLeak == in.lightLeak; }},
        {"lensEffects", [&](auto& in) { in.lensEffects = effects; },
         [](auto& c, auto& in) { return c.lastEffects == in.lensEffects; }},
        {"endFadeToBlack", [](auto& in) { in.endFadeToBlack = false; },
         [](auto& c, auto& in) { return c.lastEndFade == in.endFadeToBlack; }},
        {"titleSlideText", [](auto& in) { in.titleSlideText = "Summer"; },
         [](auto& c, auto& in) { return c.lastTitleText == in.titleSlideText; }},
        {"titleSlideRTL", [](auto& in) { in.titleSlideRTL = true; },
         [](auto& c, auto& in) { return c.lastTitleRTL == in.titleSlideRTL; }},
        {"titleSlideSettings", [&](auto& in) { in.titleSlideSettings = title; },
         [](auto& c, auto& in) { return c.lastTitleSettings == in.titleSlideSettings; }},
        {"titleSlideHideText", [](auto& in) { in.titleSlideHideText = true; },
         [](auto& c, auto& in) { return c.lastTitleHideText == in.titleSlideHideText; }},
    };
    controller.play();
    auto& view = make(inputsWith(ranges));
    // Uses up the first update, which draws in any case, so that the counts below come from the
    // changed setting alone.
    binding->update(inputsWith(ranges));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto in = inputsWith(ranges);
        k.change(in);
        // Three updates per case: the change draws once, repeating it draws nothing, and returning
        // to the defaults draws once more (before + 2). The last one also restores the baseline
        // for the next row.
        const int before = c().draws;
        binding->update(in);
        EXPECT_EQ(c().draws, before + 1);
        EXPECT_TRUE(k.recorded(c(), in));
        binding->update(in);
        EXPECT_EQ(c().draws, before + 1);
        binding->update(inputsWith(ranges));  // and back
        EXPECT_EQ(c().draws, before + 2);
    }
    // The copies reach the view on every update, drawn or not.
    auto in = inputsWith(ranges);
    in.titleSlideText = "Copied";
    binding->update(in);
    EXPECT_EQ(view.state().titleSlideText, "Copied");
}

TEST_F(LayerPreviewBindingTest, SinkDrawsIntoTheLatestBindingAndNothingOnceGone) {
    auto& view = make(inputsWith(ranges));
    testing::settle(view);
    controller.play();  // no event loop from here on: the ticks are the test's
    // The clock moves first and the frame follows, since the frame takes its time from the clock.
    const auto tick = [&](double secs) {
        clock.advance(secs);
        PlaybackTestAccess::frame(controller);
    };
    tick(0.5);  // anchors
    int mine = c().sinkDraws;
    tick(0.5);
    EXPECT_EQ(c().sinkDraws, mine + 1);
    // The sink draws at the controller's media time, so the two must match exactly.
    EXPECT_DOUBLE_EQ(view.state().lastRenderTime, controller.mediaTime());
    EXPECT_GT(controller.mediaTime(), 0.0);

    // A second binding on the same controller takes the sink over.
    LayerPreviewBinding second(controller, inputsWith(ranges));
    // The parent owns this view and the test deletes it early; a QPointer turns null by itself at
    // that moment.
    QPointer<LayerPreviewView> secondView = second.createView(&parent);
    mine = c().sinkDraws;
    const int theirs = second.coordinator().sinkDraws;
    tick(0.25);
    EXPECT_EQ(c().sinkDraws, mine);
    EXPECT_EQ(second.coordinator().sinkDraws, theirs + 1);

    // Its view gone: the sink finds nothing to draw into.
    delete secondView.data();
    tick(0.25);
    EXPECT_EQ(second.coordinator().sinkDraws, theirs + 1);

    // Back to the first binding, then the binding itself gone (the sink outlives it).
    binding->update(inputsWith(ranges));
    mine = c().sinkDraws;
    tick(0.25);
    EXPECT_EQ(c().sinkDraws, mine + 1);
    // Pausing and settling come before the reset, while the view can still be reached through a
    // live binding.
    controller.pause();
    testing::settle(view);
    binding.reset();
    // Nothing is compared after this: the tick passes if the sink, still installed on the
    // controller, finds its binding gone and does not touch it.
    controller.play();
    tick(0.25);
    controller.pause();
}

// The real display link and clock, offscreen; the pane's part (an update on every published
// change) is played by connections.
TEST_F(LayerPreviewBindingTest, PlaysThroughTheDisplayLinkAndDrawsThePauseTime) {
    PlaybackController live{{}, playback::silentOutput()};
    live.attach(model);
    binding = std::make_unique<LayerPreviewBinding>(live, inputsWith(ranges));
    auto& view = *binding->createView(&parent);
    view.resize(320, 180);
    parent.show();
    ASSERT_TRUE(testing::settle(view));
    // The view is the context object, so both connections end when it is destroyed.
    for (auto signal : {&PlaybackController::isPlayingChanged, &PlaybackController::playheadChanged})
        QObject::connect(&live, signal, &view, [&] { binding->update(inputsWith(ranges)); });
    const auto& co = binding->coordinator();

    // The counters are read after showing and settling, because those may draw as well.
    const int renders0 = view.renders(), draws0 = co.draws, ticks0 = co.sinkDraws;
    live.play();
    // The isPlaying observer redraws once and the update draws once; then only the sink draws.
    EXPECT_TRUE(view.state().isPlaying);
    EXPECT_EQ(co.draws - draws0, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return live.mediaTime() >= 2.0; }, 10000));
    const int ticks = co.sinkDraws - ticks0;
    EXPECT_GT(ticks, 60);  // about 120 at 60 Hz
    // Updates from the playhead signal keep arriving during playback and must not add draws. That
    // leaves the render count at the ticks plus two, one from the observer and one from the
    // update.
    EXPECT_EQ(co.draws - draws0, 1);
    EXPECT_EQ(view.renders() - renders0, ticks + 2);
    EXPECT_EQ(view.state().lastRenderTime, live.mediaTime());

    // Paused, the observer redraws and every update draws the controller's time.
    const int renders1 = view.renders(), draws1 = co.draws;
    live.pause();
    EXPECT_FALSE(view.state().isPlaying);
    // These are lower bounds, because each of the two connected signals may bring an update, and a
    // paused update draws every time.
    EXPECT_GE(view.renders() - renders1, 2);
    EXPECT_GE(co.draws - draws1, 1);
    EXPECT_EQ(view.state().lastRenderTime, live.currentTime());
}

}  // namespace
}  // namespace corvinelle::preview
