/*
 * Checks how a render plan, a time and a set of looks become one frame, both in its pixels and in
 * the FrameTrace that records which plates were drawn and which layer led. Most tests build a plan
 * with layer() and plan(), pass it through render() with images held in memory, and compare trace
 * or pixels with values worked out by hand. Frames drawn through a LayerImageCache are set against
 * frames drawn without one, on one thread and on several. The cache is also tested alone for
 * single building, eviction and its use of the kernel pool. The last test takes its plan from the
 * engine, using JPEGs written to disk.
 */
#include "app/export/FrameCompositor.h"

#include "app/bridge/CorvinelleBridge.h"
#include "app/looks/TitleSlide.h"
#include "app/looks/TitleSlideImages.h"
#include "app/motion/DeckDepth.h"
#include "app/motion/DeckGrouping.h"
#include "app/motion/DeckSound.h"
#include "app/motion/DeckTiming.h"
#include "app/motion/TransitionChoreography.h"
#include "app/platform/imaging/KernelRunner.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;
namespace deck = motion::deck;
using imaging::Image;

constexpr int kW = 192, kH = 108;

// The default 160 x 120 is 4:3 while the frame is 16:9, so a plate has to be fitted to the frame
// and cannot simply be copied.
Image solid(QColor colour, int w = 160, int h = 120) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return Image::fromQImage(image);
}

// Passing std::nullopt as the kind leaves transition_in unset, which is a different input from an
// empty kind string. Times are seconds on the plan's timeline, not lengths.
bridge::LayerDTO layer(std::string path, std::string id, double start, double end, std::int64_t z,
                       std::optional<std::string> kind = "crossfade_depth") {
    bridge::LayerDTO l;
    l.asset_path = std::move(path);
    l.clip_id = std::move(id);
    l.start_secs = start;
    l.end_secs = end;
    l.z_index = z;
    if (kind) {
        l.transition_in.emplace();
        l.transition_in->kind = *kind;
    }
    return l;
}

// The default duration of 100 s keeps the plan's end far from the times most tests render, so only
// tests that pass a shorter duration come near the closing fade.
bridge::RenderPlanDTO plan(std::vector<bridge::LayerDTO> layers, double duration = 100.0, int w = kW, int h = kH) {
    bridge::RenderPlanDTO p;
    p.width = static_cast<std::uint32_t>(w);
    p.height = static_cast<std::uint32_t>(h);
    p.fps = 30;
    p.duration_secs = duration;
    p.layers = std::move(layers);
    return p;
}

// Switches off only the randomly chosen lens effects and the closing fade; the other looks keep
// their defaults. Tests start here and turn on the one look they examine, so its effect is not
// mixed with another's.
ExportLooks quietLooks() {
    ExportLooks looks;
    looks.lensEffects = {.random = false};
    looks.endFadeToBlack = false;
    return looks;
}

