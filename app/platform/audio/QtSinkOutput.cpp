#include "app/platform/audio/QtSinkOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "app/platform/audio/Mixer.h"
#include "app/platform/audio/NullOutput.h"
#include "app/platform/audio/PcmFrames.h"

namespace corvinelle::platform::audio {

namespace {

constexpr std::size_t kChunkFrames = 1024;
constexpr auto kIdleCheckPeriod = std::chrono::milliseconds(250);

QAudioFormat chooseFormat(const QAudioDevice& device) {
    const QAudioFormat preferred = device.preferredFormat();
    QAudioFormat format;
    const bool takes48k = device.minimumSampleRate() <= QtSinkOutput::kPreferredRateHz &&
                          QtSinkOutput::kPreferredRateHz <= device.maximumSampleRate();
    format.setSampleRate(takes48k ? QtSinkOutput::kPreferredRateHz : preferred.sampleRate());
    format.setChannelCount(std::max(1, preferred.channelCount()));
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// What the sink pulls from: each read renders the mixer into the device's frames.
class RenderDevice final : public QIODevice {
public:
    RenderDevice(Mixer& mixer, const QAudioFormat& format)
        : mixer_(mixer),
          rate_(static_cast<std::uint32_t>(format.sampleRate())),
          channels_(format.channelCount()),
          bytesPerFrame_(format.bytesPerFrame()),
          isFloat_(format.sampleFormat() == QAudioFormat::Float),
          scratch_(kChunkFrames) {}

    void setSink(const QAudioSink* sink) { sink_ = sink; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const qint64 frames = maxlen / bytesPerFrame_;
        if (frames <= 0) return 0;
        // What the sink holds unplayed, before these frames.
        const qint64 held = sink_ ? std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree()) / bytesPerFrame_ : 0;
        auto* out = reinterpret_cast<unsigned char*>(data);
        for (qint64 done = 0; done < frames;) {
            const auto n = static_cast<std::size_t>(std::min<qint64>(frames - done, kChunkFrames));
            const std::span<float> block(scratch_.data(), n);
            mixer_.render(block, rate_, held + done, held + done + static_cast<qint64>(n));
            if (isFloat_) writeFloatFrames(block, channels_, out);
            else writeInt16Frames(block, channels_, out);
            out += static_cast<qint64>(n) * bytesPerFrame_;
            done += static_cast<qint64>(n);
        }
        return frames * bytesPerFrame_;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Mixer& mixer_;
    const QAudioSink* sink_ = nullptr;
    std::uint32_t rate_;
    int channels_;
    int bytesPerFrame_;
    bool isFloat_;
    std::vector<float> scratch_;
};

// The sink thread's end of the calls made to it from other threads, the way async's
// MainThreadQueue serves the main thread (which that queue is bound to, with the application's
// lifetime). The work passes through a std::mutex and a blocking call waits on a
// std::condition_variable; Qt's queued call, made by name and so carrying nothing of ours, only
// wakes the thread. Qt's own hand-over is out of the race checker's sight, so work passed inside
// it looked unsynchronised with its making.
class SinkCalls final : public QObject {
    Q_OBJECT

public:
    void post(std::function<void()> work) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
    }

    // Runs `work` on this object's thread and returns once it has run; never called from there.
    void call(const std::function<void()>& work) {
        bool done = false;
        std::condition_variable finished;
        post([&] {
            work();
            const std::lock_guard lock(mutex_);
            done = true;
            finished.notify_one();
        });
        std::unique_lock lock(mutex_);
        finished.wait(lock, [&] { return done; });
    }

private:
    Q_INVOKABLE void runPosted() {
        std::deque<std::function<void()>> work;
        {
            const std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (const std::function<void()>& w : work) w();
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

// Everything here but the constructor, the destructor and the atomics runs on thread_.
class QtSinkOutput::Sink {
public:
    explicit Sink(Mixer& mixer) : mixer_(mixer) {
        context_.moveToThread(&thread_);
        thread_.start(QThread::TimeCriticalPriority);
        context_.call([this] { open(); });
        mixer_.setWakeHandler([this] { context_.post([this] { wake(); }); });
    }

    ~Sink() {
        mixer_.setWakeHandler({});
        context_.call([this] { close(); });
        thread_.quit();
        thread_.wait();
        fallback_.reset();
    }

    std::uint32_t rate() const { return rate_.load(); }
    bool onDevice() const { return onDevice_.load(); }

private:
    void open() {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            fallBack();
            return;
        }
        const QAudioFormat format = chooseFormat(device);
        source_ = std::make_unique<RenderDevice>(mixer_, format);
        source_->open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device, format);
        source_->setSink(sink_.get());
        // Queued: the sink is never destroyed inside its own signal.
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, &context_, [this] { checkFailed(); },
                         Qt::QueuedConnection);
        sink_->start(source_.get());
        if (failed()) {
            fallBack();
            return;
        }
        rate_.store(static_cast<std::uint32_t>(format.sampleRate()));
        onDevice_.store(true);
        idleSince_ = std::chrono::steady_clock::now();
        idleTimer_ = std::make_unique<QTimer>();
        QObject::connect(idleTimer_.get(), &QTimer::timeout, &context_, [this] { checkIdle(); });
        idleTimer_->start(kIdleCheckPeriod);
    }

    bool failed() const {
        return sink_ && sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError;
    }

    void checkFailed() {
        if (failed()) fallBack();
    }

    // Only this thread renders through the sink; once it is stopped, the null output may start.
    void fallBack() {
        closeSink();
        onDevice_.store(false);
        rate_.store(NullOutput::kSampleRateHz);
        if (!fallback_) fallback_ = std::make_unique<NullOutput>(mixer_);
    }

    void closeSink() {
        idleTimer_.reset();
        if (sink_) {
            QObject::disconnect(sink_.get(), nullptr, &context_, nullptr);
            sink_->stop();
        }
        sink_.reset();
        source_.reset();
        suspended_ = false;
    }

    void close() { closeSink(); }

    void checkIdle() {
        const auto now = std::chrono::steady_clock::now();
        if (mixer_.anyPlaying()) {
            wake();
            return;
        }
        if (!suspended_ && sink_ && now - idleSince_ >= std::chrono::duration<double>(kSuspendAfterSecs)) {
            sink_->suspend();
            suspended_ = true;
        }
    }

    void wake() {
        idleSince_ = std::chrono::steady_clock::now();
        if (suspended_ && sink_) {
            sink_->resume();
            suspended_ = false;
        }
    }

    Mixer& mixer_;
    QThread thread_;
    SinkCalls context_;  // lives on thread_: the target of every call made there
    std::atomic<std::uint32_t> rate_{NullOutput::kSampleRateHz};
    std::atomic<bool> onDevice_{false};
    // -- thread_ only
    std::unique_ptr<RenderDevice> source_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QTimer> idleTimer_;
    std::chrono::steady_clock::time_point idleSince_;
    bool suspended_ = false;
    std::unique_ptr<NullOutput> fallback_;
};

QtSinkOutput::QtSinkOutput(Mixer& mixer) : sink_(std::make_unique<Sink>(mixer)) {}

QtSinkOutput::~QtSinkOutput() = default;

std::uint32_t QtSinkOutput::sampleRate() const { return sink_->rate(); }

bool QtSinkOutput::isDevice() const { return sink_->onDevice(); }

}  // namespace corvinelle::platform::audio

#include "QtSinkOutput.moc"
