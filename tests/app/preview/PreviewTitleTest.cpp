/*
 * Checks how the preview draws a title slide into two named sublayers of the front layer, text and
 * decoration, and how it moves them. A test changes the view's text, settings or playing state,
 * calls render() with a time in seconds, then reads the layers and the view's state. Two strings
 * carry the decisions: the cache key decides whether the images are drawn again, the motion token
 * whether the movement is set up again. Settings stay in force between renders, so the steps
 * inside a test build on each other.
 */
#include "app/preview/PreviewTitle.h"

#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideMotion.h"
#include "app/preview/LayerPreviewView.h"
#include "tests/app/preview/PreviewFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace corvinelle::preview {
namespace {

namespace Motion = looks::TitleSlideMotion;
using testing::rangesOf;

const std::string kTitle(looks::TitleSlide::assetPath);

class PreviewTitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_.resize(320, 180);
        view_.setTitleSlideText("Hello");
        // The title alone, 0...4 s; a photo follows at 3 s.
        ranges_ = rangesOf({{.path = kTitle, .transition = std::string(looks::TitleSlide::transitionKind)},
                            {.path = "/nowhere/a.jpg"}});
        // The motion token starts with the clip's id, so a fixed id lets the tests spell out whole
        // tokens.
        ranges_[0].clip.id = "title";
        view_.setRanges(ranges_, false);
    }
    // The view has to come to rest before the fixture's members are destroyed; one that does not
    // settle fails the test.
    void TearDown() override { ASSERT_TRUE(testing::settle(view_)); }
    layers::Layer& front() { return *view_.state().frontLayer; }
    // Looked up by name in the current front layer at each call, so the result is null once that
    // layer has lost its title.
    std::shared_ptr<layers::Layer> text() { return front().sublayerNamed(PreviewTitle::kTextLayerName); }
    std::shared_ptr<layers::Layer> decor() { return front().sublayerNamed(PreviewTitle::kDecorLayerName); }
    LayerPreviewView view_;
    std::vector<motion::ClipRange> ranges_;
};

TEST_F(PreviewTitleTest, KeysTokensAndTheSettingsThatRedrawTheImages) {
    view_.render(1.0);
    // A reference to the live state: the checks through s further down see what the latest render
    // left there.
    const auto& s = view_.state();
    const std::string settings = s.lookSettings.titleSlideSettings.cacheKey();
    EXPECT_EQ(s.titleCacheKey, "Hello|0|" + settings + "|320x180");
    EXPECT_EQ(s.titleCAToken, "title|sample|1|d1|" + std::string("4.00"));
    // The fields are clip id, mode (ca or sample), animation flag, decoration flag and a time with
    // two decimals, so 2.345 ends up as 2.35.
    EXPECT_EQ(PreviewTitle::motionToken("t", true, true, false, 2.345), "t|ca|1|d0|2.35");
    EXPECT_EQ(view_.title().renders(), 1);
    ASSERT_TRUE(text() && decor());
    EXPECT_FALSE(text()->contents.isNull());
    EXPECT_FALSE(decor()->hidden);
    EXPECT_FALSE(front().contents.isNull());  // the black plate

    view_.render(1.1);  // same key: nothing drawn again
    EXPECT_EQ(view_.title().renders(), 1);

    // Hiding empties the text layer but is no part of the cache key. The count below goes from 1
    // to 2 over this step and the change of direction together, and the new key accounts for that
    // one drawing.
    view_.setTitleSlideHideText(true);
    view_.render(1.1);
    EXPECT_TRUE(text()->hidden);
    EXPECT_TRUE(text()->contents.isNull());
    EXPECT_FALSE(decor()->hidden);
    view_.setTitleSlideHideText(false);

    view_.setTitleSlideRTL(true);
    view_.render(1.1);
    EXPECT_EQ(s.titleCacheKey, "Hello|1|" + settings + "|320x180");
    EXPECT_EQ(view_.title().renders(), 2);

    auto off = s.lookSettings.titleSlideSettings;
    off.decorationEnabled = false;
    view_.setTitleSlideSettings(off);
    view_.render(1.1);
    EXPECT_TRUE(decor()->hidden);
    EXPECT_TRUE(decor()->contents.isNull());
    EXPECT_TRUE(view_.title().decorImage().isNull());
    EXPECT_NE(s.titleCAToken.find("|d0|"), std::string::npos);

    // A title in front offers nothing to pan.
    EXPECT_EQ(s.lastFrontFit, (imaging::SizeD{320, 180}));
    EXPECT_EQ(s.lastFrontScale, 1.0);
}

TEST_F(PreviewTitleTest, PausedTitlesSamplePlayingOnesInstallTheEntranceOnce) {
    view_.render(0.0);
    EXPECT_DOUBLE_EQ(text()->opacity, 1.0);  // at rest while paused
    EXPECT_EQ(text()->transform, layers::Transform2D{});
    EXPECT_FALSE(text()->hasAnimations());

    view_.setPlaying(true);  // draws the frame again
    view_.render(0.5);
    const std::string opacityKey(Motion::opacityKey), driftKey(Motion::positionKey);
    // Both layers get the same kind of entrance; the decoration's runs later by decorationDelay,
    // so its expected tracks are built with that delay.
    for (const auto& [layer, delay] : {std::pair{text(), 0.0}, std::pair{decor(), Motion::decorationDelay}}) {
        SCOPED_TRACE(delay);
        const auto* opacity = layer->animation(opacityKey);
        const auto* drift = layer->animation(driftKey);
        ASSERT_TRUE(opacity && drift);
        // Installed at local time 0: the tracks begin at the host time of installation.
        const double host = opacity->beginTime;
        const auto expected = Motion::enterAnimations(0.0, 4.0, delay, host);
        // Samples from 0.5 s before the start to 5 s after it, past the 4 s title. Comparing
        // has_value() first also checks when each track has no value at all, before its numbers
        // are compared.
        for (double h = host - 0.5; h < host + 5.0; h += 0.05) {
            const auto o = opacity->valueAt(h);
            const auto e = expected.opacity.valueAt(h);
            ASSERT_EQ(o.has_value(), e.has_value());
            if (o) {
                EXPECT_NEAR(std::get<double>(*o), *e, 1e-6);
            }
            const auto d = drift->valueAt(h);
            const auto f = expected.drift.valueAt(h);
            ASSERT_EQ(d.has_value(), f.has_value());
            if (d) {
                EXPECT_NEAR(std::get<double>(*d), *f, 1e-6);
            }
        }
    }
    EXPECT_EQ(view_.state().titleCAToken.substr(0, 9), "title|ca|");
    const auto* installed = text()->animation(opacityKey);
    view_.render(0.6);  // same token: the running entrance continues
    EXPECT_EQ(text()->animation(opacityKey)->beginTime, installed->beginTime);

    // With animation switched off a playing title falls back to sampling: the installed tracks
    // must go and the token's mode must change from ca to sample.
    auto still = view_.state().lookSettings.titleSlideSettings;
    still.animationEnabled = false;
    view_.setTitleSlideSettings(still);
    view_.render(0.7);
    EXPECT_FALSE(text()->hasAnimations());
    EXPECT_EQ(view_.state().titleCAToken.substr(0, 13), "title|sample|");

    // A photo drawn into the layer that held the title takes its sublayers and token away.
    view_.render(4.5);
    EXPECT_FALSE(text());
    EXPECT_FALSE(decor());
    EXPECT_TRUE(view_.state().titleCAToken.empty());
}

}  // namespace
}  // namespace corvinelle::preview
