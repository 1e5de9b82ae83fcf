// Decoding a long show's render plan (1,000 layers, 160,000 frame times, about 3 MB of JSON)
// into RenderPlanDTO, against a baseline of nlohmann::json::parse of the same text. Decoding
// parses with nlohmann too, so the ratio shows what reading the records adds; target <= 1.5x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/bridge/RenderPlanDTO.h"
#include "bench/support/TimesReporter.h"

namespace {

using nlohmann::json;
using namespace corvinelle::bridge;

// With 30 fps the show lasts 160000 / 30 = 5333.3 s, so each of the 1,000 layers gets a slot of
// about 5.33 s.
constexpr int kLayers = 1000;
constexpr int kFrames = 160000;
constexpr double kFps = 30.0;

// A braced list of pairs that each begin with a string becomes a JSON object, not an array; the
// other records here rely on the same rule of nlohmann.
json rect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

// The engine's form: every key present, null for an absent option, kind-specific members.
const std::string& planText() {
    // Built once, on the first call, and then shared, so both benchmarks read the very same bytes.
    static const std::string text = [] {
        const double showSecs = kFrames / kFps;
        const double layerSecs = showSecs / kLayers;
        json layers = json::array();
        for (int i = 0; i < kLayers; ++i) {
            // The size runs from 0.85 to 0.8599 and the offset adds at most 0.006, so the end rect
            // differs between neighbours yet stays inside the unit square.
            const double s = 0.85 + 0.0001 * (i % 100);
            const json kb = {{"start", rect(0, 0, 1, 1)}, {"end", rect(0.5 - s / 2 + 0.001 * (i % 7), 0.5 - s / 2, s, s)}};
            json t;
            // The five transition kinds take turns, 200 layers each, so the decoder meets every
            // set of members equally often.
            switch (i % 5) {
            case 0: t = {{"kind", "ken_burns_subject"}, {"rect", kb}, {"ease", "ease_out"}}; break;
            case 1:
                t = {{"kind", "crossfade_depth"}, {"blur_max", 9.0}, {"scale_from", 0.97}, {"scale_to", 1.03},
                     {"ease", "ease_in_ease_out"}};
                break;
            case 2: t = {{"kind", "deck_flip"}, {"degrees", 180.0}, {"shadow", 0.35}, {"ease", "ease_out_cubic"}}; break;
            case 3: t = {{"kind", "slide_rotate_bounce"}, {"degrees", -6.5}, {"ease", "ease_out"}}; break;
            default: t = {{"kind", "zoom_burst"}, {"bg_blur", 12.0}, {"fg_scale_from", 1.4}, {"ease", "ease_out_cubic"}};
            }
            layers.push_back({{"asset_path", "/home/someone/Pictures/Holiday 2023/IMG_" + std::to_string(1000 + i) + ".JPG"},
                              {"clip_id", "3f2b8c1e-5a4d-4e7f-9b0c-" + std::to_string(100000000000 + i)},
                              {"start_secs", i * layerSecs - (i ? 1.2 : 0.0)},
                              {"end_secs", (i + 1) * layerSecs},
                              {"ken_burns", kb},
                              {"transition_in", t},
                              {"z_index", i}});
        }
        json times = json::array();
        for (int i = 0; i < kFrames; ++i) times.push_back(i / kFps);
        const json plan = {{"width", 1920},          {"height", 1080},         {"fps", kFps},
                           {"duration_secs", showSecs}, {"layers", std::move(layers)}, {"frame_times", std::move(times)}};
        return plan.dump();
    }();
    return text;
}

void BM_DecodeRenderPlan_1000Layers_160000Frames(benchmark::State& state) {
    // Fetched before the loop, so making the text is not part of the measured time.
    const std::string& text = planText();
    for (auto _ : state) {
        // The plan is destroyed at the end of each iteration, so freeing it is timed too, as it is
        // for the baseline's value.
        RenderPlanDTO plan = decodeRenderPlan(text);
        benchmark::DoNotOptimize(plan.frame_times.data());
    }
    state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeRenderPlan_1000Layers_160000Frames)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseBaseline_SameText(benchmark::State& state) {
    const std::string& text = planText();
    for (auto _ : state) {
        json parsed = json::parse(text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(parsed.size());
    }
}
BENCHMARK(BM_NlohmannParseBaseline_SameText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // Both names must match the benchmark functions registered above. The ratio does not affect
    // the exit status.
    reporter.printRatio("BM_DecodeRenderPlan_1000Layers_160000Frames", "BM_NlohmannParseBaseline_SameText",
                        "render plan decode / nlohmann parse", "target <= 1.5x");
    return 0;
}
