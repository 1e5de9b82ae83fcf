/*
 * Checks the AudioProcessor functions in the order in which sound passes through them, from single
 * buffers up to a whole playlist. gather pairs playlist tracks with decoded samples, and
 * mix_playlist cuts, levels, places and fades them into one buffer. Small steps are compared with
 * values worked out by hand; the mix is also compared with reference_mix, a slow version built
 * from the same public helpers. A GatheredTrack only borrows its samples, so each test keeps the
 * source vectors alive until the mix is done.
 */
#include "engine/core/AudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace tessaline;
namespace AP = tessaline::AudioProcessor;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The product is truncated to a whole number of samples, which loses nothing for the whole seconds
// used here.
std::vector<float> constant(double secs, uint32_t rate, float value) {
    return std::vector<float>(static_cast<std::size_t>(secs * rate), value);
}

// An out point of 0 means "to the end", so the defaults stand for the uncut track.
AudioTrack track(const char* path, double duration, double in = 0.0, double out = 0.0) {
    return AudioTrack{path, duration, in, out};
}

// A constant 0.1 track levelled to -14 dBFS RMS.
const float kLevelled = [] {
    // The RMS of a single sample is its own size, so 0.1 is -20 dB and needs a factor of
    // 10^(6/20), about 1.995. The value comes from the code under test; the first mix test pins it
    // to a literal.
    std::vector<float> v{0.1f};
    AP::normalize_loudness(v, -14.0);
    return v[0];
}();

// at() throws for a time past the end, so a mix that came out too short fails the test instead of
// reading stray memory.
float at_secs(const std::vector<float>& mix, double secs) {
    return mix.at(static_cast<std::size_t>(secs * 48000));
}

}  // namespace

// ---- Loudness and peak control ----

TEST(AudioLoudness, LevelsTowardTargetWithinLiftAndPeakLimits) {
    // Silence has no finite level in decibels, so it must pass through unchanged and not turn into
    // NaN or infinity.
    std::vector<float> zeros(100, 0.0f);
    AP::normalize_loudness(zeros, -14.0);
    EXPECT_EQ(zeros, std::vector<float>(100, 0.0f));

    // -30 dB RMS, peak 0.5: the level rule wants ~6.31, the peak rule holds it to 1.78.
    std::vector<float> spike(250, 0.0f);
    spike[0] = 0.5f;
    // One sample of 0.5 among 250 has a mean square of 0.25 / 250 = 0.001, which is -30 dB. The 16
    // dB to the target would be a factor of 6.31, while 0.89 / 0.5 allows only 1.78.
    EXPECT_NEAR(20 * std::log10(AP::rms(spike)), -30.0, 1e-9);
    AP::normalize_loudness(spike, -14.0);
    EXPECT_EQ(spike[0], 0.89f);
    EXPECT_EQ(spike[1], 0.0f);

    // The first row would need 46 dB, a factor of about 200, to reach the target, so it shows the
    // limit of 8 at work.
    const struct { float in; float out; } cases[] = {
        {0.001f, 0.001f * 8.0f},  // -60 dB: lifted by the maximum 8
        {1e-5f, 1e-5f},           // -100 dB: near silence is never lifted
        {0.1f, 0.19952623f},      // -20 dB → -14 dB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<float> v(480, c.in);
        AP::normalize_loudness(v, -14.0);
        EXPECT_EQ(v.front(), c.out);
        EXPECT_EQ(v.back(), c.out);
    }

    std::vector<float> loud(480, 0.5011872f);  // -6 dB: turned down 8 dB
    AP::normalize_loudness(loud, -14.0);
    // The cut from -6 to -14 dB is 10^(-8/20) = 0.398107; the limits on lifting play no part when
    // a track is turned down.
    EXPECT_NEAR(loud[0] / 0.5011872, 0.398107, 1e-6);
}

