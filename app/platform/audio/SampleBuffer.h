#pragma once

// Immutable mono float samples and their rate, as the mixer's voices play them: owned, or mapped
// from a WAVE file of 32-bit float mono samples (the files platform::media::WavWriter writes).
// A mapping stays readable when the file is renamed over or deleted: it holds the file's data,
// not its name.
//
// Threads: made on any thread; once made, any thread may read it.

#include <QFile>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace corvinelle::platform::audio {

class SampleBuffer {
public:
    // Takes the samples. Throws AudioError for a rate of 0.
    static std::shared_ptr<const SampleBuffer> fromSamples(std::vector<float> samples, std::uint32_t sampleRateHz);

    // Maps the samples of a WAVE file: format tag 3 (IEEE float), one channel, 32 bits. Throws
    // AudioError naming the file when it cannot be opened or holds anything else.
    static std::shared_ptr<const SampleBuffer> mapWav(const QString& path);

    ~SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    std::size_t size() const { return count_; }
    std::uint32_t sampleRate() const { return rate_; }
    double durationSecs() const { return static_cast<double>(count_) / rate_; }

    // Sample i < size(). A mapped file's data need not be 4-byte aligned (WavWriter's header is
    // 58 bytes), so samples are copied out rather than read through a float pointer.
    float at(std::size_t i) const {
        float s;
        std::memcpy(&s, bytes_ + i * sizeof(float), sizeof(float));
        return s;
    }

private:
    static_assert(std::endian::native == std::endian::little, "WAVE samples are little-endian");
    SampleBuffer() = default;

    std::vector<float> owned_;
    std::unique_ptr<QFile> file_;  // keeps the mapping
    const unsigned char* bytes_ = nullptr;
    std::size_t count_ = 0;
    std::uint32_t rate_ = 0;
};

}  // namespace corvinelle::platform::audio
