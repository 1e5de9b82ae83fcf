/*
 * Exercises a cache that keeps two things for each version of a media file: a gain held in memory,
 * and a copy of its sound brought to -14 dB, stored as a WAV on disk. The key, made from path,
 * size and modification time, ties them together and names the copy, so a changed file simply
 * misses. A request returns a handle whose result() waits for the build, and buildsStarted() lets
 * the tests tell a fresh build from a shared or remembered answer. The cache directory is common
 * to all Cache objects, so the fixture deletes it before each of its tests.
 */
#include "app/intake/AudioLoudnessCache.h"

#include "app/intake/AudioDecoder.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>


#include <barrier>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;
using AudioLoudness::Cache;
using testsupport::GeneratedAudio;
using OptPath = std::optional<fs::path>;

// -14 dB as an RMS, and the sine peak that has it.
const double kTargetRms = std::pow(10.0, -14.0 / 20.0);
// A sine's peak is its RMS times sqrt(2): 0.199526 becomes 0.282173 once to_string has cut it to
// six decimals.
const std::string kTargetSine = std::to_string(kTargetRms * std::sqrt(2.0)) + "*sin(2*PI*1000*t)";

class AudioLoudnessCacheTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "audio-loudness-cache" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        folder_ = Cache::cacheDirectory();
        fs::remove_all(folder_);
    }
    fs::path generated(const std::string& name, const GeneratedAudio& audio) {
        const fs::path path = dir_ / name;
        testsupport::writeGeneratedAudio(path, audio);
        return path;
    }
    std::vector<std::string> cacheFiles() const {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist reads as an empty list instead of
        // throwing. Temporary files are listed too, so the counts below also catch leftovers.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) names.push_back(entry.path().filename().string());
        return names;
    }
    fs::path dir_;
    fs::path folder_;
};