struct Images {
    std::map<std::string, Image, std::less<>> table;
    // The returned function holds a pointer to this object, so the Images must outlive it. The
    // requested size is ignored: a key gives the same image whatever size is asked for. The
    // transparent std::less<> in the map lets find() take a string_view without building a string.
    ImageLookup lookup() const {
        return [this](std::string_view key, QSize) -> std::optional<Image> {
            const auto it = table.find(key);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
    }
};

// Being static, the set lives until the program ends, so lookups taken from it stay valid even
// when they are made inside a call expression or on another thread.
const Images& colours() {
    static const Images images{{{"/red.jpg", solid(Qt::red)},
                                {"/green.jpg", solid(Qt::green)},
                                {"/blue.jpg", solid(Qt::blue)}}};
    return images;
}

struct Frame {
    QImage image;
    FrameTrace trace;
};

// Uses EXPECT rather than ASSERT because an ASSERT can only be used in a function returning void.
// If no image comes back, the test is marked failed and the caller gets a null QImage together
// with whatever was traced.
Frame render(double t, const bridge::RenderPlanDTO& p, const ExportLooks& looks = quietLooks(),
             const Images& images = colours(), const VideoFrames& video = {}, LayerImageCache* cache = nullptr) {
    Frame f;
    const std::optional<QImage> image = renderFrame(t, p, images.lookup(), looks, video, cache, &f.trace);
    EXPECT_TRUE(image.has_value());
    if (image) f.image = *image;
    return f;
}

// Keeps the trace's order, so comparing the result with a list checks both which plates were drawn
// and in what sequence.
std::vector<std::string> plateIds(const FrameTrace& trace) {
    std::vector<std::string> ids;
    for (const auto& p : trace.plates) ids.push_back(p.clipId);
    return ids;
}

TEST(FrameCompositor, NothingActiveIsOpaqueBlack) {
    const Frame f = render(5.0, plan({layer("/red.jpg", "a", 0, 2, 0)}));
    ASSERT_EQ(f.image.size(), QSize(kW, kH));
    EXPECT_EQ(f.image.format(), QImage::Format_ARGB32_Premultiplied);
    // ASSERT stops at the first wrong pixel; with EXPECT a wholly wrong frame would report 192 *
    // 108 = 20736 failures.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(f.image.pixel(x, y), qRgba(0, 0, 0, 255)) << x << "," << y;
    EXPECT_TRUE(f.trace.plates.empty());
    EXPECT_FALSE(f.trace.leadingClipId);
}

TEST(FrameCompositor, ActiveLayersIncludeBothEndsAndZeroLengthInstants) {
    // Both ends count as active: at 2.0 a is ending and b starting, so both are drawn. Layer c
    // starts and ends at 3, so it shows at exactly 3.0 and is gone at 3.01.
    const auto p = plan({layer("/red.jpg", "a", 0, 2, 0), layer("/green.jpg", "b", 2, 4, 1),
                         layer("/blue.jpg", "c", 3, 3, 2)});
    EXPECT_EQ(plateIds(render(2.0, p).trace), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(plateIds(render(3.0, p).trace), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(plateIds(render(3.01, p).trace), (std::vector<std::string>{"b"}));
    // A missing image leaves its layer out, nothing else.
    const auto missing = plan({layer("/gone.jpg", "x", 0, 4, 0), layer("/red.jpg", "a", 0, 4, 1)});
    EXPECT_EQ(plateIds(render(2.0, missing).trace), (std::vector<std::string>{"a"}));
}

TEST(FrameCompositor, LeadTiesGoToTheLaterLayerAndSparklesFollowTheLastImagedLayer) {
    ExportLooks looks = quietLooks();
    looks.lightLeak = looks::LightLeakStyle::subtleWarm;
    // Equal kinds and times: equal scores.
    const auto p = plan({layer("/red.jpg", "a", 0, 6, 0), layer("/green.jpg", "b", 0, 6, 1),
                         layer("/gone.jpg", "c", 0, 6, 2)});
    // Layer c has the highest z but no image, so b is the last layer that has one. Layers a and b
    // score the same for the lead, and the later of the two wins.
    const Frame f = render(3.0, p, looks);
    EXPECT_EQ(f.trace.leadingClipId, "b");
    EXPECT_EQ(f.trace.sparkleClipId, "b");
    EXPECT_EQ(f.trace.lightLeakSeedId, "b");
    // With magical sparkles on, the record carries the layer's plan and phase times.
    looks.lensEffects.magicalSparkles = true;
    const Frame s = render(3.0, p, looks);
    EXPECT_TRUE(s.trace.sparklePlan.enabled);
    // The layer runs from 0 to 6, so at 3.0 its local time is 3 - 0 = 3 and its duration 6 - 0 =
    // 6.
    EXPECT_DOUBLE_EQ(s.trace.sparkleTimes.local, 3.0);
    EXPECT_DOUBLE_EQ(s.trace.sparkleTimes.duration, 6.0);

    // A lead without an id seeds the leak with "leak".
    const Frame anon = render(3.0, plan({layer("/red.jpg", "", 0, 6, 0)}), looks);
    EXPECT_EQ(anon.trace.leadingClipId, "");
    EXPECT_EQ(anon.trace.lightLeakSeedId, "leak");
}

// Text and decoration are stored under the title's path plus a suffix, as separate images with
// their own position. Both are 60 wide and start at x = (192 - 60) / 2 = 66, so they are centred.
Images titleImages(bool withDecoration) {
    Images images = colours();
    const std::string key(looks::TitleSlide::assetPath);
    QImage plate(kW, kH, QImage::Format_ARGB32_Premultiplied);
    plate.fill(QColor(20, 20, 20));
    images.table[key] = Image::fromQImage(plate);
    QImage text(60, 10, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::white);
    // The y of 60 counts up from the bottom: the text covers heights 60 to 70, which are rows 38
    // to 47 from the top. The decoration at 40 to 46 lies below it without overlapping.
    images.table[key + std::string(looks::TitleSlide::textCacheSuffix)] = Image(text, 66, 60, {66, 60, 60, 10});
    if (withDecoration) {
        QImage decor(60, 6, QImage::Format_ARGB32_Premultiplied);
        decor.fill(Qt::magenta);
        images.table[key + std::string(looks::TitleSlide::decorCacheSuffix)] = Image(decor, 66, 40, {66, 40, 60, 6});
    }
    return images;
}

TEST(FrameCompositor, TitleKeepsItsZNeverLeadsAndDrawsDecorationOnlyWhenOn) {
    const std::string title(looks::TitleSlide::assetPath);
    // The title comes first in the list but has z 5 against 1, so it must be drawn last. That
    // shows plates are ordered by z and not by their place in the plan.
    const auto p = plan({layer(title, std::string(looks::TitleSlide::clipId), 0, 4.46, 5), layer("/red.jpg", "a", 0, 6, 1)});
    ExportLooks looks = quietLooks();
    looks.titleSlideSettings.animationEnabled = false;
    const Images images = titleImages(true);
    // Red fails the test on blue and white fails it on green, so neither the photo nor the title
    // text is counted. The wide thresholds still accept magenta that is slightly blended.
    auto countMagenta = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.blue() > 200 && c.green() < 60;
            }
        return n;
    };
    const Frame on = render(2.0, p, looks, images);
    ASSERT_EQ(on.trace.plates.size(), 2u);
    EXPECT_EQ(on.trace.plates.back().clipId, looks::TitleSlide::clipId);
    EXPECT_EQ(on.trace.plates.back().z, 5.0);
    EXPECT_EQ(on.trace.leadingClipId, "a");
    EXPECT_EQ(on.trace.sparkleClipId, "a");
    // The decoration is 60 x 6 = 360 pixels, so 200 leaves room for blended edges while still
    // requiring most of it to show.
    EXPECT_GT(countMagenta(on.image), 200);
    EXPECT_EQ(on.image.pixelColor(96, 42), QColor(Qt::white));  // the text, 60 px up from the bottom

    looks.titleSlideSettings.decorationEnabled = false;
    EXPECT_EQ(countMagenta(render(2.0, p, looks, images).image), 0);
    // Without its plate the title is left out.
    const auto noTitle = plan({layer(title, "t", 0, 4.46, 5)});
    // Here render() falls back to colours(), which has no entry for the title's path.
    EXPECT_TRUE(render(2.0, noTitle).trace.plates.empty());
}

TEST(FrameCompositor, KindDefaultsToKenBurnsAndSmallDecksAreOrdinary) {
    // A layer without any transition must give exactly the same pixels as one that names
    // ken_burns_subject.
    const Frame none = render(2.0, plan({layer("/red.jpg", "a", 0, 5, 0, std::nullopt)}));
    const Frame kb = render(2.0, plan({layer("/red.jpg", "a", 0, 5, 0, "ken_burns_subject")}));
    EXPECT_EQ(none.image, kb.image);

    auto two = layer("/red.jpg", "a", 0, 5, 3, std::string(deck::transitionKind));
    // Two cards are too few for deck treatment: the layer keeps its own z of 3, can lead, and
    // suppresses nothing, even though its kind is the deck's.
    two.deckStackCount = 2;
    const Frame small = render(2.0, plan({two}));
    EXPECT_FALSE(small.trace.deckSuppressed);
    EXPECT_EQ(small.trace.plates.at(0).z, 3.0);
    EXPECT_EQ(small.trace.leadingClipId, "a");
}

TEST(FrameCompositor, DeckSuppressesLooksAndStacksOtherLayersByItsPhase) {
    const double window = 9.0;
    // Layer other spans 0 to 20 and the cards 5 to 14, so it is visible before, during and after
    // the deck and its treatment can be compared.
    std::vector<bridge::LayerDTO> layers{layer("/blue.jpg", "other", 0, 20, 0)};
    const char* paths[] = {"/red.jpg", "/green.jpg", "/red.jpg"};
    for (int i = 0; i < 3; ++i) {
        auto card = layer(paths[i], "card" + std::to_string(i), 5, 5 + window, 1 + i, std::string(deck::transitionKind));
        card.deckStackCount = 3;
        card.deckStackIndex = i;
        layers.push_back(card);
    }
    const auto p = plan(layers);
    ExportLooks looks = quietLooks();
    looks.lightLeak = looks::LightLeakStyle::softColored;
    looks.lensEffects = {.lensFlare = true, .vignette = true, .random = false};
    const deck::PhaseBudget budget = deck::phaseBudget(window, 3);
    // Each time is the middle of one phase, well away from the boundaries, paired with the z that
    // other must take in that phase. Times are local to the deck and get its start of 5 added when
    // rendered.
    const struct {
        double local;
        double otherZ;
    } cases[] = {{budget.enter * 0.5, 1200}, {budget.enter + budget.cycle * 0.5, 200},
                 {budget.enter + budget.cycle + budget.exit * 0.5, 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        // Confirms that the time really falls in the intended phase, so that a change in the phase
        // budget fails here and not as a puzzling z mismatch below.
        ASSERT_EQ(deck::phase(c.local, window, 3).phase,
                  c.otherZ == 1200 ? deck::Phase::enter : c.otherZ == 200 ? deck::Phase::cycle : deck::Phase::exit);
        const Frame f = render(5.0 + c.local, p, looks);
        EXPECT_TRUE(f.trace.deckSuppressed);
        EXPECT_FALSE(f.trace.leadingClipId);
        EXPECT_FALSE(f.trace.lightLeakSeedId);
        EXPECT_FALSE(f.trace.sparkleClipId);
        for (const std::string& id : f.trace.ambience) EXPECT_NE(id, "other");
        for (const auto& plate : f.trace.plates) {
            if (plate.clipId == "other") {
                EXPECT_EQ(plate.z, c.otherZ);
                continue;
            }
            // The card's index is read from the last character of its id, which works only while
            // there are at most ten cards.
            const int i = plate.clipId.back() - '0';
            // Works out the card's pose separately, with the inputs the renderer is expected to
            // use. These must stay in step with the plan above: same window, count, index and lead
            // card.
            const motion::LayerPose pose = motion::TransitionChoreography::pose(
                {.kind = deck::transitionKind, .localTime = c.local, .duration = window, .focusX = 0.5, .focusY = 0.5,
                 .canvas = {kW, kH}, .clipId = plate.clipId, .energy = looks.dynamics,
                 .entryGlow = looks::EntryGlowStyle::none, .deckStackCount = 3, .deckStackIndex = i,
                 .deckLeadClipId = std::string_view("card0")});
            // A positive zOrder from the pose wins; otherwise the deck's own stacking for that
            // time applies. The plate's z is that value raised by 1000, so a value of 3 is
            // expected as 1003.
            const double expected = pose.zOrder > 0 ? pose.zOrder : deck::layerZ(i, c.local, window, 3);
            EXPECT_DOUBLE_EQ(plate.z, expected + 1000.0) << plate.clipId;
        }
    }
    // Outside the deck, the same layer leads with its own z.
    const Frame after = render(19.0, p, looks);
    // At 19.0 the cards have been over since 14, so the looks return and other is back at its own
    // z of 0.
    EXPECT_FALSE(after.trace.deckSuppressed);
    EXPECT_EQ(after.trace.leadingClipId, "other");
    EXPECT_EQ(after.trace.plates.at(0).z, 0.0);
}

TEST(FrameCompositor, VideoFramesAreTakenAtTheirMediaTime) {
    auto clip = layer("/clip.mp4", "v", 2, 6, 0);
    clip.media_in_secs = 1.5;
    auto card = layer("/card.mp4", "d", 2, 11, 1, std::string(deck::transitionKind));
    card.deckStackCount = 3;
    card.deckStackIndex = 1;
    card.media_in_secs = 0.5;
    const auto p = plan({clip, card});
    const auto requests = videoFrameRequests(5.0, p);
    ASSERT_EQ(requests.size(), 2u);
    // The clip starts at 2 with its media entered at 1.5, so at 5.0 it needs media time 1.5 + (5 -
    // 2) = 4.5. The width asked for is the frame's.
    EXPECT_EQ(requests[0], (VideoFrameRequest{"/clip.mp4", 4.5, kW}));
    // A deck card does not follow that simple sum: its media time also depends on its index, the 9
    // s window and the number of cards. The local time is 5 - 2 = 3.
    EXPECT_EQ(requests[1], (VideoFrameRequest{"/card.mp4", deck::videoMediaTime(3.0, 0.5, 1, 9.0, 3), kW}));

    // The frame given for a request is what the layer shows; none leaves the layer out.
    QImage green(64, 36, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    const auto single = plan({clip});
    // The map key must match the request exactly, including the time: 1.5 + (4 - 2) = 3.5. An
    // entry holding nullopt stands for a frame that could not be had.
    const Frame shown = render(4.0, single, quietLooks(), colours(), {{{"/clip.mp4", 3.5, kW}, green}});
    EXPECT_EQ(shown.trace.videoFrames, (std::vector<VideoFrameRequest>{{"/clip.mp4", 3.5, kW}}));
    const QColor centre = shown.image.pixelColor(kW / 2, kH / 2);
    EXPECT_GT(centre.green(), 200);
    EXPECT_LT(centre.red(), 40);
    EXPECT_TRUE(render(4.0, single, quietLooks(), colours(), {{{"/clip.mp4", 3.5, kW}, std::nullopt}}).trace.plates.empty());
}

TEST(FrameCompositor, ClosingFadeDarkensOnlyWhenOn) {
    const auto p = plan({layer("/red.jpg", "a", 0, 2, 0)}, 2.0);
    ExportLooks off = quietLooks();
    const QImage lastOff = render(2.0, p, off).image;
    // With the fade off, the last frame of a 2 s plan must equal the same moment in a 100 s plan,
    // so nearness to the end changes nothing.
    EXPECT_EQ(lastOff, render(2.0, plan({layer("/red.jpg", "a", 0, 2, 0)}, 100.0), off).image);

    ExportLooks on = off;
    on.endFadeToBlack = true;
    // Half a second before the end the picture is expected at half brightness: a channel of 255
    // should come out near 127. One level of difference is allowed for rounding.
    const QImage half = render(1.5, p, on).image;
    const QImage full = render(1.5, p, off).image;
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb a = half.pixel(x, y), b = full.pixel(x, y);
            ASSERT_EQ(qAlpha(a), 255);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b) / 2), std::abs(qGreen(a) - qGreen(b) / 2),
                              std::abs(qBlue(a) - qBlue(b) / 2)});
        }
    EXPECT_LE(worst, 1);
}

