// One preview frame of the layer tree against QPainter drawing the same pictures directly.
// The scene is a 960 x 540 view in the middle of a crossfade: the preview's sixteen layers, of
// which two ambience backdrops (1536 x 1152 pictures, aspect-fill, scale 2.1, opacity 0.6), two
// turned plates (1536 x 1152 pictures at 612 x 459 points, shadow radius 18), a screened flare
// and bokeh bitmap and the vignette show. The baseline draws the same images, transforms,
// opacities and (pre-blurred) shadow sprites, all source-over. One OpenCV thread.
// Times are the CPU time of the whole process: QPainter hands large fills and image draws to
// Qt's own thread pool, so the calling thread's time alone would hide most of the baseline's
// work. Run it on one core (taskset -c N) for the frame's cost on one core.
// Also reported: the same at dpr 2, five deck cards whose shadow radius changes every frame,
// and an 83-particle burst of turned, tinted glows.
#include "app/platform/layers/EmitterLayer.h"
#include "app/platform/layers/GradientLayer.h"
#include "app/platform/layers/Rasteriser.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace {

using namespace corvinelle::layers;

// The tree and the QPainter baseline both read these sizes, opacities and the scale, so a change
// here moves both sides together. Pictures and plates share the 4:3 shape (1536 / 612 and 1152 /
// 459 are both about 2.51), which lets the baseline stretch a whole picture onto a plate without
// cropping.
constexpr double kViewW = 960, kViewH = 540;
constexpr int kPhotoW = 1536, kPhotoH = 1152;
constexpr double kPlateW = 612, kPlateH = 459;
constexpr double kAmbienceScale = 2.1;
constexpr double kAmbienceOpacity = 0.6;
constexpr double kShadowRadius = 18;
constexpr double kShadowOpacity = 0.35;

QImage photo(QColor a, QColor b) {
    QImage image(kPhotoW, kPhotoH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, kPhotoW, kPhotoH);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    return image;
}

// A mostly clear overlay with a few glows, as the flare and bokeh bitmaps are.
QImage overlay(int seed) {
    // The glows are placed by arithmetic, so each run paints the same bitmap. With seed 1, glow 0
    // sits at (97, 106) with radius 40, and glow 11 wraps round to (204, 149) with radius 117.
    QImage image(int(kViewW), int(kViewH), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int i = 0; i < 12; ++i) {
        const QPointF c(std::fmod(97.0 * (i + seed), kViewW), std::fmod(53.0 * (i + 2 * seed), kViewH));
        QRadialGradient g(c, 40 + 7 * i);
        g.setColorAt(0, QColor(255, 230, 200, 120));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, 40.0 + 7 * i, 40.0 + 7 * i);
    }
    return image;
}

// The pictures the tree and the baseline both draw, plus the tree itself. `cards` and `sparkles`
// point at layers that also hang under `root`, so a benchmark can alter them without searching the
// tree.
struct Scene {
    QImage back = photo(QColor(40, 90, 170), QColor(230, 180, 120));
    QImage front = photo(QColor(160, 60, 40), QColor(60, 160, 90));
    QImage flare = overlay(1), bokeh = overlay(5);
    std::shared_ptr<Layer> root;
    std::vector<std::shared_ptr<Layer>> cards;
    std::shared_ptr<EmitterLayer> sparkles;
};

// A picture layer starts at opacity 0 and stays out of the frame until its maker raises the
// opacity; the deck backgrounds and the cards rely on that.
std::shared_ptr<Layer> photoLayer(const char* name, double z) {
    auto l = Layer::create(name);
    l->contentsGravity = ContentsGravity::resizeAspectFill;
    l->masksToBounds = true;
    l->zPosition = z;
    l->opacity = 0;
    return l;
}

