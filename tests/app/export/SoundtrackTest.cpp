/*
 * Checks how mux gives a silent movie its sound: it copies the picture packets and adds an AAC
 * track mixed from optional music and placed segments. The inputs are short generated clips and
 * pure tones, so the tests can demux and decode the output and measure when a tone starts or stops
 * and how loud it is. WAVE writing is checked byte by byte, and placement and gain as plain
 * arithmetic without files. When mux fails, the destination must keep its former bytes and its
 * folder must gain no other file.
 */
#include "app/export/Soundtrack.h"

#include "app/bridge/CorvinelleError.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/H264FileWriter.h"
#include "app/platform/media/MediaError.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"
#include "tests/app/support/VideoFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace corvinelle::movie::Soundtrack {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
using nlohmann::json;
using testsupport::GeneratedAudio;

constexpr int kRate = 48000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testsupport::le16;
using testsupport::le32;
const auto bytesOf = testsupport::readBytes;

// Big-endian, as MP4 stores its sizes: the bytes 00 00 01 00 give 256. The cast to unsigned char
// keeps a byte such as 0xFF from being sign-extended over the bits already read. The caller makes
// sure that four bytes are left.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// -count_frames makes ffprobe decode the streams and report nb_read_frames. That count, the
// durations and the sample rate arrive as text, so the tests compare them with strings or convert
// them with std::stod.
json ffprobe(const fs::path& path) {
    return json::parse(testsupport::runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams",
                                                "-show_format", "-of", "json", path.string()}));
}

// value() supplies an empty type for a stream without codec_type, which is then passed over
// instead of throwing.
std::vector<json> streamsOf(const json& probe, const std::string& type) {
    std::vector<json> found;
    for (const auto& s : probe["streams"])
        if (s.value("codec_type", "") == type) found.push_back(s);
    return found;
}

