// Export frames against one QPainter blit of a translucent canvas-size image into a fresh canvas,
// at 1920 x 1080 and 2560 x 1080, on one OpenCV thread (each export worker is one core):
//   warm hold (default looks: ambience, white border, soft shadow)      <= 8x
//   two stills in transition with flare and bokeh                        <= 45x
//   a 4-card deck frame                                                  <= 30x
//   warm hold with caches / without                                     >= 3x faster
//   the average frame of a whole slideshow at 1080p                      <= 17 ms CPU
#include "app/export/FrameCompositor.h"
#include "bench/app/export/ExportScenes.h"
#include "bench/support/KeepFreedMemory.h"
#include "bench/support/TimesReporter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <QImage>
#include <QPainter>

#include <string>

namespace {

namespace movie = corvinelle::movie;
using namespace exportscenes;

// The denominator of the frame ratios. Canvas allocation and the transparent fill sit inside the
// timed loop, so a blit pays for a fresh canvas on every iteration, while the source image is
// built once outside it.
void blit(benchmark::State& state, int w, int h) {
    QImage source(w, h, QImage::Format_ARGB32_Premultiplied);
    // Alpha 160 of 255 makes the default source-over draw blend each pixel; an opaque fill could
    // take a cheaper copy path and shrink the baseline.
    source.fill(QColor(120, 160, 200, 160));
    for (auto _ : state) {
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(0, 0, source);
        // Painting has to finish before the pixels are read below, and the painter must let go of
        // the image before it is destroyed.
        p.end();
        benchmark::DoNotOptimize(out.constBits());
    }
}

movie::ExportLooks defaultLooks() {
    movie::ExportLooks looks;
    looks.lensEffects = {.random = false};
    return looks;
}

// Times one frame at a fixed t over and over. With cached false the compositor gets a null cache,
// so the untimed first call leaves no plates behind in this cache and each iteration composes
// without it.
void frames(benchmark::State& state, const bridge::RenderPlanDTO& plan, const Images& images,
            const movie::ExportLooks& looks, double t, bool cached) {
    // This setting is process-wide and is not restored here, so each benchmark that renders frames
    // sets it itself.
    cv::setNumThreads(1);
    movie::LayerImageCache cache(movie::LayerImageCache::boundFor({double(plan.width), double(plan.height)}));
    movie::LayerImageCache* c = cached ? &cache : nullptr;
    // Rendered before the loop so that the cost of filling the cache stays out of the measured
    // time.
    benchmark::DoNotOptimize(movie::renderFrame(t, plan, images.lookup(), looks, {}, c));  // warm
    for (auto _ : state) benchmark::DoNotOptimize(movie::renderFrame(t, plan, images.lookup(), looks, {}, c));
}

void hold(benchmark::State& state, int w, int h, bool cached) {
    const auto plan = slideshow(3, w, h);
    // The photos are a temporary that lives until this call returns, which covers each lookup made
    // during the loop.
    frames(state, plan, photos(3, w, h), defaultLooks(), 5.0, cached);  // clip 1 alone, in its hold
}

void transition(benchmark::State& state, int w, int h) {
    movie::ExportLooks looks = defaultLooks();
    // The assignment replaces the whole lens setting, so random = false from defaultLooks() has to
    // be repeated here.
    looks.lensEffects = {.lensFlare = true, .bokehSubtle = true, .random = false};
    frames(state, slideshow(3, w, h), photos(3, w, h), looks, 3.5, true);  // clips 0 and 1 overlap
}

void deckFrame(benchmark::State& state, int w, int h) {
    frames(state, deck(w, h), photos(4, w, h), defaultLooks(), 4.0, true);
}

// Every fifth frame of a 10-photo slideshow in turn, with its caches, as one worker sees them.
void BM_SlideshowAverage1080p(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto plan = slideshow(10, 1920, 1080);
    const Images images = photos(10, 1920, 1080);
    const movie::ExportLooks looks = defaultLooks();
    // Created per run and not warmed, so the average includes the frames that first fill it.
    movie::LayerImageCache cache(movie::LayerImageCache::boundFor({1920, 1080}));
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(movie::renderFrame(t, plan, images.lookup(), looks, {}, &cache));
        // Five frames at 30 fps is 1/6 s, so the 300 iterations registered below step through 50 s
        // of timeline, wrapping to 0 once t passes the plan's duration.
        t += 5.0 / 30.0;
        if (t > plan.duration_secs) t = 0.0;
    }
}

void BM_Blit1920x1080(benchmark::State& s) { blit(s, 1920, 1080); }
void BM_Blit2560x1080(benchmark::State& s) { blit(s, 2560, 1080); }
void BM_Hold1920x1080(benchmark::State& s) { hold(s, 1920, 1080, true); }
void BM_Hold2560x1080(benchmark::State& s) { hold(s, 2560, 1080, true); }
void BM_HoldUncached1920x1080(benchmark::State& s) { hold(s, 1920, 1080, false); }
void BM_Transition1920x1080(benchmark::State& s) { transition(s, 1920, 1080); }
void BM_Transition2560x1080(benchmark::State& s) { transition(s, 2560, 1080); }
void BM_Deck1920x1080(benchmark::State& s) { deckFrame(s, 1920, 1080); }
void BM_Deck2560x1080(benchmark::State& s) { deckFrame(s, 2560, 1080); }

void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Blit1920x1080)->Apply(repeated);
BENCHMARK(BM_Blit2560x1080)->Apply(repeated);
BENCHMARK(BM_Hold1920x1080)->Apply(repeated);
BENCHMARK(BM_Hold2560x1080)->Apply(repeated);
BENCHMARK(BM_HoldUncached1920x1080)->Apply(repeated);
BENCHMARK(BM_Transition1920x1080)->Apply(repeated);
BENCHMARK(BM_Transition2560x1080)->Apply(repeated);
BENCHMARK(BM_Deck1920x1080)->Apply(repeated);
BENCHMARK(BM_Deck2560x1080)->Apply(repeated);
// The count is pinned so that every repetition averages the same sequence of frames; a count
// chosen by elapsed time would change the mix of holds, transitions and cache fills.
BENCHMARK(BM_SlideshowAverage1080p)->Iterations(300)->Apply(repeated);

int main(int argc, char** argv) {
    benchsupport::keepFreedMemoryUnlessAsked(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // Each size is appended to a prefix to form a registered benchmark name, as in "BM_Hold" +
    // "1920x1080", so renaming a function above means changing the strings here too.
    for (const std::string size : {"1920x1080", "2560x1080"}) {
        const std::string blitName = "BM_Blit" + size;
        reporter.printRatio("BM_Hold" + size, blitName, ("warm hold " + size + " / blit").c_str(), "<= 8x");
        reporter.printRatio("BM_Transition" + size, blitName, ("transition, flare and bokeh " + size + " / blit").c_str(),
                            "<= 45x");
        reporter.printRatio("BM_Deck" + size, blitName, ("4-card deck " + size + " / blit").c_str(), "<= 30x");
    }
    // The uncached time comes first, so a higher ratio is better here: 60 ms without caches
    // against 20 ms with them would give 3x.
    reporter.printRatio("BM_HoldUncached1920x1080", "BM_Hold1920x1080", "hold without caches / with", ">= 3x");
    // The line is skipped when there is no time for this benchmark, for instance when a filter
    // left it out.
    if (const auto avg = reporter.time("BM_SlideshowAverage1080p"))
        std::printf("average slideshow frame at 1080p = %.1f ms CPU (<= 17 ms)\n", *avg);
    // Targets are only printed beside the results; a missed one does not change the exit code.
    return 0;
}