TEST(AudioLoudness, IgnoresNaNForPeakAndLeavesEmptyAlone) {
    std::vector<float> empty;
    AP::normalize_loudness(empty, -14.0);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(AP::rms(empty), 0.0);

    // The largest number is 1.78, so the factor is 0.89 / 1.78 = 0.5 and -0.5 becomes -0.25. The
    // NaN neither hides that peak nor is replaced.
    std::vector<float> v{std::numeric_limits<float>::quiet_NaN(), 1.78f, -0.5f};
    AP::apply_peak_ceiling(v, 0.89f);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 0.89f);
    EXPECT_EQ(v[2], -0.25f);
}

TEST(AudioPeakCeiling, ScalesDownToCeilingButNeverRaises) {
    // One factor applies to the whole buffer, here 0.5, so the samples keep their proportions
    // rather than being clipped one by one.
    std::vector<float> high{1.78f, -0.6f, 0.3f};
    AP::apply_peak_ceiling(high, 0.89f);
    EXPECT_EQ(high, (std::vector<float>{0.89f, -0.3f, 0.15f}));

    // A peak exactly at the ceiling must leave every sample bit for bit as it was.
    std::vector<float> at{0.89f, -0.2f};
    AP::apply_peak_ceiling(at, 0.89f);
    EXPECT_EQ(at, (std::vector<float>{0.89f, -0.2f}));

    std::vector<float> quiet{0.1f, -0.2f};
    AP::apply_peak_ceiling(quiet, 0.89f);
    EXPECT_EQ(quiet, (std::vector<float>{0.1f, -0.2f}));
}

TEST(AudioGain, ClampsToFullScale) {
    std::vector<float> v{0.5f, -0.7f, 0.2f, 0.0f};
    // Unlike the peak ceiling, gain clips each sample on its own: -0.7 doubled is -1.4 and stops
    // at -1, while 0.2 still becomes 0.4.
    AP::apply_gain(v, 2.0);
    EXPECT_EQ(v, (std::vector<float>{1.0f, -1.0f, 0.4f, 0.0f}));
}

// ---- Tracks ----

TEST(AudioTracks, MakeTracksFillsMissingEntriesAndRaisesPoints) {
    const std::vector<std::string> paths{"a.mp3", "b.mp3", "c.mp3"};
    const std::vector<double> durations{10.0};
    // The lists may be shorter than the paths, and a missing entry reads as 0. NaN and negative in
    // points also become 0.
    const std::vector<double> ins{kNaN, -2.0, 1.5};
    const std::vector<double> outs{4.0};
    const auto tracks = AP::make_tracks(paths, durations, ins, outs);
    ASSERT_EQ(tracks.size(), 3u);
    const struct { const char* path; double d, in, out; } want[] = {
        {"a.mp3", 10.0, 0.0, 4.0}, {"b.mp3", 0.0, 0.0, 0.0}, {"c.mp3", 0.0, 1.5, 0.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i].path, want[i].path);
        EXPECT_EQ(tracks[i].duration_secs, want[i].d);
        EXPECT_EQ(tracks[i].in_secs, want[i].in);
        EXPECT_EQ(tracks[i].out_secs, want[i].out);
    }
    // A NaN duration is kept as it is, unlike a NaN in point, and is dealt with later by
    // effective_out_secs, which gives 0 for it.
    const std::vector<double> nan_duration{kNaN};
    EXPECT_TRUE(std::isnan(AP::make_tracks(paths, nan_duration, {}, {})[0].duration_secs));
}

TEST(AudioTracks, EffectiveOutAndUsableDuration) {
    // Columns are duration, in, out, then the expected effective end and usable length. In the
    // first row 5 - 2 leaves 3; where nothing is left, the usable length stays at 0.001 and never
    // reaches 0.
    const struct { double d, in, out, eff, usable; } cases[] = {
        {10, 2, 5, 5, 3},
        {10, 2, 0, 10, 8},      // out 0: to the end
        {10, 5, 3, 10, 5},      // out before in: to the end
        {10, 2, 15, 10, 8},     // out past the duration
        {10, 12, 0, 10, 0.001}, // in past the duration: clamped, usable floor
        {0, 2, 5, 0, 0.001},
        {kNaN, 0, 5, 0, 0.001},
        {-3, 0, 5, 0, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.in << " " << c.out);
        const AudioTrack t = track("x", c.d, c.in, c.out);
        EXPECT_DOUBLE_EQ(AP::effective_out_secs(t), c.eff);
        EXPECT_DOUBLE_EQ(AP::usable_duration_secs(t), c.usable);
    }
}

