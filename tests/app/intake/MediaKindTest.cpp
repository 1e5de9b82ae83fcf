#include "app/intake/MediaKind.h"

#include "app/intake/MediaTypes.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "intake_kind" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class MediaKindTest : public ::testing::Test {
protected:
    void SetUp() override { MediaKind::clearKindCache(); }
    void TearDown() override { MediaKind::clearKindCache(); }
};

TEST_F(MediaKindTest, ExtensionsAndContentTypesDecideBeforeAnyProbe) {
    const fs::path dir = scratch("extensions");  // none of these files exists
    const struct { const char* name; bool video; } cases[] = {
        {"a.MOV", true},  {"b.Mov", true},   {"c.mkv", true},  {"d.mp3", false},
        {"e.M4A", false}, {"f.webm", true},  // content type video/webm
        {"g.jpg", false}, {"h", false},      {"i.pdf", false},
        {"j.m4r", false}};  // an audio type filed under video/mp4 is left to the probe
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaKind::isVideo(dir / c.name), c.video);
    }
    // A movie saved under an audio extension stays audio: the extension decided.
    testsupport::writeVideoClip(dir / "movie.mp3");
    EXPECT_FALSE(MediaKind::isVideo(dir / "movie.mp3"));
}

TEST_F(MediaKindTest, ProbesFilesTheExtensionDoesNotDecide) {
    const fs::path dir = scratch("probe");
    testsupport::writeVideoClip(dir / "movie");
    testsupport::writeJpegImage(dir / "photo.jpg");
    testsupport::writePngImage(dir / "picture.bin");
    testsupport::writeAnimatedGif(dir / "anim.gif");
    testsupport::writeAudioWithCover(dir / "song");
    testsupport::writeAudioWithCover(dir / "song.m4a");
    const struct { const char* name; bool video; } cases[] = {
        {"movie", true},     {"photo.jpg", false}, {"picture.bin", false},
        {"anim.gif", false}, {"song", false},      {"song.m4a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MediaKind::hasVideoTrack(dir / c.name), c.video);
        EXPECT_EQ(MediaKind::isVideo(dir / c.name), c.video);
    }
}

TEST_F(MediaKindTest, RemembersPerPathTextAndKeepsAnswersForMissingFiles) {
    const fs::path dir = scratch("remember");
    testsupport::writeVideoClip(dir / "clip");
    fs::create_directory(dir / "a");

    EXPECT_TRUE(MediaKind::remember(dir / "song.mp3", true));
    EXPECT_TRUE(MediaKind::isVideo(dir / "song.mp3"));  // remembered over the extension

    // Keys are the text as given: the same file under another spelling is tested afresh.
    MediaKind::remember(dir / "a/../clip", false);
    EXPECT_TRUE(MediaKind::isVideo(dir / "clip"));
    EXPECT_FALSE(MediaKind::isVideo(dir / "a/../clip"));

    // A "no" for a missing path outlives the file that appears there later.
    const fs::path late = dir / "late";
    EXPECT_FALSE(MediaKind::isVideo(late));
    testsupport::writeVideoClip(late);
    EXPECT_FALSE(MediaKind::isVideo(late));
    EXPECT_TRUE(MediaKind::hasVideoTrack(late));  // not remembered, so it sees the file
    MediaKind::clearKindCache();
    EXPECT_TRUE(MediaKind::isVideo(late));
}

TEST_F(MediaKindTest, APipeIsNotAVideoAndIsNeverOpened) {
    const fs::path dir = scratch("fifo");
    const fs::path fifo = dir / "stream";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return MediaKind::isVideo(fifo); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // releases a blocked reader
        if (w >= 0) close(w);
        ADD_FAILURE() << "testing a FIFO blocked";
    }
    EXPECT_FALSE(answer.get());
}

TEST_F(MediaKindTest, ForgetsTheLeastRecentlyUsedPathBeyondItsBound) {
    // Remembered "yes" answers on missing extension-less paths: a forgotten one probes as "no".
    const fs::path dir = scratch("bound");
    const fs::path kept = dir / "kept", dropped = dir / "dropped";
    MediaKind::remember(kept, true);
    MediaKind::remember(dropped, true);
    for (std::size_t i = 2; i < MediaKind::kindCacheCapacity; ++i)
        MediaKind::remember(dir / ("filler" + std::to_string(i)), true);
    EXPECT_TRUE(MediaKind::isVideo(kept));  // a lookup counts as a use
    MediaKind::remember(dir / "one-more", true);
    EXPECT_TRUE(MediaKind::isVideo(kept));
    EXPECT_FALSE(MediaKind::isVideo(dropped));
    EXPECT_TRUE(MediaKind::isVideo(dir / "filler3"));
}

TEST_F(MediaKindTest, ManyThreadsShareTheTable) {
    const fs::path dir = scratch("threads");
    testsupport::writeVideoClip(dir / "movie");
    constexpr int threads = 8, rounds = 400;
    // Qt loads the MIME database under its own futex-based lock, which ThreadSanitizer cannot
    // see through (Qt is not instrumented); load it before the threads start.
    ASSERT_TRUE(DropImport::contentTypeForExtension("webm"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const std::string n = std::to_string(i % 50);
                if (!MediaKind::isVideo(dir / ("clip" + n + ".mov"))) ++wrong;
                if (MediaKind::isVideo(dir / ("song" + n + ".mp3"))) ++wrong;
                if (!MediaKind::isVideo(dir / ("web" + n + ".webm"))) ++wrong;  // by content type
                if (MediaKind::remember(dir / ("kept" + n), true) != true) ++wrong;
                if (i % 40 == t) {
                    if (!MediaKind::isVideo(dir / "movie")) ++wrong;
                    MediaKind::clearKindCache();
                }
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace corvinelle::intake
