#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/platform/audio/Mixer.h"

// Previews one built-in track at a time on a voice of the shared mixer: play, pause (the voice
// and its position stay), play again (on from there, or from 0 once it reached its end), stop
// (the voice goes). A new track's file is decoded off the main thread; playingId names it at
// once, and its sound starts when the decode is in.
//
// Threads: created, used and destroyed on the main thread, before the mixer is destroyed.
// Decoding runs on the thread pool; its result is installed on the main thread only while the
// load that asked for it is still the current one.
namespace corvinelle::views {

class RoyaltyFreeAuditionPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDecodeRateHz = 48000;
    // How often a playing preview is checked for having reached its end.
    static constexpr std::chrono::milliseconds kEndCheckInterval{100};

    // Mono samples of a file; none when it has no sound. Runs on a pool thread; throws (a
    // MediaError, say) when the file cannot be read.
    using Decode = std::function<std::shared_ptr<const platform::audio::SampleBuffer>(const std::filesystem::path&)>;
    // platform::media::AudioReader::readMono at kDecodeRateHz.
    static Decode defaultDecode();

    explicit RoyaltyFreeAuditionPlayer(platform::audio::Mixer& mixer, Decode decode = defaultDecode(),
                                       QObject* parent = nullptr);
    ~RoyaltyFreeAuditionPlayer() override;

    // The track that is playing (or loading to play); none when nothing is.
    const std::optional<QString>& playingId() const { return playingId_; }
    // The track whose file the player holds or is loading; none when idle.
    const std::optional<QString>& loadedId() const { return loadedId_; }
    // The voice of the loaded track once its decode is in.
    const platform::audio::Mixer::Voice* voice() const { return voice_.get(); }

    // Pauses when `id` is playing, else plays it.
    void toggle(const QString& id, const std::filesystem::path& file);
    // Plays `id`: the loaded voice when it is the loaded track, else its file, decoded afresh.
    // A file without sound or that cannot be read ends in stop(); nothing is reported.
    void play(const QString& id, const std::filesystem::path& file);
    void pause();
    void stop();

signals:
    void playingIdChanged();

private:
    async::Task<void> load(QString id, std::filesystem::path file, std::uint64_t serial);
    void startVoice();
    void checkEnd();
    void setPlayingId(std::optional<QString> id);

    platform::audio::Mixer& mixer_;
    Decode decode_;
    std::optional<QString> playingId_;
    std::optional<QString> loadedId_;
    std::unique_ptr<platform::audio::Mixer::Voice> voice_;
    std::uint64_t loadSerial_ = 0;  // a decode installs only while this still names it
    bool started_ = false;           // the voice was told to play and not paused since
    bool atEnd_ = false;             // the voice stopped by itself at its end
    QTimer endCheck_;                // runs only while a preview plays
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::views
