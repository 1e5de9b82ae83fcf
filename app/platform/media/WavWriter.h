#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Writes a WAVE file of 32-bit IEEE float samples, one channel, little-endian, at a given rate: an
// 18-byte "fmt " chunk (format tag 3, cbSize 0), a "fact" chunk and the "data" chunk.
//
// The samples go to a hidden temporary file beside the target (".<name>.tmp-<random>"), which
// finish() completes, flushes to disk and renames over the target, so the target is never seen
// half-written. Any failure, or destruction before finish(), removes the temporary file and
// leaves the target as it was.
//
// Threads: one writer belongs to one thread at a time.
namespace corvinelle::platform::media {

class WavWriter {
public:
    static constexpr int kSampleRateHz = 48000;
    // The RIFF sizes are 32 bits: the most samples one file holds (about 6.2 hours at 48000 Hz).
    static const std::uint64_t kMaxSamples;

    // Creates the temporary file. Throws MediaError when it cannot be made, or when the rate is
    // not positive or too high for the header's byte rate.
    explicit WavWriter(std::filesystem::path target, int sampleRateHz = kSampleRateHz);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends samples as they are. Throws MediaError on a write failure (a full disk, a file
    // size limit) or when the data would pass the format's 4 GiB limit; the writer is then
    // spent and its temporary file gone.
    void append(std::span<const float> samples);

    // Writes the chunk sizes, syncs the file and renames it over the target. Throws MediaError
    // on failure, with the temporary file removed.
    void finish();

    std::uint64_t samplesWritten() const { return dataBytes_ / 4; }

private:
    void flushBuffer();
    void fail(int error);
    void discard() noexcept;

    std::filesystem::path target_;
    int sampleRateHz_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t dataBytes_ = 0;
    std::vector<unsigned char> buffer_;
};

}  // namespace corvinelle::platform::media
