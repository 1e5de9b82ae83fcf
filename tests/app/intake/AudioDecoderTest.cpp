/*
 * Pins down two operations of the audio decoder: reducing samples to a row of waveform peaks, and
 * decoding a media file to mono floats with its rate and duration. The peaks tests pass vectors
 * straight in; the decoding tests write small inputs into a folder of their own, then compare
 * frame counts and values. Bad input splits in two: a source without sound must throw a
 * MediaError, and a header claiming too many frames an Error of kind Decode.
 */
#include "app/intake/AudioDecoder.h"

#include "app/bridge/CorvinelleError.h"

#include "app/platform/media/MediaError.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::intake {
namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedAudio;

// Which bucket each sample falls into, found from outside: an impulse at sample k lights
// exactly one bucket, at exactly 1.
std::vector<int> bucketOfEachSample(std::size_t n, int buckets) {
    std::vector<int> owner;
    std::vector<float> samples(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        // Cleared again after the call, so the vector holds a single non-zero sample each time
        // round; a second one could light another bucket.
        samples[k] = 1.0f;
        const auto peaks = AudioDecoder::waveformPeaks(samples, buckets);
        samples[k] = 0.0f;
        const auto lit = std::find(peaks.begin(), peaks.end(), 1.0f);
        // With a single impulse, exactly one bucket above zero shows that the sample is neither
        // dropped nor counted twice.
        EXPECT_EQ(std::count(peaks.begin(), peaks.end(), 0.0f), buckets - 1) << k;
        owner.push_back(static_cast<int>(lit - peaks.begin()));
    }
    return owner;
}

TEST(AudioDecoderPeaks, BucketsCoverTheSamplesWithoutGapsSpreadingTheLongerOnesEvenly) {
    // The expected sizes follow from bucket b starting at floor(b * 3.125): the starts run 0, 3, 6
    // up to 21 for bucket 7 and 25 for bucket 8, which makes bucket 7 the first to hold four
    // samples.
    const auto owner = bucketOfEachSample(1000, 320);
    std::vector<int> sizes(320, 0);
    for (const int b : owner) ++sizes[b];
    EXPECT_TRUE(std::is_sorted(owner.begin(), owner.end()));
    for (int b = 0; b < 320; ++b) EXPECT_TRUE(sizes[b] == 3 || sizes[b] == 4) << b;
    EXPECT_EQ(std::find(sizes.begin(), sizes.end(), 4) - sizes.begin(), 7);
    EXPECT_EQ(owner.back(), 319);

    // Fewer samples than buckets: only the buckets whose bounds straddle a sample hold one.
    const std::vector<float> three = {0.5f, 0.5f, 0.5f};
    // Bounds at floor(b * 3 / 320) first reach 1 at b = 107, so sample 0 belongs to bucket 106. A
    // bucket without samples must give 0, not the result of dividing by its size. The call also
    // fixes the default count at 320.
    const auto peaks = AudioDecoder::waveformPeaks(three);
    ASSERT_EQ(peaks.size(), 320u);
    for (int b = 0; b < 320; ++b) EXPECT_EQ(peaks[b], (b == 106 || b == 213 || b == 319) ? 1.0f : 0.0f) << b;
}

TEST(AudioDecoderPeaks, PeaksAreBucketRmsScaledSoTheLoudestIsOne) {
    // Silence has no loudest bucket to scale by and must stay zero rather than turn into NaN.
    EXPECT_EQ(AudioDecoder::waveformPeaks(std::vector<float>(5000, 0.0f)), std::vector<float>(320, 0.0f));
    EXPECT_EQ(AudioDecoder::waveformPeaks(std::vector<float>(320, 0.25f)), std::vector<float>(320, 1.0f));

    std::vector<float> swell(10'000);
    for (std::size_t i = 0; i < swell.size(); ++i)
        swell[i] = static_cast<float>(std::sin(i * 0.3) * (0.05 + 0.6 * i / swell.size()));
    // Each bucket takes 200 samples, over nine cycles of the sine, so its RMS follows the
    // amplitude: about 0.056 in the first against 0.64 in the last, a ratio near 0.09.
    const auto peaks = AudioDecoder::waveformPeaks(swell, 50);
    ASSERT_EQ(peaks.size(), 50u);
    EXPECT_EQ(*std::max_element(peaks.begin(), peaks.end()), 1.0f);
    EXPECT_LT(peaks.front(), 0.2f);

    // Two buckets, RMS 0.5 and 0.25: the second comes out as half the first.
    const std::vector<float> steps = {0.5f, -0.5f, 0.25f, -0.25f};
    // The signs cancel within each pair, so a plain mean would give zero where RMS does not.
    EXPECT_EQ(AudioDecoder::waveformPeaks(steps, 2), (std::vector<float>{1.0f, 0.5f}));

    EXPECT_TRUE(AudioDecoder::waveformPeaks({}).empty());
    EXPECT_TRUE(AudioDecoder::waveformPeaks(steps, 0).empty());
    EXPECT_TRUE(AudioDecoder::waveformPeaks(steps, -5).empty());
}

class AudioDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "audio-decoder" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    fs::path generated(const std::string& name, const GeneratedAudio& audio) {
        const fs::path path = dir_ / name;
        testsupport::writeGeneratedAudio(path, audio);
        return path;
    }
    fs::path dir_;
};

