// The sound of one file: the reader's header answers, its mono read at the sound cache's rate,
// and the music import's decode to mono samples. Failures must be the media or application
// error the callers catch.
//
// Decoded samples are capped per input: a few bytes may legitimately decode to hours of
// sound, which says nothing about the reader and would only stall the run. The file's frames
// are counted at its own rate first (as the import decodes them); the mono read and the
// import's decode run only on inputs whose whole sound fits under the cap. Bytes the reader
// cannot open end the input there: the import would only fail on them the same way.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/bridge/CorvinelleError.h"
#include "app/intake/AudioDecoder.h"
#include "app/intake/AudioLoudness.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaError.h"
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/MediaFile.h"
#include "fuzz/support/QuietFfmpeg.h"

namespace media = corvinelle::platform::media;
namespace AudioDecoder = corvinelle::intake::AudioDecoder;

namespace {

constexpr std::size_t kMaxSamplesPerInput = std::size_t{1} << 22;  // 87 s at 48 kHz

struct OverCap {};

enum class Read { Whole, OverCap, Unopened };

// Reads the sound at the file's rate, then as mono at the cache's rate, stopping at the cap.
Read readWithinCap(const std::filesystem::path& path) {
    std::optional<media::AudioReader> planar;
    try {
        planar.emplace(path);
    } catch (const media::MediaError& e) {
        FUZZ_CHECK(*e.what() != '\0');
        return Read::Unopened;
    }
    try {
        if (!planar->hasAudio()) return Read::Whole;
        FUZZ_CHECK(planar->sampleRate() >= 0 && planar->channels() >= 0 && planar->estimatedFrames() >= 0);
        std::size_t frames = 0;
        planar->readPlanar([&](std::span<const float* const> planes, int count) {
            FUZZ_CHECK(count > 0 && !planes.empty());
            frames += static_cast<std::size_t>(count);
            if (frames > kMaxSamplesPerInput) throw OverCap{};
        });
        media::AudioReader mono(path);
        std::size_t samples = 0;
        mono.readMono(corvinelle::intake::AudioLoudness::processSampleRate, [&](std::span<const float> chunk) {
            samples += chunk.size();
            if (samples > kMaxSamplesPerInput) throw OverCap{};
        });
    } catch (const OverCap&) {
        return Read::OverCap;
    } catch (const media::MediaError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    return Read::Whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::quietFfmpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzzing::writeMediaFile(data, size);
    if (readWithinCap(path) != Read::Whole) return 0;
    try {
        const AudioDecoder::MonoAudio audio = AudioDecoder::decodeMono(path);
        FUZZ_CHECK(audio.sampleRate > 0 && std::isfinite(audio.duration));
        AudioDecoder::waveformPeaks(audio.samples);
    } catch (const media::MediaError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    } catch (const corvinelle::Error& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    return 0;
}