// The order of the MP4's top-level boxes.
std::vector<std::string> topLevelBoxes(const fs::path& path) {
    const std::string bytes = bytesOf(path);
    std::vector<std::string> boxes;
    // A box starts with a 4-byte size and a 4-byte type, so the walk needs at least 8 bytes to go
    // on.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = be32(bytes, at);
        // Size 1 means that the real size follows the type as a 64-bit number.
        if (size == 1 && at + 16 <= bytes.size())
            size = (std::uint64_t{be32(bytes, at + 8)} << 32) | be32(bytes, at + 12);
        boxes.push_back(bytes.substr(at + 4, 4));
        // Size 0 means the box runs to the end of the file, and other sizes below 8 are invalid.
        // Stopping also prevents an endless loop, as adding 0 would never advance.
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

struct Packet {
    std::string data;
    bool key = false;
    double pts = 0, dts = 0, duration = 0;
    // Times are compared as exact doubles, so a copied packet has to keep its timing and not
    // merely come close.
    bool operator==(const Packet&) const = default;
};

// The video packets of a file as demuxed, times in seconds.
std::vector<Packet> videoPackets(const fs::path& path) {
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return {};
    std::vector<Packet> packets;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* p = av_packet_alloc();
    // Without a video stream the index is negative and nothing is read.
    while (index >= 0 && av_read_frame(input, p) >= 0) {
        if (p->stream_index == index) {
            const double tb = av_q2d(input->streams[index]->time_base);
            // The bytes are copied because av_packet_unref lets go of the packet's buffer. It runs
            // for packets of other streams too, or their buffers would leak.
            packets.push_back({std::string(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size)),
                               (p->flags & AV_PKT_FLAG_KEY) != 0, static_cast<double>(p->pts) * tb,
                               static_cast<double>(p->dts) * tb, static_cast<double>(p->duration) * tb});
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&input);
    return packets;
}

std::vector<float> soundOf(const fs::path& path) {
    platform::media::AudioReader reader(path);
    std::vector<float> samples;
    // Reading at kRate lets the helpers below turn seconds into a sample index by multiplying with
    // 48000, whatever the file's own rate.
    reader.readMono(kRate, [&](std::span<const float> s) { samples.insert(samples.end(), s.begin(), s.end()); });
    return samples;
}

// The amplitude of the `hz` tone in the 5 ms window starting at `secs` (Goertzel).
double toneAt(const std::vector<float>& samples, double secs, double hz) {
    // The window is 240 samples. Summing the samples against a turning phasor leaves half the
    // amplitude per sample, hence the factor 2 / n. At 1 kHz the window holds 5 whole cycles; at
    // 440 Hz it holds 2.2, so the result can be off by some 7 percent, which the callers'
    // tolerances cover.
    const std::size_t n = kRate / 200;
    const auto from = static_cast<std::size_t>(std::llround(secs * kRate));
    // A window that passes the end counts as silence, so a tone lasting to the end of the file is
    // seen to fall there.
    if (from + n > samples.size()) return 0.0;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(samples[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    return 2.0 * std::abs(sum) / static_cast<double>(n);
}

// The first 5 ms window (in 1 ms steps) where the tone reaches half of `plateau`, searching
// forward from `from` for a rise (or a fall when `rising` is false).
double edgeOf(const std::vector<float>& samples, double hz, double plateau, double from, bool rising) {
    // A tone starting at 1.0 s half fills the window that begins at 0.9975 s, which is why half a
    // window is added to the result. A search for a fall must start where the tone already sounds,
    // or it returns at once.
    for (double t = from; t < static_cast<double>(samples.size()) / kRate; t += 0.001) {
        const bool loud = toneAt(samples, t, hz) > plateau / 2;
        if (loud == rising) return t + 0.0025;  // the window's middle
    }
    // Infinity for a missing edge fails both EXPECT_LT and EXPECT_NEAR in the callers.
    return kInf;
}

double peakOf(const std::vector<float>& samples) {
    double peak = 0.0;
    for (const float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

// The message of the corvinelle::Error that `run` throws ("" for none). Root ignores folder
// permissions, so as root `run` goes to a child process that has become nobody.
std::string failureWithoutRoot(const std::function<void()>& run) {
    const auto message = [&]() -> std::string {
        try {
            run();
        } catch (const Error& e) {
            return e.what();
        }
        return {};
    };
    if (::geteuid() != 0) return message();
    int fds[2];
    // Trouble with the pipe or the child is returned as text too, so the caller's comparison fails
    // with a readable reason.
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The child leaves through _exit, so it runs neither exit handlers nor the fixture's
        // cleanup, which would delete the parent's files.
        int rc = 1;
        // The group goes first: once the user has changed, the process may no longer change its
        // group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const std::string text = message();
            rc = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
        }
        ::_exit(rc);
    }
    ::close(fds[1]);
    std::string text;
    char chunk[256];
    // The parent has closed its own write end, otherwise this loop would never see the end of the
    // data. It empties the pipe before waiting, so a long message cannot block the child.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
    return text;
}

// fixtures_ holds generated media shared within the process, while dir_ is one test's output
// folder. Keeping them apart lets strays find leftovers in dir_ without tripping over the inputs.
// clip, music and tone write their file on first use and afterwards return the existing one.
class SoundtrackTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Per process: ctest runs each test in its own process, in parallel.
        fixtures_ = fs::path(CORVINELLE_TEST_TMP) / ("soundtrack-" + std::to_string(::getpid()));
        // The helpers reuse files that exist, so anything left under the same process id has to go
        // first.
        fs::remove_all(fixtures_);
        fs::create_directories(fixtures_);
    }
    static void TearDownTestSuite() {
        // With an error code remove_all reports trouble instead of throwing, so failed cleanup
        // does not fail the tests.
        std::error_code ec;
        fs::remove_all(fixtures_, ec);
    }
    void SetUp() override {
        dir_ = fixtures_ / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
    }

    // Silent 3 s, 30 fps, 320x240 H.264.
    static fs::path clip() {
        const fs::path path = fixtures_ / "clip.mp4";
        if (!fs::exists(path)) testsupport::writeBarCodeClip(path, {320, 240, 30, 90});
        return path;
    }
    // 440 Hz at `amplitude` as float WAVE.
    static fs::path music(double secs, int rate = kRate, const std::string& amplitude = "0.25") {
        // Length, rate and amplitude are all in the name; without one of them a call with another
        // value would get the wrong cached file.
        const fs::path path = fixtures_ / ("music-" + std::to_string(secs) + "-" + std::to_string(rate) + "-" +
                                           amplitude + ".wav");
        if (!fs::exists(path))
            testsupport::writeGeneratedAudio(path, {{amplitude + "*sin(2*PI*440*t)"}, rate, secs});
        return path;
    }
    // 4 s of 1 kHz at 0.5, AAC in MP4.
    static fs::path tone() {
        const fs::path path = fixtures_ / "tone.mp4";
        if (!fs::exists(path))
            testsupport::writeGeneratedAudio(path, {{"0.5*sin(2*PI*1000*t)"}, kRate, 4.0, "aac"});
        return path;
    }

    // Names in the test's folder other than `keep`.
    std::vector<std::string> strays(const std::string& keep) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != keep) found.push_back(e.path().filename().string());
        return found;
    }

    static inline fs::path fixtures_;
    fs::path dir_;
};

