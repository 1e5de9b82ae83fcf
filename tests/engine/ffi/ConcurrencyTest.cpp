// One handle driven from eight threads at once while two other handles load the same folder.
// Meant for the tsan preset: it must finish without a race report and with every call
// succeeding. The failure text is never read here: its lifetime leaves that to a caller that
// serialises its calls.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ffi/tessaline.h"
#include "tests/engine/ffi/Fixtures.h"

using namespace fixtures;

namespace {

TEST(Concurrency, ManyThreadsOnOneHandleAndHandlesSideBySide) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4;
    constexpr int kPhotos = 6;

    TempDir dir;
    std::vector<std::string> photos;
    for (int i = 0; i < kPhotos; ++i) {
        photos.push_back(dir.file("p" + std::to_string(i) + ".jpg"));
        writeJpeg(photos.back(), {.width = 120, .height = 80, .seed = static_cast<std::uint32_t>(100 + i)});
    }
    const std::vector<float> sound = sine(1.0, 24000);

    Handle shared;
    std::atomic<int> failures{0};
    const auto expect = [&](bool ok) {
        if (!ok) failures.fetch_add(1, std::memory_order_relaxed);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string track = "/music/t" + std::to_string(t % 3) + ".wav";
            std::vector<float> buf(4800);
            for (int r = 0; r < kRounds; ++r) {
                const std::string file = photos[static_cast<std::size_t>((t + r) % kPhotos)];
                expect(tessaline_add_files(shared, jsonArray({file}).c_str()) >= 1);
                expect(tessaline_set_dynamics(shared, t / double(kThreads)) == 0);
                expect(tessaline_build_timeline(shared) == 0);
                char* timeline = tessaline_timeline_json(shared);
                expect(timeline != nullptr);
                tessaline_string_free(timeline);
                char* plan = tessaline_render_plan_json(shared, 64, 48, 5);
                expect(plan != nullptr);
                tessaline_string_free(plan);
                expect(tessaline_set_playlist(shared, jsonArray({track}).c_str(), "[1.0]", nullptr, nullptr) == 0);
                expect(tessaline_set_decoded_audio(shared, track.c_str(), sound.data(), sound.size(), 24000) == 0);
                uint32_t rate = 0;
                expect(tessaline_mix_preview_pcm(shared, buf.data(), buf.size(), &rate, 0.1) >= 0 && rate == 48000);
                char* meta = tessaline_prepare_export(shared, "/out/movie.mp4", 64, 48, 5);
                expect(meta != nullptr);
                tessaline_string_free(meta);
                expect(tessaline_copy_export_pcm(shared, buf.data(), buf.size(), &rate) >= 0);
            }
        });
    }
    std::atomic<int> folderCounts[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        threads.emplace_back([&, k] {
            Handle own;
            for (int r = 0; r < 2; ++r) folderCounts[k] = tessaline_add_folder(own, dir.path().c_str());
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(folderCounts[0].load(), kPhotos);
    EXPECT_EQ(folderCounts[1].load(), kPhotos);
    // The rounds between them name every photo; each entered once.
    EXPECT_EQ(tessaline_add_files(shared, "[]"), kPhotos);
}

}  // namespace
