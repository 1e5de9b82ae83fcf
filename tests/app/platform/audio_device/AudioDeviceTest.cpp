#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSoundEffect>

#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/platform/audio/AudioOutput.h"
#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/QtSinkOutput.h"
#include "app/platform/desktop/DesktopActions.h"
#include "tests/app/platform/audio_device/PrivateSoundServer.h"

namespace corvinelle::platform::audio {
namespace {

// A stream starts some time after the sink does (about 2 s on a null sink): waits up to 20 s.
bool reaches(const Mixer::Voice& voice, double secs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (voice.currentTime() < secs) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(AudioDevice, TheSinkOpensAndPlayingVoicesAdvanceAlsoAfterItRestsIdle) {
    if (!testsupport::gSoundServerProblem.empty()) GTEST_SKIP() << testsupport::gSoundServerProblem;
    Mixer mixer;
    auto output = openOutput(mixer);
    ASSERT_NE(dynamic_cast<QtSinkOutput*>(output.get()), nullptr);
    ASSERT_TRUE(output->isDevice());
    EXPECT_EQ(output->sampleRate(), 48000U);

    auto voice = mixer.openVoice(SampleBuffer::fromSamples(std::vector<float>(10 * 48000, 0.25F), 48000));
    voice->play();
    EXPECT_TRUE(reaches(*voice, 0.5)) << "stuck at " << voice->currentTime();

    // Without a playing voice the sink rests; the next start wakes it.
    voice->pause();
    std::this_thread::sleep_for(std::chrono::duration<double>(QtSinkOutput::kSuspendAfterSecs + 0.6));
    const double rested = voice->currentTime();
    voice->play();
    EXPECT_TRUE(reaches(*voice, rested + 0.5)) << "stuck at " << voice->currentTime();
    EXPECT_TRUE(output->isDevice());

    voice.reset();
    output.reset();
}

TEST(AudioDevice, TheExportChimeLoadsAndPlays) {
    if (!testsupport::gSoundServerProblem.empty()) GTEST_SKIP() << testsupport::gSoundServerProblem;
    ASSERT_TRUE(desktop::DesktopActions::playSound(u"Glass"));
    auto* chime = QCoreApplication::instance()->findChild<QSoundEffect*>();
    ASSERT_NE(chime, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Playing is reported as soon as it is asked for; the sound loads meanwhile.
    while (chime->status() != QSoundEffect::Ready && chime->status() != QSoundEffect::Error &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(chime->status(), QSoundEffect::Ready);
    EXPECT_TRUE(chime->isPlaying());
}

// Each test runs in a process of its own with a server of its own, so this one may end it.
TEST(AudioDevice, WhenTheSoundServerDiesTheVoicesGoOnInSilence) {
    if (!testsupport::gSoundServerProblem.empty()) GTEST_SKIP() << testsupport::gSoundServerProblem;
    Mixer mixer;
    auto output = openOutput(mixer);
    ASSERT_TRUE(output->isDevice());
    auto voice = mixer.openVoice(SampleBuffer::fromSamples(std::vector<float>(20 * 48000, 0.25F), 48000));
    voice->play();
    ASSERT_TRUE(reaches(*voice, 0.2)) << "stuck at " << voice->currentTime();

    ASSERT_EQ(kill(testsupport::gSoundServerPid, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output->isDevice() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(output->isDevice());
    const double before = voice->currentTime();
    EXPECT_TRUE(reaches(*voice, before + 0.3)) << "stuck at " << voice->currentTime();
    voice.reset();
    output.reset();
}

}  // namespace
}  // namespace corvinelle::platform::audio
