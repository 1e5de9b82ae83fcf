// Writing a long show's render plan as JSON, against a baseline of std::to_chars of the same
// numbers into a preallocated buffer. The writer should stay within 2x of that baseline.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/WireForms.h"
#include "bench/support/TimesReporter.h"

namespace {

using namespace tessaline;

constexpr int kLayers = 1000;
constexpr double kFps = 30.0;
constexpr double kShowSecs = 90 * 60;  // 162,000 frames at 30 fps

// Built on the first call and shared by both benchmarks, so writer and baseline work from the same
// numbers. Both fetch their data before their timed loops, which keeps this construction out of
// the figures.
const RenderPlan& benchPlan() {
    static const RenderPlan plan = [] {
        RenderPlan p;
        p.width = 1920;
        p.height = 1080;
        p.fps = kFps;
        p.duration_secs = kShowSecs;
        const double layerSecs = kShowSecs / kLayers;
        for (int i = 0; i < kLayers; ++i) {
            LayerDesc l;
            l.asset_path = "/home/someone/Pictures/Holiday 2023/IMG_" + std::to_string(1000 + i) + ".JPG";
            l.clip_id = Uuid::random().toString();
            // Each layer after the first starts 1.2 s before the previous one ends, so neighbours
            // overlap: layer 0 runs from 0 to 5.4 s, layer 1 from 4.2 to 10.8 s.
            l.start_secs = i * layerSecs - (i ? 1.2 : 0.0);
            l.end_secs = (i + 1) * layerSecs;
            const float s = 0.85f + 0.0001f * static_cast<float>(i % 100);
            // With s from 0.85 to 0.8599 and a shift of at most 0.006, the rectangle stays inside
            // the unit square; layer 0 gets x and y of 0.075.
            const NormRect end{0.5f - s / 2 + 0.001f * static_cast<float>(i % 7), 0.5f - s / 2, s, s};
            l.ken_burns = KenBurnsRect{{0, 0, 1, 1}, end};
            switch (i % 5) {
            case 0: l.transition_in = KenBurnsSubjectParams{*l.ken_burns, "ease_out"}; break;
            case 1: l.transition_in = CrossfadeDepthParams{9.0f, 0.97f, 1.03f, "ease_in_ease_out"}; break;
            case 2: l.transition_in = DeckFlipParams{180.0f, 0.35f, "ease_out_cubic"}; break;
            case 3: l.transition_in = SlideRotateBounceParams{-6.5f, "ease_out"}; break;
            default: l.transition_in = ZoomBurstParams{12.0f, 1.4f, "ease_out_cubic"}; break;
            }
            l.z_index = i;
            p.layers.push_back(std::move(l));
        }
        const auto frames = static_cast<std::size_t>(kShowSecs * kFps);
        p.frame_times.reserve(frames);
        // Dividing the index avoids the drift of repeatedly adding 1/30, and gives many long
        // decimals, such as 0.03333333333333333 for frame 1.
        for (std::size_t i = 0; i < frames; ++i) p.frame_times.push_back(static_cast<double>(i) / kFps);
        return p;
    }();
    return plan;
}

// The numbers the plan's JSON holds, each at its own width.
struct PlanNumbers {
    std::vector<double> f64s;
    // Kept apart from the doubles because a float's shortest text is shorter: 0.97f prints as
    // 0.97, but as 0.9700000286102295 once widened.
    std::vector<float> f32s;
};

// Collects 164,002 doubles, 162,000 of them frame times, and 11,200 floats: eight per layer from
// ken_burns and 3,200 from the transitions. Integers such as width and z_index are left out.
const PlanNumbers& planNumbers() {
    static const PlanNumbers numbers = [] {
        PlanNumbers n;
        const RenderPlan& p = benchPlan();
        n.f64s = {p.fps, p.duration_secs};
        auto rect = [&](const NormRect& r) { n.f32s.insert(n.f32s.end(), {r.x, r.y, r.w, r.h}); };
        for (const auto& l : p.layers) {
            n.f64s.push_back(l.start_secs);
            n.f64s.push_back(l.end_secs);
            // The unchecked dereferences here and below rely on benchPlan setting ken_burns and
            // transition_in on every layer.
            rect(l.ken_burns->start), rect(l.ken_burns->end);
            // A transition type without a branch here compiles but adds no numbers, so a new kind
            // in benchPlan needs one to keep the baseline comparable.
            std::visit(
                [&](const auto& t) {
                    using T = std::decay_t<decltype(t)>;
                    if constexpr (std::is_same_v<T, KenBurnsSubjectParams>) rect(t.rect.start), rect(t.rect.end);
                    if constexpr (std::is_same_v<T, CrossfadeDepthParams>) n.f32s.insert(n.f32s.end(), {t.blur_max, t.scale_from, t.scale_to});
                    if constexpr (std::is_same_v<T, DeckFlipParams>) n.f32s.insert(n.f32s.end(), {t.degrees, t.shadow});
                    if constexpr (std::is_same_v<T, SlideRotateBounceParams>) n.f32s.push_back(t.degrees);
                    if constexpr (std::is_same_v<T, ZoomBurstParams>) n.f32s.insert(n.f32s.end(), {t.bg_blur, t.fg_scale_from});
                },
                *l.transition_in);
        }
        n.f64s.insert(n.f64s.end(), p.frame_times.begin(), p.frame_times.end());
        return n;
    }();
    return numbers;
}

void BM_RenderPlanJson_1000Layers_162000Frames(benchmark::State& state) {
    const RenderPlan& plan = benchPlan();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Created and destroyed inside the loop, so allocating and freeing the text count towards
        // the time.
        JsonText text = renderPlanJson(plan);
        bytes = text.size();
        benchmark::DoNotOptimize(text.c_str());
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPlanJson_1000Layers_162000Frames)->Unit(benchmark::kMillisecond);

void BM_ToCharsBaseline_SameNumbers(benchmark::State& state) {
    const PlanNumbers& n = planNumbers();
    // The longest shortest-form double takes 24 characters, so 32 per number always leaves room
    // and the error code of to_chars can go unread.
    std::vector<char> buffer((n.f64s.size() + n.f32s.size()) * 32);
    for (auto _ : state) {
        char* p = buffer.data();
        for (const double v : n.f64s) p = std::to_chars(p, p + 32, v).ptr;
        for (const float v : n.f32s) p = std::to_chars(p, p + 32, v).ptr;
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ToCharsBaseline_SameNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    // Reads the times gathered during the run, so it must follow it. The names must match the
    // registered functions, and a ratio over the target does not change the exit status.
    reporter.printRatio("BM_RenderPlanJson_1000Layers_162000Frames", "BM_ToCharsBaseline_SameNumbers",
                        "render plan JSON / to_chars baseline", "target <= 2x");
    return 0;
}
