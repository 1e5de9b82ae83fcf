/*
 * Checks the WAV writer from outside: the bytes of the finished file, the names in its directory,
 * and the samples a reader gets back. A writer is built for a target, fed by append and completed
 * by finish; until then the data sits in a temporary file beside the target. The tests list the
 * directory at each stage to see that the target changes at finish and that refused, failed or
 * abandoned copies leave no file of their own.
 */
#include "app/platform/media/WavWriter.h"

#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaError.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvinelle::platform::media {
namespace {

namespace fs = std::filesystem;

class WavWriterTest : public testing::Test {
protected:
    // The directory is named after the running test and emptied first, so names() sees just the
    // files of this test and this run.
    void SetUp() override {
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "wav-writer" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order. Sorted, a name with a leading dot comes before
        // "copy.wav", which puts the temporary file first.
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path dir_;
};

using testsupport::le16;
using testsupport::le32;
const auto bytesOf = testsupport::readBytes;

TEST_F(WavWriterTest, WritesAFloatMonoWaveWithItsSizesAndFactChunk) {
    const fs::path target = dir_ / "copy.wav";
    const std::vector<float> samples = {0.25f, 1.5f, -2.0f};
    {
        WavWriter writer(target);
        // Split into one and two samples, so the sizes in the header must add up over several
        // appends.
        writer.append(std::span(samples).first(1));
        writer.append(std::span(samples).subspan(1));
        writer.finish();
    }
    const std::string bytes = bytesOf(target);
    // The header is 58 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk, 8 + 4 for fact
    // and 8 to open data. Three samples of 4 bytes follow.
    ASSERT_EQ(bytes.size(), 58u + 12u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own tag and size field: 70 - 8 = 62.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // 16 bytes of format fields and a 2-byte extension length, which is the 0 at offset 36.
    EXPECT_EQ(le32(bytes, 16), 18u);
    EXPECT_EQ(le16(bytes, 20), 3u);  // IEEE float
    EXPECT_EQ(le16(bytes, 22), 1u);
    EXPECT_EQ(le32(bytes, 24), 48000u);
    // Bytes per second: 48000 frames of one channel at 4 bytes each.
    EXPECT_EQ(le32(bytes, 28), 192000u);
    EXPECT_EQ(le16(bytes, 32), 4u);
    EXPECT_EQ(le16(bytes, 34), 32u);
    EXPECT_EQ(le16(bytes, 36), 0u);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(le32(bytes, 42), 4u);
    // The fact chunk counts samples per channel, 3, whereas the data size below counts bytes, 12.
    EXPECT_EQ(le32(bytes, 46), 3u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(le32(bytes, 54), 12u);

    // A standard reader takes it back as written, values beyond +-1 included.
    AudioReader reader(target);
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channels(), 1);
    std::vector<float> back;
    reader.readPlanar([&](std::span<const float* const> planes, int frames) {
        // Appended rather than assigned, since the samples may arrive in several blocks. Mono has
        // the one plane.
        back.insert(back.end(), planes[0], planes[0] + frames);
    });
    EXPECT_EQ(back, samples);
}

TEST_F(WavWriterTest, TheHeaderCarriesTheGivenRate) {
    for (const int rate : {44100, 8000, 96000}) {
        SCOPED_TRACE(rate);
        const fs::path target = dir_ / "copy.wav";
        {
            WavWriter writer(target, rate);
            // Nothing was appended, so finish must also complete a file without samples. Each pass
            // replaces the previous rate's file.
            writer.finish();
        }
        const std::string bytes = bytesOf(target);
        EXPECT_EQ(le32(bytes, 24), static_cast<std::uint32_t>(rate));
        EXPECT_EQ(le32(bytes, 28), static_cast<std::uint32_t>(rate) * 4);
    }
    EXPECT_THROW(WavWriter(dir_ / "zero.wav", 0), MediaError);
    // At 4 bytes a frame, a rate of 2^30 makes 2^32 bytes per second, one more than the 32-bit
    // header field holds.
    EXPECT_THROW(WavWriter(dir_ / "huge.wav", 1 << 30), MediaError);
    // The refused constructors left neither a target nor a temporary file.
    EXPECT_EQ(names(), std::vector<std::string>{"copy.wav"});
}

TEST_F(WavWriterTest, TheTargetChangesOnlyWhenFinished) {
    const fs::path target = dir_ / "copy.wav";
    testsupport::writeBytesFile(target, "old");
    const std::vector<float> samples(1000, 0.5f);
    {
        WavWriter writer(target);
        writer.append(samples);
        const auto during = names();
        ASSERT_EQ(during.size(), 2u);
        // rfind with position 0 looks at the start alone, so this is a prefix test; the rest of
        // the name may vary.
        EXPECT_EQ(during[0].rfind(".copy.wav.tmp-", 0), 0u) << during[0];
        EXPECT_EQ(bytesOf(target), "old");
        writer.finish();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"copy.wav"});
    EXPECT_EQ(fs::file_size(target), 58u + 4000u);

    {
        // Destroyed without finish: the temporary file goes and the earlier finished copy stays in
        // place.
        WavWriter abandoned(target);
        abandoned.append(samples);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"copy.wav"});
    EXPECT_EQ(fs::file_size(target), 58u + 4000u);
}

// A full disk or a file size limit: the write fails, and neither half a copy nor the temporary
// file stays behind.
TEST_F(WavWriterTest, AFailedWriteLeavesNothingBehind) {
    const fs::path target = dir_ / "copy.wav";
    bool threw = false;
    {
        // 48000 samples take 192000 bytes, well past the limit. Declared before the writer, the
        // limit outlives it.
        const testsupport::FileSizeLimit limit(100'000);
        ASSERT_TRUE(limit.active());
        WavWriter writer(target);
        const std::vector<float> samples(48000, 0.5f);
        try {
            // Either call may report the failure, depending on when the data reaches the file, so
            // both are inside the try.
            writer.append(samples);
            writer.finish();
        } catch (const MediaError& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find(std::strerror(EFBIG)), std::string::npos) << e.what();
        }
        // The writer still exists here, so the clean-up belongs to the failure itself and does not
        // wait for the destructor.
        EXPECT_TRUE(names().empty());
        EXPECT_THROW(writer.finish(), MediaError);  // spent
    }
    EXPECT_TRUE(threw);
    EXPECT_TRUE(names().empty());
}

// The RIFF sizes are 32 bits: data that would pass them is refused before a byte is written.
// The samples are an untouched 4 GiB mapping, so nothing is read or committed.
TEST_F(WavWriterTest, RefusesDataPastTheFourGibibyteLimit) {
    // 2^30 samples of 4 bytes are 2^32 bytes, one more than a 32-bit size can hold even before the
    // header is added.
    constexpr std::size_t count = std::size_t{1} << 30;  // 4 GiB of floats
    void* mapping = ::mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
    const std::span<const float> huge(static_cast<const float*>(mapping), count);
    {
        WavWriter writer(dir_ / "copy.wav");
        const std::vector<float> one = {0.5f};
        // One accepted sample first, so the refusal meets a writer already in use and has to take
        // its temporary file away as well.
        writer.append(one);
        EXPECT_THROW(writer.append(huge), MediaError);
        EXPECT_TRUE(names().empty());
    }
    ::munmap(mapping, count * sizeof(float));
}

}  // namespace
}  // namespace corvinelle::platform::media
