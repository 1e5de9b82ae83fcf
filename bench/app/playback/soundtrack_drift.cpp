// The preview soundtrack against the transport clock for 60 s of playback on the real display
// link, played on a private PulseAudio null sink (the null output when no daemon starts). At each
// sync of the soundtrack the distance between what is heard and the clock is taken: from 3 s on
// it must stay within the sync's tolerance (0.12 s), so that no sync moves the soundtrack. The
// soundtrack's frames consumed per second of the clock are reported, and so are steps in the
// heard time between two ticks (a device that pulls late, or a move). Fails when a sync from 3 s
// on finds the soundtrack out of tolerance or stopped.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/audio/AudioOutput.h"
#include "app/platform/audio/Mixer.h"
#include "tests/app/playback/PlaybackFixtures.h"
#include "tests/app/support/SoundServerProcess.h"

using namespace corvinelle;
using namespace corvinelle::playback;
namespace fs = std::filesystem;

namespace {

constexpr double kRunSecs = 60.0;
constexpr double kSettleSecs = 3.0;
constexpr double kTimelineSecs = kRunSecs + 2.0;
constexpr std::uint32_t kRate = 48000;
// Steps of the heard time against the clock between two ticks that are reported: more than a
// device burst (1024 frames, 21 ms) moves the reading.
constexpr double kStepSecs = 0.06;

// A timeline of kTimelineSecs and one song whose mix is a quiet tone made here.
class ToneTrackModel final : public FakeTransportModel {
public:
    ToneTrackModel() {
        bridge::TimelineDTO t;
        for (int i = 0; i * 5.0 < kTimelineSecs; ++i) {
            bridge::ClipDTO clip;
            clip.id = "c" + std::to_string(i);
            clip.asset_path = "/photos/" + clip.id + ".jpg";
            clip.duration_secs = 5.0;
            t.clips.push_back(clip);
        }
        t.total_duration_secs = kTimelineSecs;
        timeline_ = t;
        playlist_ = {{"/music/tone.m4a", kTimelineSecs}};
    }
    async::Task<bridge::Pcm> mixPreviewAudio(double secs) override {
        bridge::Pcm pcm;
        pcm.sampleRate = kRate;
        pcm.samples.resize(static_cast<std::size_t>(secs * kRate));
        for (std::size_t i = 0; i < pcm.samples.size(); ++i)
            pcm.samples[i] = 0.1F * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
        co_return pcm;
    }
};

struct Sample {
    double clock;       // media time of the tick
    double heard;       // the soundtrack's currentTime at that tick
    double syncedHost;  // the controller's last sync when the tick drew
    bool playing;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path home = fs::temp_directory_path() / ("corvinelle-drift-" + std::to_string(::getpid()));
    fs::create_directories(home);
    std::string problem;
    const pid_t daemon = testsupport::startPrivateSoundServer(home, problem);
    if (daemon == 0) std::printf("no private sound server (%s): the null output plays\n", problem.c_str());

    int result = 1;
    {
        QApplication app(argc, argv);
        ToneTrackModel model;
        bool onDevice = false;
        PlaybackController controller({}, [&](platform::audio::Mixer& mixer) {
            auto output = platform::audio::openOutput(mixer);
            onDevice = output->isDevice();
            return output;
        });
        std::printf("output: %s\n", onDevice ? "sound device (the private null sink)" : "null output");
        controller.attach(model);
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (controller.previewAudio().hasAudio()) wait.quit();
        });
        poll.start(10);
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        wait.exec();
        poll.stop();
        if (!controller.previewAudio().hasAudio()) {
            std::printf("the soundtrack never loaded\nFAILED\n");
        } else {
            std::vector<Sample> samples;
            samples.reserve(static_cast<std::size_t>(kRunSecs * 130));
            const auto* voice = controller.previewAudio().voice();
            controller.setPreviewSink([&](double t) {
                samples.push_back(
                    {t, voice->currentTime(), PlaybackTestAccess::lastAudioSyncHost(controller), voice->isPlaying()});
            });
            QEventLoop run;
            const auto started = std::chrono::steady_clock::now();
            controller.play();
            QTimer::singleShot(static_cast<int>(kRunSecs * 1000), Qt::PreciseTimer, &run, &QEventLoop::quit);
            run.exec();
            const double wallSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            controller.pause();
            controller.setPreviewSink({});

            // A sync ran after the tick whose successor sees a new sync time; it saw that tick's
            // distance (the sink draws just before the sync).
            std::vector<double> distances;
            int steps = 0;
            int moved = 0;
            double worst = 0.0;
            const Sample* settled = nullptr;
            for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
                const Sample& s = samples[i];
                const Sample& next = samples[i + 1];
                if (s.clock < kSettleSecs) continue;
                if (!settled) settled = &s;
                if (next.syncedHost != s.syncedHost) {
                    distances.push_back(s.heard - s.clock);
                    worst = std::max(worst, std::abs(s.heard - s.clock));
                    if (!s.playing || std::abs(s.heard - s.clock) > PreviewAudioPlayer::playingToleranceSecs) {
                        ++moved;
                        std::printf("  sync at %.3f s moved the soundtrack: heard %+.4f s off%s\n", s.clock,
                                    s.heard - s.clock, s.playing ? "" : ", stopped");
                    }
                }
                const double step = (next.heard - s.heard) - (next.clock - s.clock);
                if (std::abs(step) > kStepSecs) {
                    ++steps;
                    std::printf("  heard time stepped at %.3f s: %+.4f s (clock %+.4f s, heard %+.4f s)\n", s.clock,
                                step, next.clock - s.clock, next.heard - s.heard);
                }
            }
            std::ranges::sort(distances);
            const Sample& last = samples.back();
            const double framesPerSec =
                settled ? (last.heard - settled->heard) / (last.clock - settled->clock) * kRate : 0.0;
            std::printf("%zu ticks in %.2f s, %zu syncs from %.0f s on\n", samples.size(), wallSecs,
                        distances.size(), kSettleSecs);
            if (!distances.empty())
                std::printf("distance heard - clock: min %+.4f s, median %+.4f s, max %+.4f s; worst |%.4f| s "
                            "(limit %.2f)\n",
                            distances.front(), distances[distances.size() / 2], distances.back(), worst,
                            PreviewAudioPlayer::playingToleranceSecs);
            std::printf("from %.0f s on: soundtrack moved %d times, heard time stepped over %.2f s %d times; "
                        "%.1f frames consumed per clock second (%.4f of %u)\n",
                        kSettleSecs, moved, kStepSecs, steps, framesPerSec, framesPerSec / kRate, kRate);
            const bool ok = !distances.empty() && moved == 0;
            std::printf("%s\n", ok ? "ok" : "FAILED");
            result = ok ? 0 : 1;
        }
    }
    testsupport::stopPrivateSoundServer(daemon);
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
