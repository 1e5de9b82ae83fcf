#pragma once

// Helpers for end-to-end benchmarks over many generated files: timing the best of several runs
// with the two sides of a ratio taking turns (the machine is shared: only same-run ratios mean
// anything), and writing distinct files of one size.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

inline double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `prepare` runs before each timed run, untimed.
struct Side {
    std::function<void()> prepare;
    std::function<void()> run;
};

// The best time of each side over `runs` runs, taking turns.
inline std::pair<double, double> bestOfTurns(const Side& a, const Side& b, int runs = 3) {
    double bestA = 1e30, bestB = 1e30;
    for (int run = 0; run < runs; ++run) {
        if (a.prepare) a.prepare();
        bestA = std::min(bestA, secondsOf(a.run));
        if (b.prepare) b.prepare();
        bestB = std::min(bestB, secondsOf(b.run));
    }
    return {bestA, bestB};
}

// Files of `bytes` bytes, byte i being (7i + 3) mod 251, each with its index written at its start
// and at its end so that no two are alike even when only their ends are read. Synced, so that no
// write-back runs during the timed work.
inline void writeDistinctFiles(const std::vector<std::filesystem::path>& files, std::size_t bytes) {
    std::string pattern(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<char>((7 * i + 3) % 251);
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::string content = pattern;
        const std::string tag = "file " + std::to_string(f);
        content.replace(0, tag.size(), tag);
        content.replace(content.size() - tag.size(), tag.size(), tag);
        std::ofstream out(files[f], std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + files[f].string());
    }
    ::sync();
}

// Prints "<label>: ratio r (target <= t)", marked when over; true when within the target.
inline bool reportRatio(const char* label, double ratio, double target) {
    const bool over = ratio > target;
    std::printf("%s: ratio %.4f (target <= %.2f)%s\n", label, ratio, target, over ? "  OVER TARGET" : "");
    return !over;
}

}  // namespace benchsupport
