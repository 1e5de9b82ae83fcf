// Dragging the energy slider: 600 writes through the slider of a shown controls bar (each one
// stores the energy, and the bar shows the new word and position), against 600 direct model
// writes without a bar, in the same run. Each pass ends with one turn of the event loop, so the
// bar's repaints are counted. Target: the bar costs at most 1.3x.
// Also reported: the same writes through a bare QSlider whose one slot writes the model, the
// least any slider-driven write can cost, to tell the toolkit's share from the bar's.

#include <QApplication>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <memory>

#include "app/model/AppModel.h"
#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ControlsBar.h"
#include "app/views/DoubleSlider.h"
#include "bench/support/TimesReporter.h"

namespace {

using corvinelle::model::AppModel;
using corvinelle::views::ControlsBar;
using corvinelle::views::DoubleSlider;

constexpr int kWrites = 600;

// The energy a drag passes through at step i: back and forth over the slider's whole range.
int positionAt(int i) {
    const int step = i % (2 * DoubleSlider::steps / 10);
    return 10 * (step <= DoubleSlider::steps / 10 ? step : 2 * DoubleSlider::steps / 10 - step);
}

std::unique_ptr<corvinelle::playback::PlaybackController> silentController() {
    return std::make_unique<corvinelle::playback::PlaybackController>(
        [] { return 0.0; }, [](corvinelle::platform::audio::Mixer& m) {
            return std::make_unique<corvinelle::platform::audio::NullOutput>(m, [] { return 0.0; });
        });
}

void BM_EnergyDragThroughTheBar(benchmark::State& state) {
    AppModel model;
    auto playback = silentController();
    ControlsBar bar(model, *playback);
    bar.resize(1600, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    auto* slider = bar.findChild<DoubleSlider*>(QStringLiteral("energySlider"));
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) slider->QSlider::setValue(positionAt(i + 1));
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(model.dynamics());
}

void BM_EnergyWritesWithoutABar(benchmark::State& state) {
    AppModel model;
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) model.setDynamics(static_cast<double>(positionAt(i + 1)) / DoubleSlider::steps);
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(model.dynamics());
}

void BM_EnergyWritesThroughABareSlider(benchmark::State& state) {
    AppModel model;
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, DoubleSlider::steps);
    slider.resize(300, slider.sizeHint().height());
    QObject::connect(&slider, &QSlider::valueChanged, &slider,
                     [&model](int position) { model.setDynamics(static_cast<double>(position) / DoubleSlider::steps); });
    slider.show();
    QApplication::processEvents();
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) slider.setValue(positionAt(i + 1));
        QApplication::processEvents();
    }
    benchmark::DoNotOptimize(model.dynamics());
}

BENCHMARK(BM_EnergyDragThroughTheBar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnergyWritesWithoutABar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnergyWritesThroughABareSlider)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchsupport::TimesReporter reporter(benchsupport::TimesReporter::Clock::Cpu);
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_EnergyDragThroughTheBar", "BM_EnergyWritesWithoutABar",
                        "600 energy writes through the bar / without a bar", "target <= 1.3");
    reporter.printRatio("BM_EnergyWritesThroughABareSlider", "BM_EnergyWritesWithoutABar",
                        "600 energy writes through a bare QSlider / without a slider", "the toolkit's floor");
    reporter.printRatio("BM_EnergyDragThroughTheBar", "BM_EnergyWritesThroughABareSlider",
                        "600 energy writes through the bar / through a bare QSlider", "the bar's own share");
    return 0;
}