TEST_F(AudioDecoderTest, EachFrameIsTheMeanOfItsChannelsUnclamped) {
    const struct {
        const char* name;
        std::vector<std::string> channels;
        float first, last;
    } cases[] = {
        {"opposite.wav", {"0.5", "-0.5"}, 0.0f, 0.0f},
        {"uneven.wav", {"0.5", "0.25"}, 0.375f, 0.375f},
        {"loud-mono.wav", {"if(lt(n,100),1.5,-2)"}, 1.5f, -2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto audio = AudioDecoder::decodeMono(generated(c.name, {c.channels, 44100, 0.1}));
        // 44100 Hz for 0.1 s is 4410 frames. The amplitudes are exact in binary, so they are
        // compared without tolerance: (0.5 + 0.25) / 2 = 0.375.
        ASSERT_EQ(audio.samples.size(), 4410u);
        EXPECT_EQ(audio.samples.front(), c.first);
        EXPECT_EQ(audio.samples.back(), c.last);
        // Equal ends mean a constant signal; otherwise the step after frame 99 leaves exactly 100
        // frames at the first value.
        if (c.first == c.last)
            EXPECT_EQ(std::count(audio.samples.begin(), audio.samples.end(), c.first), 4410);
        else
            EXPECT_EQ(std::count(audio.samples.begin(), audio.samples.end(), c.first), 100);
    }
}

TEST_F(AudioDecoderTest, KeepsTheFileOwnRateAndMeasuresDurationByIt) {
    const auto at44 = AudioDecoder::decodeMono(generated("a.wav", {{"0.1", "0.1"}, 44100, 1.0}));
    EXPECT_EQ(at44.sampleRate, 44100u);
    ASSERT_EQ(at44.samples.size(), 44100u);
    EXPECT_EQ(at44.duration, 1.0);

    // The same number of frames at 48000 Hz lasts 0.91875 s.
    const auto at48 = AudioDecoder::decodeMono(generated("b.wav", {{"0.1"}, 48000, 0.91875}));
    EXPECT_EQ(at48.sampleRate, 48000u);
    ASSERT_EQ(at48.samples.size(), 44100u);
    EXPECT_EQ(at48.duration, 44100.0 / 48000.0);
    EXPECT_LT(at48.duration, at44.duration);

    const auto aac = AudioDecoder::decodeMono(generated("c.m4a", {{"0.3*sin(2*PI*440*t)"}, 44100, 1.0, "aac"}));
    EXPECT_EQ(aac.sampleRate, 44100u);
    EXPECT_EQ(aac.duration, static_cast<double>(aac.samples.size()) / 44100.0);
    // AAC codes 1024 samples to a packet, so the decoded length may miss one second by up to a
    // packet.
    EXPECT_NEAR(aac.duration, 1.0, 1024.0 / 44100.0);
}

TEST_F(AudioDecoderTest, WhatHoldsNoSoundThrows) {
    testsupport::writeBytesFile(dir_ / "text.m4a", "no sound in here\n");
    testsupport::writeVideoClip(dir_ / "silent.mp4");
    for (const char* name : {"missing.wav", "text.m4a", "silent.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(AudioDecoder::decodeMono(dir_ / name), platform::media::MediaError);
    }
}

// 16-bit mono PCM at 48000 Hz in an RF64 file whose ds64 chunk states `declaredFrames`, with
// 100 real frames after it.
std::string rf64Bytes(std::uint64_t declaredFrames) {
    std::string out;
    const auto put = [&out](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RF64";
    // All ones in a 32-bit size field sends the reader to the 64-bit sizes in ds64, which is how a
    // claim beyond 4 GiB can be stated.
    put(0xFFFFFFFF, 4);
    out += "WAVEds64";
    put(28, 4);
    put(declaredFrames * 2 + 36, 8);  // file size
    put(declaredFrames * 2, 8);       // data size
    put(declaredFrames, 8);
    put(0, 4);
    out += "fmt ";
    put(16, 4);
    put(1, 2), put(1, 2), put(48000, 4), put(96000, 4), put(2, 2), put(16, 2);
    out += "data";
    put(0xFFFFFFFF, 4);
    for (int i = 0; i < 100; ++i) put(static_cast<std::uint64_t>(i * 300), 2);
    return out;
}

TEST_F(AudioDecoderTest, AHeaderClaimingTooManyFramesIsRefusedAndASmallerClaimReservesOnlyWhatTheFileCanHold) {
    testsupport::writeBytesFile(dir_ / "claims-2e40.wav", rf64Bytes(std::uint64_t{1} << 40));
    try {
        AudioDecoder::decodeMono(dir_ / "claims-2e40.wav");
        ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::Decode);
    }
    // A claim within the limit is only a hint: the frames that are there are decoded, and the
    // room reserved follows the file's size rather than the claim.
    testsupport::writeBytesFile(dir_ / "claims-2e31.wav", rf64Bytes(std::uint64_t{1} << 31));
    const auto audio = AudioDecoder::decodeMono(dir_ / "claims-2e31.wav");
    EXPECT_EQ(audio.samples.size(), 100u);
    // Room for 2^31 floats would take 8 GiB; a capacity below 2^20 shows that the claim did not
    // set the reservation.
    EXPECT_LT(audio.samples.capacity(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace corvinelle::intake