TEST_F(SoundtrackTest, WavHoldsTheSamplesAsFloatMonoAtTheGivenRate) {
    std::vector<float> samples(48000);
    // Peaks of 1.5 lie outside the usual -1 to 1, so the byte comparison below also proves that
    // nothing is clipped.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(std::sin(i * 0.01)) * 1.5f;
    const fs::path path = dir_ / "soundtrack.wav";
    writeWAV(samples, 48000, path);

    const std::string bytes = bytesOf(path);
    // The samples follow 58 header bytes, which makes 58 + 192000 = 192058 bytes.
    ASSERT_EQ(bytes.size(), 58u + 4 * samples.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(le16(bytes, 20), 3u);  // IEEE float
    EXPECT_EQ(le16(bytes, 22), 1u);
    EXPECT_EQ(le32(bytes, 24), 48000u);
    // Bytes per second: 48000 frames of one 4-byte sample each.
    EXPECT_EQ(le32(bytes, 28), 192000u);
    EXPECT_EQ(le16(bytes, 32), 4u);
    EXPECT_EQ(le16(bytes, 34), 32u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(std::memcmp(bytes.data() + 58, samples.data(), 4 * samples.size()), 0);
    const json probe = ffprobe(path);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "pcm_f32le");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.0, 1e-6);

    // Writes over the longer first file at another rate, where the byte rate becomes 44100 * 4 =
    // 176400.
    writeWAV(std::span(samples).first(100), 44100, path);
    const std::string other = bytesOf(path);
    EXPECT_EQ(le32(other, 24), 44100u);
    EXPECT_EQ(le32(other, 28), 176400u);
}

// More samples than one file's 32-bit sizes hold are refused before a byte is read; the
// samples are an untouched 4 GiB mapping.
TEST_F(SoundtrackTest, WavRefusesASoundtrackTooLongForOneFile) {
    // 2^30 floats take 2^32 bytes, one more than a 32-bit size can express.
    constexpr std::size_t count = std::size_t{1} << 30;
    void* mapping = ::mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
    try {
        writeWAV(std::span(static_cast<const float*>(mapping), count), 48000, dir_ / "long.wav");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "soundtrack too long");
    }
    ::munmap(mapping, count * sizeof(float));
    EXPECT_FALSE(fs::exists(dir_ / "long.wav"));
}