// Built on the first call and then shared by every benchmark in the process. A benchmark that
// makes a layer visible or fills the emitter therefore has to undo it, or the ones that run later
// draw a different scene.
Scene& scene() {
    static Scene s = [] {
        Scene s;
        auto root = Layer::create("root");
        root->bounds = {0, 0, kViewW, kViewH};
        root->position = {kViewW / 2, kViewH / 2};
        root->backgroundColor = Qt::black;
        auto ambience = [&](const char* name, const QImage& image, double z) {
            auto l = photoLayer(name, z);
            l->bounds = {0, 0, kViewW, kViewH};
            l->position = {kViewW / 2, kViewH / 2};
            l->contents = image;
            l->transform.scaleX = l->transform.scaleY = kAmbienceScale;
            l->opacity = kAmbienceOpacity;
            return l;
        };
        auto plate = [&](const char* name, const QImage& image, double z, double turn, double opacity) {
            auto l = photoLayer(name, z);
            l->bounds = {0, 0, kPlateW, kPlateH};
            l->position = {kViewW / 2, kViewH / 2};
            l->contents = image;
            l->transform.rotation = turn;
            l->opacity = opacity;
            // Undoes the clipping set by photoLayer, because the shadow falls outside the plate's
            // bounds.
            l->masksToBounds = false;
            l->shadowOpacity = kShadowOpacity;
            l->shadowRadius = kShadowRadius;
            l->shadowOffset = {0, -10};
            return l;
        };
        // These three keep opacity 0 throughout: they are in the tree to be walked, not to be
        // seen.
        for (const char* n : {"deckBgSecondary", "deckBgPrimary", "deckDiscardAux"}) root->addSublayer(photoLayer(n, -5));
        root->addSublayer(ambience("backAux", s.back, -2));
        root->addSublayer(ambience("frontAux", s.front, -1));
        root->addSublayer(plate("backLayer", s.back, 50, 0.03, 0.5));
        root->addSublayer(plate("frontLayer", s.front, 51, -0.02, 1.0));
        // Five cards of 489.6 x 367.2 points, their centres 20 points apart from x = 480 to 560,
        // with the two pictures alternating. They stay at opacity 0 except while the
        // changing-shadows benchmark runs.
        for (int i = 0; i < 5; ++i) {
            auto card = photoLayer("card", 60 + i);
            card->bounds = {0, 0, kPlateW * 0.8, kPlateH * 0.8};
            card->position = {kViewW / 2 + 20 * i, kViewH / 2};
            card->contents = i % 2 ? s.back : s.front;
            card->masksToBounds = false;
            s.cards.push_back(card);
            root->addSublayer(card);
        }
        auto leak = Layer::create("lightLeak");
        leak->opacity = 0;
        root->addSublayer(leak);
        // The emitter has no cells here, so it adds nothing to a frame until the burst benchmark
        // gives it some.
        s.sparkles = EmitterLayer::create("sparkles");
        s.sparkles->bounds = {0, 0, kViewW, kViewH};
        s.sparkles->anchorPoint = {0, 0};
        s.sparkles->geometryFlipped = true;
        root->addSublayer(s.sparkles);
        auto screenLayer = [&](const char* name, const QImage& image, double z) {
            auto l = Layer::create(name);
            l->bounds = {0, 0, kViewW, kViewH};
            l->position = {kViewW / 2, kViewH / 2};
            l->contents = image;
            l->blendMode = BlendMode::screen;
            l->zPosition = z;
            return l;
        };
        root->addSublayer(screenLayer("flare", s.flare, 420));
        root->addSublayer(screenLayer("bokeh", s.bokeh, 430));
        auto vignette = GradientLayer::create("vignette");
        vignette->bounds = {0, 0, kViewW, kViewH};
        vignette->position = {kViewW / 2, kViewH / 2};
        vignette->colors = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 200)};
        // Clear out to 0.26 of the gradient, then darkening to black at alpha 200 at its end; the
        // baseline's radial brush repeats these stops.
        vignette->locations = {0.26, 1.0};
        vignette->zPosition = 440;
        root->addSublayer(vignette);
        for (const char* n : {"endFade", "focusRingHalo", "focusRing"}) {
            auto l = Layer::create(n);
            l->hidden = true;
            root->addSublayer(l);
        }
        s.root = root;
        return s;
    }();
    return s;
}