// The clips overlap from 4 to 5, so frames can be taken with the first alone, with both during the
// transition, and with the second alone.
bridge::RenderPlanDTO twoStills() {
    return plan({layer("/red.jpg", "a", 0, 5, 0), layer("/blue.jpg", "b", 4, 9, 1, "slide_left")}, 9.0);
}

TEST(FrameCompositor, CachedFramesEqualUncachedByteForByte) {
    ExportLooks looks;  // defaults: ambience, white border, soft shadow, entry glow
    looks.lensEffects = {.random = false};
    LayerImageCache cache(LayerImageCache::boundFor({kW, kH}));
    // The times cover a single clip, the overlap at 4.2 and 4.6, and the second clip. The repeated
    // 2.5 asks again for a frame whose images were cached earlier.
    for (const double t : {0.3, 2.5, 4.2, 4.6, 6.0, 2.5}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(render(t, twoStills(), looks, colours(), {}, &cache).image, render(t, twoStills(), looks).image);
    }
    // Without this the comparison would also pass if the cache were never filled.
    EXPECT_GT(cache.bytes(), 0u);
}

TEST(FrameCompositor, ThreadsRenderTheSameFramesAsOne) {
    ExportLooks looks;
    looks.lensEffects = {.lensFlare = true, .bokehSubtle = true, .random = false};
    std::vector<double> times;
    for (int i = 0; i < 32; ++i) times.push_back(i * 9.0 / 32);
    std::vector<QImage> single;
    for (const double t : times) single.push_back(render(t, twoStills(), looks).image);

    LayerImageCache cache(LayerImageCache::boundFor({kW, kH}));
    // Sized before the threads start, so each one writes to its own element and the vector is not
    // reallocated under them.
    std::vector<QImage> parallel(times.size());
    // Each next++ hands out an index once, so no frame is rendered twice and no lock is needed.
    // Which thread takes which frame varies from run to run, and the pictures must not.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < times.size();)
                parallel[i] = *renderFrame(times[i], twoStills(), colours().lookup(), looks, {}, &cache);
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(parallel[i], single[i]) << times[i];
}

