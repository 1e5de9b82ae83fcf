// The rendered songs as a listener meets them: decoded from the built files and measured for
// length, loudness, beat and harmony.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

#include <ebur128.h>

#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaProbe.h"
#include "scripts/trackgen/Recipe.h"

namespace fs = std::filesystem;
using corvinelle::platform::media::AudioReader;
using trackgen::Recipe;

namespace {

const fs::path kTrackDir = ROYALTY_FREE_DIR;

// A slash would split the path into a folder, so "Dustmeter / Inkwell Kollektiv" becomes
// "Dustmeter _ Inkwell Kollektiv". Only the artist is treated this way; the title goes in as it
// stands.
std::string fileNameOf(const Recipe& r) {
    std::string artist = r.artist;
    std::replace(artist.begin(), artist.end(), '/', '_');
    return r.title + " - " + artist + ".mp3";
}

struct Decoded {
    int rate = 0;
    std::vector<float> left, right;
};

Decoded decode(const fs::path& path) {
    AudioReader reader(path);
    Decoded d;
    d.rate = reader.sampleRate();
    reader.readPlanar([&](std::span<const float* const> planes, int frames) {
        d.left.insert(d.left.end(), planes[0], planes[0] + frames);
        // A one-channel file repeats its plane on the right. Both vectors therefore keep the same
        // length, which mono() and the loudness test rely on when they index both by the size of
        // the left one.
        const float* r = planes.size() > 1 ? planes[1] : planes[0];
        d.right.insert(d.right.end(), r, r + frames);
    });
    return d;
}

std::vector<float> mono(const Decoded& d) {
    std::vector<float> m(d.left.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5F * (d.left[i] + d.right[i]);
    return m;
}

// Power spectrum of a windowed stretch of `samples`, zero-padded to cv's fast size.
std::vector<float> powerSpectrum(const float* samples, int n, int& fftSize) {
    // The caller needs the padded size, because bin k lies at k * rate / fftSize, not at k * rate
    // / n. A length of 1024 is already fast and stays 1024.
    fftSize = cv::getOptimalDFTSize(n);
    cv::Mat in = cv::Mat::zeros(1, fftSize, CV_32F);
    // The Hann window fades both ends to zero, so the cut edges don't smear energy over the bins.
    // It divides by n - 1, so n must be at least 2.
    for (int i = 0; i < n; ++i)
        in.at<float>(0, i) = samples[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)));
    cv::Mat out;
    cv::dft(in, out, cv::DFT_COMPLEX_OUTPUT);
    // The spectrum of a real signal is mirrored, so the lower half of the bins is enough.
    std::vector<float> power(static_cast<std::size_t>(fftSize / 2));
    for (int k = 0; k < fftSize / 2; ++k) {
        const auto c = out.at<cv::Vec2f>(0, k);
        power[static_cast<std::size_t>(k)] = c[0] * c[0] + c[1] * c[1];
    }
    return power;
}

class BuiltTrack : public testing::TestWithParam<int> {
protected:
    // Parameters are row numbers from 1, while the list counts from 0: row 6 is index 5. A row
    // outside the list makes at() throw.
    const Recipe& recipe() const { return trackgen::recipes().at(static_cast<std::size_t>(GetParam() - 1)); }
    fs::path file() const { return kTrackDir / fileNameOf(recipe()); }
};

std::string rowName(const testing::TestParamInfo<int>& info) { return "row" + std::to_string(info.param); }

}  // namespace

TEST(BuiltTracks, AreExactlyTheTenLibraryFilesAtTheirLengthsWithinTheSizeBudget) {
    std::set<std::string> expected, found;
    for (const auto& r : trackgen::recipes()) expected.insert(fileNameOf(r));
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(kTrackDir)) {
        found.insert(entry.path().filename().string());
        bytes += entry.file_size();
    }
    // Comparing whole sets catches a stray file in the folder as well as a missing song.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(expected.count("Say It Like It Is - Dustmeter _ Inkwell Kollektiv.mp3"), 1U);
    EXPECT_LT(bytes, 20'000'000U);

    for (const auto& r : trackgen::recipes()) {
        SCOPED_TRACE(r.title);
        const auto info = corvinelle::platform::media::probe(kTrackDir / fileNameOf(r), corvinelle::platform::media::Depth::Full);
        // The checks below dereference info, so the test has to stop here without it. A missing
        // tag makes at() throw, which fails the test too.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->demuxer, "mp3");
        EXPECT_NEAR(info->durationSecs, r.lengthSecs, 0.1);
        EXPECT_EQ(info->tags.at("title"), r.title);
        EXPECT_EQ(info->tags.at("artist"), r.artist);
    }
}