void runTree(benchmark::State& state, double dpr) {
    cv::setNumThreads(1);
    Scene& s = scene();
    // One Rasteriser serves all iterations, so what it keeps from one frame can be used in the
    // next, as in a running preview. Creating it inside the loop would time cold frames instead.
    Rasteriser r;
    for (auto _ : state) {
        const QImage frame = r.renderToImage(*s.root, {kViewW, kViewH}, dpr, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_LayerTreeCrossfade(benchmark::State& state) { runTree(state, 1.0); }
void BM_LayerTreeCrossfadeDpr2(benchmark::State& state) { runTree(state, 2.0); }

// The same pictures drawn by QPainter directly, shadows from sprites blurred beforehand.
void BM_BaselineQPainterCrossfade(benchmark::State& state) {
    cv::setNumThreads(1);
    Scene& s = scene();
    // A shadow sprite, made once outside the loop as the tree's cache keeps it.
    QImage sprite(int(kPlateW) + 54, int(kPlateH) + 54, QImage::Format_ARGB32_Premultiplied);
    // With the plate's 612 x 459 this makes 666 x 513 pixels, a margin of 27 on each side once
    // centred.
    sprite.fill(QColor(0, 0, 0, 90));
    for (auto _ : state) {
        // The frame is allocated and cleared inside the loop, so both count towards the baseline's
        // time.
        QImage frame(int(kViewW), int(kViewH), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        for (const QImage* image : {&s.back, &s.front}) {
            p.save();
            p.setOpacity(kAmbienceOpacity);
            p.translate(kViewW / 2, kViewH / 2);
            p.scale(kAmbienceScale, kAmbienceScale);
            // The clip is set after the 2.1 scale and so grows with it, to 2016 x 1134 around the
            // centre. It has to come before the aspect-fill scale below, which would otherwise
            // shrink it.
            p.setClipRect(QRectF(-kViewW / 2, -kViewH / 2, kViewW, kViewH));
            // Aspect-fill takes the larger ratio: max(960 / 1536, 540 / 1152) = max(0.625, 0.469)
            // = 0.625. The picture becomes 960 x 720 and the clip cuts 90 off the top and the
            // bottom, before the 2.1 scale.
            const double fill = std::max(kViewW / kPhotoW, kViewH / kPhotoH);
            p.scale(fill, fill);
            p.drawImage(QPointF(-kPhotoW / 2.0, -kPhotoH / 2.0), *image);
            p.restore();
        }
        for (const auto& [image, turn, opacity] :
             {std::tuple{&s.back, 0.03, 0.5}, std::tuple{&s.front, -0.02, 1.0}}) {
            p.save();
            // QPainter's y axis points down, so the tree's shadow offset of -10 becomes +10 and
            // the turn changes sign: 0.03 rad is drawn as about -1.72 degrees. The shadow goes
            // first so that the plate covers it.
            p.translate(kViewW / 2, kViewH / 2 + 10);
            p.rotate(-turn * 180 / std::numbers::pi);
            p.setOpacity(opacity * kShadowOpacity);
            p.drawImage(QPointF(-sprite.width() / 2.0, -sprite.height() / 2.0), sprite);
            p.restore();
            p.save();
            p.translate(kViewW / 2, kViewH / 2);
            p.rotate(-turn * 180 / std::numbers::pi);
            p.setOpacity(opacity);
            p.drawImage(QRectF(-kPlateW / 2, -kPlateH / 2, kPlateW, kPlateH), *image);
            p.restore();
        }
        p.drawImage(0, 0, s.flare);
        p.drawImage(0, 0, s.bokeh);
        QRadialGradient g(QPointF(0, 0), 1.0);
        g.setColorAt(0.26, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 200));
        QBrush brush(g);
        // The left transform applies first: the unit circle is stretched to radii 480 and 270,
        // then moved to the view's centre. The edge point (1, 0) lands on (960, 270); the corners
        // lie beyond the last stop and keep its alpha of 200.
        brush.setTransform(QTransform::fromScale(kViewW / 2, kViewH / 2) * QTransform::fromTranslate(kViewW / 2, kViewH / 2));
        p.fillRect(QRectF(0, 0, kViewW, kViewH), brush);
        // Ends the painting while still inside the timed loop, before the pixels are handed over.
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_LayerTreeDeckCardsChangingShadows(benchmark::State& state) {
    cv::setNumThreads(1);
    Scene& s = scene();
    Rasteriser r;
    int frame = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.cards.size(); ++i) {
            s.cards[i]->opacity = 1;
            s.cards[i]->shadowOpacity = 0.3;
            // Radii run from 6 to 29 and differ between the cards: 6 to 10 in frame 0, 7 to 11 in
            // frame 1. Each card changes radius every frame and repeats after 24 frames.
            s.cards[i]->shadowRadius = 6 + (frame + int(i)) % 24;
        }
        ++frame;
        const QImage out = r.renderToImage(*s.root, {kViewW, kViewH}, 1, 0);
        benchmark::DoNotOptimize(out.constBits());
    }
    // Hides the cards again, since the scene is shared with the other benchmarks.
    for (auto& c : s.cards) c->opacity = 0;
}

void BM_LayerTreeSparkleBurst83(benchmark::State& state) {
    cv::setNumThreads(1);
    Scene& s = scene();
    QImage particle(192, 192, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends the painter before the image is copied into the cell; copying a
        // QImage that is still being painted on makes a deep copy.
        particle.fill(Qt::transparent);
        QPainter p(&particle);
        QRadialGradient g(QPointF(96, 96), 96);
        g.setColorAt(0, QColor(255, 250, 235, 255));
        g.setColorAt(1, QColor(255, 204, 115, 0));
        p.fillRect(particle.rect(), g);
    }
    EmitterCell dust;
    dust.name = "dust";
    dust.contents = particle;
    // About 377 particles a second, which over the 0.22 s before the rate is set to 0 makes 83.
    dust.birthRate = 83 / 0.22;
    dust.lifetime = 2.5;
    dust.velocity = 140;
    dust.emissionLongitude = -std::numbers::pi / 2;
    dust.emissionRange = std::numbers::pi / 2.2;
    dust.yAcceleration = 420;
    dust.scale = 0.7;
    dust.scaleRange = 0.28;
    dust.spin = 0.25;  // turned and tinted, as the sparkles are
    dust.spinRange = 0.9;
    dust.alpha = 0.38;
    dust.red = 1.0;
    dust.green = 0.93;
    dust.blue = 0.78;
    dust.redRange = 0.03;
    dust.greenRange = 0.04;
    dust.blueRange = 0.05;
    s.sparkles->emitterPosition = {kViewW / 2, -0.04 * kViewH};
    s.sparkles->emitterSize = {0.98 * kViewW, 0.14 * kViewH};
    s.sparkles->setCells({dust}, 0);
    // Must follow setCells, which brings in the cell named here. From 0.22 s on nothing more is
    // born.
    s.sparkles->setCellBirthRate("dust", 0, 0.22);
    Rasteriser r;
    for (auto _ : state) {
        // Every iteration draws the same moment, 1.0 s: the burst is over and its particles are
        // 0.78 to 1.0 s old, well inside their 2.5 s lifetime.
        const QImage out = r.renderToImage(*s.root, {kViewW, kViewH}, 1, 1.0);
        benchmark::DoNotOptimize(out.constBits());
    }
    // Empties the shared emitter so that no later run draws the burst.
    s.sparkles->setCells({}, 0);
}

void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_BaselineQPainterCrossfade)->Apply(repeated);
BENCHMARK(BM_LayerTreeCrossfade)->Apply(repeated);
BENCHMARK(BM_LayerTreeCrossfadeDpr2)->Apply(repeated);
BENCHMARK(BM_LayerTreeDeckCardsChangingShadows)->Apply(repeated);
BENCHMARK(BM_LayerTreeSparkleBurst83)->Apply(repeated);

int main(int argc, char** argv) {
    // Has to precede QGuiApplication, which picks its platform plugin on construction. Any value
    // already set is overwritten.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // The reporter looks results up by name, so these strings must match the registered function
    // names.
    const char* baseline = "BM_BaselineQPainterCrossfade";
    // The limit is only passed on for printing: main returns 0 whatever the ratio is.
    reporter.printRatio("BM_LayerTreeCrossfade", baseline, "layer tree / QPainter, crossfade", "<= 1.1x");
    // This frame has four times the baseline's pixels, 1920 x 1080 against 960 x 540, so the ratio
    // includes that growth.
    reporter.printRatio("BM_LayerTreeCrossfadeDpr2", baseline, "layer tree at dpr 2 / baseline at dpr 1");
    reporter.printRatio("BM_LayerTreeDeckCardsChangingShadows", baseline, "five cards, shadows changing / baseline");
    reporter.printRatio("BM_LayerTreeSparkleBurst83", baseline, "83-particle burst / baseline");
    return 0;
}