TEST(FrameCompositor, CacheBoundHoldsOnALongPlan) {
    Images images;
    std::vector<bridge::LayerDTO> layers;
    for (int i = 0; i < 10; ++i) {
        const std::string path = "/photo" + std::to_string(i) + ".jpg";
        images.table[path] = solid(QColor::fromHsv(i * 36, 200, 220), 1200, 900);
        // Clips start every 4 s and last 5 s, so neighbours overlap by one second and the plan
        // keeps moving on to new photos that need room in the cache.
        layers.push_back(layer(path, "c" + std::to_string(i), i * 4.0, i * 4.0 + 5.0, i));
    }
    const auto p = plan(layers, 45.0, 960, 540);
    ExportLooks looks;
    looks.lensEffects = {.random = false};
    // The bound is 20 MiB. One full 960 x 540 image at four bytes a pixel takes 2,073,600 bytes,
    // so about ten of them would fit.
    LayerImageCache cache(20u << 20);
    for (double t = 0.5; t < 45.0; t += 2.0) {
        SCOPED_TRACE(t);
        const QImage cached = render(t, p, looks, images, {}, &cache).image;
        EXPECT_LE(cache.bytes(), cache.byteBound());
        // Compares one step in four with an uncached render, at 0.5, 8.5, 16.5 and so on, to keep
        // the test short. At 8.5 two clips overlap. The byte bound is still checked at every step.
        if (std::fmod(t, 8.0) < 2.0) {
            EXPECT_EQ(cached, render(t, p, looks, images).image);
        }
    }
}

