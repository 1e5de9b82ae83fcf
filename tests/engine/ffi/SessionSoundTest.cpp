// The playlist, decoded sound, preview mix and export plan through the C interface.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ffi/tessaline.h"
#include "tests/engine/ffi/Fixtures.h"

using namespace fixtures;
using nlohmann::json;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void setSound(TessalineSession* h, const std::string& path, const std::vector<float>& samples,
              uint32_t rate = 48000) {
    ASSERT_EQ(tessaline_set_decoded_audio(h, path.c_str(), samples.data(), samples.size(), rate), 0);
}

void setPlaylist(TessalineSession* h, const std::vector<std::string>& paths, const char* durations = nullptr,
                 const char* ins = nullptr, const char* outs = nullptr) {
    ASSERT_EQ(tessaline_set_playlist(h, jsonArray(paths).c_str(), durations, ins, outs), 0);
}

// The preview mix with a buffer of `capacity` samples (the returned count is the size).
std::vector<float> preview(TessalineSession* h, double seconds, std::size_t capacity) {
    std::vector<float> buf(capacity + 1, 123.0f);  // one more, to catch a write past capacity
    uint32_t rate = 0;
    const int64_t n = tessaline_mix_preview_pcm(h, buf.data(), capacity, &rate, seconds);
    EXPECT_GE(n, 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(buf[capacity], 123.0f);
    buf.resize(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
    return buf;
}

std::vector<float> exportPcm(TessalineSession* h, std::size_t capacity) {
    std::vector<float> buf(capacity + 1, 123.0f);
    uint32_t rate = 0;
    const int64_t n = tessaline_copy_export_pcm(h, buf.data(), capacity, &rate);
    EXPECT_GE(n, 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(buf[capacity], 123.0f);
    buf.resize(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
    return buf;
}

bool allZero(const std::vector<float>& v, std::size_t from = 0) {
    return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())), v.end(),
                       [](float x) { return x == 0.0f; });
}

TEST(SessionSound, PreviewIsFittedToTheLengthAskedAndEndsInSilence) {
    Handle h;
    setSound(h, "/music/short.wav", sine(0.5, 48000));
    setPlaylist(h, {"/music/short.wav"});

    const auto mix = preview(h, 1.0, 96000);
    ASSERT_EQ(mix.size(), 48000u);  // padded: the playlist lasts half a second
    EXPECT_EQ(mix.back(), 0.0f);
    EXPECT_FALSE(allZero(mix));
    EXPECT_TRUE(allZero(mix, 24000));

    // A longer playlist is cut to the length asked, and still closes at 0.
    setSound(h, "/music/long.wav", sine(30, 48000));
    setPlaylist(h, {"/music/long.wav"});
    const auto cut = preview(h, 1.0, 96000);
    ASSERT_EQ(cut.size(), 48000u);
    EXPECT_EQ(cut.back(), 0.0f);
    EXPECT_EQ(preview(h, 0.5, 96000).size(), 24000u);
    EXPECT_EQ(preview(h, 1.0 / 48000 / 3, 96000).size(), 1u);  // ceil
}

TEST(SessionSound, PreviewWritesTheRateEvenWhenItWritesNoSamples) {
    Handle h;
    // No playlist, a playlist without decoded sound, and no room or no length.
    EXPECT_TRUE(preview(h, 10, 100).empty());
    setPlaylist(h, {"/music/missing.wav"});
    EXPECT_TRUE(preview(h, 10, 100).empty());

    setSound(h, "/music/a.wav", sine(2, 48000));
    setPlaylist(h, {"/music/a.wav"});
    for (const double secs : {0.0, -1.0, kNaN, -kInf}) {
        SCOPED_TRACE(secs);
        EXPECT_TRUE(preview(h, secs, 100).empty());
    }
    EXPECT_TRUE(preview(h, 1.0, 0).empty());
    EXPECT_EQ(tessaline_last_error(h), nullptr);
}

TEST(SessionSound, APartialPreviewIsThePrefixOfTheWholeOne) {
    Handle h;
    setSound(h, "/music/a.wav", sine(12, 44100, 220.0), 44100);
    setPlaylist(h, {"/music/a.wav"});

    // 10 s: the end fade covers the last 2.5 s, from sample 360000.
    const auto whole = preview(h, 10, 480000);
    ASSERT_EQ(whole.size(), 480000u);
    EXPECT_EQ(whole.back(), 0.0f);
    for (const std::size_t k : {10u, 300000u, 400000u, 479999u}) {
        SCOPED_TRACE(k);
        const auto part = preview(h, 10, k);
        ASSERT_EQ(part.size(), k);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    }

    // An endless or huge length costs only the buffer: no fade reaches it.
    auto longer = preview(h, 20, 960000);
    longer.resize(480000);
    for (const double secs : {kInf, 1e300, 1e12}) {
        SCOPED_TRACE(secs);
        const auto part = preview(h, secs, 480000);
        ASSERT_EQ(part.size(), 480000u);
        EXPECT_EQ(part, longer);
    }
}

TEST(SessionSound, PlaylistNumberArraysNeverFail) {
    Handle h;
    for (const char* p : {"/m/1.wav", "/m/2.wav", "/m/3.wav"}) setSound(h, p, sine(2, 48000));
    const std::vector<std::string> paths = {"/m/1.wav", "/m/2.wav", "/m/3.wav"};

    // Whole tracks: each starts max(end of the previous - 3 s crossfade, 0), so all at 0.
    setPlaylist(h, paths);
    const auto whole = preview(h, 10, 480000);

    const struct {
        const char* what;
        const char* durations;
        const char* ins;
        const char* outs;
    } zeros[] = {
        {"explicit zeros", "[0,0,0]", "[0,0,0]", "[0,0,0]"},
        {"a string inside", "[\"5\",0,0]", "[0,0,0]", "[0,0,0]"},
        {"not UTF-8", "[\xff]", "[\xff]", "[\xff]"},
        {"not JSON", "[1,", "{}", "null"},
        {"shorter and empty", "[0]", "[]", "[]"},
        {"surplus ignored", "[0,0,0,9]", "[0,0,0,9]", "[0,0,0,9]"},
    };
    for (const auto& z : zeros) {
        SCOPED_TRACE(z.what);
        // A failure just before: the playlist call must clear it.
        ASSERT_EQ(tessaline_timeline_json(h), nullptr);
        setPlaylist(h, paths, z.durations, z.ins, z.outs);
        EXPECT_EQ(tessaline_last_error(h), nullptr);
        EXPECT_EQ(preview(h, 10, 480000), whole);
    }

    // One duration for three tracks: the others count 0, that is, whole.
    setPlaylist(h, paths, "[1.0]");
    const auto firstCut = preview(h, 10, 480000);
    EXPECT_NE(firstCut, whole);
    setPlaylist(h, paths, "[1.0,0,0]");
    EXPECT_EQ(preview(h, 10, 480000), firstCut);
}

TEST(SessionSound, DecodedSoundOutlivesThePlaylistButNotItsRemoval) {
    Handle h;
    setSound(h, "/m/a.wav", sine(1, 48000));
    setPlaylist(h, {"/m/a.wav"});
    const auto mix = preview(h, 1, 48000);
    ASSERT_FALSE(allZero(mix));

    setPlaylist(h, {"/m/other.wav"});
    EXPECT_TRUE(preview(h, 1, 48000).empty());
    setPlaylist(h, {"/m/a.wav"});
    EXPECT_EQ(preview(h, 1, 48000), mix);

    // Replaced, then dropped with the path.
    setSound(h, "/m/a.wav", sine(1, 48000, 880.0));
    EXPECT_NE(preview(h, 1, 48000), mix);
    EXPECT_EQ(tessaline_remove_assets(h, jsonArray({"/m/a.wav"}).c_str()), 0);
    EXPECT_TRUE(preview(h, 1, 48000).empty());
}

TEST(SessionSound, ATrackThatDecodedToNothingIsStillStored) {
    Handle h;
    ASSERT_EQ(tessaline_timeline_json(h), nullptr);  // a failure to be cleared
    EXPECT_EQ(tessaline_set_decoded_audio(h, "/m/empty.wav", nullptr, 0, 48000), 0);
    EXPECT_EQ(tessaline_last_error(h), nullptr);
    setPlaylist(h, {"/m/empty.wav"});
    // The track counts as decoded: the preview is the asked length of silence.
    const auto mix = preview(h, 0.5, 48000);
    EXPECT_EQ(mix.size(), 24000u);
    EXPECT_TRUE(allZero(mix));
}

class SessionExport : public ::testing::Test {
protected:
    void SetUp() override {
        writeJpeg(dir.file("a.jpg"), {.seed = 1});
        writeJpeg(dir.file("b.jpg"), {.seed = 2});
        ASSERT_EQ(tessaline_add_files(h, jsonArray({dir.file("a.jpg"), dir.file("b.jpg")}).c_str()), 2);
        ASSERT_EQ(tessaline_build_timeline(h), 0);
    }
    TempDir dir;
    Handle h;
};

TEST_F(SessionExport, PlanSoundCanBeCopiedInPartsAndAgain) {
    setSound(h, "/m/song.wav", sine(60, 48000));
    setPlaylist(h, {"/m/song.wav"});
    const json meta = takeJson(tessaline_prepare_export(h, "/out/movie.mp4", 1280, 720, 30));
    const double duration = meta["render"]["duration_secs"];
    const auto count = meta["pcm_sample_count"].get<std::size_t>();
    EXPECT_EQ(count, static_cast<std::size_t>(std::ceil(duration * 48000)));
    EXPECT_EQ(meta["pcm_sample_rate"], 48000);
    EXPECT_EQ(meta["has_audio"], true);
    EXPECT_EQ(meta["output_path"], "/out/movie.mp4");
    EXPECT_EQ(meta["render"]["width"], 1280);

    const auto head = exportPcm(h, 1000);
    EXPECT_EQ(head.size(), 1000u);
    const auto all = exportPcm(h, count + 50);
    ASSERT_EQ(all.size(), count);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
    EXPECT_EQ(all.back(), 0.0f);
    EXPECT_EQ(exportPcm(h, count), all);

    // The plan describes the session as it was prepared: later changes leave it alone,
    // and so does a preparation that fails.
    writeJpeg(dir.file("c.jpg"), {.seed = 3});
    ASSERT_EQ(tessaline_add_files(h, jsonArray({dir.file("c.jpg")}).c_str()), 3);
    setSound(h, "/m/song.wav", sine(60, 48000, 880.0));
    EXPECT_EQ(exportPcm(h, count + 50), all);
    EXPECT_EQ(tessaline_prepare_export(h, "/out/other.mp4", 1280, 720, kInf), nullptr);
    EXPECT_EQ(lastError(h), "out of memory");
    EXPECT_EQ(exportPcm(h, count + 50), all);
}

TEST_F(SessionExport, WithoutDecodedSoundThePlanIsSilent) {
    setPlaylist(h, {"/m/never-decoded.wav"});
    const json meta = takeJson(tessaline_prepare_export(h, "/out/movie.mp4", 640, 360, 24));
    EXPECT_EQ(meta["has_audio"], false);
    EXPECT_EQ(meta["pcm_sample_count"], 0);
    EXPECT_EQ(meta["pcm_sample_rate"], 48000);
    float buf[8];
    uint32_t rate = 0;
    EXPECT_EQ(tessaline_copy_export_pcm(h, buf, 8, &rate), 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(tessaline_copy_export_pcm(h, buf, 8, nullptr), 0);
}

}  // namespace