TEST(SoundtrackPlacement, PlacesOnTheTickGridWithinFileAndMovie) {
    using P = SegmentPlacement;
    // Ticks are 1/600 s. A segment names its movie start before its file start, a placement the
    // other way round: {1.0, 0.5, 1.5} becomes {300, 600, 900}. With 0.01 s left of the file
    // nothing is placed, but a requested length of 0 is raised to 0.001 s, or 0.6 ticks, rounded
    // to 1. A fade of 0.001 s would round to 1 as well, yet is dropped. Long fades are capped at
    // 0.49 of the length, 294 of 600 ticks.
    const struct {
        const char* what;
        VideoAudioSegment segment;
        double fileSecs, movieSecs;
        std::optional<P> placed;
    } cases[] = {
        {"whole", {"", 1.0, 0.5, 1.5}, 4.0, 3.0, P{300, 600, 900, 0, 0}},
        {"under 0.01 s left of the file", {"", 0.0, 3.995, 1.0}, 4.0, 3.0, std::nullopt},
        {"exactly 0.01 s left of the file", {"", 0.0, 3.99, 1.0}, 4.0, 3.0, std::nullopt},
        {"starting 0.005 s before the movie ends", {"", 2.995, 0.0, 1.0}, 4.0, 3.0, std::nullopt},
        {"cut at the movie's end", {"", 2.0, 0.0, 3.0}, 4.0, 3.0, P{0, 1200, 600, 0, 0}},
        {"cut at the file's end", {"", 0.0, 3.0, 3.0}, 4.0, 3.0, P{1800, 0, 600, 0, 0}},
        {"negative times count as 0", {"", -1.0, -2.0, 1.0}, 4.0, 3.0, P{0, 0, 600, 0, 0}},
        {"duration 0 counts as 0.001 s", {"", 0.0, 0.0, 0.0}, 4.0, 3.0, P{0, 0, 1, 0, 0}},
        {"negative duration too", {"", 0.0, 0.0, -5.0}, 4.0, 3.0, P{0, 0, 1, 0, 0}},
        {"fades 0/2 on 5 s", {"", 0.0, 0.0, 5.0, 0.0, 2.0}, 10.0, 10.0, P{0, 0, 3000, 0, 1200}},
        {"fades 3/3 on 1 s: 0.49 s each", {"", 0.0, 0.0, 1.0, 3.0, 3.0}, 10.0, 10.0, P{0, 0, 600, 294, 294}},
        {"fades of 0.001 s are none", {"", 0.0, 0.0, 1.0, 0.001, 0.001}, 10.0, 10.0, P{0, 0, 600, 0, 0}},
        {"NaN start", {"", kNaN, 0.0, 1.0}, 4.0, 3.0, std::nullopt},
        {"NaN media in", {"", 0.0, kNaN, 1.0}, 4.0, 3.0, std::nullopt},
        {"NaN duration", {"", 0.0, 0.0, kNaN}, 4.0, 3.0, std::nullopt},
        {"NaN file length", {"", 0.0, 0.0, 1.0}, kNaN, 3.0, std::nullopt},
        {"NaN movie length", {"", 0.0, 0.0, 1.0}, 4.0, kNaN, std::nullopt},
        {"NaN fades are none", {"", 0.0, 0.0, 1.0, kNaN, kNaN}, 4.0, 3.0, P{0, 0, 600, 0, 0}},
        {"infinite start", {"", kInf, 0.0, 1.0}, 4.0, 3.0, std::nullopt},
        {"infinite media in", {"", 0.0, kInf, 1.0}, 4.0, 3.0, std::nullopt},
        {"minus infinite times count as 0", {"", -kInf, -kInf, 1.0}, 4.0, 3.0, P{0, 0, 600, 0, 0}},
        {"infinite duration is cut", {"", 1.0, 0.0, kInf}, 4.0, 3.0, P{0, 600, 1200, 0, 0}},
        {"infinite file is cut by the movie", {"", 1.0, 0.0, kInf}, kInf, 3.0, P{0, 600, 1200, 0, 0}},
        {"infinite fades are capped", {"", 0.0, 0.0, 1.0, kInf, -kInf}, 4.0, 3.0, P{0, 0, 600, 294, 0}},
    };
    // NaN in a start or length rejects the segment, while an infinite length is cut where the file
    // or the movie ends first. A NaN fade merely counts as none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placeSegment(c.segment, c.fileSecs, c.movieSecs), c.placed);
    }
}

