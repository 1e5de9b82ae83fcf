#pragma once

// Prints Google Benchmark's usual table and keeps each benchmark's time per iteration, so a
// program can print its ratio against a baseline measured in the same run (the machines are
// shared and noisy: only same-run ratios mean anything).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchsupport {

class TimesReporter : public benchmark::ConsoleReporter {
public:
    // CPU time is less disturbed by other work on the machine than the wall clock.
    enum class Clock { Real, Cpu };
    explicit TimesReporter(Clock clock = Clock::Real) : clock_(clock) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double t = clock_ == Clock::Cpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Iteration) {
                times_[r.benchmark_name()] = t;
            } else if (r.aggregate_name == "median") {
                // Repeated benchmarks count by their median, under the plain function name.
                times_[r.run_name.function_name] = t;
            }
        }
    }

    std::optional<double> time(const std::string& name) const {
        const auto it = times_.find(name);
        if (it == times_.end()) return std::nullopt;
        return it->second;
    }

    // part / whole, or none when either was not run (filtered out) or the whole took no time.
    std::optional<double> ratio(const std::string& part, const std::string& whole) const {
        const auto p = time(part);
        const auto w = time(whole);
        if (!p || !w || !(*w > 0.0)) return std::nullopt;
        return *p / *w;
    }

    // Prints "<what> = <ratio>x (<target>)" when both runs exist.
    void printRatio(const std::string& part, const std::string& whole, const char* what,
                    const char* target = nullptr) const {
        const auto r = ratio(part, whole);
        if (!r) return;
        if (target) std::printf("%s = %.2fx (%s)\n", what, *r, target);
        else std::printf("%s = %.2fx\n", what, *r);
    }

private:
    Clock clock_;
    std::map<std::string, double> times_;
};

// Initialises Google Benchmark and runs the selected benchmarks through `reporter`; false when
// the command line held an argument it does not know.
inline bool runBenchmarks(int& argc, char** argv, TimesReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// The same with the repetitions of all benchmarks run in random order, so that a machine whose
// speed drifts from minute to minute slows a part and its baseline alike. The command line may
// still say otherwise.
inline bool runBenchmarksInterleaved(int& argc, char** argv, TimesReporter& reporter) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    return runBenchmarks(count, args.data(), reporter);
}

}  // namespace benchsupport
