#pragma once

// The playlist mix: cutting each track to its in and out points, levelling it to a common
// loudness, laying the tracks end to end with crossfades, converting every track to the output
// rate (sample-and-hold), summing, and holding the sum under a peak ceiling. Also the closing
// fade and the fit to a length that the export plan and the session's preview mix apply.
//
// Threads: pure functions over their arguments; no state.

#include "engine/core/Records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaline {

// A track's decoded mono sound, as the application hands it in.
struct DecodedTrack {
    std::vector<float> samples;
    uint32_t sample_rate = 0;  // Hz
};

// The session's decoded sound, keyed by track path.
using DecodedAudio = std::unordered_map<std::string, DecodedTrack>;

// One entry of the gathered list: a playlist track with a view of its decoded samples.
// The samples are borrowed from the session's store (never copied); the entry must not outlive
// the store or a change to it.
struct GatheredTrack {
    AudioTrack track;
    std::span<const float> samples;
    uint32_t sample_rate = 0;  // Hz
};

namespace AudioProcessor {

constexpr uint32_t kMixSampleRateHz = 48000;
constexpr float kPeakCeiling = 0.89f;
constexpr double kEndFadeSecs = 2.5;
constexpr double kMaxLoudnessGain = 8.0;        // about +18 dB
constexpr double kSilenceFloorDb = -99.0;       // at or below: never lifted
constexpr double kMinUsableDurationSecs = 0.001;

// ---- Loudness and peak control ----

// Root-mean-square level, squares summed in double; 0 for an empty buffer.
double rms(std::span<const float> samples);

// Brings the buffer toward target_db (RMS dBFS): lifts by at most 8x, never lifts a buffer at
// or below -99 dB, and never lets a sample end above 0.89 in magnitude.
void normalize_loudness(std::span<float> samples, double target_db);

// Scales the buffer down so its peak equals `ceiling` when it is above it; never raises.
void apply_peak_ceiling(std::span<float> samples, float ceiling);

// Every sample x becomes clamp(x * gain, -1, 1), the gain taken in single precision.
void apply_gain(std::span<float> samples, double gain);

// ---- Tracks ----

// A track's samples copied into a buffer of their own, as the session stores them. A song is
// tens of megabytes: the copy is laid out so that filling it costs as little as possible.
std::vector<float> copied_samples(std::span<const float> samples);

// n zero samples in a buffer of their own, laid out likewise: a whole show's sound is made in it.
std::vector<float> zeroed_samples(std::size_t n);

// Track i from the i-th entry of each list: a missing entry gives 0; in and out points are
// raised to at least 0, a NaN point giving 0; durations are kept as given.
std::vector<AudioTrack> make_tracks(std::span<const std::string> paths,
                                    std::span<const double> durations,
                                    std::span<const double> in_points,
                                    std::span<const double> out_points);

// The end of the track's used part, in seconds, within its reported duration (NaN or negative
// durations count as 0); an out point not after the in point means the end of the track.
double effective_out_secs(const AudioTrack& track);

// effective_out_secs minus the clamped in point, at least 0.001 s.
double usable_duration_secs(const AudioTrack& track);

// The playlist's tracks that have decoded sound, in playlist order, as views into `decoded`.
std::vector<GatheredTrack> gather(const AudioPlaylist& playlist, const DecodedAudio& decoded);

// ---- Mixing ----

// A copy of the samples from in_secs to out_secs (out not after in: to the end), measured
// against the samples' own length; empty for no samples or a rate of 0.
std::vector<float> slice_samples(std::span<const float> samples, uint32_t sample_rate,
                                 double in_secs, double out_secs);

// The gain (0..1) of the track at `position` in the gathered list, placed from start_secs for
// duration_secs, at time_secs of a mix mix_length_secs long: crossfade ramps (none into the
// first track), the mix fade-in and fade-out, all multiplied.
double track_gain_at(const AudioPlaylist& playlist, std::size_t position, double start_secs,
                     double duration_secs, double time_secs, double mix_length_secs);

// The gathered tracks mixed to mono at output_rate. Throws std::length_error when the mix is
// too long for a buffer. Room for at least `room` samples is taken, so that a fit up to that
// length pads the mix where it lies instead of copying it.
std::vector<float> mix_playlist(const AudioPlaylist& playlist,
                                std::span<const GatheredTrack> tracks, uint32_t output_rate,
                                std::size_t room = 0);

// Smoothstep fall over the last min(fade_secs, half the buffer) seconds (at least 2 samples),
// the last sample exactly 0. Does nothing to a buffer of fewer than 2 samples.
void apply_end_fade_out(std::span<float> samples, uint32_t sample_rate, double fade_secs);

// Cuts `samples` to n, or pads it with zeros to n; an empty buffer is padded only when
// pad_empty is set.
void fit(std::vector<float>& samples, std::size_t n, bool pad_empty);

// ⌈secs × rate⌉ and ⌊secs × rate⌋ as sample counts: NaN or negative give 0; an infinite count,
// or one no buffer can hold, throws std::length_error.
std::size_t ceil_samples(double secs, double rate);
std::size_t floor_samples(double secs, double rate);

}  // namespace AudioProcessor
}  // namespace tessaline
