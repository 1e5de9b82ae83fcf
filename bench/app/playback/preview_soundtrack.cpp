// A forced reload of a 10-minute preview soundtrack (two tones mixed by the engine, faded,
// written to a temporary WAVE file and mapped, all off the main thread) against the same mix,
// fade and write done in line on one thread, three runs each, by their medians. While the reload
// runs, a 10 ms timer on the main thread measures how late it fires. Fails when the reload takes
// 1.3 times the in-line work or more, or when the timer is ever 20 ms late.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/motion/EndFade.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/audio/NullOutput.h"
#include "app/platform/media/WavWriter.h"
#include "bench/support/TimerLateness.h"
#include "tests/app/playback/PlaybackFixtures.h"

using namespace corvinelle;
using namespace corvinelle::playback;

namespace {

constexpr double kShowSecs = 600.0;
constexpr double kMaxRatio = 1.3;
constexpr double kMaxLateMs = 20.0;

std::vector<float> tone(double secs, double hz) {
    std::vector<float> out(static_cast<std::size_t>(secs * 48000));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = 0.4F * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000));
    return out;
}

class BenchModel final : public FakeTransportModel {
public:
    std::shared_ptr<bridge::CorvinelleBridge> session = bridge::CorvinelleBridge::create();
    BenchModel() {
        session->setDecodedAudio("/music/a.m4a", tone(kShowSecs / 2 + 2, 440), 48000);
        session->setDecodedAudio("/music/b.m4a", tone(kShowSecs / 2 + 2, 660), 48000);
        session->setPlaylist({"/music/a.m4a", "/music/b.m4a"}, {kShowSecs / 2 + 2, kShowSecs / 2 + 2});
        playlist_ = {{"/music/a.m4a", kShowSecs / 2 + 2}, {"/music/b.m4a", kShowSecs / 2 + 2}};
        bridge::TimelineDTO t;
        bridge::ClipDTO clip;
        clip.id = "only";
        clip.duration_secs = kShowSecs;
        t.clips.push_back(clip);
        t.total_duration_secs = kShowSecs;
        timeline_ = t;
    }
    async::Task<bridge::Pcm> mixPreviewAudio(double secs) override {
        auto s = session;
        auto job = [s, secs] { return s->mixPreviewAudio(secs); };
        co_return co_await async::runDetached(job);
    }
};

template <class Done>
void waitUntil(Done done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchModel model;

    std::vector<double> inlineMs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        auto mix = model.session->mixPreviewAudio(kShowSecs);
        motion::EndFade::applyAudioFadeOut(mix.samples, mix.sampleRate);
        const QString path = QDir(QDir::tempPath()).filePath("corvinelle-bench-inline.wav");
        platform::media::WavWriter writer(path.toStdString(), static_cast<int>(mix.sampleRate));
        writer.append(mix.samples);
        writer.finish();
        inlineMs.push_back(t.nsecsElapsed() / 1e6);
        QFile::remove(path);
    }

    PlaybackController controller({}, [](platform::audio::Mixer& m) {
        return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
    });
    controller.attach(model);
    waitUntil([&] { return controller.previewAudio().hasAudio(); }, 120000);
    waitUntil([] { return false; }, 2000);  // the second mix of attach

    std::vector<double> reloadMs;
    double worstLateMs = 0.0;
    for (int run = 0; run < 3; ++run) {
        const QString before = *controller.previewAudio().tempPath();
        QElapsedTimer since;
        benchsupport::TimerLateness ticker(10);
        since.start();
        ticker.start();
        bridge::NotificationHub::instance().post(QString(bridge::corvinellePreviewAudioNeedsReload));
        waitUntil([&] { return controller.previewAudio().tempPath() != before; }, 120000);
        reloadMs.push_back(since.nsecsElapsed() / 1e6);
        ticker.stop();
        worstLateMs = std::max(worstLateMs, ticker.worstMs());
    }

    const double ratio = median(reloadMs) / median(inlineMs);
    std::printf("in line: %.1f ms, reload: %.1f ms, ratio %.2fx (limit %.1fx)\n", median(inlineMs), median(reloadMs),
                ratio, kMaxRatio);
    std::printf("10 ms main-thread timer: at most %.1f ms late (limit %.0f ms)\n", worstLateMs, kMaxLateMs);
    return ratio < kMaxRatio && worstLateMs < kMaxLateMs ? 0 : 1;
}
