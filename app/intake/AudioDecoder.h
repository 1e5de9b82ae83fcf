#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Music decoded to mono 32-bit float samples at the file's own rate, and the waveform drawn from
// them. Nothing is resampled or cached: every call reads the file again.
//
// Threads: no state; any thread may call, several at once. decodeMono blocks on the file for the
// whole read: the music import calls it from background work, never on the main thread.
namespace corvinelle::intake::AudioDecoder {

struct MonoAudio {
    std::vector<float> samples;    // one per frame, the mean of its channels; not clamped
    std::uint32_t sampleRate = 0;  // the file's rate in Hz
    double duration = 0.0;         // frames / sampleRate, in seconds
};

inline constexpr int defaultPeakBuckets = 320;

// Throws platform::media::MediaError when the file cannot be opened or decoded or holds no
// sound, and corvinelle::Error (Decode) when it is, or its header says it is, longer than
// 4,294,967,295 frames, reports no positive rate, or its samples do not fit in memory.
MonoAudio decodeMono(const std::filesystem::path& path);

// The RMS of each of `buckets` even slices of the samples, scaled so the loudest is exactly 1
// (all 0 for silence). Empty when there are no samples or fewer than 1 bucket.
std::vector<float> waveformPeaks(std::span<const float> samples, int buckets = defaultPeakBuckets);

}  // namespace corvinelle::intake::AudioDecoder
