/*
 * Fades and writes a mix to a temporary file, then plays it on one mixer voice that is nudged
 * towards the transport clock. prepare() touches no member, which lets it run on a worker, while
 * install() makes its result the current soundtrack. The player owns the file named by tempPath_
 * until clear() deletes it or the next install() hands it back.
 */
#include "app/playback/PreviewAudioPlayer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/motion/EndFade.h"
#include "app/platform/media/WavWriter.h"

namespace corvinelle::playback {

PreviewAudioPlayer::PreviewAudioPlayer(platform::audio::Mixer& mixer) : mixer_(mixer) {}

PreviewAudioPlayer::~PreviewAudioPlayer() { clear(); }

QString PreviewAudioPlayer::newTempPath() {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QDir(QDir::tempPath()).filePath(QStringLiteral("corvinelle-preview-") + uuid + QStringLiteral(".wav"));
}

PreviewAudioPlayer::Prepared PreviewAudioPlayer::prepare(std::vector<float> samples, std::uint32_t sampleRateHz) {
    const std::uint32_t rate = sampleRateHz > 0 ? sampleRateHz : defaultSampleRateHz;
    motion::EndFade::applyAudioFadeOut(samples, rate);
    const QString path = newTempPath();
    {
        // The inner block destroys the writer before the file is mapped for reading.
        platform::media::WavWriter writer(path.toStdString(), static_cast<int>(rate));
        writer.append(samples);
        writer.finish();
    }
    try {
        return {path, platform::audio::SampleBuffer::mapWav(path)};
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

void PreviewAudioPlayer::clear() {
    voice_.reset();
    hasAudio_ = false;
    musicGain_ = 1.0F;
    if (tempPath_) {
        QFile::remove(*tempPath_);  // a mapped buffer still being released keeps its pages
        tempPath_.reset();
    }
}

std::optional<QString> PreviewAudioPlayer::install(Prepared prepared) {
    // The old path is taken out first, since clear() would otherwise delete that file here on the
    // main thread.
    auto previous = std::exchange(tempPath_, std::nullopt);
    clear();
    // Set before the voice is opened, so that clear() in the failure branches deletes the new
    // file.
    tempPath_ = prepared.path;
    if (!prepared.buffer || prepared.buffer->size() == 0) {
        clear();
        return previous;
    }
    try {
        voice_ = mixer_.openVoice(std::move(prepared.buffer));
    } catch (...) {
        clear();
        return previous;
    }
    voice_->setGain(musicGain_);
    hasAudio_ = true;
    return previous;
}

void PreviewAudioPlayer::setGain(float gain) {
    // std::clamp would let NaN through, so it is turned into silence first.
    musicGain_ = std::clamp(std::isnan(gain) ? 0.0F : gain, 0.0F, 1.0F);
    if (voice_) voice_->setGain(musicGain_);
}

void PreviewAudioPlayer::sync(double t, bool playing) {
    if (!voice_ || !hasAudio_) return;
    const double d = voice_->duration();
    if (!(d > endMarginSecs)) return;
    // With a duration of 95.25 s, t = 100 gives 95.24 and t = -1 gives 0.
    const double target = std::min(std::max(0.0, t), std::max(0.0, d - endMarginSecs));
    if (playing) {
        // For a target of 10.0 s a running voice at 10.1 is left alone and one at 10.2 is moved; a
        // stopped voice is placed exactly before it starts.
        const bool near = std::abs(voice_->currentTime() - target) <= playingToleranceSecs;
        if (!voice_->isPlaying() || !near) voice_->setCurrentTime(target);
        if (!voice_->isPlaying()) voice_->play();
        return;
    }
    if (voice_->isPlaying()) voice_->pause();
    if (std::abs(voice_->currentTime() - target) > pausedToleranceSecs) voice_->setCurrentTime(target);
}

}  // namespace corvinelle::playback