TEST(SoundtrackPlacement, GainRisesAndFallsOverTheFades) {
    // The fall starts at (3000 - 1200) / 600 = 3 s, so at 4.5 s a quarter of the ramp is left.
    const SegmentPlacement fadeOut{0, 0, 3000, 0, 1200};  // 5 s, fades 0/2
    // Full gain lasts from 0.49 to 0.51 s; at 0.755 s the gain is 0.245 / 0.49 = 0.5.
    const SegmentPlacement both{0, 0, 600, 294, 294};     // 1 s, 0.49 s ramps
    // Without fades the gain is 1 even at the very end.
    const SegmentPlacement none{0, 0, 600, 0, 0};
    const struct {
        const SegmentPlacement& place;
        double secs, gain;
    } cases[] = {
        {fadeOut, 0.0, 1.0}, {fadeOut, 3.0, 1.0}, {fadeOut, 4.0, 0.5}, {fadeOut, 4.5, 0.25}, {fadeOut, 5.0, 0.0},
        {both, 0.0, 0.0},    {both, 0.245, 0.5},  {both, 0.49, 1.0},   {both, 0.5, 1.0},      {both, 0.755, 0.5},
        {both, 1.0, 0.0},    {none, 0.0, 1.0},    {none, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        EXPECT_NEAR(segmentGain(c.place, c.secs), c.gain, 1e-9);
    }
}

TEST_F(SoundtrackTest, CopiesThePictureAndAddsOneStereoAacTrackOfTheMovieLength) {
    const fs::path out = dir_ / "movie.mp4";
    mux(clip(), music(5.0), {}, out);

    // Equal bytes and times mean that the picture was copied and not encoded again.
    EXPECT_EQ(videoPackets(out), videoPackets(clip()));
    const json in = ffprobe(clip());
    const json probe = ffprobe(out);
    const auto video = streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u);
    // A key absent on both sides compares null with null, so a colour tag that the clip lacks must
    // not appear in the movie.
    for (const char* key : {"codec_name", "width", "height", "pix_fmt", "color_range", "color_space",
                            "color_transfer", "color_primaries", "nb_read_frames"})
        EXPECT_EQ(video[0].value(key, json()), streamsOf(in, "video")[0].value(key, json())) << key;
    EXPECT_EQ(video[0]["nb_read_frames"], "90");
    const auto audio = streamsOf(probe, "audio");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]["codec_name"], "aac");
    EXPECT_EQ(audio[0]["profile"], "LC");
    EXPECT_EQ(audio[0]["channels"], 2);
    EXPECT_EQ(audio[0]["sample_rate"], "48000");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.001);
    const auto boxes = topLevelBoxes(out);
    // With moov ahead of mdat a player can start before it has the whole file.
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat"));

    // The 5 s music plays to the movie's end and no further.
    EXPECT_NEAR(std::stod(audio[0]["duration"].get<std::string>()), 3.0, 0.001);
    const auto sound = soundOf(out);
    EXPECT_NEAR(toneAt(sound, 0.0, 440), 0.25, 0.03);
    EXPECT_NEAR(toneAt(sound, 2.99, 440), 0.25, 0.03);
}

// A movie that ends partway through its last frame keeps that end, picture and sound alike.
TEST_F(SoundtrackTest, APictureEndingMidFrameKeepsItsEnd) {
    // The last of the 30 frames starts at 29/30 = 0.9667 s and would last to 1.0 s, so this end
    // falls inside it.
    constexpr double kEnd = 0.9876;
    const fs::path silent = dir_ / "silent.mp4";
    {
        media::H264FileWriter writer;
        writer.open(silent, 64, 48, 30);
        media::BgraToYuv420 converter;
        media::Yuv420Frame frame;
        for (int k = 0; k < 30; ++k) {
            QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor::fromHsv(k * 12, 200, 200));
            converter.convert(image, frame);
            writer.write(frame, k);
        }
        // The given end shortens the last frame from 0.0333 s to about 0.0209 s.
        writer.finish(kEnd);
    }
    const fs::path out = dir_ / "movie.mp4";
    mux(silent, music(5.0), {}, out);
    const json probe = ffprobe(out);
    constexpr double kMs = 0.001 + 1e-9;  // the movie header counts whole milliseconds
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), kEnd, kMs);
    EXPECT_NEAR(std::stod(streamsOf(probe, "video").at(0)["duration"].get<std::string>()), kEnd, kMs);
    EXPECT_NEAR(std::stod(streamsOf(probe, "audio").at(0)["duration"].get<std::string>()), kEnd, kMs);
    EXPECT_EQ(streamsOf(probe, "video").at(0)["nb_read_frames"], "30");
}

