/*
 * Checks AudioReader on generated sound files, comparing samples with values known from the
 * expression that made them. Most tests go through planarOf or monoOf, which open a reader of
 * their own and gather the chunks it hands to a callback into whole vectors. The cases run from
 * exact samples and mixing, through encoder delay, damage and time windows, to input that is
 * refused with MediaError. Refusal happens at two points: the constructor rejects unreadable files
 * and odd sample rates, while a file without sound opens and fails once it is read.
 */
#include "app/platform/media/AudioReader.h"

#include "app/platform/media/MediaError.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;
using testsupport::GeneratedAudio;

// Each test starts with an empty folder of its own name, and generated() writes its sound files
// there.
class AudioReaderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "audio-reader" /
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

// Appends each block's planes to one vector per channel. The vectors are sized from channels()
// before reading, and the callback checks that each block brings that same number of planes.
std::vector<std::vector<float>> planarOf(const fs::path& path) {
    AudioReader reader(path);
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(reader.channels()));
    reader.readPlanar([&](std::span<const float* const> planes, int frames) {
        EXPECT_EQ(planes.size(), channels.size());
        for (std::size_t c = 0; c < planes.size(); ++c) channels[c].insert(channels[c].end(), planes[c], planes[c] + frames);
    });
    return channels;
}

// Joins the mono chunks in the order they arrive, so the result doesn't depend on how the reader
// cuts them.
std::vector<float> monoOf(const fs::path& path, int rate) {
    AudioReader reader(path);
    std::vector<float> samples;
    reader.readMono(rate, [&](std::span<const float> chunk) { samples.insert(samples.end(), chunk.begin(), chunk.end()); });
    return samples;
}

// Half a second at 44100 Hz is 22050 frames. The second channel is 1.5 for frames 0 to 9 and -2
// from frame 10, so a shift of one frame, swapped channels or clipping to 1 would each show.
TEST_F(AudioReaderTest, PlanarKeepsEachChannelRateAndValueOfAFloatFile) {
    const fs::path path = generated("stereo.wav", {{"0.5", "if(lt(n,10),1.5,-2)"}, 44100, 0.5});
    AudioReader reader(path);
    EXPECT_TRUE(reader.hasAudio());
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.channels(), 2);

    const auto channels = planarOf(path);
    ASSERT_EQ(channels.size(), 2u);
    ASSERT_EQ(channels[0].size(), 22050u);
    ASSERT_EQ(channels[1].size(), 22050u);
    EXPECT_EQ(channels[0][0], 0.5f);
    EXPECT_EQ(channels[1][9], 1.5f);  // beyond +-1, untouched
    EXPECT_EQ(channels[1][10], -2.0f);
}

// An even mean of the channels, not libswresample's default downmix (which would give 0.530
// for 0.5 / 0.25); the rate changes to the one asked for, and the resampler's tail is flushed.
TEST_F(AudioReaderTest, MonoIsTheMeanOfTheChannelsAtTheAskedRate) {
    const fs::path path = generated("stereo.wav", {{"0.5", "0.25"}, 44100, 1.0});
    const auto samples = monoOf(path, 48000);
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 2.0);
    ASSERT_GT(samples.size(), 40000u);
    // Keeps away from both ends, where a resampler's filter has no full set of neighbours and the
    // level may ripple.
    for (std::size_t i = 1000; i < 40000; i += 997) EXPECT_NEAR(samples[i], 0.375f, 1e-4f) << i;
}

// With equal rates and one channel there is nothing to mix or resample, so the floats must match
// exactly. Sample 5 is about 0.18 + 1.7 = 1.88, and the last check makes sure that it really
// exceeds 1, so that the comparison would notice clipping.
TEST_F(AudioReaderTest, MonoAtTheFileOwnRateCopiesAMonoFileBitForBit) {
    const fs::path path = generated("mono.wav", {{"0.3*sin(2*PI*997*t)+if(eq(n,5),1.7,0)"}, 48000, 0.5});
    const auto planar = planarOf(path);
    ASSERT_EQ(planar.size(), 1u);
    EXPECT_EQ(monoOf(path, 48000), planar[0]);
    EXPECT_GT(planar[0][5], 1.0f);
}

// The AAC encoder's priming samples are trimmed by the decoder; a file carrying the priming
// would start with about 1024 frames of near silence.
TEST_F(AudioReaderTest, CompressedSoundStartsWithoutTheEncoderDelay) {
    const fs::path path = generated("tone.m4a", {{"0.5", "0.5"}, 44100, 1.0, "aac"});
    const auto channels = planarOf(path);
    ASSERT_EQ(channels.size(), 2u);
    // The encoder works in blocks of 1024 samples, so the length may be off by up to one block.
    EXPECT_NEAR(static_cast<double>(channels[0].size()), 44100.0, 1024.0);
    float early = 0.0f;
    // The first 512 frames lie well inside the stretch that untrimmed priming would fill. The
    // signal is a constant 0.5, so a peak above half of that means the sound has already begun.
    for (std::size_t i = 0; i < 512; ++i) early = std::max(early, std::fabs(channels[0][i]));
    EXPECT_GT(early, 0.25f);
}

// A few damaged packets in the middle of a song cost their own samples, not the song.
TEST_F(AudioReaderTest, DamagedPacketsArePassedOver) {
    const fs::path path = generated("damaged.m4a", {{"0.3*sin(2*PI*440*t)"}, 44100, 4.0, "aac"});
    const auto size = fs::file_size(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites three of every seven bytes in a stretch of 3000, starting a third of the way
        // in. The file keeps its size, and closing the stream at the end of the block flushes the
        // damage before the file is read.
        for (std::uintmax_t at = size / 3; at < size / 3 + 3000; at += 7) {
            file.seekp(static_cast<std::streamoff>(at));
            file.write("\xff\x00\x13", 3);
        }
    }
    const auto channels = planarOf(path);
    ASSERT_EQ(channels.size(), 1u);
    // Of 4 seconds more than 3 must survive, and damage must not add sound beyond 2048 frames of
    // slack.
    EXPECT_GT(channels[0].size(), 3u * 44100u);
    EXPECT_LT(channels[0].size(), 4u * 44100u + 2048u);
}

