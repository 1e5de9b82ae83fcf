#include "app/intake/AudioDecoder.h"

#include "app/bridge/CorvinelleError.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/HugePages.h"
#include "app/platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>

namespace corvinelle::intake::AudioDecoder {

namespace {

// A song's frame count travels as an unsigned 32-bit number.
constexpr std::uint64_t kMaxFrames = std::numeric_limits<std::uint32_t>::max();
// Room reserved from the header's word, at most 1 GiB of floats (101 minutes at 44100 Hz): a
// header that lies about its length costs address space only, as pages are touched when written.
constexpr std::int64_t kMaxReservedFrames = std::int64_t{1} << 28;
// Nor more than the file could hold: even sparse speech codecs spend about a byte per 64 frames,
// so a small file whose header claims hours reserves room for its size, not for its claim. A
// song that beats this only grows its buffer as it decodes.
constexpr std::int64_t kMaxReservedFramesPerFileByte = 64;

// One allocation for the whole song instead of a copy at every doubling. A song's samples are
// tens of megabytes written once in order; asking for transparent huge pages over a long song's
// buffer turns one page fault per 4 KiB into one per 2 MiB, which is most of the cost of filling
// it.
void reserveFor(std::vector<float>& samples, std::int64_t frames) {
    if (frames <= 0) return;
    try {
        samples.reserve(static_cast<std::size_t>(std::min(frames + 4096, kMaxReservedFrames)));
    } catch (const std::bad_alloc&) {
        return;  // the samples grow as they come instead
    }
    platform::media::adviseHugePages(samples.data(), samples.capacity() * sizeof(float));
}

}  // namespace

MonoAudio decodeMono(const std::filesystem::path& path) {
    platform::media::AudioReader reader(path);
    if (!reader.hasAudio()) throw platform::media::MediaError("no audio stream in " + path.string());
    const int rate = reader.sampleRate();
    // An unknown rate would give an infinite or NaN duration, which no later save can write.
    if (rate <= 0) throw Error::decode();

    // A header that states more frames than a song may hold is refused before any room is
    // taken: were it true the decode would fail at the limit anyway, only much later.
    const std::int64_t declaredFrames = reader.estimatedFrames();
    if (static_cast<std::uint64_t>(declaredFrames) > kMaxFrames) throw Error::decode();
    std::error_code sizeError;
    const std::uintmax_t fileBytes = std::filesystem::file_size(path, sizeError);
    const std::int64_t plausibleFrames =
        sizeError ? 0
                  : static_cast<std::int64_t>(std::min<std::uintmax_t>(fileBytes, kMaxReservedFrames)) *
                        kMaxReservedFramesPerFileByte;

    MonoAudio result;
    result.sampleRate = static_cast<std::uint32_t>(rate);
    try {
        reserveFor(result.samples, std::min(declaredFrames, plausibleFrames));
        reader.readPlanar([&](std::span<const float* const> planes, int frames) {
            if (result.samples.size() + static_cast<std::uint64_t>(frames) > kMaxFrames) throw Error::decode();
            const float divisor = static_cast<float>(std::max<std::size_t>(planes.size(), 1));
            const std::size_t start = result.samples.size();
            result.samples.resize(start + static_cast<std::size_t>(frames));
            float* out = result.samples.data() + start;
            for (int i = 0; i < frames; ++i) {
                float sum = 0.0f;  // channel 0 first, in single precision
                for (const float* plane : planes) sum += plane[i];
                out[i] = sum / divisor;
            }
        });
    } catch (const std::bad_alloc&) {
        throw Error::decode();
    }
    result.duration = static_cast<double>(result.samples.size()) / static_cast<double>(rate);
    return result;
}

std::vector<float> waveformPeaks(std::span<const float> samples, int buckets) {
    if (samples.empty() || buckets < 1) return {};
    std::vector<float> peaks(static_cast<std::size_t>(buckets), 0.0f);
    const auto n = static_cast<std::int64_t>(samples.size());
    const std::int64_t count = buckets;
    for (std::int64_t b = 0; b < count; ++b) {
        const std::int64_t start = (b * n) / count;
        const std::int64_t end = std::min(n, ((b + 1) * n) / count);
        if (start >= end) continue;
        float sum = 0.0f;
        for (std::int64_t i = start; i < end; ++i) sum += samples[i] * samples[i];
        peaks[b] = std::sqrt(sum / static_cast<float>(end - start));
    }
    const float divisor = std::max(*std::max_element(peaks.begin(), peaks.end()), 0.000001f);
    for (float& peak : peaks) peak = std::min(1.0f, peak / divisor);
    return peaks;
}

}  // namespace corvinelle::intake::AudioDecoder
