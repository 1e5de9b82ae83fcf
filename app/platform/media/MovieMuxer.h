#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

// Joins the picture of a silent movie and an encoded soundtrack into one MP4 ("faststart": the
// index before the media data, so players start at once). The picture's packets are copied as
// they are, only their times rescaled. The sound is a mono mix encoded apart, beforehand, with
// FFmpeg's native AAC encoder (AAC-LC, stereo with the mix in both channels, 192 kb/s, 48000 Hz),
// whose priming delay the MP4 edit list hides, so the sound starts with the first frame. Encoding
// it apart lets it be made while the picture is still being encoded.
//
// Errors are MediaError with one of these texts: "missing video track" (the movie has no moving
// picture); "export session unavailable" (this FFmpeg lacks the AAC encoder or the MP4 muxer);
// "Could not write <destination>: <reason>" when writing the output fails (a full disk, a file
// size limit, a folder that refuses it); "mux failed" when finishing fails with no reason given;
// else FFmpeg's own text ("No such file or directory"). A cancelled encoding or mux throws
// Cancelled.
//
// Threads: no shared state; separate encoders and muxes may run at once on separate threads.
// Both block for as long as the work takes: call off the main thread.
namespace corvinelle::platform::media {

// A soundtrack encoded for mux(); empty (no sound) when default-made. Moves, never copies.
class EncodedSound {
public:
    EncodedSound();
    ~EncodedSound();
    EncodedSound(EncodedSound&&) noexcept;
    EncodedSound& operator=(EncodedSound&&) noexcept;

    bool isEmpty() const { return !impl_; }

    struct Impl;
    const Impl* impl() const { return impl_.get(); }

private:
    friend class SoundEncoder;
    std::unique_ptr<Impl> impl_;
};

// Encodes a mono soundtrack handed over in pieces, in order, from time 0, so that a long one
// never has to be held whole.
class SoundEncoder {
public:
    // The samples are at `sampleRate` (other rates than 48000 are resampled). `cancelled` is
    // polled between steps and may be empty. Throws MediaError "export session unavailable"
    // without the AAC encoder, "a soundtrack rate must be positive" for a rate of 0 or below.
    explicit SoundEncoder(int sampleRate, std::function<bool()> cancelled = {});
    ~SoundEncoder();
    SoundEncoder(const SoundEncoder&) = delete;
    SoundEncoder& operator=(const SoundEncoder&) = delete;

    // The next samples. Non-finite ones are encoded as silence and the rest clamped to ±1 (the
    // soundtrack is a sum of tracks without a limiter). Throws Cancelled once `cancelled`
    // answers true.
    void append(std::span<const float> mono);
    // The sound of every sample appended, as long as they last; empty when none was. Once only:
    // the encoder takes no more samples after it.
    EncodedSound finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct MuxRequest {
    std::filesystem::path videoPath;   // the silent movie; its first video stream is copied
    std::filesystem::path outputPath;  // created or truncated: the caller's temporary file
    const EncodedSound* sound = nullptr;  // none or empty: a movie without sound
    std::function<bool()> cancelled;   // polled between packets; may be empty
    std::filesystem::path destination;  // the name write errors give; outputPath when empty
};

// Writes request.outputPath. On failure the output is left as far as it got: the caller removes
// its temporary file.
void mux(const MuxRequest& request);

// The length of the movie that mux() would copy (its container's duration), in seconds; 0 when
// the file does not say. Throws as mux() does when the movie cannot be read or has no picture.
double movieDurationSecs(const std::filesystem::path& videoPath);

}  // namespace corvinelle::platform::media
