// The library grid of 1,000 items, one pointer move of a drag against a resting repaint of the
// same 240x600 viewport, in one run:
//   (a) a move (insert index, arrangement, the repaint it causes) vs a resting repaint
//       (target <= 2x);
//   (b) placing each cell with layoutOrigin (the per-cell loop) vs the one-pass arrangement.
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include "app/model/AppModel.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/views/LibraryGridView.h"
#include "app/views/LibraryItems.h"
#include "app/views/LibraryReorderMath.h"
#include "bench/support/TimesReporter.h"

namespace {

using namespace corvinelle;
using views::LibraryGridView;

// Bounds the cell indices used below: 5 for the pressed cell, 1 for the one crossed and 500 for
// the cell taken as dragged must all stay under it. The 1,000 in the benchmark names and printed
// labels is plain text and does not follow a change here.
constexpr int kItems = 1000;

bridge::TimelineDTO manyClips() {
    bridge::TimelineDTO timeline;
    for (int i = 0; i < kItems; ++i) {
        timeline.clips.push_back(bridge::ClipDTO{.id = "c" + std::to_string(i),
                                                 .asset_path = "/bench/photo-" + std::to_string(i) + ".jpg",
                                                 .duration_secs = 3.0});
    }
    // Clips are counted end to end with no overlap taken off: 1,000 clips of 3.0 s give 3,000 s.
    timeline.total_duration_secs = 3.0 * kItems;
    return timeline;
}

// Member order matters: the grid's constructor takes the model, the playback and the scroll area
// by reference, so they are declared, and therefore built, before it.
struct Grid {
    model::AppModel model;
    playback::PlaybackController playback{[] { return 0.0; }, [](platform::audio::Mixer& m) {
                                              return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
                                          }};
    QScrollArea scroll;
    LibraryGridView* grid;

    Grid() : grid(new LibraryGridView(model, playback, scroll)) {
        scroll.resize(240, 600);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.show();
        model.setTimeline(manyClips());
        grid->setItems(views::libraryItems(model.timeline(), {}, false));
        // Handles the events queued by showing and filling the grid here, so that they do not fall
        // into a timed loop.
        QApplication::processEvents();
    }
    // Delivers the event synchronously: the grid has handled it by the time this returns, so a
    // repaint that follows shows its effect. For a move, button is NoButton while buttons still
    // holds the pressed one.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, grid->mapToGlobal(at), button, buttons, {});
        QApplication::sendEvent(grid, &e);
    }
    // repaint() paints at once, where update() would wait for the event loop. The visible region
    // keeps the cost to the viewport, not the full height of 1,000 cells.
    void paintVisible() { grid->repaint(grid->visibleRegion()); }
};

void BM_RestingRepaint240x600(benchmark::State& state) {
    Grid g;
    for (auto _ : state) g.paintVisible();
}
BENCHMARK(BM_RestingRepaint240x600)->Unit(benchmark::kMicrosecond);

// The press on cell 5 and a first 10 px move come before the loop, and the release after it, so
// the timing covers moves with the button already held.
void BM_DragMoveRepaint240x600(benchmark::State& state) {
    Grid g;
    const auto centre = [&](int i) { return g.grid->toWidget(g.grid->cellFrames().at(i)).center(); };
    g.send(QEvent::MouseButtonPress, centre(5), Qt::LeftButton, Qt::LeftButton);
    g.send(QEvent::MouseMove, centre(5) + QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    // Each move crosses a cell's centre line: a new insert index, a new arrangement, a repaint.
    const QPointF a = centre(1) - QPointF(10, 0), b = centre(1) + QPointF(10, 0);
    // Alternates the target: b, a, b and so on, 20 px apart, so no timed move repeats the position
    // before it.
    bool flip = false;
    for (auto _ : state) {
        g.send(QEvent::MouseMove, flip ? a : b, Qt::NoButton, Qt::LeftButton);
        g.paintVisible();
        flip = !flip;
    }
    g.send(QEvent::MouseButtonRelease, centre(5), Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_DragMoveRepaint240x600)->Unit(benchmark::kMicrosecond);

views::FrameMap gridFrames() {
    views::FrameMap frames;
    const auto layout = views::LibraryGridGeometry::layout(240);
    return views::LibraryGridGeometry::cellFrames(layout, kItems);
}

void BM_Arrangement1000(benchmark::State& state) {
    const views::FrameMap frames = gridFrames();
    int insert = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(views::LibraryReorderMath::arrangement(frames, kItems, 500, insert));
        // 7 shares no factor with 1,000, so the index runs 0, 7, ... 994, 1, 8 and passes through
        // all 1,000 values before repeating.
        insert = (insert + 7) % kItems;
    }
}
BENCHMARK(BM_Arrangement1000)->Unit(benchmark::kMicrosecond);

// Uses the same frames, dragged index and insert sequence as the one-pass benchmark, so the ratio
// compares like work.
void BM_PerCellLayoutOrigin1000(benchmark::State& state) {
    const views::FrameMap frames = gridFrames();
    int insert = 0;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            benchmark::DoNotOptimize(views::LibraryReorderMath::layoutOrigin(i, frames, kItems, 500, insert));
        }
        benchmark::DoNotOptimize(views::LibraryReorderMath::slotOrigin(insert, frames, kItems, 500));
        insert = (insert + 7) % kItems;
    }
}
BENCHMARK(BM_PerCellLayoutOrigin1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // Results are looked up by these strings, so renaming a benchmark function means changing them
    // too.
    reporter.printRatio("BM_DragMoveRepaint240x600", "BM_RestingRepaint240x600",
                        "a drag move of 1,000 items with its repaint / a resting repaint", "target <= 2");
    reporter.printRatio("BM_PerCellLayoutOrigin1000", "BM_Arrangement1000",
                        "per-cell layoutOrigin loop / one-pass arrangement");
    return 0;
}