TEST(AudioTracks, GatherKeepsPlaylistOrderAndBorrowsSamples) {
    AudioPlaylist playlist;
    playlist.tracks = {track("a", 1), track("b", 1), track("c", 1, 0.5)};
    DecodedAudio decoded;
    decoded["c"] = {{0.1f, 0.2f}, 44100};
    decoded["a"] = {{0.3f}, 48000};
    decoded["unused"] = {{0.4f}, 48000};
    // Order comes from the playlist, not from the map, where c was put in first. Track b has no
    // decoded sound and drops out, and a sound that no track names is ignored.
    const auto g = AP::gather(playlist, decoded);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].track.path, "a");
    EXPECT_EQ(g[1].track.path, "c");
    EXPECT_EQ(g[1].track.in_secs, 0.5);
    EXPECT_EQ(g[1].sample_rate, 44100u);
    EXPECT_EQ(g[1].samples.data(), decoded["c"].samples.data());  // a view, not a copy
    EXPECT_EQ(g[1].samples.size(), 2u);
}

TEST(AudioTracks, FitCutsOrPads) {
    // The flag matters only for empty input: a short buffer that holds something is padded with
    // zeros either way.
    const struct { std::vector<float> in; std::size_t n; bool pad_empty; std::vector<float> out; }
        cases[] = {
            {{1, 2, 3}, 2, false, {1, 2}},
            {{1}, 3, false, {1, 0, 0}},
            {{}, 3, false, {}},
            {{}, 3, true, {0, 0, 0}},
            {{1, 2}, 0, true, {}},
        };
    for (const auto& c : cases) {
        auto v = c.in;
        AP::fit(v, c.n, c.pad_empty);
        EXPECT_EQ(v, c.out);
    }
}

TEST(AudioTracks, SampleCountsGuardBadProducts) {
    EXPECT_EQ(AP::ceil_samples(kNaN, 48000), 0u);
    EXPECT_EQ(AP::ceil_samples(-1.0, 48000), 0u);
    // 17.5724 × 48000 is about 843475.2, so rounding up and rounding down differ by one sample.
    EXPECT_EQ(AP::ceil_samples(17.5724, 48000), 843476u);
    EXPECT_EQ(AP::floor_samples(17.5724, 48000), 843475u);
    // Converting infinity or 1e30 to an integer type is undefined in C++, so such a product has to
    // throw before the cast.
    EXPECT_THROW(AP::ceil_samples(kInf, 48000), std::length_error);
    EXPECT_THROW(AP::floor_samples(1e30, 48000), std::length_error);
}

// ---- Cutting ----

TEST(AudioSlice, CutsBetweenPointsAgainstTheSamplesOwnLength) {
    // Each sample holds its own index, so a wrong cut shows at once where it began and ended.
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(static_cast<float>(i));  // 1 s at 10 Hz
    // The in point rounds down and the out point up, so a sample that is only partly inside the
    // range is kept.
    const struct { double in, out; std::size_t first, last; } cases[] = {
        {0.25, 0.75, 2, 8},  // ⌊2.5⌋ to ⌈7.5⌉
        {0.3, 0.0, 3, 10},   // out 0: to the end
        {0.5, 0.2, 5, 10},   // out before in: to the end
        {0.5, 0.5, 5, 10},
        {0.0, 5.0, 0, 10},   // out past the samples
        {-1.0, 0.4, 0, 4},
        {1.0, 0.0, 10, 10},  // in at the end: nothing
        {2.0, 3.0, 10, 10},  // in beyond the samples: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " " << c.out);
        const auto cut = AP::slice_samples(ten, 10, c.in, c.out);
        EXPECT_EQ(cut, std::vector<float>(ten.begin() + c.first, ten.begin() + c.last));
    }
    EXPECT_TRUE(AP::slice_samples({}, 48000, 0, 0).empty());
    // A rate of 0 gives the samples no length in time, so the cut is empty even though the vector
    // is not.
    EXPECT_TRUE(AP::slice_samples(ten, 0, 0, 0).empty());
    // 1 / 49 × 49 rounds below 1: an in point past the end must still cut nothing.
    const std::vector<float> one{0.5f};
    EXPECT_TRUE(AP::slice_samples(one, 49, 1.0, 0.0).empty());
}