// Music shorter than the movie starts with it and then stops; at 44.1 kHz it comes out at
// 48 kHz with the same timing.
TEST_F(SoundtrackTest, ShortMusicStartsAtZeroAndStopsAtItsEnd) {
    for (const int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const fs::path out = dir_ / ("movie-" + std::to_string(rate) + ".mp4");
        mux(clip(), music(2.0, rate), {}, out);
        const json audio = streamsOf(ffprobe(out), "audio").at(0);
        EXPECT_EQ(audio["sample_rate"], "48000");
        // The track is as long as the movie although the music lasts 2 s, so the rest has to be
        // filled with silence.
        EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), 3.0, 0.001);
        const auto sound = soundOf(out);
        // edgeOf reports a window's middle, at least 0.0025 s, so this limit leaves room for two
        // more steps of 1 ms.
        EXPECT_LT(edgeOf(sound, 440, 0.25, 0.0, true), 0.005);
        EXPECT_NEAR(edgeOf(sound, 440, 0.25, 1.0, false), 2.0, 0.005);
        // The check begins 2400 samples, or 50 ms, after the music's end, which leaves out the
        // smear of a lossy codec around the stop.
        EXPECT_LT(peakOf(std::vector<float>(sound.begin() + 2 * kRate + 2400, sound.end())), 0.01);
    }
}

TEST_F(SoundtrackTest, SegmentsPlayFromTheirPlaceAndFileTime) {
    const auto sound = [&](const VideoAudioSegment& segment) {
        const fs::path out = dir_ / "movie.mp4";
        mux(clip(), std::nullopt, {segment}, out);
        return soundOf(out);
    };
    {
        SCOPED_TRACE("at 1 s");
        // The requested 10 s exceed the 2 s that the movie has left after 1.0 s, so the segment is
        // cut there.
        const auto s = sound({tone(), 1.0, 0.0, 10.0});
        EXPECT_NEAR(edgeOf(s, 1000, 0.5, 0.0, true), 1.0, 0.005);
        EXPECT_NEAR(toneAt(s, 2.0, 1000), 0.5, 0.05);
        EXPECT_LT(toneAt(s, 0.5, 1000), 0.01);
    }
    {
        // 1.5 s into the 4 s file leaves 2.5 s of it.
        SCOPED_TRACE("from 1.5 s in the file");
        const auto s = sound({tone(), 0.0, 1.5, 10.0});
        EXPECT_LT(edgeOf(s, 1000, 0.5, 0.0, true), 0.005);
        EXPECT_NEAR(edgeOf(s, 1000, 0.5, 0.1, false), 2.5, 0.005);
    }
    {
        SCOPED_TRACE("fading in over 0.5 s");
        const auto s = sound({tone(), 1.0, 0.0, 10.0, 0.5});
        // Dividing by the level after the fade takes out any overall change of level from coding.
        const double plateau = toneAt(s, 2.0, 1000);
        // Halfway through the fade the gain is 0.5. The window starts 2.5 ms early so that it is
        // centred on 1.25 s.
        EXPECT_NEAR(toneAt(s, 1.25 - 0.0025, 1000) / plateau, 0.5, 0.05);
        EXPECT_LT(toneAt(s, 1.0, 1000) / plateau, 0.05);
    }
}

TEST_F(SoundtrackTest, LoudSumsAreClampedAndNaNIsSilence) {
    const fs::path out = dir_ / "movie.mp4";
    // Amplitudes of 0.8 and 0.5 can add up to 1.3. The bound of 1.01 leaves the lossy codec a
    // little overshoot, and the lower bound shows that the sound is still loud.
    mux(clip(), music(3.0, kRate, "0.8"), {{tone(), 0.0, 0.0, 3.0}}, out);
    const auto loud = soundOf(out);
    EXPECT_LE(peakOf(loud), 1.01);
    EXPECT_GT(peakOf(loud), 0.9);

    const fs::path nan = dir_ / "nan.wav";
    // sqrt(-1) fills the file with NaN samples.
    testsupport::writeGeneratedAudio(nan, {{"sqrt(-1)"}, kRate, 3.0});
    mux(clip(), nan, {}, out);
    const auto silent = soundOf(out);
    // The track keeps its full length, so NaN input does not cost the movie its soundtrack.
    EXPECT_GE(static_cast<double>(silent.size()) / kRate, 3.0);
    EXPECT_LT(peakOf(silent), 1e-4);
}