// Stripes and discs in every direction, so that a plate moved by a fraction of a pixel, or
// drawn a little wrong, differs from the one rendered where it stands.
Image patterned(int seed, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv(seed * 70 % 360, 160, 200));
    painter.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
        // Hue, brightness and pen width change with k, so neighbouring lines and circles differ
        // from one another, and the seed shifts them so that each card has its own picture.
        painter.setPen(QPen(QColor::fromHsv((seed * 70 + k * 29) % 360, 255, 120 + k * 10), 3 + k % 4));
        painter.drawLine(0, k * h / 12, w, h - k * h / 12);
        painter.drawEllipse(QPoint((k * 53 + seed * 31) % w, (k * 37 + seed * 17) % h), 8 + 3 * k, 8 + 3 * k);
    }
    painter.end();
    return Image::fromQImage(image);
}

TEST(FrameCompositor, HeldBlurredCardsAreMovedCloseToRenderedAndInAnyOrder) {
    const int w = 480, h = 270, cards = 4;
    const double window = 12.0;
    Images images;
    std::vector<bridge::LayerDTO> layers;
    for (int i = 0; i < cards; ++i) {
        const std::string path = "/card" + std::to_string(i) + ".jpg";
        images.table[path] = patterned(i, 400, 300);
        auto card = layer(path, "card" + std::to_string(i), 0, window, 1 + i, std::string(deck::transitionKind));
        card.deckStackCount = cards;
        card.deckStackIndex = i;
        layers.push_back(card);
    }
    const auto p = plan(layers, window, w, h);
    ExportLooks looks;  // defaults: white border, soft shadow
    looks.lensEffects = {.random = false};

    std::vector<double> times;
    // 150 frames at 30 per second, from 2.0 to just under 7.0, all inside the 12 s window.
    for (int f = 0; f < 150; ++f) times.push_back(2.0 + f / 30.0);
    LayerImageCache cache(LayerImageCache::boundFor({double(w), double(h)}));
    std::vector<QImage> inOrder;
    int reused = 0;
    for (const double t : times) {
        SCOPED_TRACE(t);
        // Read before rendering: if the count is unchanged afterwards, the frame was made wholly
        // from images already in the cache.
        const std::size_t builds = cache.builds();
        inOrder.push_back(render(t, p, looks, images, {}, &cache).image);
        if (cache.builds() == builds) ++reused;
        // Against the plates rendered where they stand: at most a few levels anywhere but along a
        // moved card's outline, and little on the whole.
        const QImage exact = render(t, p, looks, images).image;
        // total adds up each pixel's largest channel difference, and far counts pixels that are
        // off by more than 4 levels. The first catches a slight error everywhere, the second a
        // large one in a few places.
        long total = 0, far = 0;
        for (int y = 0; y < h; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(inOrder.back().constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(exact.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                int worst = 0;
                // The shifts pick out blue, green and red from the packed pixel; alpha is not
                // compared.
                for (const int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int(a[x] >> shift & 0xff) - int(b[x] >> shift & 0xff)));
                total += worst;
                if (worst > 4) ++far;
            }
        }
        // The frame has 480 * 270 = 129600 pixels, so the mean difference may reach 0.3 levels and
        // at most 648 pixels may be far off.
        EXPECT_LE(double(total) / (w * h), 0.3);
        EXPECT_LE(far, w * h / 200);
    }
    // Most frames of the held stretch build nothing: the cards deeper in the deck stand on a
    // rendering made for an earlier frame.
    EXPECT_GE(reused, int(times.size()) / 2);

    // The same frames rendered backwards by four threads sharing a cache of their own come out
    // byte for byte.
    LayerImageCache backwardsCache(LayerImageCache::boundFor({double(w), double(h)}));
    std::vector<QImage> backwards(times.size());
    std::atomic<std::size_t> taken{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            for (std::size_t n; (n = taken++) < times.size();) {
                // Counts down from the last frame: n = 0 gives index 149. A cached image must
                // therefore not depend on which frame asked for it first, or these frames would
                // differ from those rendered in order.
                const std::size_t i = times.size() - 1 - n;
                backwards[i] = *renderFrame(times[i], p, images.lookup(), looks, {}, &backwardsCache);
            }
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(backwards[i], inOrder[i]) << times[i];
}

TEST(LayerImageCache, ManyAskersBuildOnceAndFailuresAreNotKept) {
    LayerImageCache cache(1u << 20);
    std::atomic<int> builds{0};
    std::vector<std::thread> threads;
    std::vector<LayerImageCache::Value> got(8);
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            got[k] = cache.get("plate", [&] {
                ++builds;
                // Keeps the build running long enough for the other threads to ask for the same
                // key while it is unfinished, which is the case under test.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return CachedLayerImage{solid(Qt::red, 10, 10), {10, 10}};
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
    // Compares pointers, not pixels: all eight threads must share the one image that was built.
    for (const auto& v : got) EXPECT_EQ(v.get(), got[0].get());

    EXPECT_THROW(cache.get("bad", []() -> CachedLayerImage { throw std::bad_alloc(); }), std::bad_alloc);
    // The failed build left nothing behind under "bad", so this call runs its own builder and
    // succeeds.
    EXPECT_EQ(cache.get("bad", [] { return CachedLayerImage{solid(Qt::red, 4, 4), {}}; })->image.width(), 4);
    // Least recently used out; one image over the whole bound is handed out, not kept.
    LayerImageCache small(3 * 40 * 40 * 4);
    for (const char* key : {"a", "b", "c"}) small.get(key, [] { return CachedLayerImage{solid(Qt::red, 40, 40), {}}; });
    // Asking for a makes it the most recently used, so b is now the oldest and is dropped when d
    // arrives. The empty image from this builder would show up in the width check below if a had
    // been rebuilt.
    small.get("a", [] { return CachedLayerImage{}; });
    small.get("d", [] { return CachedLayerImage{solid(Qt::red, 40, 40), {}}; });
    EXPECT_EQ(small.bytes(), 3u * 40 * 40 * 4);
    EXPECT_EQ(small.get("a", [] { return CachedLayerImage{}; })->image.width(), 40);  // kept
    EXPECT_TRUE(small.get("b", [] { return CachedLayerImage{}; })->image.isEmpty());  // was evicted
    // 100 * 100 * 4 = 40000 bytes is over the whole bound of 19200, yet the caller still receives
    // the image.
    EXPECT_EQ(small.get("huge", [] { return CachedLayerImage{solid(Qt::red, 100, 100), {}}; })->image.width(), 100);
    EXPECT_LE(small.bytes(), small.byteBound());
}

// A frame worker keeps its kernels to itself, but not while other frames wait for the image it
// builds: they would leave their cores idle meanwhile.
TEST(LayerImageCache, ABuildSpreadsOverThePoolOnlyWhileOthersWaitForIt) {
    // hardware_concurrency() may return 0 when the count is unknown, and the test is skipped then
    // too.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every block runs on the caller anyway";
    // Blocks of one kernel that ran off the calling thread.
    const auto blocksElsewhere = [] {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> elsewhere = 0;
        imaging::KernelRunner::forRows(256, [&](int, int) {
            if (std::this_thread::get_id() != caller) ++elsewhere;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // long enough for the pool to join in
        });
        return elsewhere.load();
    };
    const auto red = [] { return CachedLayerImage{solid(Qt::red, 4, 4), {}}; };
    LayerImageCache cache(1u << 20);
    // Stays in force until the end of the test, so kernels started here run on this thread except
    // where the cache lifts that for a build others wait on.
    const imaging::KernelRunner::OnThisThreadOnly serial;

    int alone = -1;
    cache.get("alone", [&] {
        alone = blocksElsewhere();
        return red();
    });
    EXPECT_EQ(alone, 0);

    // Declared outside the builder because it can only be joined after get() returns: the waiter
    // is blocked until the build ends, so joining it inside would deadlock.
    std::thread waiter;
    bool spread = false;
    int waiterBuilds = 0;
    cache.get("awaited", [&] {
        // The waiter asks for the key now being built, so it must wait and receive that image; its
        // own builder only counts whether it was wrongly run. The probe is repeated because its
        // arrival cannot be observed directly, and the 10 s limit ends the loop if spreading does
        // not happen.
        waiter = std::thread([&] { cache.get("awaited", [&] { ++waiterBuilds; return red(); }); });
        // Kernels started once the waiter waits spread; give it time to arrive.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!spread && std::chrono::steady_clock::now() < until) spread = blocksElsewhere() > 0;
        return red();
    });
    waiter.join();
    EXPECT_TRUE(spread);
    EXPECT_EQ(waiterBuilds, 0);
    EXPECT_EQ(blocksElsewhere(), 0);  // after the build, this thread keeps its kernels again
}

TEST(FrameCompositor, DegenerateInputsStayQuiet) {
    Images images = colours();
    images.table["/empty.jpg"] = Image();
    auto nanLayer = layer("/red.jpg", "n", 0, 5, 0);
    // Gives the pan and zoom a NaN end, next to a layer with an empty image and one with NaN
    // times. Only the frame's presence and size are checked, not what it shows.
    nanLayer.ken_burns = bridge::KenBurnsDTO{{}, {NAN, NAN, NAN, NAN}};
    auto degenerate = layer("/empty.jpg", "e", 0, 5, 1);
    const Frame f = render(2.0, plan({nanLayer, degenerate, layer("/red.jpg", "z", NAN, NAN, 2)}), ExportLooks{}, images);
    EXPECT_EQ(f.image.size(), QSize(kW, kH));
    // A plan of zero size yields no image at all. It calls renderFrame directly because render()
    // would count that as a failure.
    EXPECT_FALSE(renderFrame(0.0, plan({}, 1.0, 0, 0), colours().lookup(), quietLooks(), {}, nullptr));
}

// Varied, so the engine keeps every photo as its own: a colour, black and white cells of the
// outer ring of a 4 x 4 grid drawn from the seed, and a little noise.
void writePhoto(const fs::path& path, QColor colour, int split, quint32 seed) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(colour);
    // A fixed seed gives the same photo on every run.
    QRandomGenerator random(seed);
    {
        // The painter has its own scope so that it has finished before the noise is written
        // straight into the image's rows.
        QPainter painter(&image);
        if (split == 1) painter.fillRect(2000, 0, 2000, 3000, Qt::white);  // red left half
        if (split == 2) painter.fillRect(0, 1500, 4000, 1500, Qt::white);  // red top half
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx) {
                // Leaves the middle 2000 x 1500 pixels free of black and white cells, because the
                // engine test samples colours near the centre of the frame.
                if ((cx == 1 || cx == 2) && (cy == 1 || cy == 2)) continue;
                if (random.bounded(2)) painter.fillRect(cx * 1000, cy * 750, 1000, 750, random.bounded(2) ? Qt::black : Qt::white);
            }
    }
    for (int y = 0; y < image.height(); y += 3) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x += 3) {
            // bounded(9) gives 0 to 8, so the change is -4 to 4 levels, the same for all three
            // channels. Clamping keeps 255 + 4 at 255.
            const int d = int(random.bounded(9)) - 4;
            const QColor c(line[x]);
            line[x] = qRgb(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255),
                           std::clamp(c.blue() + d, 0, 255));
        }
    }
    // On failure this ASSERT leaves only writePhoto; the calling test goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG", 92)) << path;
}