double rmsOf(const std::vector<float>& samples) {
    // Summed in double, since float would lose precision over tens of thousands of squares. The
    // samples must not be empty, or the result is 0 / 0.
    double sum = 0.0;
    for (const float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST(AudioLoudnessCacheKey, HashesPathSizeAndShortestModificationTime) {
    // The literal hashes pin the key's exact format. Copies on disk are found by key alone, so a
    // change in how the key is put together would leave those of earlier runs unused.
    EXPECT_EQ(Cache::cacheKey("/home/u/clip.mov", 1048576, 1700000000.5),
              "8464e20bd1664957f38f748570385f23c860d600c73d7d5cd2d3f620be03326a");
    EXPECT_EQ(Cache::cacheKey("/home/u/clip.mov", 1048576, 1700000000.0),
              "89f6f49b813620cca664d21bd3423e84c46fdd04942c4405447d9d8bcf5d4417");
    EXPECT_EQ(Cache::cacheKey("/home/u/clip.mov", std::nullopt, std::nullopt),
              "cd3b3cd135545213958faa61d1f470daab5015c12fee2c93398f8160b8564342");
}

TEST_F(AudioLoudnessCacheTest, AKeyFollowsLinksAndChangesWithTheFile) {
    const fs::path target = dir_ / "clip.wav";
    testsupport::writeBytesFile(target, "0123456789");
    fs::create_symlink(target, dir_ / "link.wav");
    fs::create_directories(dir_ / "sub");
    // Starts from a whole second, so that the half second added below is purely a fractional
    // change.
    fs::last_write_time(target, fs::file_time_type(std::chrono::seconds(0)) + std::chrono::hours(1));

    const std::string key = Cache::cacheKey(target);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(Cache::cacheKey(dir_ / "link.wav"), key);
    EXPECT_EQ(Cache::cacheKey(dir_ / "sub" / ".." / "clip.wav"), key);

    // The size stays at 10 bytes and the time moves by 0.5 s; a key built from whole seconds would
    // miss this edit.
    fs::last_write_time(target, fs::last_write_time(target) + std::chrono::nanoseconds(500'000'000));
    EXPECT_NE(Cache::cacheKey(target), key);

    const fs::path missing = dir_ / "missing.wav";
    // A file that is absent still has a key, made without size or time, so it gets a different one
    // as soon as the file appears.
    EXPECT_EQ(Cache::cacheKey(missing), Cache::cacheKey(missing.string(), std::nullopt, std::nullopt));
}

TEST_F(AudioLoudnessCacheTest, StoresTheGainOfDecodedSamples) {
    Cache cache;
    const fs::path song = dir_ / "song.m4a";
    testsupport::writeBytesFile(song, "bytes");
    EXPECT_EQ(cache.cachedGain(song), std::nullopt);

    const std::vector<float> samples = {0.5f, -0.5f, 0.5f, -0.5f};
    cache.storeGain(song, samples);
    // The samples have RMS 0.5 and peak 0.5, the two arguments of gain(). The file holds no real
    // audio, so the value can only come from the samples passed in.
    EXPECT_EQ(cache.cachedGain(song), AudioLoudness::gain(0.5, 0.5f));
    fs::create_symlink(song, dir_ / "link.m4a");
    EXPECT_EQ(cache.cachedGain(dir_ / "link.m4a"), AudioLoudness::gain(0.5, 0.5f));

    // No samples means nothing to measure: the gain becomes a neutral 1 and replaces the earlier
    // one. Storing gains writes no file.
    cache.storeGain(song, {});
    EXPECT_EQ(cache.cachedGain(song), 1.0f);
    EXPECT_TRUE(cacheFiles().empty());
}

// The tables are bounded: past maxRememberedKeys the least recently stored key is forgotten.
TEST_F(AudioLoudnessCacheTest, ForgetsTheLeastRecentlyStoredGainBeyondItsBound) {
    Cache cache;
    // Short paths that do not exist: the key is then a hash of the path alone, quick to make.
    const auto song = [](std::size_t i) { return fs::path("/corvinelle-absent") / (std::to_string(i) + ".m4a"); };
    const std::vector<float> samples = {0.5f, -0.5f};
    // Fills the table exactly to its bound. Storing key 0 again leaves key 1 as the oldest, so the
    // one extra key pushes out 1 while 0 and 2 stay.
    for (std::size_t i = 0; i < Cache::maxRememberedKeys; ++i) cache.storeGain(song(i), samples);
    cache.storeGain(song(0), {});  // stored again: now the most recent
    cache.storeGain(song(Cache::maxRememberedKeys), samples);
    EXPECT_EQ(cache.cachedGain(song(0)), 1.0f);
    EXPECT_EQ(cache.cachedGain(song(1)), std::nullopt);
    EXPECT_TRUE(cache.cachedGain(song(2)).has_value());
    EXPECT_TRUE(cache.cachedGain(song(Cache::maxRememberedKeys)).has_value());
}

TEST_F(AudioLoudnessCacheTest, BuildsAMono48kCopyAtMinus14Decibels) {
    const fs::path source = generated("quiet.wav", {{"0.1*sin(2*PI*440*t)", "0.1*sin(2*PI*440*t)"}, 44100, 1.0});
    Cache cache;
    const OptPath url = cache.normalizedAudioURL(source).result();
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, folder_ / (Cache::cacheKey(source) + ".wav"));
    // Exactly one file: the finished copy, with no temporary beside it.
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{url->filename().string()});

    const std::string probe = testsupport::runProgram(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,sample_rate,channels,duration_ts", "-of", "default=nw=1", url->string()});
    EXPECT_NE(probe.find("codec_name=pcm_f32le\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1\n"), std::string::npos) << probe;
    const auto copy = AudioDecoder::decodeMono(*url);
    // 44100 frames resampled from 44100 to 48000 Hz make 48000, give or take a couple at the
    // edges.
    EXPECT_NEAR(static_cast<double>(copy.samples.size()), 48000.0, 2.0);
    EXPECT_NEAR(rmsOf(copy.samples), kTargetRms, kTargetRms * 0.01);

    // The build remembers its gain: -23 dB brought up by about 9 dB.
    const auto gain = cache.cachedGain(source);
    ASSERT_TRUE(gain.has_value());
    // A sine of peak 0.1 has RMS 0.0707, so the gain is 0.1995 / 0.0707, about 2.82.
    EXPECT_NEAR(*gain, kTargetRms / (0.1 / std::sqrt(2.0)), 0.01);
    EXPECT_EQ(cache.cachedNormalizedURL(source), url);
    EXPECT_EQ(cache.buildsStarted(), 1);
}

TEST_F(AudioLoudnessCacheTest, ASourceAlreadyAtTheTargetIsCopiedBitForBit) {
    const fs::path source = generated("level.wav", {{kTargetSine}, 48000, 1.0});
    Cache cache;
    const OptPath url = cache.normalizedAudioURL(source).result();
    ASSERT_TRUE(url.has_value());
    const auto original = AudioDecoder::decodeMono(source).samples;
    // Compared exactly: the source is already 48000 Hz mono, and any resampling or any factor
    // other than 1 would show up in the floats.
    EXPECT_EQ(AudioDecoder::decodeMono(*url).samples, original);
    // Rounding the peak to six decimals shifts it by at most 2 parts in a million, well inside
    // this tolerance.
    EXPECT_NEAR(rmsOf(original), kTargetRms, kTargetRms * 1e-5);
}

TEST_F(AudioLoudnessCacheTest, RequestsForOneKeyShareOneBuild) {
    const fs::path source = generated("shared.wav", {{"0.2*sin(2*PI*300*t)"}, 44100, 2.0});
    Cache cache;
    constexpr int kThreads = 4;
    std::barrier start(kThreads);
    std::vector<OptPath> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Releases the threads together, so that the requests overlap instead of finding a
            // finished copy.
            start.arrive_and_wait();
            answers[i] = cache.normalizedAudioURL(source).result();
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(answers[0].has_value());
    for (const auto& answer : answers) EXPECT_EQ(answer, answers[0]);
    EXPECT_EQ(cache.buildsStarted(), 1);

    const fs::path other = generated("prefetched.wav", {{"0.2*sin(2*PI*300*t)"}, 44100, 0.5});
    // Two spellings of one file must lead to one key, and so to one build.
    const std::vector<fs::path> twice = {other, dir_ / "." / "prefetched.wav"};
    cache.prefetch(twice);
    // prefetch() hands back nothing to wait on; asking for the same key does the waiting and must
    // not start a second build.
    const OptPath prefetched = cache.normalizedAudioURL(other).result();
    ASSERT_TRUE(prefetched.has_value());
    EXPECT_EQ(cache.buildsStarted(), 2);
    EXPECT_EQ(cacheFiles().size(), 2u);
}

// A soundless video is asked about again at every trim and every playback tick that lists it:
// its failure is remembered, and only a new version of the file is read again.
TEST_F(AudioLoudnessCacheTest, NoSoundGivesNoneWritesNothingAndIsTriedAgainOnlyOnceTheFileChanges) {
    const fs::path video = dir_ / "silent.mp4";
    testsupport::writeVideoClip(video);
    testsupport::writeBytesFile(dir_ / "text.wav", "not sound\n");
    Cache cache;
    int builds = 0;
    for (const fs::path& path : {video, dir_ / "missing.wav", dir_ / "text.wav"}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(cache.normalizedAudioURL(path).result(), std::nullopt);
        EXPECT_EQ(cache.buildsStarted(), ++builds);
        // Same file, same key: the remembered failure answers and the count stays put.
        EXPECT_EQ(cache.normalizedAudioURL(path).result(), std::nullopt);
        EXPECT_EQ(cache.buildsStarted(), builds);
        EXPECT_EQ(cache.cachedNormalizedURL(path), std::nullopt);
        EXPECT_EQ(cache.cachedGain(path), std::nullopt);
    }
    EXPECT_TRUE(cacheFiles().empty());

    // New versions: the missing file appears, the text becomes sound.
    testsupport::writeGeneratedAudio(dir_ / "missing.wav", {{"0.2"}, 48000, 0.1});
    EXPECT_TRUE(cache.normalizedAudioURL(dir_ / "missing.wav").result().has_value());
    fs::remove(dir_ / "text.wav");
    testsupport::writeGeneratedAudio(dir_ / "text.wav", {{"0.2"}, 48000, 0.1});
    // Moves the time well clear of the old one, so the key changes even where file times are
    // coarse.
    fs::last_write_time(dir_ / "text.wav", fs::last_write_time(dir_ / "text.wav") + std::chrono::seconds(10));
    EXPECT_TRUE(cache.normalizedAudioURL(dir_ / "text.wav").result().has_value());
    EXPECT_EQ(cache.buildsStarted(), builds + 2);
}

TEST_F(AudioLoudnessCacheTest, ACopyOnDiskIsTakenWithoutReadingTheSource) {
    // A copy from an earlier run, for a source that no longer decodes: the source is never read.
    const fs::path source = dir_ / "changed.wav";
    // A build from this source would fail, so any path returned below must be the copy already on
    // disk.
    testsupport::writeBytesFile(source, "not sound any more\n");
    const fs::path earlier = Cache::cacheDirectory() / (Cache::cacheKey(source) + ".wav");
    testsupport::writeGeneratedAudio(earlier, {{"0.2"}, 48000, 0.1});

    Cache cache;
    EXPECT_EQ(cache.cachedNormalizedURL(source), OptPath(earlier));
    EXPECT_EQ(cache.normalizedAudioURL(source).result(), OptPath(earlier));
    EXPECT_EQ(cache.buildsStarted(), 0);
    // Only the audio survives on disk, not the gain: a copy can be available while its gain is
    // unknown.
    EXPECT_EQ(cache.cachedGain(source), std::nullopt);
}

TEST_F(AudioLoudnessCacheTest, ARememberedCopyThatWasDeletedIsBuiltAgain) {
    const fs::path source = generated("again.wav", {{"0.3"}, 44100, 0.5});
    Cache cache;
    const OptPath first = cache.normalizedAudioURL(source).result();
    ASSERT_TRUE(first.has_value());
    fs::remove(*first);
    // The remembered path is not enough; the copy must still exist to be handed out.
    EXPECT_EQ(cache.cachedNormalizedURL(source), std::nullopt);
    EXPECT_EQ(cache.normalizedAudioURL(source).result(), first);
    EXPECT_TRUE(fs::exists(*first));
    EXPECT_EQ(cache.buildsStarted(), 2);

    // A new version of the file is a new key: a new copy beside the old one.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(10));
    const OptPath touched = cache.normalizedAudioURL(source).result();
    ASSERT_TRUE(touched.has_value());
    EXPECT_NE(touched, first);
    // The copy made for the old key is not removed when the source changes.
    EXPECT_EQ(cacheFiles().size(), 2u);
}

// A full disk (here a file size limit) part-way through a copy: the build gives none, and neither
// a truncated copy, which every later run would trust, nor a temporary file stays behind.
TEST_F(AudioLoudnessCacheTest, ACopyThatCannotBeWrittenLeavesNothing) {
    const fs::path source = generated("long.wav", {{"0.1*sin(2*PI*440*t)"}, 48000, 2.0});
    fs::create_directories(folder_);
    Cache cache;
    OptPath url;
    {
        // 96,000 floats take 384,000 bytes plus a 58-byte header, so the limit strikes about
        // halfway. result() has to be called inside this block, or the build could run after the
        // limit is lifted; the source was written before it for the same reason.
        const testsupport::FileSizeLimit limit(200'000);  // the copy needs 384,058 bytes
        ASSERT_TRUE(limit.active());
        url = cache.normalizedAudioURL(source).result();
    }

    EXPECT_EQ(url, std::nullopt);
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_EQ(cache.cachedNormalizedURL(source), std::nullopt);
    // The source and its key are unchanged, so a failed write must not be remembered the way a
    // source without sound is.
    EXPECT_TRUE(cache.normalizedAudioURL(source).result().has_value());  // room again: built
}

// Run under ThreadSanitizer: every operation from many threads at once on a few keys.
TEST_F(AudioLoudnessCacheTest, OperationsFromManyThreadsBuildEachKeyOnce) {
    std::vector<fs::path> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(generated("s" + std::to_string(i) + ".wav",
                                    {{"0.1*sin(2*PI*" + std::to_string(300 + 100 * i) + "*t)"}, 44100, 0.3}));
    Cache cache;
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread stores a different level, so the final gain depends on timing; the end
            // of the test therefore checks only that one is present.
            const std::vector<float> samples(100, 0.1f * static_cast<float>(t + 1));
            for (int round = 0; round < 20; ++round) {
                // Three paths and five operations share no factor, so 15 consecutive rounds pair
                // each path with each operation once; 20 rounds cover them all in every thread.
                const fs::path& path = sources[static_cast<std::size_t>(t + round) % sources.size()];
                switch ((t + round) % 5) {
                    case 0: EXPECT_TRUE(cache.normalizedAudioURL(path).result().has_value()); break;
                    case 1: cache.prefetch(sources); break;
                    case 2: cache.storeGain(path, samples); break;
                    case 3: cache.cachedGain(path); break;
                    default: cache.cachedNormalizedURL(path); break;
                }
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& source : sources) {
        // Waits for builds that prefetch() may have left running, so that the counts below are
        // final.
        EXPECT_TRUE(cache.normalizedAudioURL(source).result().has_value());
        EXPECT_TRUE(cache.cachedGain(source).has_value());
    }
    EXPECT_EQ(cache.buildsStarted(), 3);
    EXPECT_EQ(cacheFiles().size(), 3u);
}

}  // namespace
}  // namespace corvinelle::intake
