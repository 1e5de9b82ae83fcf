/*
 * Builds sample buffers, either by taking over a vector or by mapping a WAVE file and finding its
 * samples in place. For a file, the mapping is made first, parseWav walks its chunks to an offset,
 * a count and a rate, and the buffer then points into the mapping without copying a sample. A
 * refused input throws AudioError before any buffer is handed out. Either way the buffer holds the
 * owner of the memory its byte pointer refers to.
 */
#include "app/platform/audio/SampleBuffer.h"

#include <sys/mman.h>

#include <string>
#include <utility>

#include "app/platform/audio/AudioError.h"

namespace corvinelle::platform::audio {

namespace {

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kMinFmtBytes = 16;

std::uint16_t read16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 would not fit an
// int. The bytes 80 BB 00 00 give 0xBB80, or 48000.
std::uint32_t read32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
bool tagIs(const unsigned char* at, const char (&tag)[5]) { return std::memcmp(at, tag, 4) == 0; }

[[noreturn]] void refuse(const QString& path, const std::string& why) {
    throw AudioError(path.toStdString() + ": " + why);
}

struct DataSpan {
    std::size_t offset = 0, samples = 0;
    std::uint32_t rate = 0;
};

// Walks the RIFF chunks for "fmt " and "data"; other chunks ("fact", "LIST") are passed over.
DataSpan parseWav(const QString& path, const unsigned char* bytes, std::size_t size) {
    if (size < kRiffHeaderBytes || !tagIs(bytes, "RIFF") || !tagIs(bytes + 8, "WAVE")) refuse(path, "not a WAVE file");
    bool haveFormat = false;
    DataSpan span;
    std::size_t at = kRiffHeaderBytes;
    // `at` never exceeds `size` here, so the unsigned subtraction cannot wrap; fewer than 8 bytes
    // left cannot hold another chunk header.
    while (size - at >= kChunkHeaderBytes) {
        const unsigned char* chunk = bytes + at;
        const std::size_t body = at + kChunkHeaderBytes;
        const std::size_t length = read32(chunk + 4);
        if (tagIs(chunk, "fmt ")) {
            // Both the declared length and the bytes really present must cover the 16 bytes read
            // below.
            if (length < kMinFmtBytes || size - body < kMinFmtBytes) refuse(path, "its format chunk is cut short");
            const std::uint16_t format = read16(bytes + body);
            const std::uint16_t channels = read16(bytes + body + 2);
            const std::uint16_t bits = read16(bytes + body + 14);
            span.rate = read32(bytes + body + 4);
            if (format != kFormatIeeeFloat || channels != 1 || bits != 32)
                refuse(path, "not 32-bit float mono sound (format tag " + std::to_string(format) + ", channels " +
                                 std::to_string(channels) + ", bits " + std::to_string(bits) + ")");
            if (span.rate == 0) refuse(path, "its sample rate is 0");
            haveFormat = true;
        } else if (tagIs(chunk, "data")) {
            if (!haveFormat) refuse(path, "its samples come before their format");
            if (length > size - body) refuse(path, "its data runs past the end of the file");
            span.offset = body;
            // The division drops a trailing partial sample: a length of 10 gives 2 samples.
            span.samples = length / sizeof(float);
            return span;
        }
        if (length > size - body) break;
        at = body + length + (length & 1);  // chunks are padded to even sizes
        // The pad byte of an odd last chunk may be absent, which puts `at` one past the end; going
        // on would wrap the subtraction in the loop condition.
        if (at > size) break;
    }
    refuse(path, haveFormat ? "it holds no samples" : "it has no format chunk");
}

}  // namespace

SampleBuffer::~SampleBuffer() = default;

std::shared_ptr<const SampleBuffer> SampleBuffer::fromSamples(std::vector<float> samples, std::uint32_t sampleRateHz) {
    if (sampleRateHz == 0) throw AudioError("a sample buffer needs a sample rate above 0");
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->owned_ = std::move(samples);
    // Taken after the move, from the vector's final home; the buffer cannot be copied, so the
    // pointer stays valid for its life.
    buffer->bytes_ = reinterpret_cast<const unsigned char*>(buffer->owned_.data());
    buffer->count_ = buffer->owned_.size();
    buffer->rate_ = sampleRateHz;
    return buffer;
}

std::shared_ptr<const SampleBuffer> SampleBuffer::mapWav(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) refuse(path, "cannot be opened: " + file->errorString().toStdString());
    const qint64 size = file->size();
    if (size < static_cast<qint64>(kRiffHeaderBytes)) refuse(path, "not a WAVE file");
    const uchar* bytes = file->map(0, size);
    if (bytes == nullptr) refuse(path, "cannot be mapped: " + file->errorString().toStdString());
    // The whole file is played from start to end: ask for it to be read ahead of the mixer. A
    // mapping from offset 0 starts on a page, as madvise needs; failing to advise is harmless.
    ::madvise(const_cast<uchar*>(bytes), static_cast<std::size_t>(size), MADV_WILLNEED);

    const DataSpan span = parseWav(path, bytes, static_cast<std::size_t>(size));
    std::shared_ptr<SampleBuffer> buffer(new SampleBuffer);
    buffer->bytes_ = bytes + span.offset;
    buffer->count_ = span.samples;
    buffer->rate_ = span.rate;
    // Moves only the pointer, so the QFile and its mapping stay where they are. Until here the
    // local owner unmaps the file if parseWav throws.
    buffer->file_ = std::move(file);
    return buffer;
}

}  // namespace corvinelle::platform::audio