TEST_F(SoundtrackTest, SoundComesFromSegmentsAloneAndNotFromSkippedOnes) {
    const fs::path out = dir_ / "movie.mp4";
    mux(clip(), std::nullopt, {{tone(), 0.5, 0.0, 1.0}}, out);
    EXPECT_EQ(streamsOf(ffprobe(out), "audio").size(), 1u);

    // A file without sound, and a segment after the movie's end.
    mux(clip(), std::nullopt, {{clip(), 0.0, 0.0, 3.0}, {tone(), 3.0, 0.0, 1.0}}, out);
    const json probe = ffprobe(out);
    // When no sound source is left, the movie gets no audio track at all rather than a silent one.
    EXPECT_EQ(streamsOf(probe, "audio").size(), 0u);
    EXPECT_EQ(videoPackets(out), videoPackets(clip()));
}

// Every failure leaves the destination's old bytes and nothing beside it.
TEST_F(SoundtrackTest, FailuresKeepTheOldMovie) {
    const fs::path out = dir_ / "movie.mp4";
    testsupport::writeBytesFile(out, "old movie");
    // The message is looked for as a part of the error's text, which may hold more. The checks
    // after the catch also run when nothing was thrown, so a destination that was overwritten is
    // reported too.
    const auto expectFailure = [&](const std::function<void()>& run, const std::string& message) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(bytesOf(out), "old movie");
        EXPECT_EQ(strays("movie.mp4"), std::vector<std::string>{});
    };
    {
        SCOPED_TRACE("sound as the picture");
        expectFailure([&] { mux(tone(), music(2.0), {}, out); }, "missing video track");
    }
    {
        SCOPED_TRACE("a missing segment");
        // The first segment is usable, so one bad segment among good ones fails the whole mux.
        expectFailure([&] { mux(clip(), music(2.0), {{tone(), 0, 0, 1}, {dir_ / "gone.mp4", 0, 0, 1}}, out); },
                      std::strerror(ENOENT));
    }
    {
        SCOPED_TRACE("a file size limit");
        const fs::path video = clip(), sound = music(5.0);  // made before the limit
        // The limit lasts as long as this object, so the cases after this block can write again.
        const testsupport::FileSizeLimit limit(20'000);
        ASSERT_TRUE(limit.active());
        expectFailure([&] { mux(video, sound, {}, out); }, "Could not write " + out.string() + ": File too large");
    }
    {
        SCOPED_TRACE("cancelled after the first packet");
        int polls = 0;
        try {
            // The callback answers false once and then true. Exactly two polls show that mux asks
            // no further after the cancel.
            mux(clip(), music(5.0), {}, out, [&] { return ++polls > 1; });
            ADD_FAILURE() << "not cancelled";
        } catch (const platform::media::Cancelled&) {
        }
        EXPECT_EQ(polls, 2);
        EXPECT_EQ(bytesOf(out), "old movie");
        EXPECT_EQ(strays("movie.mp4"), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("a read-only folder");
        const fs::path video = clip(), sound = music(2.0);
        const auto all = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // Write permission is taken from the folder and not from the movie, because creating,
        // renaming or deleting an entry needs the folder's permission.
        fs::permissions(dir_, all, fs::perm_options::remove);
        EXPECT_EQ(failureWithoutRoot([&] { mux(video, sound, {}, out); }),
                  "Could not write " + out.string() + ": Permission denied");
        // Given back here because the suite's cleanup has to delete the entries of this folder.
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(bytesOf(out), "old movie");
        EXPECT_EQ(strays("movie.mp4"), std::vector<std::string>{});
    }
}

TEST_F(SoundtrackTest, TwoMuxesRunAtOnce) {
    // The inputs are made before the threads start, as the helpers check for a file and then write
    // it without a lock.
    const fs::path video = clip(), sound = music(5.0), segment = tone();
    std::atomic<int> done{0};
    const auto run = [&](const fs::path& out) {
        mux(video, sound, {{segment, 0.5, 0.0, 1.0, 0.2, 0.2}}, out);
        ++done;
    };
    std::thread a(run, dir_ / "a.mp4"), b(run, dir_ / "b.mp4");
    a.join();
    b.join();
    EXPECT_EQ(done, 2);
    // Equal bytes also require that the output holds nothing that varies from run to run, such as
    // a time of day or a random id.
    EXPECT_EQ(bytesOf(dir_ / "a.mp4"), bytesOf(dir_ / "b.mp4"));
}

}  // namespace
}  // namespace corvinelle::movie::Soundtrack
