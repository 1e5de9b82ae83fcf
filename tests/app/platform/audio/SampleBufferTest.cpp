/*
 * Writes wave files into a scratch directory, maps them with mapWav and compares what comes back,
 * bit for bit, with the samples that went in. The files come either from WavWriter, as a round
 * trip, or from waveBytes, which builds the header field by field so that one field at a time can
 * be wrong. Refused files must raise an AudioError.
 */
#include "app/platform/audio/SampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/platform/audio/AudioError.h"
#include "app/platform/media/WavWriter.h"

namespace corvinelle::platform::audio {
namespace {

namespace fs = std::filesystem;

class SampleBufferTest : public testing::Test {
protected:
    void SetUp() override {
        // Named after the running test, so tests run side by side in separate processes do not
        // delete each other's files.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / "sample-buffer" /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // A run that aborted never reached TearDown, so its files may still be here.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void writeWav(const fs::path& target, const std::vector<float>& samples, int rate) {
        media::WavWriter writer(target, rate);
        writer.append(samples);
        writer.finish();
    }
    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

    fs::path dir_;
};

// The size is asserted first, so the loop never reads past a shorter buffer. A failed ASSERT
// returns from this helper only; the calling test goes on.
void expectSamples(const SampleBuffer& buffer, const std::vector<float>& expected) {
    ASSERT_EQ(buffer.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const float s = buffer.at(i);
        ASSERT_EQ(std::memcmp(&s, &expected[i], sizeof s), 0) << "sample " << i;  // NaN included
    }
}

TEST_F(SampleBufferTest, MapsTheFloatMonoFilesTheWavWriterMakes) {
    // NaN and a value beyond -1 are among the samples to show that mapping neither cleans nor
    // clamps them.
    const std::vector<float> samples = {0.25F, -1.5F, std::numeric_limits<float>::quiet_NaN(), 0.0F, 3.0e-7F};
    writeWav(dir_ / "mix.wav", samples, 24000);
    const auto buffer = SampleBuffer::mapWav(q(dir_ / "mix.wav"));
    EXPECT_EQ(buffer->sampleRate(), 24000U);
    EXPECT_DOUBLE_EQ(buffer->durationSecs(), 5.0 / 24000.0);
    expectSamples(*buffer, samples);

    const auto owned = SampleBuffer::fromSamples(samples, 24000);
    expectSamples(*owned, samples);
    EXPECT_THROW(SampleBuffer::fromSamples(samples, 0), AudioError);
}

TEST_F(SampleBufferTest, AMappingKeepsItsSamplesWhenTheFileIsReplacedOrDeleted) {
    const fs::path path = dir_ / "preview.wav";
    writeWav(path, {0.5F, 0.25F}, 48000);
    const auto buffer = SampleBuffer::mapWav(q(path));
    // The new file differs in both length and values, so a buffer that followed the path instead
    // of the old contents would fail either check.
    writeWav(path, {-1.0F, -1.0F, -1.0F}, 48000);  // renamed over the mapped file
    expectSamples(*buffer, {0.5F, 0.25F});
    fs::remove(path);
    expectSamples(*buffer, {0.5F, 0.25F});
}

// A RIFF file of a "fmt " chunk with the fields as given, then `between` (other chunks), then a
// "data" chunk that says it holds `dataLength` bytes and holds `data`.
std::string waveBytes(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate,
                      std::uint32_t dataLength, const std::string& data, const std::string& between = {}) {
    std::string b;
    // Low byte first, as RIFF wants it: a rate of 48000 (0xBB80) goes out through put32 as 80 BB
    // 00 00.
    auto put16 = [&](std::uint16_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8); };
    auto put32 = [&](std::uint32_t v) { put16(static_cast<std::uint16_t>(v)), put16(static_cast<std::uint16_t>(v >> 16)); };
    b += "RIFF";
    // Counts the bytes really held, not dataLength: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make the 36.
    put32(static_cast<std::uint32_t>(36 + between.size() + data.size()));
    b += "WAVEfmt ";
    put32(16), put16(format), put16(channels), put32(rate), put32(rate * channels * bits / 8);
    put16(static_cast<std::uint16_t>(channels * bits / 8)), put16(bits);
    b += between;
    b += "data";
    put32(dataLength);
    b += data;
    return b;
}

std::string floatBytes(const std::vector<float>& samples) {
    // The length is passed along because float bytes contain zeros, which would end a C string
    // early.
    return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)};
}

// Other writers put further chunks between the format and the samples, padded to even sizes.
TEST_F(SampleBufferTest, PassesOverOtherChunksBeforeTheSamples) {
    // The explicit lengths keep the embedded zeros: 8 header bytes, 5 of content and 1 of padding
    // make 14, while the chunk's size field says 5.
    const std::string list("LIST\x05\0\0\0abcde\0", 14);  // an odd size and its pad byte
    const std::string fact("fact\x04\0\0\0\x02\0\0\0", 12);
    const std::vector<float> samples = {0.5F, -0.125F};
    const fs::path path = dir_ / "chunks.wav";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // mapWav opens it.
    std::ofstream(path, std::ios::binary) << waveBytes(3, 1, 32, 22050, 8, floatBytes(samples), list + fact);
    const auto buffer = SampleBuffer::mapWav(q(path));
    EXPECT_EQ(buffer->sampleRate(), 22050U);
    expectSamples(*buffer, samples);
}

TEST_F(SampleBufferTest, RefusesEverythingButFloatMonoSamplesNamingTheFile) {
    // Each row gives a part of the message expected. In cut.wav the data chunk claims 4000 bytes
    // but holds 8; nodata.wav keeps only the first 36 bytes, which end just before the data chunk.
    const struct { const char* name; std::string bytes; const char* why; } cases[] = {
        {"empty.wav", "", "not a WAVE file"},
        {"text.wav", "just some text, not a sound file at all", "not a WAVE file"},
        {"pcm16.wav", waveBytes(1, 1, 16, 48000, 8, std::string(8, 0)), "format tag 1, channels 1, bits 16"},
        {"stereo.wav", waveBytes(3, 2, 32, 48000, 16, std::string(16, 0)), "format tag 3, channels 2, bits 32"},
        {"double.wav", waveBytes(3, 1, 64, 48000, 16, std::string(16, 0)), "format tag 3, channels 1, bits 64"},
        {"rate0.wav", waveBytes(3, 1, 32, 0, 8, std::string(8, 0)), "sample rate is 0"},
        {"cut.wav", waveBytes(3, 1, 32, 48000, 4000, std::string(8, 0)), "runs past the end"},
        {"nodata.wav", waveBytes(3, 1, 32, 48000, 8, std::string(8, 0)).substr(0, 36), "holds no samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        try {
            SampleBuffer::mapWav(q(path));
            // Not fatal, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(SampleBuffer::mapWav(q(dir_ / "missing.wav")), AudioError);
}

}  // namespace
}  // namespace corvinelle::platform::audio
