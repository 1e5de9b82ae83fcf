/*
 * Streams float samples to disk through a 64 KiB buffer and writes the header twice: first with
 * zero sizes, queued ahead of the samples, then over itself once the total is known. The
 * constructor opens the temporary file, append() fills and flushes the buffer, and finish()
 * patches the header and renames. An open fd_ marks a writer that still accepts calls; a non-empty
 * temporary_ marks a file still to be removed. Write errors go through fail(), which cleans up by
 * discard() before it throws.
 */
#include "app/platform/media/WavWriter.h"

#include "app/platform/media/MediaError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace corvinelle::platform::media {
namespace {

constexpr std::size_t kHeaderBytes = 58;  // RIFF 12 + "fmt " 8+18 + "fact" 8+4 + "data" 8
// The RIFF size field (everything after its first 8 bytes) is 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
constexpr std::size_t kBufferBytes = 1 << 16;

// Stores the low byte first by shifting, whatever the host's byte order, and moves the caller's
// pointer on; no bounds are checked.
void put16(unsigned char*& at, std::uint16_t v) {
    *at++ = static_cast<unsigned char>(v);
    *at++ = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char*& at, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<unsigned char>(v >> shift);
}
void putTag(unsigned char*& at, const char (&tag)[5]) {
    std::memcpy(at, tag, 4);
    at += 4;
}

std::array<unsigned char, kHeaderBytes> header(std::uint64_t dataBytes, std::uint32_t rate) {
    std::array<unsigned char, kHeaderBytes> bytes{};
    unsigned char* at = bytes.data();
    const auto data = static_cast<std::uint32_t>(dataBytes);
    putTag(at, "RIFF");
    // Fits 32 bits because append() holds dataBytes to kMaxDataBytes. No samples give 50; one
    // second at 48000 Hz gives 192050.
    put32(at, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes));
    putTag(at, "WAVE");
    putTag(at, "fmt ");
    put32(at, 18);
    put16(at, 3);  // WAVE_FORMAT_IEEE_FLOAT
    put16(at, 1);  // channels
    put32(at, rate);
    put32(at, rate * 4);  // bytes per second
    put16(at, 4);   // block align
    put16(at, 32);  // bits per sample
    put16(at, 0);   // cbSize: no extension
    putTag(at, "fact");
    put32(at, 4);
    put32(at, data / 4);  // frames
    putTag(at, "data");
    put32(at, data);
    return bytes;
}

std::string randomSuffix() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string suffix(8, '0');
    for (char& c : suffix) c = "0123456789abcdef"[digit(device)];
    return suffix;
}

}  // namespace

const std::uint64_t WavWriter::kMaxSamples = kMaxDataBytes / 4;

WavWriter::WavWriter(std::filesystem::path target, int sampleRateHz)
    : target_(std::move(target)), sampleRateHz_(sampleRateHz) {
    // The product is taken in 64 bits so it cannot wrap before the comparison; 1073741823 is the
    // highest rate that passes.
    if (sampleRateHz <= 0 || static_cast<std::uint64_t>(sampleRateHz) * 4 > 0xFFFFFFFFull)
        throw MediaError("WAVE sample rate out of range: " + std::to_string(sampleRateHz));
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const std::string name = target_.filename().string();
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const auto candidate = folder / ("." + name + ".tmp-" + randomSuffix());
        // O_EXCL refuses a name that exists, so another writer's temporary file is never opened;
        // only that refusal draws a new suffix.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = candidate;
        } else if (errno != EEXIST) {
            throw MediaError("create " + candidate.string() + ": " + std::strerror(errno));
        }
    }
    if (fd_ < 0) throw MediaError("create a temporary file beside " + target_.string() + ": names taken");
    buffer_.reserve(kBufferBytes);
    const auto placeholder = header(0, static_cast<std::uint32_t>(sampleRateHz_));  // sizes come with finish()
    buffer_.insert(buffer_.end(), placeholder.begin(), placeholder.end());
}

WavWriter::~WavWriter() { discard(); }

void WavWriter::append(std::span<const float> samples) {
    if (fd_ < 0) throw MediaError("append to a finished or failed WAVE writer");
    const std::uint64_t bytes = samples.size() * 4ull;
    // dataBytes_ never exceeds the limit, so the subtraction cannot wrap. Too long a span fails
    // before any of it is buffered.
    if (bytes > kMaxDataBytes - dataBytes_) fail(EFBIG);
    dataBytes_ += bytes;
    std::size_t next = 0;
    while (next < samples.size()) {
        if (buffer_.size() + 4 > kBufferBytes) flushBuffer();
        // The 58 header bytes leave room for 16369 samples in the first buffer, with 2 bytes
        // unused; later buffers hold 16384. The flush above leaves space for at least one sample,
        // so each pass advances.
        const std::size_t take = std::min((kBufferBytes - buffer_.size()) / 4, samples.size() - next);
        const std::size_t at = buffer_.size();
        buffer_.resize(at + take * 4);
        unsigned char* out = buffer_.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples.data() + next, take * 4);
        } else {
            for (const float sample : samples.subspan(next, take)) put32(out, std::bit_cast<std::uint32_t>(sample));
        }
        next += take;
    }
}

void WavWriter::finish() {
    if (fd_ < 0) throw MediaError("finish a finished or failed WAVE writer");
    flushBuffer();
    const auto bytes = header(dataBytes_, static_cast<std::uint32_t>(sampleRateHz_));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Writes at an explicit offset from the start, so the placeholder is replaced and the
        // samples after it stay untouched.
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // The contents must be on disk before the rename, or a crash could leave the target's name on
    // incomplete data.
    if (::fsync(fd_) != 0) fail(errno);
    // Cleared before close(), so that after a failed close discard() does not close a number that
    // may already belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail(errno);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    // The temporary name is gone now; an empty path leaves the destructor nothing to unlink.
    temporary_.clear();
    // The rename itself reaches the disk with the folder.
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void WavWriter::flushBuffer() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin without progress.
        if (n <= 0) fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

// Never returns. The error arrives by value, so the close and unlink in discard() may change errno
// without losing the cause.
void WavWriter::fail(int error) {
    discard();
    // Worded as the movie writer words it: the user reads it as the export's status.
    throw MediaError("Could not write " + target_.string() + ": " + std::strerror(error));
}

// Repeating it does nothing, so the destructor can follow fail() or finish().
void WavWriter::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    buffer_.clear();
}

}  // namespace corvinelle::platform::media