// ---- Gain envelope ----

TEST(AudioGainEnvelope, RampsMultiplyAndFirstTrackHasNoRampIn) {
    AudioPlaylist p;  // crossfade 3, fade-in 1.5, fade-out 2.5
    // Columns are track index, start, length, time, end of the mix and expected gain. In the fifth
    // row track 1 ends at 17, so at 15 the crossfade gives 2 / 3 and the fade-out 2 / 2.5 = 0.8,
    // and the two are multiplied.
    const struct { std::size_t k; double s, d, t, mix, g; } cases[] = {
        {0, 0, 10, 0.75, 17, 0.5},            // mix fade-in only
        {0, 0, 10, 5, 17, 1.0},
        {0, 0, 10, 8, 17, 2.0 / 3},           // crossfade out
        {1, 7, 10, 8, 17, 1.0 / 3},           // crossfade in
        {1, 7, 10, 15, 17, 2.0 / 3 * 0.8},    // crossfade out × mix fade-out
        {0, 0, 10, 9, 10, 1.0 / 3 * 0.4},     // a single track's tail
        {1, 7, 10, 6.9, 17, 0.0},             // before the track
        {1, 7, 10, 17.1, 17, 0.0},            // after it
        {0, 0, 10, 17, 17, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " t=" << c.t);
        EXPECT_NEAR(AP::track_gain_at(p, c.k, c.s, c.d, c.t, c.mix), c.g, 1e-12);
    }
    p.crossfade_secs = kNaN;  // no crossfade ramps at all
    p.fade_in_secs = 0;
    // At 7.5 a crossfade of 3 would give 0.5 / 3. With NaN no ramp applies, and the fade-out
    // starts only at 14.5, so the gain is exactly 1.
    EXPECT_EQ(AP::track_gain_at(p, 1, 7, 10, 7.5, 17), 1.0);
}

// ---- Mixing ----

TEST(AudioMix, TwoTracksCrossfadeWithComplementaryRamps) {
    AudioPlaylist p;
    p.tracks = {track("a", 10), track("b", 10)};
    const auto a = constant(10, 48000, 0.1f), b = constant(10, 48000, 0.1f);
    const std::vector<GatheredTrack> g{{p.tracks[0], a, 48000}, {p.tracks[1], b, 48000}};
    const auto mix = AP::mix_playlist(p, g, 48000);
    // The second track starts at 10 - 3 = 7 s and ends at 17 s, which makes 17 × 48000 samples.
    ASSERT_EQ(mix.size(), 816000u);
    EXPECT_EQ(kLevelled, 0.19952623f);
    EXPECT_EQ(at_secs(mix, 5.0), kLevelled);
    EXPECT_EQ(at_secs(mix, 0.75), kLevelled * 0.5f);
    for (double t : {7.0, 7.5, 8.5, 9.0, 9.9}) {  // the ramps sum to one across the overlap
        SCOPED_TRACE(t);
        EXPECT_NEAR(at_secs(mix, t), kLevelled, 1e-7);
    }
    // At 14.25 s only the crossfade ramp of the last track is running, (17 - 14.25) / 3; the
    // fade-out joins it at 14.5 s.
    EXPECT_NEAR(at_secs(mix, 14.25), kLevelled * (2.75 / 3), 1e-7);
    EXPECT_NEAR(at_secs(mix, 15.0), kLevelled * (2.0 / 3) * 0.8, 1e-7);
    EXPECT_LT(mix.back(), 1e-5f);
}

