#include "app/export/MovieExporter.h"

#include "app/bridge/CorvinelleError.h"
#include "app/export/AtomicOutputFile.h"
#include "app/export/FrameCompositor.h"
#include "app/export/FramePipeline.h"
#include "app/export/Soundtrack.h"
#include "app/motion/EndFade.h"
#include "app/motion/MusicDucking.h"
#include "app/platform/media/MediaError.h"

#include <QDir>
#include <QPromise>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;
namespace media = platform::media;

// "corvinelle-<UUID in upper case, no braces><extension>" in the temporary folder.
fs::path temporaryFile(const char* extension) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return fs::path(QDir::tempPath().toStdString()) / ("corvinelle-" + uuid.toStdString() + extension);
}

// Removes a temporary file when the export ends, however it ends; a failure to remove is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

// The job's music as the movie plays it: lowered under the videos' sound, then faded out at the
// end (always, whether the picture fades or not).
std::vector<float> finishedMusic(std::vector<float> music, const ExportJob& job) {
    if (!job.segments.empty()) {
        std::vector<motion::MusicDucking::Interval> audible;
        audible.reserve(job.segments.size());
        for (const VideoAudioSegment& s : job.segments) audible.push_back({s.timelineStart, s.timelineStart + s.duration});
        motion::MusicDucking::apply(music, job.sampleRate, audible);
    }
    motion::EndFade::applyAudioFadeOut(music, job.sampleRate);
    return music;
}

// A movie without sound is the silent picture itself, copied in place of the destination.
void copyInPlace(const fs::path& movie, const fs::path& output) {
    AtomicOutputFile file(output);
    std::error_code ec;
    fs::copy_file(movie, file.path(), fs::copy_options::overwrite_existing, ec);
    if (ec) throw Error::core("Could not write " + output.string() + ": " + ec.message());
    file.commit();
}

// The movie's sound, mixed and encoded on its own thread while the picture is encoded. Once the
// export ends, however it ends, the work stops and the thread is joined.
class SoundAhead {
public:
    SoundAhead(const std::optional<fs::path>& wav, const std::vector<VideoAudioSegment>& segments, double movieSecs,
               const async::CancelToken& cancel)
        : sound_(std::async(std::launch::async, [this, &wav, &segments, movieSecs, &cancel] {
              return Soundtrack::encodedSound(wav, segments, movieSecs,
                                              [this, &cancel] { return stop_.load() || cancel.isCancelled(); });
          })) {}
    ~SoundAhead() {
        stop_ = true;
        if (sound_.valid()) sound_.wait();
    }
    SoundAhead(const SoundAhead&) = delete;
    SoundAhead& operator=(const SoundAhead&) = delete;

    // Waits for the sound; throws what making it threw.
    media::EncodedSound take() { return sound_.get(); }

private:
    std::atomic<bool> stop_ = false;
    std::future<media::EncodedSound> sound_;
};

void run(ExportJob& job, const async::CancelToken& cancel) {
    const fs::path movie = temporaryFile(".mp4");
    const RemoveOnExit removeMovie(movie);
    std::optional<fs::path> wav;
    std::optional<RemoveOnExit> removeWav;  // declared after the movie's guard: removed first

    if (!job.pcm.empty()) {
        wav = temporaryFile(".wav");
        removeWav.emplace(*wav);
        Soundtrack::writeWAV(finishedMusic(std::exchange(job.pcm, {}), job), static_cast<int>(job.sampleRate), *wav);
    }
    cancel.throwIfCancelled();

    // The picture ends at the plan's end, so the sound can be made before the picture is done.
    const double movieSecs = job.plan.duration_secs;
    std::optional<SoundAhead> sound;  // declared after the sound file's guard: stopped before it goes
    if ((wav || !job.segments.empty()) && std::isfinite(movieSecs) && movieSecs > 0.0)
        sound.emplace(wav, job.segments, movieSecs, cancel);
    {
        ExportImages images(job.plan, {job.titleText, job.titleRTL, job.looks.titleSlideSettings});
        const FrameSource source = job.frames ? job.frames(job.plan, images, job.looks)
                                              : compositorFrameSource(job.plan, images, job.looks);
        FramePipelineOptions options;
        options.workers = job.workers;
        options.progress = job.progress;
        options.cancel = cancel;
        options.beforeEncode = job.beforeEncode;
        writeVideo(job.plan, source, movie, job.h264, options);
    }
    cancel.throwIfCancelled();

    if (!wav && job.segments.empty()) {
        copyInPlace(movie, job.output);
        return;
    }
    const auto cancelled = [&cancel] { return cancel.isCancelled(); };
    if (sound)
        Soundtrack::mux(movie, sound->take(), job.output, cancelled);
    else
        Soundtrack::mux(movie, wav, job.segments, job.output, cancelled);
}

}  // namespace

void runExport(ExportJob job, const async::CancelToken& cancel) {
    try {
        run(job, cancel);
    } catch (const media::Cancelled&) {
        throw async::Cancelled{};
    } catch (const media::MediaError& e) {
        throw Error::core(e.what());
    }
}

QFuture<void> exportMovie(ExportJob job, async::CancelToken cancel) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThread* thread = QThread::create([job = std::move(job), cancel = std::move(cancel), promise]() mutable {
        try {
            // The job's callbacks may refer to the caller's state: they are gone before the
            // future finishes (runExport owns the job), so a caller that waits for it may then
            // free that state.
            runExport(std::move(job), cancel);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    thread->setObjectName(QStringLiteral("corvinelle.video"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return future;
}

}  // namespace corvinelle::movie
