#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// The sound of a media file, decoded through libavcodec and handed to a callback one chunk at a
// time, so nothing here holds a whole file's samples. The stream is the file's best audio stream;
// the decoder's own trimming of encoder delay and padding is kept.
//
// Threads: one reader belongs to one thread at a time; separate readers may run in parallel.
// Opening and reading block on the file: call off the main thread.
namespace corvinelle::platform::media {

class AudioReader {
public:
    // One chunk at the stream's own rate and channel count: `frames` floats in each of
    // `planes.size()` planes, channel 0 first. Valid only during the call.
    using PlanarSink = std::function<void(std::span<const float* const> planes, int frames)>;
    // One chunk of mono samples. Valid only during the call.
    using MonoSink = std::function<void(std::span<const float> samples)>;

    // Sound rates outside this range are refused, at opening and should a stream change to one
    // mid-way: no real recording has them, and resampling from a header's 500 MHz to the
    // caller's rate builds filters that take a minute, from a file of a few hundred bytes.
    static constexpr int kMinSampleRateHz = 1000;
    static constexpr int kMaxSampleRateHz = 768000;

    // Opens the file and its decoder. Throws MediaError when the path is not a regular file
    // (a pipe would block), the container cannot be read, its audio has no usable decoder, or
    // its rate is outside kMinSampleRateHz..kMaxSampleRateHz.
    // A file without any audio stream opens: hasAudio() says so.
    explicit AudioReader(const std::filesystem::path& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    bool hasAudio() const;
    // The decoder's rate in Hz and channel count as the header gives them; 0 without audio
    // (or when the header does not say).
    int sampleRate() const;
    int channels() const;
    // The stream's length in frames at sampleRate() as the header states it, for reserving room;
    // 0 when unknown. Not a promise: the decoded count may differ.
    std::int64_t estimatedFrames() const;

    // Each reader reads once, from the start to the end, through one of these. Both throw
    // MediaError (with FFmpeg's text) on a read or decode failure, and when there is no audio.
    // A packet the decoder rejects as invalid data is skipped, as players do.

    // Planar float at sampleRate() and channels(); no resampling and no mixing.
    void readPlanar(const PlanarSink& sink);

    // Mono float at `rate` Hz: every channel weighs 1/N, so a mono file keeps its values and
    // L 0.5 / R 0.25 gives 0.375. Resampled with libswresample, flushed at the end.
    //
    // From `startSecs` (seconds from the start of the file, as its time stamps count them) the
    // reader seeks a little before the start, drops the samples before it and stops decoding
    // once `lengthSecs` of sound (at the file's rate) has passed; without a length it reads to
    // the end. A file that cannot seek is decoded from its beginning instead.
    void readMono(int rate, const MonoSink& sink, double startSecs = 0.0,
                  std::optional<double> lengthSecs = std::nullopt);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace corvinelle::platform::media