TEST(AudioMix, CrossfadeRampsAreLinear) {
    // A silent partner shows each ramp on its own: silence stays silent through levelling.
    AudioPlaylist p;
    p.tracks = {track("a", 10), track("b", 10)};
    const auto tone = constant(10, 48000, 0.1f), silence = constant(10, 48000, 0.0f);
    // The same two sounds are used in both orders, so one mix holds only the falling ramp and the
    // other only the rising one.
    const std::vector<GatheredTrack> out{{p.tracks[0], tone, 48000}, {p.tracks[1], silence, 48000}};
    const std::vector<GatheredTrack> in{{p.tracks[0], silence, 48000}, {p.tracks[1], tone, 48000}};
    const auto falling = AP::mix_playlist(p, out, 48000), rising = AP::mix_playlist(p, in, 48000);
    // The overlap runs from 7 to 10 s, clear of the fade-in and of the fade-out at 14.5 s. At x =
    // 1.5 both ramps stand at one half.
    for (double x : {0.0, 0.6, 1.5, 2.4}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(at_secs(falling, 7 + x), kLevelled * (3 - x) / 3, 1e-7);
        EXPECT_NEAR(at_secs(rising, 7 + x), kLevelled * x / 3, 1e-7);
    }
}

TEST(AudioMix, SingleTrackFadesInAndMultipliesItsTailRamps) {
    AudioPlaylist p;
    p.tracks = {track("a", 10)};
    const auto a = constant(10, 48000, 0.1f);
    const std::vector<GatheredTrack> g{{p.tracks[0], a, 48000}};
    const auto mix = AP::mix_playlist(p, g, 48000);
    ASSERT_EQ(mix.size(), 480000u);
    EXPECT_EQ(mix[0], 0.0f);
    EXPECT_EQ(at_secs(mix, 0.75), kLevelled * 0.5f);
    EXPECT_EQ(at_secs(mix, 1.5), kLevelled);
    // The crossfade ramp also falls at the end of a track that has no successor. It starts here at
    // 10 - 3 = 7 s, still at exactly 1, and the fade-out joins it at 7.5 s.
    EXPECT_EQ(at_secs(mix, 7.0), kLevelled);
    EXPECT_NEAR(at_secs(mix, 7.3), kLevelled * (2.7 / 3), 1e-7);           // crossfade ramp only
    EXPECT_NEAR(at_secs(mix, 9.0), kLevelled * (1.0 / 3) * 0.4, 1e-7);     // both multiplied
}

TEST(AudioMix, SampleAndHoldConvertsRatesAtTrueSpeed) {
    AudioPlaylist p;
    p.tracks = {track("a", 10)};
    std::vector<float> src(441000);  // distinct values so each output names its source index
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 4096) * 1e-4f;
    const std::vector<GatheredTrack> g44{{p.tracks[0], src, 44100}};
    const auto mix = AP::mix_playlist(p, g44, 48000);
    ASSERT_EQ(mix.size(), 480000u);
    auto levelled = src;
    // The whole source is levelled here because the mix levels the whole cut, and this track has
    // no cut points.
    AP::normalize_loudness(levelled, -14.0);
    for (std::size_t j = 2 * 48000; j < 6 * 48000; ++j) {  // steady part: gain 1
        // Whole-number division picks the held source sample: outputs 96000 and 96001 both read
        // 88200, and 96002 reads 88201. Any interpolation would break the exact comparison.
        const std::size_t q = j * 44100 / 48000;
        ASSERT_EQ(mix[j], levelled[q]) << j;
    }

    const std::vector<GatheredTrack> g96{{p.tracks[0], src, 96000}};  // 4.59 s at 96000 Hz
    const auto skipping = AP::mix_playlist(p, g96, 48000);
    ASSERT_EQ(skipping.size(), 220500u);
    auto levelled96 = src;
    AP::normalize_loudness(levelled96, -14.0);
    // The fade-in ends at 1.5 s, sample 72000, and the tail ramp starts at 4.59375 - 3 = 1.59375
    // s, sample 76500. Only between them is the gain 1, so the exact comparison has to stay
    // inside.
    for (std::size_t j = 72000; j < 76000; ++j)  // between the fade-in and the tail ramp
        ASSERT_EQ(skipping[j], levelled96[2 * j]) << j;

    std::vector<float> half(240000);
    for (std::size_t i = 0; i < half.size(); ++i) half[i] = static_cast<float>(i % 4096) * 1e-4f;
    const std::vector<GatheredTrack> g24{{p.tracks[0], half, 24000}};
    const auto doubled = AP::mix_playlist(p, g24, 48000);
    ASSERT_EQ(doubled.size(), 480000u);
    auto levelled_half = half;
    AP::normalize_loudness(levelled_half, -14.0);
    // At half the output rate each source sample is held for two outputs, so the 5 s at 48000 Hz
    // that the count might suggest last 10 s.
    for (std::size_t j = 2 * 48000; j < 6 * 48000; j += 2) {
        ASSERT_EQ(doubled[j], levelled_half[j / 2]) << j;
        ASSERT_EQ(doubled[j + 1], levelled_half[j / 2]) << j;
    }
}

