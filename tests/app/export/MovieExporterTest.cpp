/*
 * Runs whole exports and judges them by what is left on disk. `job` builds a small export whose
 * frames are plain painted colours, and the tests add music, segments, callbacks or failures
 * before calling runExport, or exportMovie for the threaded form. The movie is then probed,
 * decoded to samples or compared byte for byte. Each test first points TMPDIR at an empty folder
 * of its own, so that forgotten temporary files show up.
 */
#include "app/export/MovieExporter.h"

#include "app/bridge/CorvinelleError.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/MediaError.h"
#include "tests/app/support/AudioFixtures.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QImage>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRate = 48000;

// Empties the folder on every call, so two tests must not use the same name.
fs::path scratchDir(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "movie-exporter" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Points the temporary folder at an empty folder of its own for the test's length.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const fs::path& dir) : dir_(dir) {
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (old) old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TemporaryFolder() {
        // An empty old_ stands for a variable that was not set, so it is removed again and not
        // left as an empty string.
        if (old_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_.c_str(), 1);
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

private:
    fs::path dir_;
    std::string old_;
};

ExportJob job(const fs::path& output, double secs) {
    ExportJob j;
    j.plan.width = 192;
    j.plan.height = 108;
    j.plan.fps = 30;
    j.plan.duration_secs = secs;
    j.output = output;
    // The source ignores the plan, images and looks it is handed, so the export needs no layers.
    j.frames = [](const bridge::RenderPlanDTO&, ExportImages&, const ExportLooks&) {
        FrameSource source;
        source.renderFrame = [](double t, const VideoFrames&) -> std::optional<QImage> {
            QImage image(192, 108, QImage::Format_ARGB32_Premultiplied);
            // fmod keeps the hue below 1, the upper end fromHsvF accepts, for movies longer than a
            // second.
            image.fill(QColor::fromHsvF(std::fmod(t, 1.0), 0.6, 0.8));
            return image;
        };
        return source;
    };
    return j;
}

json ffprobe(const fs::path& path) {
    return json::parse(testsupport::runProgram(
        {"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path.string()}));
}

std::vector<float> sine(double secs, double amplitude) {
    std::vector<float> out(static_cast<std::size_t>(secs * kRate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    return out;
}

std::vector<float> readBack(const fs::path& path) {
    platform::media::AudioReader reader(path);
    std::vector<float> out;
    reader.readMono(kRate, [&](std::span<const float> s) { out.insert(out.end(), s.begin(), s.end()); });
    return out;
}

double rms(const std::vector<float>& s, double from, double to) {
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * kRate), b = std::min(s.size(), static_cast<std::size_t>(to * kRate));
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    // A window that starts past the end of the sound gives 0 and not a division by zero.
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

TEST(MovieExporter, WithoutSoundTheSilentPictureReplacesTheDestination) {
    const fs::path dir = scratchDir("silent");
    TemporaryFolder temp(scratchDir("silent-tmp"));
    const fs::path output = dir / "movie.mp4";
    testsupport::writeBytesFile(output, "old movie");
    std::vector<double> progress;
    ExportJob j = job(output, 1.0);
    j.progress = [&](double f) { progress.push_back(f); };
    runExport(j, async::CancelToken());
    const json probe = ffprobe(output);
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_type"], "video");
    // One second at 30 fps with the end included: frames 0 to 30.
    EXPECT_EQ(progress.size(), 31u);
    EXPECT_TRUE(temp.entries().empty());
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "movie.mp4");
}

TEST(MovieExporter, MusicIsDuckedUnderSegmentsAndFadedAtTheEnd) {
    const fs::path dir = scratchDir("ducked");
    TemporaryFolder temp(scratchDir("ducked-tmp"));
    // The segment's own sound is silence, so that only the ducking shows in the music.
    testsupport::writeGeneratedAudio(dir / "quiet.wav", {{"0"}, kRate, 4.0, "pcm_f32le"});
    const fs::path output = dir / "movie.mp4";
    ExportJob j = job(output, 6.0);
    j.pcm = sine(6.0, 0.5);
    // Lies under the movie from 1 s to 3 s.
    j.segments = {{dir / "quiet.wav", 1.0, 0.0, 2.0}};
    runExport(j, async::CancelToken());

    const std::vector<float> sound = readBack(output);
    // Without this a sound that is too short would pass the fade check, since rms returns 0 for an
    // empty window.
    ASSERT_GT(sound.size(), static_cast<std::size_t>(5.9 * kRate));
    // Both windows keep clear of the segment's edges at 1 s and 3 s. The ratio cancels the level
    // of the music, so only the ducking to about a third remains.
    EXPECT_NEAR(rms(sound, 1.5, 2.5) / rms(sound, 0.2, 0.8), 0.33, 0.02);
    const double tail = rms(sound, 6.0 - 0.02, 6.0);
    // Unfaded music of amplitude 0.5 has an RMS of 0.354, about -9 dB. The floor of 1e-12 keeps
    // log10 away from zero.
    EXPECT_LT(20 * std::log10(std::max(tail, 1e-12)), -40.0);
    EXPECT_TRUE(temp.entries().empty());
}

TEST(MovieExporter, SegmentsAloneGiveSoundWithoutAMusicFile) {
    const fs::path dir = scratchDir("segments");
    TemporaryFolder temp(scratchDir("segments-tmp"));
    testsupport::writeGeneratedAudio(dir / "tone.wav", {{"0.3*sin(2*PI*1000*t)"}, kRate, 2.0, "pcm_f32le"});
    const fs::path output = dir / "movie.mp4";
    ExportJob j = job(output, 2.0);
    j.segments = {{dir / "tone.wav", 0.5, 0.0, 1.0}};
    bool wavSeen = false;
    // Progress is reported while the picture is written, after the sound, so a WAV made for the
    // sound would be in the folder by then.
    j.progress = [&](double) {
        for (const auto& name : temp.entries())
            if (name.ends_with(".wav")) wavSeen = true;
    };
    runExport(j, async::CancelToken());
    EXPECT_FALSE(wavSeen);
    const std::vector<float> sound = readBack(output);
    // A tone of amplitude 0.3 has an RMS of about 0.21. It plays from 0.5 s to 1.5 s, so this
    // window lies inside it and the next one before it.
    EXPECT_GT(rms(sound, 0.7, 1.3), 0.1);
    EXPECT_LT(rms(sound, 0.0, 0.4), 0.01);
    EXPECT_TRUE(temp.entries().empty());
}

// Every failure leaves the old destination's bytes, nothing beside it and nothing in the
// temporary folder.
TEST(MovieExporter, FailuresAndCancelKeepTheOldMovieAndLeaveNoTemporaries) {
    const fs::path dir = scratchDir("failures");
    const fs::path tmp = scratchDir("failures-tmp");
    TemporaryFolder temp(tmp);
    const fs::path output = dir / "movie.mp4";
    const std::string old = "the old movie's bytes";

    // The sound is written first (a 1 s WAV of about 100 KB), then the picture.
    enum class Fail { MissingSegment, Encoder, Cancel, FullForTheSound, FullForThePicture };
    for (Fail fail : {Fail::MissingSegment, Fail::Encoder, Fail::Cancel, Fail::FullForTheSound, Fail::FullForThePicture}) {
        SCOPED_TRACE(static_cast<int>(fail));
        // Written anew for each case, so that one case cannot affect the check of the next.
        testsupport::writeBytesFile(output, old);
        ExportJob j = job(output, 1.0);
        j.pcm = sine(1.0, 0.3);
        async::CancelToken token;
        std::string message;
        // Optional, because only the two cases with a full disk set a limit, and it can be lifted
        // before the checks.
        std::optional<testsupport::FileSizeLimit> limit;
        switch (fail) {
        case Fail::MissingSegment: j.segments = {{dir / "absent.wav", 0.0, 0.0, 1.0}}; break;
        case Fail::Encoder:
            j.beforeEncode = [](std::int64_t pts) {
                // Thrown as a MediaError, but runExport has to deliver it as an Error; no other
                // handler below would take it.
                if (pts == 10) throw platform::media::MediaError("encoder failed");
            };
            break;
        case Fail::Cancel:
            j.progress = [&](double f) {
                // Reached after ten of the 31 frames, so the cancel falls in the middle of the
                // picture.
                if (f >= 10.0 / 31) token.cancel();
            };
            break;
        case Fail::FullForTheSound: limit.emplace(50'000); break;
        case Fail::FullForThePicture: j.plan.width = 640, j.plan.height = 480; break;
        }
        if (fail == Fail::FullForThePicture) {
            j.frames = [](const bridge::RenderPlanDTO&, ExportImages&, const ExportLooks&) {
                FrameSource source;
                source.renderFrame = [](double t, const VideoFrames&) -> std::optional<QImage> {
                    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
                    // Each frame starts from another seed (1 at 0 s, 34 at 1/30 s), so the encoder
                    // gains little from the frame before.
                    std::uint32_t seed = static_cast<std::uint32_t>(t * 1000) + 1;
                    for (int y = 0; y < 480; ++y) {
                        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
                        // The shift clears the top byte for the opaque alpha and leaves 24 bits of
                        // noise, which hardly compresses; the plain colours of `job` would stay
                        // far below the limit.
                        for (int x = 0; x < 640; ++x) row[x] = 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
                    }
                    return image;
                };
                return source;
            };
            // Enough for the WAV of about 100 KB, so the export gets past the sound and fails in
            // the picture.
            limit.emplace(300'000);
        }
        bool cancelled = false;
        try {
            runExport(j, token);
            ADD_FAILURE() << "finished";
        } catch (const Error& e) {
            message = e.what();
        } catch (const async::Cancelled&) {
            cancelled = true;
        }
        // Lifted before the checks and before the next case writes its files.
        limit.reset();
        EXPECT_EQ(cancelled, fail == Fail::Cancel);
        if (fail == Fail::FullForTheSound || fail == Fail::FullForThePicture) {
            // The message names the temporary file, not the destination, and its ending tells
            // which of the two writes failed.
            EXPECT_TRUE(message.starts_with("Could not write " + (tmp / "corvinelle-").string())) << message;
            EXPECT_TRUE(message.ends_with(fail == Fail::FullForTheSound ? ".wav: File too large" : ".mp4: File too large"))
                << message;
        }
        EXPECT_EQ(testsupport::readBytes(output), old);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        EXPECT_TRUE(temp.entries().empty());
    }
}

TEST(MovieExporter, ExportMovieRunsOnItsOwnThreadAndReportsItsFailure) {
    const fs::path dir = scratchDir("thread");
    TemporaryFolder temp(scratchDir("thread-tmp"));
    ExportJob j = job(dir / "movie.mp4", 0.5);
    // What the callbacks hold is released before the future finishes, so the caller may free it.
    auto held = std::make_shared<int>(0);
    // `caller` is evaluated here, on the test's thread, and compared later on the thread that
    // reports progress.
    j.progress = [held, caller = QThread::currentThread()](double) {
        if (QThread::currentThread() == caller) ADD_FAILURE() << "progress on the caller's thread";
    };
    QFuture<void> done = exportMovie(j, async::CancelToken());
    // Drops the test's own copy of the callback. The count of 1 below then shows that the export
    // has released its copies too.
    j.progress = nullptr;
    done.waitForFinished();
    EXPECT_TRUE(fs::exists(dir / "movie.mp4"));
    EXPECT_EQ(held.use_count(), 1);

    // The destination's folder does not exist, so the export fails on its thread, and
    // waitForFinished rethrows the Error here.
    j.output = dir / "missing-folder" / "movie.mp4";
    QFuture<void> failed = exportMovie(j, async::CancelToken());
    EXPECT_THROW(failed.waitForFinished(), Error);
    EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
}  // namespace corvinelle::movie