// Averages the 7 x 7 = 49 pixels around the point, which evens out noise and JPEG artefacts. The
// point must lie at least 3 pixels inside the image.
QColor averageAround(const QImage& image, int x, int y) {
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx, ++n) {
            const QColor c = image.pixelColor(x + dx, y + dy);
            r += c.red(), g += c.green(), b += c.blue();
        }
    return QColor(r / n, g / n, b / n);
}

TEST(FrameCompositor, EnginePlanShowsEachPhotoAtMidClip) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "frame-compositor-engine";
    // Clears what an earlier run left, including left-mid.png, which would otherwise be in the
    // folder when it is added and could upset the count of 5.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        const char* name;
        QColor colour;
        int split;
    } photos[] = {{"red.jpg", Qt::red, 0}, {"green.jpg", Qt::green, 0}, {"blue.jpg", Qt::blue, 0},
                  {"left.jpg", Qt::red, 1}, {"top.jpg", Qt::red, 2}};
    for (quint32 i = 0; i < 5; ++i) writePhoto(dir / photos[i].name, photos[i].colour, photos[i].split, 11 + i);

    const auto engine = bridge::CorvinelleBridge::create();
    ASSERT_EQ(engine->addFolder(dir.string()), 5);
    engine->buildTimeline();
    const bridge::RenderPlanDTO p = engine->renderPlan(1920, 1080, 30.0);
    ASSERT_EQ(p.layers.size(), 5u);
    ExportLooks looks;
    looks.lensEffects = {.random = false};
    ExportImages images(p, {});
    // Holds images by reference and passes on the requested size, so unlike the in-memory tables
    // this lookup can deliver an image suited to it.
    const ImageLookup lookup = [&](std::string_view key, QSize peak) { return images.image(key, peak); };
    LayerImageCache cache(LayerImageCache::boundFor({1920, 1080}));
    for (const bridge::LayerDTO& l : p.layers) {
        const std::string name = fs::path(l.asset_path).filename().string();
        SCOPED_TRACE(name);
        // The middle of the clip is the point furthest from its start and end, where transitions
        // with its neighbours would mix in other photos.
        const double mid = (l.start_secs + l.end_secs) / 2;
        const QImage frame = *renderFrame(mid, p, lookup, looks, {}, &cache);
        if (name == "left.jpg" || name == "top.jpg") {
            // Samples 100 pixels to either side of the centre, red on one side and white on the
            // other. This fails if the photo is mirrored, upside down or shifted far enough to
            // move the edge past a sample point.
            const QColor red = name == "left.jpg" ? averageAround(frame, 960 - 100, 540) : averageAround(frame, 960, 540 - 100);
            const QColor white = name == "left.jpg" ? averageAround(frame, 960 + 100, 540) : averageAround(frame, 960, 540 + 100);
            EXPECT_GT(red.red(), 230);
            EXPECT_LT(red.green(), 30);
            EXPECT_GT(white.green(), 230);
            // Written for a person to look at; the result of saving is not checked.
            if (name == "left.jpg") QImage(frame).save(QString::fromStdString((dir / "left-mid.png").string()));
            continue;
        }
        const QColor centre = averageAround(frame, 960, 540);
        const QColor want = name == "red.jpg" ? QColor(Qt::red) : name == "green.jpg" ? QColor(Qt::green) : QColor(Qt::blue);
        // Eight levels allow for the noise of up to 4 and for the loss from JPEG and scaling.
        EXPECT_NEAR(centre.red(), want.red(), 8);
        EXPECT_NEAR(centre.green(), want.green(), 8);
        EXPECT_NEAR(centre.blue(), want.blue(), 8);
    }
}

}  // namespace
}  // namespace corvinelle::movie