// The mix written out the plain way: copy, level, then every sample through the envelope.
std::vector<float> reference_mix(const AudioPlaylist& p, const std::vector<GatheredTrack>& g,
                                 uint32_t rate) {
    // Holds one track after cutting and levelling: its samples, their rate, and its start and
    // length in seconds. All tracks are placed before any is mixed, because the envelope needs the
    // end of the whole mix.
    struct Placed { std::vector<float> cut; uint32_t r; double s, d; };
    std::vector<Placed> placed;
    double end = 0;
    for (std::size_t k = 0; k < g.size(); ++k) {
        auto cut = AP::slice_samples(g[k].samples, g[k].sample_rate, g[k].track.in_secs,
                                     AP::effective_out_secs(g[k].track));
        const double d = g[k].sample_rate ? double(cut.size()) / g[k].sample_rate : 0.0;
        // Each track starts one crossfade before the previous end, but never before 0, which
        // matters when the previous track is shorter than the crossfade.
        const double s = k == 0 ? 0.0 : std::max(end - p.crossfade_secs, 0.0);
        end = s + d;
        // Levelling follows the cut, so sound outside the in and out points has no influence on
        // the level.
        AP::normalize_loudness(cut, p.loudness_target_db);
        placed.push_back({std::move(cut), g[k].sample_rate, s, d});
    }
    std::vector<float> out(static_cast<std::size_t>(std::ceil(end * rate)), 0.0f);
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const Placed& t = placed[k];
        // Start and length round down while the total above rounds up, so the loop also checks
        // against the size of the output.
        const auto f = static_cast<std::size_t>(std::floor(t.s * rate));
        const auto c = static_cast<std::size_t>(std::floor(t.d * rate));
        for (std::size_t j = 0; j < c && f + j < out.size(); ++j) {
            const std::size_t q = j * t.r / rate;
            if (q >= t.cut.size()) break;
            const double gain = AP::track_gain_at(p, k, t.s, t.d, t.s + double(j) / rate, end);
            // The product is formed in double and narrowed before it is added. The exact
            // comparison depends on this order, since summing in double would round differently.
            out[f + j] += static_cast<float>(static_cast<double>(t.cut[q]) * gain);
        }
    }
    // The ceiling is applied once to the finished sum, because overlapping tracks can exceed it
    // together even when each stays below it alone.
    AP::apply_peak_ceiling(out, 0.89f);
    return out;
}

