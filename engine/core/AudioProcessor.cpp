#include "engine/core/AudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <sys/mman.h>

namespace tessaline::AudioProcessor {
namespace {

// Larger counts cannot be allocated as a float buffer (and would not fit size_t either).
const double kMaxSampleCount = static_cast<double>(std::vector<float>().max_size());

std::size_t checked_count(double rounded) {
    if (!(rounded < kMaxSampleCount)) throw std::length_error("sample count out of range");
    return static_cast<std::size_t>(rounded);
}

// 0..1, a NaN gain counting as silence rather than poisoning the sum.
double clamp_unit(double g) {
    if (!(g > 0.0)) return 0.0;
    return g < 1.0 ? g : 1.0;
}

// The scans below keep kLanes independent running values so that they are not bound by the
// latency of one long chain of dependent operations.
constexpr std::size_t kLanes = 8;

float peak_of(std::span<const float> samples) {
    float lanes[kLanes] = {};
    const std::size_t n = samples.size(), whole = n - n % kLanes;
    const float* x = samples.data();
    for (std::size_t i = 0; i < whole; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) {
            const float a = std::fabs(x[i + k]);
            lanes[k] = a > lanes[k] ? a : lanes[k];  // NaN never compares greater: ignored
        }
    float peak = 0.0f;
    for (float a : lanes) peak = a > peak ? a : peak;
    for (std::size_t i = whole; i < n; ++i) {
        const float a = std::fabs(x[i]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

float levelled(float x, float gain) { return std::clamp(x * gain, -1.0f, 1.0f); }

void scale_clamped(std::span<float> samples, float gain) {
    for (float& x : samples) x = levelled(x, gain);
}

// The gain normalize_loudness applies, rounded to single precision as it is applied.
float loudness_gain(std::span<const float> samples, double target_db) {
    const double level = rms(samples);
    const float peak = peak_of(samples);
    double g = 1.0;
    if (level > 1e-12) {
        const double level_db = 20.0 * std::log10(level);
        if (level_db > kSilenceFloorDb) {
            const double wanted = std::pow(10.0, (target_db - level_db) / 20.0);
            if (!std::isnan(wanted)) g = std::min(wanted, kMaxLoudnessGain);
        }
    }
    if (peak > 1e-6f) g = std::min(g, 0.89 / peak);
    return static_cast<float>(g);
}

// The cut [first, last) of n samples at rate r: the in point clamped to the samples' own
// length, the out point at or before it meaning the end.
struct Cut {
    std::size_t first = 0, last = 0;
    std::size_t size() const { return last > first ? last - first : 0; }
};

Cut cut_of(std::size_t n, uint32_t r, double in_secs, double out_secs) {
    if (n == 0 || r == 0) return {};
    const double length = static_cast<double>(n) / r;
    const double s = std::clamp(in_secs, 0.0, length);
    const double e = out_secs > s ? std::min(out_secs, length) : length;
    // n / r * r can land a hair under n; an in point at the very end must still cut nothing.
    const std::size_t a = s >= length ? n : std::min(n, floor_samples(s, r));
    const std::size_t b = std::min(n, ceil_samples(e, r));
    return {a, b};
}

// The number of output samples j with ⌊j × r / R⌋ < m, that is ⌈m × R / r⌉, without overflow.
std::size_t source_limit(std::size_t m, uint32_t r, uint32_t rate) {
    if (r == 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * rate;
    const unsigned __int128 limit = (product + r - 1) / r;
    return limit > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(limit);
}

// Room for n samples, not yet touched. A long mix or song is hundreds of megabytes; faulting it
// in page by page costs more than filling it, so large buffers ask the kernel for huge pages
// before they are first touched. The advice is only a hint: where it is refused nothing changes.
std::vector<float> reserved_buffer(std::size_t n) {
    constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
    std::vector<float> buffer;
    buffer.reserve(n);
    const std::size_t bytes = n * sizeof(float);
    if (bytes >= 2 * kHugePageBytes) {
        const auto first = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t begin = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        const std::uintptr_t end = (first + bytes) & ~(kHugePageBytes - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    return buffer;
}

struct Placement {
    Cut cut;
    double start = 0.0, duration = 0.0;
};

// The span [first, last) of output indices j over which a track's gain is exactly 1: after its
// crossfade-in and the mix fade-in, before its crossfade-out, the mix fade-out and its end.
// Each of those conditions is monotone in j (t = S + j / R never decreases), so a binary search
// finds the span, and skipping the envelope there changes no sample.
struct SteadySpan {
    std::size_t first = 0, last = 0;
};

SteadySpan steady_span(const AudioPlaylist& playlist, std::size_t position, double start,
                       double duration, double mix_length, double out_rate, std::size_t count) {
    const double end = start + duration;
    const double cf = playlist.crossfade_secs > 0.0 ? playlist.crossfade_secs : 0.0;
    const double fade_in = playlist.fade_in_secs, fade_out = playlist.fade_out_secs;
    const auto time = [&](std::size_t j) { return start + static_cast<double>(j) / out_rate; };
    const auto ramping_in = [&](std::size_t j) {
        const double t = time(j);
        return (position > 0 && cf > 0.0 && t - start < cf) || (fade_in > 0.0 && t < fade_in);
    };
    const auto ramping_out = [&](std::size_t j) {
        const double t = time(j);
        return !(t <= end) || (cf > 0.0 && t > end - cf) ||
               (fade_out > 0.0 && t > mix_length - fade_out);
    };
    // First j in [lo, hi) where pred turns true (pred false then true), hi when it never does.
    const auto partition = [](std::size_t lo, std::size_t hi, auto pred) {
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (pred(mid)) hi = mid; else lo = mid + 1;
        }
        return lo;
    };
    const std::size_t first =
        partition(0, count, [&](std::size_t j) { return !ramping_in(j); });
    const std::size_t last = partition(first, count, ramping_out);
    return {first, last};
}

// Adds one cut track into the mix, levelled by `level` (each sample exactly what
// normalize_loudness would leave in a copy), sample-and-hold from its rate r to the output rate,
// each sample weighted by the track's gain envelope.
void add_track(std::vector<float>& out, std::span<const float> cut, float level, uint32_t r,
               uint32_t rate, const AudioPlaylist& playlist, std::size_t position,
               const Placement& p, double mix_length) {
    const double out_rate = rate;
    const std::size_t f = floor_samples(p.start, out_rate);
    const std::size_t c = floor_samples(p.duration, out_rate);
    const std::size_t room = out.size() > f ? out.size() - f : 0;
    const std::size_t m = cut.size();
    // Past this j the source index q would reach m.
    const std::size_t count = std::min({c, room, source_limit(m, r, rate)});
    if (count == 0) return;  // also every output rate of 0
    const SteadySpan steady =
        steady_span(playlist, position, p.start, p.duration, mix_length, out_rate, count);

    // q = ⌊j × r / R⌋ kept exactly in integers, stepped instead of multiplied: no overflow.
    const uint64_t q_step = r / rate, rem_step = r % rate;
    uint64_t q = 0, rem = 0;
    const auto advance = [&] {
        q += q_step;
        rem += rem_step;
        if (rem >= rate) {
            rem -= rate;
            ++q;
        }
    };
    float* dst = out.data() + f;
    const auto ramp = [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j, advance()) {
            const double t = p.start + static_cast<double>(j) / out_rate;
            const double g = track_gain_at(playlist, position, p.start, p.duration, t, mix_length);
            dst[j] += static_cast<float>(static_cast<double>(levelled(cut[q], level)) * g);
        }
    };
    ramp(0, steady.first);
    if (r == rate) {
        for (std::size_t j = steady.first; j < steady.last; ++j) dst[j] += levelled(cut[j], level);
        q = steady.last;
    } else {
        for (std::size_t j = steady.first; j < steady.last; ++j, advance())
            dst[j] += levelled(cut[q], level);
    }
    ramp(steady.last, count);
}

}  // namespace

// ---- Loudness and peak control ----

double rms(std::span<const float> samples) {
    if (samples.empty()) return 0.0;
    double lanes[kLanes] = {};
    const std::size_t n = samples.size(), whole = n - n % kLanes;
    const float* x = samples.data();
    for (std::size_t i = 0; i < whole; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            lanes[k] += static_cast<double>(x[i + k]) * x[i + k];
    double sum = 0.0;
    for (double lane : lanes) sum += lane;
    for (std::size_t i = whole; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

void normalize_loudness(std::span<float> samples, double target_db) {
    if (samples.empty()) return;
    scale_clamped(samples, loudness_gain(samples, target_db));
}

void apply_peak_ceiling(std::span<float> samples, float ceiling) {
    const float peak = peak_of(samples);
    if (peak > ceiling && peak > 1e-6f) scale_clamped(samples, ceiling / peak);
}

void apply_gain(std::span<float> samples, double gain) {
    scale_clamped(samples, static_cast<float>(gain));
}

// ---- Tracks ----

std::vector<AudioTrack> make_tracks(std::span<const std::string> paths,
                                    std::span<const double> durations,
                                    std::span<const double> in_points,
                                    std::span<const double> out_points) {
    const auto at = [](std::span<const double> list, std::size_t i) {
        return i < list.size() ? list[i] : 0.0;
    };
    const auto point = [](double v) { return v > 0.0 ? v : 0.0; };  // NaN → 0
    std::vector<AudioTrack> tracks;
    tracks.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        AudioTrack t;
        t.path = paths[i];
        t.duration_secs = at(durations, i);
        t.in_secs = point(at(in_points, i));
        t.out_secs = point(at(out_points, i));
        tracks.push_back(std::move(t));
    }
    return tracks;
}

double effective_out_secs(const AudioTrack& track) {
    const double d = track.duration_secs > 0.0 ? track.duration_secs : 0.0;  // NaN → 0
    const double i = track.in_secs > 0.0 ? std::min(track.in_secs, d) : 0.0;
    return track.out_secs > i ? std::min(track.out_secs, d) : d;
}

double usable_duration_secs(const AudioTrack& track) {
    const double d = track.duration_secs > 0.0 ? track.duration_secs : 0.0;
    const double i = track.in_secs > 0.0 ? std::min(track.in_secs, d) : 0.0;
    const double usable = effective_out_secs(track) - i;
    return usable > kMinUsableDurationSecs ? usable : kMinUsableDurationSecs;
}

std::vector<GatheredTrack> gather(const AudioPlaylist& playlist, const DecodedAudio& decoded) {
    std::vector<GatheredTrack> gathered;
    for (const AudioTrack& track : playlist.tracks) {
        const auto it = decoded.find(track.path);
        if (it == decoded.end()) continue;  // not decoded: not heard
        gathered.push_back({track, it->second.samples, it->second.sample_rate});
    }
    return gathered;
}

// ---- Mixing ----

std::vector<float> slice_samples(std::span<const float> samples, uint32_t sample_rate,
                                 double in_secs, double out_secs) {
    const Cut cut = cut_of(samples.size(), sample_rate, in_secs, out_secs);
    const auto first = samples.begin() + static_cast<std::ptrdiff_t>(cut.first);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(cut.size()));
}

double track_gain_at(const AudioPlaylist& playlist, std::size_t position, double start_secs,
                     double duration_secs, double time_secs, double mix_length_secs) {
    const double s = start_secs, e = start_secs + duration_secs, t = time_secs;
    if (!(s <= t && t <= e)) return 0.0;
    const double cf = playlist.crossfade_secs > 0.0 ? playlist.crossfade_secs : 0.0;
    double g = 1.0;
    if (position > 0 && cf > 0.0 && t - s < cf) g = std::clamp((t - s) / cf, 0.0, 1.0);
    if (cf > 0.0 && t > e - cf) g *= std::clamp((e - t) / cf, 0.0, 1.0);
    const double fade_in = playlist.fade_in_secs, fade_out = playlist.fade_out_secs;
    if (fade_in > 0.0 && t < fade_in) g *= std::clamp(t / fade_in, 0.0, 1.0);
    if (fade_out > 0.0 && t > mix_length_secs - fade_out)
        g *= std::clamp((mix_length_secs - t) / fade_out, 0.0, 1.0);
    return clamp_unit(g);
}

std::vector<float> mix_playlist(const AudioPlaylist& playlist,
                                std::span<const GatheredTrack> tracks, uint32_t output_rate,
                                std::size_t room) {
    if (tracks.empty()) return {};

    // Every placement comes from the cut indices alone, so the output is allocated once; each
    // track is then read through its levelling gain straight from the stored samples, so no
    // copy of any track is made and peak memory is the output alone.
    const double overlap = std::isnan(playlist.crossfade_secs) ? 0.0 : playlist.crossfade_secs;
    std::vector<Placement> placements;
    placements.reserve(tracks.size());
    double previous_end = 0.0;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const GatheredTrack& g = tracks[k];
        Placement p;
        p.cut = cut_of(g.samples.size(), g.sample_rate, g.track.in_secs,
                       effective_out_secs(g.track));
        // A rate of 0 has no length: placed with duration 0, like an empty cut.
        p.duration = g.sample_rate == 0
                         ? 0.0
                         : static_cast<double>(p.cut.size()) / g.sample_rate;
        if (k > 0) {
            const double start = previous_end - overlap;
            p.start = start > 0.0 ? start : 0.0;  // NaN → 0
        }
        previous_end = p.start + p.duration;
        placements.push_back(p);
    }
    const double mix_length = previous_end;

    const std::size_t length = ceil_samples(mix_length, output_rate);
    std::vector<float> out = reserved_buffer(std::max(length, room));
    out.resize(length);  // value-initialised: zeros
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const Placement& p = placements[k];
        if (p.cut.size() == 0) continue;
        const auto cut = tracks[k].samples.subspan(p.cut.first, p.cut.size());
        const float level = loudness_gain(cut, playlist.loudness_target_db);
        add_track(out, cut, level, tracks[k].sample_rate, output_rate, playlist, k, p, mix_length);
    }
    apply_peak_ceiling(out, kPeakCeiling);
    return out;
}

void apply_end_fade_out(std::span<float> samples, uint32_t sample_rate, double fade_secs) {
    const std::size_t n = samples.size();
    if (n < 2 || sample_rate == 0 || !(fade_secs > 0.0)) return;
    const double half = static_cast<double>(n) / sample_rate / 2.0;
    const double m_rounded = std::round(std::min(fade_secs, half) * sample_rate);
    const std::size_t m =
        std::max<std::size_t>(2, std::min(n, static_cast<std::size_t>(m_rounded)));
    float* tail = samples.data() + (n - m);
    for (std::size_t k = 0; k < m; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(m - 1);
        const double factor = 1.0 - u * u * (3.0 - 2.0 * u);
        tail[k] = static_cast<float>(static_cast<double>(tail[k]) * factor);
    }
    samples[n - 1] = 0.0f;
}

void fit(std::vector<float>& samples, std::size_t n, bool pad_empty) {
    // The fitted buffer is kept by the session: a cut gives back the rest of a long mix, and
    // padding grows to exactly n rather than by the vector's doubling.
    if (samples.size() > n) {
        samples.resize(n);
        samples.shrink_to_fit();
    } else if (samples.size() < n && (pad_empty || !samples.empty())) {
        if (samples.capacity() < n) {
            std::vector<float> grown = reserved_buffer(n);
            grown.assign(samples.begin(), samples.end());
            samples.swap(grown);
        }
        samples.resize(n, 0.0f);
    }
}

std::size_t ceil_samples(double secs, double rate) {
    const double x = secs * rate;
    if (!(x > 0.0)) return 0;
    return checked_count(std::ceil(x));
}

std::size_t floor_samples(double secs, double rate) {
    const double x = secs * rate;
    if (!(x > 0.0)) return 0;
    return checked_count(std::floor(x));
}

std::vector<float> zeroed_samples(std::size_t n) {
    std::vector<float> buffer = reserved_buffer(n);
    buffer.resize(n);  // value-initialised: zeros
    return buffer;
}

std::vector<float> copied_samples(std::span<const float> samples) {
    std::vector<float> copy = reserved_buffer(samples.size());
    copy.assign(samples.begin(), samples.end());
    return copy;
}

}  // namespace tessaline::AudioProcessor