TEST_P(BuiltTrack, DecodesAtTheTargetLoudnessBelowThePeakCeiling) {
    const auto d = decode(file());
    ASSERT_EQ(d.rate, 44100);
    // Integrated loudness and sample peak each need their mode flag at creation, or the queries
    // below return an error.
    ebur128_state* st = ebur128_init(2, static_cast<unsigned>(d.rate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    ASSERT_NE(st, nullptr);
    // The library takes interleaved samples, L0 R0 L1 R1, and counts in frames, hence left.size()
    // and not inter.size() in the call.
    std::vector<float> inter(d.left.size() * 2);
    for (std::size_t i = 0; i < d.left.size(); ++i) inter[2 * i] = d.left[i], inter[2 * i + 1] = d.right[i];
    ebur128_add_frames_float(st, inter.data(), d.left.size());
    double lufs = 0, pl = 0, pr = 0;
    ebur128_loudness_global(st, &lufs);
    ebur128_sample_peak(st, 0, &pl);
    ebur128_sample_peak(st, 1, &pr);
    ebur128_destroy(&st);
    EXPECT_NEAR(lufs, -16.0, 1.0);
    // Peaks come back as linear amplitude, so they are turned into decibels first; -0.5 dB is
    // about 0.944 of full scale. The louder channel decides.
    EXPECT_LE(20.0 * std::log10(std::max(pl, pr)), -0.5);
}

// Spectral flux every 10 ms; its autocorrelation over lags of 0.75 to 2.5 beats must peak at
// the beat or at two beats: a steady pulse at the recipe's tempo that a listener would tap to.
TEST_P(BuiltTrack, HasItsBeatAtTheRecipeTempo) {
    const auto samples = mono(decode(file()));
    constexpr int kHop = 441, kFrame = 1024;
    std::vector<double> flux;
    std::vector<float> prev;
    for (std::size_t at = 0; at + kFrame < samples.size(); at += kHop) {
        int n = 0;
        auto power = powerSpectrum(samples.data() + at, kFrame, n);
        // The logarithm compresses the magnitudes, so quiet onsets still register beside loud
        // ones.
        for (auto& p : power) p = std::log1p(100.0F * std::sqrt(p));
        // Only rises between frames are summed, so decaying notes add nothing and onsets stand
        // out. The first frame has no predecessor and gets 0.
        double f = 0.0;
        if (!prev.empty())
            for (std::size_t k = 0; k < power.size(); ++k) f += std::max(0.0F, power[k] - prev[k]);
        flux.push_back(f);
        prev = std::move(power);
    }
    // Without removing the mean, every product would carry a constant positive share that flattens
    // the peaks of the autocorrelation.
    const double mean = std::accumulate(flux.begin(), flux.end(), 0.0) / static_cast<double>(flux.size());
    for (auto& f : flux) f -= mean;
    const double beatFrames = recipe().beatSecs() * 100.0;
    auto corr = [&](int lag) {
        double s = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < flux.size(); ++i) s += flux[i] * flux[i - static_cast<std::size_t>(lag)];
        return s;
    };
    // A beat of 0.5 s is 50 frames, which gives lags 37 to 125. Starting at 0.75 beats keeps out
    // the trivial maximum at lag 0 and the half-beat pulse.
    const int lo = static_cast<int>(0.75 * beatFrames), hi = static_cast<int>(2.5 * beatFrames);
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (corr(lag) > corr(best)) best = lag;
    // Parabolic interpolation between the 10-ms lags.
    const double a = corr(best - 1), b = corr(best), c = corr(best + 1);
    // The vertex moves towards the higher neighbour: a = 8, b = 10, c = 9 gives 0.5 * -1 / -3,
    // about 0.17 of a lag later.
    const double peak = best + 0.5 * (a - c) / (a - 2.0 * b + c);
    const double ratio = peak / beatFrames;
    SCOPED_TRACE(testing::Message() << recipe().title << ": peak at " << ratio << " beats");
    // Both limits are 3% of their lag; for a 50-frame beat that is 1.5 frames.
    EXPECT_TRUE(std::abs(ratio - 1.0) <= 0.03 || std::abs(ratio - 2.0) <= 0.06);
}

// Chroma (magnitude, from 80 Hz: above the bass fundamentals, whose root would mask the chord
// above it) of each whole bar: most bars sound a chord (three pitch classes strong), the song moves
// through at least three chords, and no single pitch class drones over the rest.
TEST_P(BuiltTrack, SoundsChordsThatChange) {
    const auto samples = mono(decode(file()));
    const int rate = 44100;
    const auto barFrames = static_cast<int>(recipe().barSecs() * rate);
    const auto usable = samples.size() - static_cast<std::size_t>(3.0 * rate);  // before the fade-out
    std::array<double, 12> total{};
    std::set<std::array<int, 3>> chords;
    int bars = 0, chordBars = 0;
    for (std::size_t at = 0; at + static_cast<std::size_t>(barFrames) <= usable; at += static_cast<std::size_t>(barFrames)) {
        int n = 0;
        const auto power = powerSpectrum(samples.data() + at, barFrames, n);
        std::array<double, 12> chroma{};
        for (std::size_t k = 1; k < power.size(); ++k) {
            // n is the padded transform size returned by powerSpectrum, not barFrames.
            const double hz = static_cast<double>(k) * rate / n;
            if (hz < 80.0 || hz > 2000.0) continue;
            // Semitones from A4 become a pitch class with C as 0: 440 Hz gives 1269 % 12 = 9.
            // Adding 1200, a multiple of 12, changes no class.
            const int pc = (static_cast<int>(std::lround(12.0 * std::log2(hz / 440.0))) + 69 + 1200) % 12;
            chroma[static_cast<std::size_t>(pc)] += std::sqrt(power[k]);
        }
        const double peak = *std::max_element(chroma.begin(), chroma.end());
        // A silent bar has no chord to judge and would divide by zero below, so it doesn't count
        // in bars either.
        if (peak <= 0.0) continue;
        ++bars;
        // The strongest class always passes its own threshold, so two more must reach 30% of it.
        if (std::count_if(chroma.begin(), chroma.end(), [&](double v) { return v >= 0.3 * peak; }) >= 3) ++chordBars;
        std::array<int, 12> order{};
        std::iota(order.begin(), order.end(), 0);
        std::partial_sort(order.begin(), order.begin() + 3, order.end(), [&](int x, int y) { return chroma[x] > chroma[y]; });
        std::array<int, 3> top{order[0], order[1], order[2]};
        // Sorting by pitch class makes the set ignore which note was loudest: 9, 0, 4 and 4, 9, 0
        // both become 0, 4, 9.
        std::sort(top.begin(), top.end());
        chords.insert(top);
        // Dividing by the bar's peak lets each bar add at most 1 per class, so loud bars don't
        // outweigh quiet ones.
        for (int i = 0; i < 12; ++i) total[i] += chroma[i] / peak;
    }
    SCOPED_TRACE(recipe().title);
    // With no bars counted, the 60% check below would pass on 0 >= 0.
    ASSERT_GT(bars, 20);
    EXPECT_GE(chordBars, 0.6 * bars) << chordBars << " of " << bars;
    EXPECT_GE(chords.size(), 3U);
    const double sum = std::accumulate(total.begin(), total.end(), 0.0);
    EXPECT_LT(*std::max_element(total.begin(), total.end()), 0.5 * sum);
}

// The upper end of Range is exclusive, so this runs rows 1 to 10.
INSTANTIATE_TEST_SUITE_P(Rows, BuiltTrack, testing::Range(1, 11), rowName);

// A second render, in another process, decodes to the very samples of the built file.
TEST(Generator, RendersTheSameSamplesOnEveryRun) {
    // Index 5 is the row 6 passed on the command line below; the two must change together.
    const auto& r = trackgen::recipes().at(5);  // the shortest song
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "trackgen-rerun";
    fs::create_directories(dir);
    const fs::path again = dir / fileNameOf(r);
    // A file left by an earlier run could otherwise stand in for output the program failed to
    // write.
    fs::remove(again);
    // argv keeps pointers into these strings, so they must outlive the spawn call.
    const std::string program = TRACKGEN_PROGRAM, out = again.string();
    const char* argv[] = {program.c_str(), "--row", "6", "--output", out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal fails WIFEXITED, so only a normal exit with code 0 passes.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto first = decode(kTrackDir / fileNameOf(r)), second = decode(again);
    ASSERT_EQ(first.left.size(), second.left.size());
    // The comparison is exact, with no tolerance for rounding.
    EXPECT_TRUE(first.left == second.left && first.right == second.right);
    // Nothing but the song is left in the folder: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