TEST(AudioMix, MatchesThePlainPerSampleMixExactly) {
    std::vector<float> a(5 * 44100), b(4 * 48000), c(6 * 22050);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.4f * std::sin(i * 0.01f);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.05f * std::sin(i * 0.003f);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = (i % 7) * 0.02f - 0.06f;
    // In the last row the crossfade of 5 s is longer than each cut track (4.4, 4 and 4.25 s), so
    // the starts are held at 0 and the ramps of one track overlap.
    const struct { double crossfade, fade_in, fade_out; } settings[] = {
        {3.0, 1.5, 2.5}, {0.5, 0.0, 0.0}, {5.0, 4.0, 3.0}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.crossfade);
        AudioPlaylist p;
        p.crossfade_secs = s.crossfade;
        p.fade_in_secs = s.fade_in;
        p.fade_out_secs = s.fade_out;
        p.tracks = {track("a", 5, 0.3, 4.7), track("b", 4), track("c", 5.5, 1.25)};
        const std::vector<GatheredTrack> g{
            {p.tracks[0], a, 44100}, {p.tracks[1], b, 48000}, {p.tracks[2], c, 22050}};
        // Vectors are compared with ==, so a single sample off by the last bit fails. A faster way
        // of mixing has to keep the same arithmetic.
        EXPECT_EQ(AP::mix_playlist(p, g, 48000), reference_mix(p, g, 48000));
    }
}

TEST(AudioMix, TracksWithoutSoundStillKeepTheirPlaceInOrder) {
    const auto ten = constant(10, 48000, 0.1f);
    const auto four = constant(4, 48000, 0.1f);
    const auto five = constant(5, 48000, 0.1f);

    {   // a track without decoded sound is left out; the next keeps its own points
        AudioPlaylist p;
        p.tracks = {track("a", 10), track("missing", 10), track("c", 10, 2, 8)};
        DecodedAudio decoded{{"a", {ten, 48000}}, {"c", {ten, 48000}}};
        const auto g = AP::gather(p, decoded);
        const auto mix = AP::mix_playlist(p, g, 48000);
        EXPECT_EQ(mix.size(), 13u * 48000);  // 10 s, then 6 s from 7 s
    }
    {   // an in point beyond the samples adds nothing but still overlaps by a crossfade
        AudioPlaylist p;
        p.tracks = {track("a", 10), track("b", 5, 20), track("c", 10)};
        const std::vector<GatheredTrack> g{
            {p.tracks[0], ten, 48000}, {p.tracks[1], five, 48000}, {p.tracks[2], ten, 48000}};
        // Track b starts at 10 - 3 = 7 s and, having no length, also ends there. Track c then
        // starts at 7 - 3 = 4 s and ends at 14 s.
        const auto mix = AP::mix_playlist(p, g, 48000);
        EXPECT_EQ(mix.size(), 14u * 48000);  // c starts at 4 s, 6 s before a's end
        EXPECT_EQ(at_secs(mix, 3.9), kLevelled);
        EXPECT_NEAR(at_secs(mix, 5.5), kLevelled * 1.5f, 1e-7);  // a, plus c half-way in
    }
    {   // the doubled overlap is floored at 0
        AudioPlaylist p;
        p.tracks = {track("a", 4), track("b", 5, 20), track("c", 10)};
        const std::vector<GatheredTrack> g{
            {p.tracks[0], four, 48000}, {p.tracks[1], five, 48000}, {p.tracks[2], ten, 48000}};
        // Here b starts and ends at 4 - 3 = 1 s, so c would start at -2 s. It starts at 0 instead,
        // and its own 10 s set the length.
        EXPECT_EQ(AP::mix_playlist(p, g, 48000).size(), 10u * 48000);
    }
    {   // a rate-0 track: no length, no sound, order kept
        AudioPlaylist p;
        p.tracks = {track("a", 10), track("z", 10), track("c", 10)};
        const std::vector<GatheredTrack> g{
            {p.tracks[0], ten, 48000}, {p.tracks[1], ten, 0}, {p.tracks[2], ten, 48000}};
        // With rate 0 the length must be taken as 0 and not found by dividing. The track then
        // shifts its successor just as the empty cut above does.
        const auto mix = AP::mix_playlist(p, g, 48000);
        EXPECT_EQ(mix.size(), 14u * 48000);
        EXPECT_EQ(at_secs(mix, 3.9), kLevelled);
    }
}