// A window drops what comes before its start and stops after its length, sample-exact at the
// file's own rate; at another rate its length scales.
TEST_F(AudioReaderTest, MonoReadsAWindowOfTheFile) {
    // Each sample's value names its index.
    const fs::path path = generated("ramp.wav", {{"n/100000"}, 48000, 1.0});
    // Times turn into frames at 48000 Hz: 0.5 s for 0.25 s is 12000 frames from 24000. A window
    // past the end is cut short, as 0.99 s leaves 480 frames. A negative start counts as 0 with
    // the length kept, and a start after the end or a length of zero or less gives no samples and
    // no error.
    const struct {
        double start;
        std::optional<double> length;
        std::size_t first, count;
    } cases[] = {
        {0.5, 0.25, 24000, 12000}, {0.0, 0.1, 0, 4800},   {0.9, std::nullopt, 43200, 4800},
        {0.99, 1.0, 47520, 480},   {-1.0, 0.1, 0, 4800},  {2.0, 1.0, 0, 0},
        {0.5, 0.0, 0, 0},          {0.5, -1.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " for " << c.length.value_or(-99));
        AudioReader reader(path);
        std::vector<float> samples;
        reader.readMono(48000, [&](std::span<const float> s) { samples.insert(samples.end(), s.begin(), s.end()); },
                        c.start, c.length);
        ASSERT_EQ(samples.size(), c.count);
        // The ramp stays below 0.48, where a float is precise enough for rounding to give the
        // index back.
        for (std::size_t i = 0; i < samples.size(); i += 97)
            EXPECT_EQ(std::lround(samples[i] * 100000.0), static_cast<long>(c.first + i)) << i;
    }

    AudioReader resampled(path);
    std::size_t count = 0;
    resampled.readMono(44100, [&](std::span<const float> s) { count += s.size(); }, 0.5, 0.25);
    EXPECT_NEAR(static_cast<double>(count), 0.25 * 44100, 2.0);

    // A start that is not a number has no place in the file, so it is an error and not an empty
    // window.
    AudioReader nan(path);
    EXPECT_THROW(nan.readMono(48000, [](auto) {}, std::nan("")), MediaError);
}

// hasAudio() and a rate of 0 let a caller find out before reading. Both ways of reading throw, so
// silence is never mistaken for a successful read of nothing.
TEST_F(AudioReaderTest, AFileWithoutSoundOpensButDoesNotRead) {
    const fs::path video = dir_ / "silent.mp4";
    testsupport::writeVideoClip(video);
    AudioReader reader(video);
    EXPECT_FALSE(reader.hasAudio());
    EXPECT_EQ(reader.sampleRate(), 0);
    EXPECT_THROW(reader.readPlanar([](auto, int) {}), MediaError);
    EXPECT_THROW(reader.readMono(48000, [](auto) {}), MediaError);
}

// A 16-bit mono PCM WAV file of `frames` frames whose header states `rate`.
std::string wavBytes(std::uint32_t rate, std::uint32_t frames) {
    std::string out;
    // Writes the low byte first, the order WAV prescribes, whatever the machine's own order.
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    // The size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for
    // the data chunk's header, then 2 per frame. For 2000 frames that is 4036.
    put(36 + frames * 2, 4);
    out += "WAVEfmt ";
    put(16, 4);
    // In order: PCM, one channel, the rate, bytes per second, bytes per frame and bits per sample.
    put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    out += "data";
    put(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) put((i * 300) & 0x3FFF, 2);
    return out;
}

TEST_F(AudioReaderTest, RatesNoRecordingHasAreRefusedAtOpening) {
    // Both limits are inclusive, so each is tried together with its neighbour just outside: 1000
    // opens and 999 does not, 768000 opens and 768001 does not.
    const struct {
        std::uint32_t rate;
        bool opens;
    } cases[] = {{536878912, false}, {768001, false}, {999, false}, {768000, true}, {1000, true}, {44100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const fs::path path = dir_ / (std::to_string(c.rate) + ".wav");
        testsupport::writeBytesFile(path, wavBytes(c.rate, 2000));
        if (c.opens) {
            // Opening is not enough: the sound must convert too. At 768000 Hz the 2000 frames
            // shrink to about 125 at 48000 Hz.
            EXPECT_FALSE(monoOf(path, 48000).empty());
            continue;
        }
        try {
            AudioReader reader(path);
            ADD_FAILURE() << "opened";
        } catch (const MediaError& e) {
            // Looks for the rate in the message, so that a failure for some other reason doesn't
            // pass as this one.
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.rate) + " Hz is outside"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(AudioReaderTest, WhatIsNoMediaFileDoesNotOpen) {
    testsupport::writeBytesFile(dir_ / "text.wav", "not a sound at all\n");
    fs::create_directories(dir_ / "folder.wav");
    for (const char* name : {"missing.wav", "text.wav", "folder.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(AudioReader{dir_ / name}, MediaError);
    }
    try {
        AudioReader reader(dir_ / "text.wav");
        FAIL() << "opened";
    } catch (const MediaError& e) {
        // This is FFmpeg's own wording for bad data, which the exception must carry along.
        EXPECT_NE(std::string(e.what()).find("Invalid data found"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace corvinelle::platform::media