TEST(AudioMix, EmptyAndReportedDurationCuts) {
    AudioPlaylist p;
    EXPECT_TRUE(AP::mix_playlist(p, {}, 48000).empty());

    const auto ten = constant(10, 48000, 0.1f);
    p.tracks = {track("a", 10)};
    const std::vector<GatheredTrack> one{{p.tracks[0], ten, 48000}};
    EXPECT_TRUE(AP::mix_playlist(p, one, 0).empty());  // an output rate of 0 holds nothing

    // Columns are reported duration, out point and expected samples. With duration 0 the effective
    // end is 0 as well, which slice_samples reads as "to the end", so an unknown duration does not
    // silence the track.
    const struct { double duration, out; std::size_t samples; } cases[] = {
        {6, 0, 6 * 48000},    // a reported duration shorter than the samples ends the track
        {0, 0, 10 * 48000},   // duration 0: to the end of the samples
        {20, 0, 10 * 48000},  // samples shorter than the reported duration end it
        {20, 4, 4 * 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        p.tracks = {track("a", c.duration, 0, c.out)};
        const std::vector<GatheredTrack> g{{p.tracks[0], ten, 48000}};
        EXPECT_EQ(AP::mix_playlist(p, g, 48000).size(), c.samples);
    }
}

// ---- End fade ----

TEST(AudioEndFade, CoversAtMostHalfTheBufferAndEndsAtZero) {
    // Half of 3 s is 1.5 s, less than the 2.5 s asked for, so 72000 samples fade. For 10 s the
    // full 2.5 s fit, which is 120000 samples.
    const struct { double secs; std::size_t faded; } cases[] = {{3, 72000}, {10, 120000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        auto v = constant(c.secs, 48000, 1.0f);
        const std::size_t n = v.size();
        AP::apply_end_fade_out(v, 48000, 2.5);
        EXPECT_EQ(v[n - c.faded - 1], 1.0f);
        EXPECT_EQ(v[n - c.faded], 1.0f);  // u = 0: factor exactly 1
        // Position is measured over the faded count minus one, so this sample lies just past the
        // middle and needs the tolerance.
        EXPECT_NEAR(v[n - c.faded / 2], 0.5f, 1e-4);
        EXPECT_EQ(v[n - 1], 0.0f);
    }
}

TEST(AudioEndFade, SmoothstepShapeRoundingAndSmallBuffers) {
    // In the first row 9 samples at 2 Hz last 4.5 s, so the fade of 2 s fits and m is 4. At u =
    // 1/3 the factor is 1 - (1/9)(7/3) = 20/27. The minimum of 2 keeps m - 1 from being 0, and a
    // single sample is left alone.
    const struct { std::vector<float> in; uint32_t rate; double fade; std::vector<float> out; }
        cases[] = {
            // m = 4, u = k/3: 1 − u²(3 − 2u)
            {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 2.0, {1, 1, 1, 1, 1, 1, 20.0f / 27, 7.0f / 27, 0}},
            // min(10, 1.25) × 2 = 2.5 rounds away from zero to 3
            {{1, 1, 1, 1, 1}, 2, 10.0, {1, 1, 1, 0.5f, 0}},
            {{1, 1, 1}, 1000, 2.5, {1, 1, 0}},  // m at least 2
            {{0.7f, 0.7f}, 48000, 2.5, {0.7f, 0}},
            {{0.7f}, 48000, 2.5, {0.7f}},
            {{0.7f, 0.7f}, 0, 2.5, {0.7f, 0.7f}},
            {{0.7f, 0.7f}, 48000, 0.0, {0.7f, 0.7f}},
            {{0.7f, 0.7f}, 48000, kNaN, {0.7f, 0.7f}},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.size() << " @" << c.rate << " F=" << c.fade);
        auto v = c.in;
        AP::apply_end_fade_out(v, c.rate, c.fade);
        ASSERT_EQ(v.size(), c.out.size());
        // EXPECT_FLOAT_EQ allows a few units in the last place, since thirds have no exact float
        // value.
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.out[i]) << i;
    }
}
