// The whole export as the application runs it: the real engine through the bridge, the model's
// export run and the movie writer, on a project made from a folder of photos and songs.
//
// Without arguments: a workload generated once beside this program (120 distinct 4000×3000
// JPEGs, every sixth 3000×4000, of which the first 60 make the usual project, and 4 minutes of
// music) is exported in child processes, each measured alone (wall time and CPU time by
// getrusage, its own peak memory), one after the other:
//   (1) the whole movie at the default encoder settings and at medium CRF 20, with 60 photos
//       and again with 120;
//   (2) a 20 s window from the middle of the 60-photo movie, exported likewise (sound and mux
//       included), at the default settings and at medium CRF 20;
//   (3) the ceiling: x264 alone on that window's frames, composed beforehand and held as 4:2:0,
//       same settings; with it the SSIM of the window encoded at veryfast and at medium, CRF 18;
//   (4) (2) and (3) on 2 cores (sched_setaffinity to CPUs 0 and 1, as taskset -c 0,1);
//   (5) (2) and (3) at 3840×2160, a 5 s window (the 16:9 plan drawn at that size: its rects are
//       fractions of the photos);
//   (6) when ffmpeg is on PATH, the usual zoompan + xfade command for the same photos and song
//       (printed), cover-scaled to twice the frame, 4 s slots, 1 s crossfades, medium CRF 20,
//       AAC 192k, faststart.
// Each pair also runs the export with its frames composed beforehand and handed back as the run
// asks for them: what everything but composing costs, so the share that a compositor drawing in
// no time at all would reach.
// Each run reports movie-seconds per wall-second, CPU-seconds per movie-second, compose and encode
// ms per frame (compose: the composing threads' CPU; encode: the rest of the picture's CPU, that
// is the 4:2:0 conversion and x264), the seconds from the last frame to the movie in place
// (sound file and mux) and its peak memory; an export also its page faults per frame, the
// seconds to its first frame and its pace from then on (a short window is mostly the fixed cost
// of preparing the movie and of the first photos).
// Targets: (2) >= 0.7 x (3) in movie-seconds per wall-second at the default settings, >= 0.8 x at
// medium CRF 20; (2) - (3) <= 0.5 CPU-seconds per movie-second; (4) (2) >= 0.88 x (3);
// (5) (2) >= 0.8 x (3); (1) at most 1.5 GB peak memory at 1080p, with 120 photos within 10 % of
// 60; (1) at medium CRF 20 faster than (6); SSIM at veryfast within 0.006 of medium.
// The default-settings movie is checked with ffprobe (H.264 and AAC, the frame count against the
// duration at 30 fps, moov before mdat) and five frames from the middles of its clips are written
// as PNG beside it, to be looked at.
//
// With a folder: bench_export_e2e --media DIR [--music FILE]... --out FILE.mp4 [--format NAME]
//                                 [--preset P] [--crf N]
// scans DIR as an import does (face analysis included), keeps the engine's pacing and the
// default settings and looks, exports through the model's run and prints
// export_wall_secs=<seconds> from the start of the export (project loaded, timeline built) until
// the movie is in place, then the report of that run. A bad folder, an unreadable song or an
// unwritable output gives a message and exit status 2. The workload's children add
// --window SECS (only that many seconds from the middle), --ceiling (x264 alone on the window's
// held frames; --ssim adds the SSIM pair), --held (the export of frames composed beforehand; the
// photos' frames only: a video shows nothing there; its memory figures count the held frames),
// --size WxH and --cpus 0,1.
//
// Exits 1 when a target is missed.

#include "app/document/VideoOutputFormat.h"
#include "app/export/ExportImages.h"
#include "app/export/FrameCompositor.h"
#include "app/export/FramePipeline.h"
#include "app/export/MovieExporter.h"
#include "app/model/AppModel.h"
#include "app/platform/desktop/ProcessMemory.h"
#include "app/platform/media/AudioReader.h"
#include "app/platform/media/H264FileWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUuid>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;
namespace media = corvinelle::platform::media;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 60;
constexpr int kMorePhotos = 120;
constexpr double kMusicSecs = 240.0;
constexpr double kPeakRssTargetMiB = 1536.0;
constexpr double kPeakRssGrowthShare = 0.10;
constexpr int kFps = 30;
constexpr double kWindowSecs = 20.0;
constexpr double kUhdWindowSecs = 5.0;
constexpr double kDefaultShareTarget = 0.7;
constexpr double kMediumShareTarget = 0.8;
constexpr double kExtraCpuPerMovieSecTarget = 0.5;
constexpr double kTwoCoreShareTarget = 0.88;
constexpr double kUhdShareTarget = 0.8;
constexpr double kSsimGapTarget = 0.006;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Pages first touched (minor faults): fresh memory costs a fault per page, and much more than
// that under some hypervisors.
double minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt);
}

double peakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The peak resident size since the last resetPeakRss() (VmHWM), in MiB; NaN when unknown.
double peakRssSinceResetMiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return std::nan("");
    const auto match = QRegularExpression(R"(VmHWM:\s+(\d+) kB)").match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : std::nan("");
}

// Starts the peak resident size afresh, so that the export's own peak shows apart from the
// import's (Linux: "5" to clear_refs).
void resetPeakRss() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "bench_export_e2e: %s\n", message.c_str());
    return 2;
}

// Runs a program to its end; its standard output, or none when it cannot start or fails.
std::optional<QString> run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1)) return std::nullopt;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().left(2000).constData());
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <class Chain>
void runChain(Chain chain) {
    bool done = false;
    auto wrapped = [](Chain chain, bool& done) -> async::Task<void> {
        co_await chain();
        done = true;
    };
    async::spawn(wrapped(std::move(chain), done));
    // The overload without a time blocks for the next event; the one with a time polls.
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// ---- One export of a folder (the child's work, or a person's folder) ----

struct FolderArgs {
    fs::path media;
    std::vector<fs::path> music;
    fs::path out;
    std::string format;
    std::optional<std::string> preset;
    std::optional<int> crf;
    std::optional<double> windowSecs;  // only this much from the middle
    bool ceiling = false;              // x264 alone on the window's held frames
    bool ssim = false;
    bool held = false;                 // the run hands back frames composed beforehand
    std::optional<document::PixelSize> size;  // the plan drawn at another size of its shape
};

// A part of a plan exported as a movie of its own: the job's plan runs from 0 for the part's
// length, so that the movie and its sound end with the part, while its frames are the whole
// plan's from `start` on (its closing fade, say, stays where the whole movie has it).
struct Window {
    bridge::RenderPlanDTO whole;
    double start = 0.0;
};

// Keeps `secs` of the movie from its middle, on the frame grid: its frames, its music and the
// videos' sound there, all moved to start at 0.
Window keepWindow(movie::ExportJob& job, double secs) {
    const movie::FrameTiming timing = movie::frameTiming(job.plan);
    const double start = std::floor((job.plan.duration_secs - secs) / 2.0 * timing.timescale) / timing.timescale;
    Window window{job.plan, start};
    std::vector<double> times;
    for (double t : timing.times)
        if (t >= start - 1e-9 && t < start + secs - 1e-9) times.push_back(t - start);
    job.plan.duration_secs = static_cast<double>(times.size()) / timing.timescale;
    job.plan.frame_times = std::move(times);
    if (!job.pcm.empty()) {
        const auto from = std::min(job.pcm.size(), static_cast<std::size_t>(std::llround(start * job.sampleRate)));
        const auto count = std::min(job.pcm.size() - from, static_cast<std::size_t>(std::llround(secs * job.sampleRate)));
        job.pcm = std::vector<float>(job.pcm.begin() + static_cast<std::ptrdiff_t>(from),
                                     job.pcm.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    std::vector<movie::VideoAudioSegment> kept;
    for (movie::VideoAudioSegment s : job.segments) {
        double at = s.timelineStart - start;
        if (at < 0) {
            s.mediaIn -= at;
            s.duration += at;
            at = 0;
        }
        s.duration = std::min(s.duration, secs - at);
        s.timelineStart = at;
        if (s.duration > 0) kept.push_back(s);
    }
    job.segments = std::move(kept);
    return window;
}

// The compositor's frames of `plan`, or of the whole plan the window is part of, `start` later.
movie::FrameSource framesOf(const bridge::RenderPlanDTO& plan, const std::optional<Window>& window,
                            movie::ExportImages& images, const movie::ExportLooks& looks) {
    if (!window) return movie::compositorFrameSource(plan, images, looks);
    const movie::FrameSource whole = movie::compositorFrameSource(window->whole, images, looks);
    return {[requests = whole.videoFrameRequests, start = window->start](double t) { return requests(t + start); },
            [render = whole.renderFrame, start = window->start](double t, const movie::VideoFrames& frames) {
                return render(t + start, frames);
            },
            [prefetch = whole.prefetch, start = window->start](double t) { prefetch(t + start); }};
}

// What the export's own threads measure; shared with them, so its counters are atomic.
struct RunTimings {
    std::atomic<double> composeCpu{0.0};
    std::atomic<long> frames{0};
    std::mutex mutex;
    // -- guarded by mutex: when the last frame was handed to the encoder
    std::optional<Clock::time_point> pictureDone;
    double cpuAtPictureDone = 0.0;
    // When the first frame was handed to the encoder: what comes before is fixed cost (the first
    // photos decoded, their ambience and plates), whatever the movie's length
    std::optional<Clock::time_point> firstPicture;
    // When the job was handed over: the plan, the mix and the segments made
    std::optional<Clock::time_point> jobReady;
};

// The frames composed before anything is encoded, held as 4:2:0; then x264 alone on them.
struct HeldFrames {
    int width = 0, height = 0;
    std::vector<media::Yuv420Frame> frames;
};

HeldFrames composeAhead(const movie::ExportJob& job, const std::optional<Window>& window) {
    HeldFrames held;
    held.width = static_cast<int>(job.plan.width);
    held.height = static_cast<int>(job.plan.height);
    movie::ExportImages images(job.plan, {job.titleText, job.titleRTL, job.looks.titleSlideSettings});
    const movie::FrameSource source = framesOf(job.plan, window, images, job.looks);
    movie::runFramePipeline(source, movie::frameTiming(job.plan).times,
                            [&](const media::Yuv420Frame& frame, std::int64_t) { held.frames.push_back(frame); });
    return held;
}

// The frames of the job as canvases composed beforehand, by their index at 30 fps.
using HeldCanvases = std::map<long, QImage>;

HeldCanvases composeCanvases(const movie::ExportJob& job, const std::optional<Window>& window) {
    movie::ExportImages images(job.plan, {job.titleText, job.titleRTL, job.looks.titleSlideSettings});
    const movie::FrameSource source = framesOf(job.plan, window, images, job.looks);
    HeldCanvases held;
    for (double t : movie::frameTiming(job.plan).times)
        if (std::optional<QImage> canvas = source.renderFrame(t, {})) held[std::lround(t * kFps)] = std::move(*canvas);
    return held;
}

fs::path scratchMovie(const fs::path& beside) {
    return beside.parent_path() /
           (".ceiling-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + ".mp4");
}

void encodeHeld(const HeldFrames& held, const media::H264Settings& settings, const fs::path& out) {
    media::H264FileWriter writer;
    writer.open(out, held.width, held.height, kFps, settings);
    for (std::size_t i = 0; i < held.frames.size(); ++i) writer.write(held.frames[i], static_cast<std::int64_t>(i));
    writer.finish();
}

// SSIM (all planes) of a movie against the held frames, by ffmpeg's ssim filter fed the frames
// through a pipe; none when ffmpeg fails.
std::optional<double> ssimAgainst(const HeldFrames& held, const fs::path& movie) {
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start("ffmpeg", {"-hide_banner", "-nostats", "-i", QString::fromStdString(movie.string()), "-f", "rawvideo",
                       "-pix_fmt", "yuv420p", "-s", QString("%1x%2").arg(held.width).arg(held.height), "-framerate",
                       QString::number(kFps), "-i", "pipe:0", "-lavfi", "[0:v][1:v]ssim", "-f", "null", "-"});
    if (!p.waitForStarted()) return std::nullopt;
    for (const media::Yuv420Frame& f : held.frames) {
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? f.width : f.width / 2, h = plane == 0 ? f.height : f.height / 2;
            for (int y = 0; y < h; ++y)
                p.write(reinterpret_cast<const char*>(f.planes[plane].data()) + static_cast<std::ptrdiff_t>(y) * f.strides[plane], w);
        }
        while (p.bytesToWrite() > (64 << 20)) p.waitForBytesWritten(-1);
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) return std::nullopt;
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const auto match = QRegularExpression("All:([0-9.]+)").match(err);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toDouble();
}

int ceilingRun(const movie::ExportJob& job, const std::optional<Window>& window, const FolderArgs& a) {
    const HeldFrames held = composeAhead(job, window);
    const double movieSecs = static_cast<double>(held.frames.size()) / kFps;
    const fs::path out = scratchMovie(a.out);
    const double cpu0 = processCpuSeconds();
    const auto start = Clock::now();
    encodeHeld(held, job.h264, out);
    const double wall = secondsSince(start);
    const double cpu = processCpuSeconds() - cpu0;
    fs::remove(out);
    std::printf("frames=%zu movie_secs=%.3f movie_secs_per_wall_sec=%.3f cpu_secs_per_movie_sec=%.3f "
                "encode_ms_per_frame=%.2f peak_rss_mib=%.0f\n",
                held.frames.size(), movieSecs, movieSecs / wall, cpu / movieSecs,
                cpu * 1000.0 / static_cast<double>(held.frames.size()), peakRssMiB());
    if (a.ssim) {
        for (const char* preset : {"veryfast", "medium"}) {
            const fs::path movie = scratchMovie(a.out);
            encodeHeld(held, {preset, 18}, movie);
            const auto ssim = ssimAgainst(held, movie);
            fs::remove(movie);
            if (!ssim) return fail(std::string("ssim at ") + preset + " failed");
            std::printf("ssim_%s=%.5f\n", preset, *ssim);
        }
    }
    return 0;
}

int exportFolder(const FolderArgs& a) {
    std::error_code ec;
    if (!fs::is_directory(a.media, ec)) return fail("not a folder: " + a.media.string());
    for (const auto& song : a.music) {
        try {
            platform::media::AudioReader reader(song);
            if (!reader.hasAudio()) return fail("no sound in " + song.string());
        } catch (const std::exception& e) {
            return fail("cannot read " + song.string() + ": " + e.what());
        }
    }
    const fs::path folder = a.out.has_parent_path() ? a.out.parent_path() : fs::path(".");
    {
        QTemporaryFile probe(QString::fromStdString((folder / ".export-e2e-XXXXXX").string()));
        if (!probe.open()) return fail("cannot write into " + folder.string());
    }
    std::optional<document::VideoOutputFormat> format = document::VideoOutputFormat::landscape16x9;
    if (!a.format.empty()) format = document::VideoOutputFormat::fromRaw(a.format);
    if (!format) return fail("unknown format " + a.format);

    model::AppModel m;
    platform::media::H264Settings encoder;
    if (a.preset) encoder.preset = *a.preset;
    if (a.crf) encoder.crf = *a.crf;
    m.setExportEncoder(encoder);
    m.setOutputFormat(*format);
    runChain([&] { return m.ingestFolder(a.media, false, false); });
    if (!a.music.empty()) runChain([&] { return m.ingestMusic(a.music, false, false); });
    if (!m.timeline() || m.timeline()->clips.empty())
        return fail("no photos or videos found in " + a.media.string() + " (" + m.status().toStdString() + ")");

    auto timings = std::make_shared<RunTimings>();
    std::optional<movie::ExportJob> captured;
    std::optional<Window> window;
    std::vector<double> clipMids;
    double movieSecs = 0.0;
    std::shared_ptr<const HeldCanvases> beforehand;
    m.setExportJobHook([&](movie::ExportJob& job) {
        clipMids.clear();
        // A clip may have several layers (deck cards); its middle is that of its whole span.
        std::map<std::string, std::pair<double, double>> spans;
        for (const bridge::LayerDTO& layer : job.plan.layers) {
            if (looks::TitleSlide::isTitlePath(layer.asset_path)) continue;
            auto [it, fresh] = spans.try_emplace(layer.clip_id, layer.start_secs, layer.end_secs);
            if (!fresh) it->second = {std::min(it->second.first, layer.start_secs), std::max(it->second.second, layer.end_secs)};
        }
        for (const auto& [id, span] : spans) clipMids.push_back((span.first + span.second) / 2);
        std::sort(clipMids.begin(), clipMids.end());
        if (a.size) {
            job.plan.width = a.size->width;
            job.plan.height = a.size->height;
        }
        {
            std::lock_guard lock(timings->mutex);
            timings->jobReady = Clock::now();
        }
        if (a.windowSecs) window = keepWindow(job, *a.windowSecs);
        movieSecs = static_cast<double>(movie::frameTiming(job.plan).times.size()) / kFps;
        if (a.ceiling || (a.held && !beforehand)) {
            captured = job;
            throw std::runtime_error("held for a run of its own");
        }
        job.frames = [timings, &window, beforehand](const bridge::RenderPlanDTO& plan, movie::ExportImages& images,
                                              const movie::ExportLooks& looks) {
            movie::FrameSource source = framesOf(plan, window, images, looks);
            if (beforehand) {
                source.prefetch = {};
                source.renderFrame = [beforehand](double t, const movie::VideoFrames&) -> std::optional<QImage> {
                    const auto found = beforehand->find(std::lround(t * kFps));
                    if (found == beforehand->end()) return std::nullopt;
                    return found->second;
                };
            }
            source.renderFrame = [render = source.renderFrame, timings](double t, const movie::VideoFrames& frames) {
                const double cpu0 = threadCpuSeconds();
                auto image = render(t, frames);
                timings->composeCpu += threadCpuSeconds() - cpu0;
                ++timings->frames;
                return image;
            };
            return source;
        };
        job.progress = [timings, report = job.progress](double share) {
            {
                std::lock_guard lock(timings->mutex);
                if (!timings->firstPicture) timings->firstPicture = Clock::now();
            }
            if (share >= 1.0) {
                std::lock_guard lock(timings->mutex);
                timings->pictureDone = Clock::now();
                timings->cpuAtPictureDone = processCpuSeconds();
            }
            if (report) report(share);
        };
    });

    if (a.held) {
        // A first run only to capture the job, whose frames are then composed here.
        runChain([&] { return m.runExport(a.out); });
        if (!captured) return fail("export failed: " + m.status().toStdString());
        beforehand = std::make_shared<const HeldCanvases>(composeCanvases(*captured, window));
        captured.reset();
    }
    const double importPeak = peakRssSinceResetMiB();
    resetPeakRss();
    const double cpu0 = processCpuSeconds();
    const double faults0 = minorFaults();
    const auto start = Clock::now();
    runChain([&] { return m.runExport(a.out); });
    const auto end = Clock::now();
    const double wall = std::chrono::duration<double>(end - start).count();
    const double cpu = processCpuSeconds() - cpu0;
    if (captured) return ceilingRun(*captured, window, a);
    if (!m.status().startsWith(QStringLiteral("Exported"))) return fail("export failed: " + m.status().toStdString());

    std::lock_guard lock(timings->mutex);
    const double frames = std::max(1.0, static_cast<double>(timings->frames.load()));
    const double pictureCpu = timings->cpuAtPictureDone - cpu0;
    const double muxSecs =
        timings->pictureDone ? std::chrono::duration<double>(end - *timings->pictureDone).count() : std::nan("");
    const double prepareSecs =
        timings->jobReady ? std::chrono::duration<double>(*timings->jobReady - start).count() : std::nan("");
    std::printf("export_wall_secs=%.3f\n", wall);
    std::printf("clips=%zu movie_secs=%.3f movie_secs_per_wall_sec=%.3f cpu_secs_per_movie_sec=%.3f "
                "compose_ms_per_frame=%.2f encode_ms_per_frame=%.2f prepare_secs=%.2f mux_secs=%.2f peak_rss_mib=%.0f\n",
                m.timeline()->clips.size(), movieSecs, movieSecs / wall, cpu / movieSecs,
                timings->composeCpu * 1000.0 / frames, (pictureCpu - timings->composeCpu) * 1000.0 / frames, prepareSecs, muxSecs,
                peakRssMiB());
    std::printf("import_peak_rss_mib=%.0f export_peak_rss_mib=%.0f page_faults_per_frame=%.0f\n", importPeak,
                peakRssSinceResetMiB(), (minorFaults() - faults0) / frames);
    if (timings->firstPicture && timings->pictureDone && frames > 1) {
        // The pace once frames flow, beside the whole run's: a short window is mostly fixed cost.
        const double flowing = std::chrono::duration<double>(*timings->pictureDone - *timings->firstPicture).count();
        std::printf("first_frame_secs=%.2f flowing_movie_secs_per_wall_sec=%.3f\n",
                    std::chrono::duration<double>(*timings->firstPicture - start).count(),
                    (frames - 1) / kFps / flowing);
    }
    QStringList mids;
    for (double t : clipMids) mids << QString::number(t, 'f', 3);
    std::printf("clip_mid_secs=%s\n", qPrintable(mids.join(',')));
    return 0;
}

// ---- The generated workload and the children ----

void writePhoto(const fs::path& file, int index) {
    const bool portrait = index % 6 == 5;
    const cv::Size size = portrait ? cv::Size(3000, 4000) : cv::Size(4000, 3000);
    cv::RNG noise(1000 + index);
    cv::Mat coarse(9, 12, CV_8UC3), picture;
    noise.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::resize(coarse, picture, size, 0, 0, cv::INTER_CUBIC);
    // Grain and a few shapes, so no two photos look alike to the duplicate check.
    cv::Mat grain(size, CV_8UC3);
    noise.fill(grain, cv::RNG::NORMAL, 0, 12);
    picture += grain;
    for (int k = 0; k < 6; ++k) {
        const cv::Point c(noise.uniform(0, size.width), noise.uniform(0, size.height));
        cv::circle(picture, c, noise.uniform(100, 900),
                   cv::Scalar(noise.uniform(0, 256), noise.uniform(0, 256), noise.uniform(0, 256)), cv::FILLED,
                   cv::LINE_AA);
    }
    cv::imwrite(file.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 90});
}

// photos-60 holds the first 60 of photos-120 (hard links where the file system allows).
bool makeWorkload(const fs::path& dir, fs::path& photos, fs::path& morePhotos, fs::path& song) {
    photos = dir / "photos-60";
    morePhotos = dir / "photos-120";
    song = dir / "music.m4a";
    fs::create_directories(photos);
    fs::create_directories(morePhotos);
    for (int i = 0; i < kMorePhotos; ++i) {
        const std::string name = QString("photo-%1.jpg").arg(i, 3, 10, QChar('0')).toStdString();
        if (!fs::exists(morePhotos / name)) writePhoto(morePhotos / name, i);
        if (i < kPhotos && !fs::exists(photos / name)) {
            std::error_code ec;
            fs::create_hard_link(morePhotos / name, photos / name, ec);
            if (ec) fs::copy_file(morePhotos / name, photos / name);
        }
    }
    if (fs::exists(song)) return true;
    // A slow chord under a melody line: music, not silence, for the loudness rule and the mix.
    const QString expr = "0.15*sin(2*PI*220*t)+0.1*sin(2*PI*277.2*t)+0.1*sin(2*PI*329.6*t)"
                         "+0.08*sin(2*PI*(440+110*sin(2*PI*0.25*t))*t)";
    return run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                          QString("aevalsrc=%1:s=48000:d=%2").arg(expr).arg(kMusicSecs), "-c:a", "aac", "-b:a",
                          "192k", QString::fromStdString(song.string())})
        .has_value();
}

struct ChildRun {
    bool ok = false;
    double wall = 0;
    QString report;

    // A number the child reported as key=value; NaN when it did not.
    double value(const QString& key) const {
        const auto match = QRegularExpression("(?:^|\\s)" + QRegularExpression::escape(key) + "=([-0-9.e]+)").match(report);
        return match.hasMatch() ? match.captured(1).toDouble() : std::nan("");
    }
};

ChildRun runChild(const QString& program, const QStringList& args) {
    ChildRun r;
    const auto start = Clock::now();
    const auto out = run(program, args);
    r.wall = secondsSince(start);
    if (!out) return r;
    r.ok = true;
    r.report = out->trimmed();
    return r;
}

// zoompan + xfade over the same photos and song: what a person would write by hand.
QStringList ffmpegSlideshow(const std::vector<fs::path>& photos, const fs::path& song, const fs::path& out) {
    QStringList args = {"-v", "error", "-y"};
    for (const auto& p : photos)
        args << "-loop" << "1" << "-framerate" << QString::number(kFps) << "-t" << "4" << "-i"
             << QString::fromStdString(p.string());
    args << "-i" << QString::fromStdString(song.string());
    QString graph;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        graph += QString("[%1:v]scale=3840:2160:force_original_aspect_ratio=increase,crop=3840:2160,"
                         "zoompan=z='1+0.0008*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=1920x1080:"
                         "fps=%2,setsar=1,format=yuv420p[v%1];")
                     .arg(i)
                     .arg(kFps);
    }
    QString last = "v0";
    for (std::size_t i = 1; i < photos.size(); ++i) {
        const QString next = QString("x%1").arg(i);
        graph += QString("[%1][v%2]xfade=transition=fade:duration=1:offset=%3[%4];")
                     .arg(last)
                     .arg(i)
                     .arg(3.0 * static_cast<double>(i))
                     .arg(next);
        last = next;
    }
    graph.chop(1);
    args << "-filter_complex" << graph << "-map" << QString("[%1]").arg(last) << "-map"
         << QString("%1:a").arg(photos.size()) << "-c:v" << "libx264" << "-preset" << "medium" << "-crf" << "20"
         << "-c:a" << "aac" << "-b:a" << "192k" << "-shortest" << "-movflags" << "+faststart"
         << QString::fromStdString(out.string());
    return args;
}

// ffprobe's checks of a written movie; prints what it finds.
bool checkMovie(const fs::path& movie) {
    const auto streams = run("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                         "stream=codec_name,profile,pix_fmt,color_primaries,color_transfer,color_space,"
                                         "width,height,sample_rate,nb_read_packets:format=duration",
                                         "-of", "default=nw=1", QString::fromStdString(movie.string())});
    if (!streams) return false;
    std::printf("ffprobe:\n%s\n", qPrintable(streams->trimmed()));
    double duration = 0;
    long frames = 0;
    bool h264 = false, aac = false;
    for (const QString& line : streams->split('\n')) {
        if (line == "codec_name=h264") h264 = true;
        if (line == "codec_name=aac") aac = true;
        if (line.startsWith("duration=")) duration = line.mid(9).toDouble();
        if (line.startsWith("nb_read_packets=") && frames == 0) frames = line.mid(16).toLong();
    }
    QFile file(QString::fromStdString(movie.string()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(1 << 20);
    const qsizetype moov = head.indexOf("moov"), mdat = head.indexOf("mdat");
    const bool faststart = moov >= 0 && (mdat < 0 || moov < mdat);
    const long expected = std::lround(duration * kFps);
    std::printf("h264 %d, aac %d, %ld frames for %.3f s (%ld expected), moov before mdat %d\n", h264, aac, frames,
                duration, expected, faststart);
    return h264 && aac && faststart && std::labs(frames - expected) <= 1;
}

// Five frames at the middles of clips around the middle of the movie.
void writeMidClipFrames(const fs::path& movie, const ChildRun& child) {
    const QString line = child.report.section("clip_mid_secs=", 1).section('\n', 0, 0);
    std::vector<double> mids;
    for (const QString& t : line.split(',', Qt::SkipEmptyParts)) mids.push_back(t.toDouble());
    // The cards of one deck share their span: one frame for them all.
    mids.erase(std::unique(mids.begin(), mids.end(), [](double a, double b) { return b - a < 0.5; }), mids.end());
    if (mids.size() < 5) return;
    const std::size_t first = mids.size() / 2 - 2;
    for (std::size_t k = 0; k < 5; ++k) {
        const double at = mids[first + k];
        const fs::path png = movie.parent_path() / QString("frame-%1.png").arg(k + 1).toStdString();
        run("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(at, 'f', 3), "-i",
                    QString::fromStdString(movie.string()), "-frames:v", "1", QString::fromStdString(png.string())});
        std::printf("frame at %.3f s (middle of a clip): %s\n", at, png.c_str());
    }
}

void printRun(const char* label, const ChildRun& r) {
    std::printf("%s: %s\n", label, r.ok ? qPrintable(r.report.section("clip_mid_secs=", 0, 0).trimmed()) : "FAILED");
    std::fflush(stdout);
}

int workloadRuns(const QString& self) {
    const fs::path dir = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "export-e2e-workload";
    fs::path photos, morePhotos, song;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while the children run
    std::printf("workload in %s\n", dir.c_str());
    if (!makeWorkload(dir, photos, morePhotos, song)) return fail("could not make the workload (ffmpeg missing?)");
    const auto args = [&](const fs::path& media, const fs::path& out, QStringList extra) {
        return QStringList{"--media", QString::fromStdString(media.string()), "--music",
                           QString::fromStdString(song.string()), "--out", QString::fromStdString(out.string())} +
               extra;
    };
    const QStringList medium20 = {"--preset", "medium", "--crf", "20"};
    bool ok = true;
    const auto check = [&ok](const char* what, bool holds) {
        std::printf("  %-72s %s\n", what, holds ? "holds" : "MISSED");
        ok = ok && holds;
    };

    // (2) to (5), the short runs first: a window of the movie against x264 alone on its frames.
    const fs::path windowMovie = dir / "movie-window.mp4";
    struct Pair {
        const char* label;
        QStringList extra;
        double target;
        ChildRun run, ceiling, held;
    };
    const QString window = QString::number(kWindowSecs);
    Pair pairs[] = {
        {"(2)/(3) 20 s window, default settings", {"--window", window}, kDefaultShareTarget, {}, {}, {}},
        {"(2)/(3) 20 s window, medium CRF 20", QStringList{"--window", window} + medium20, kMediumShareTarget,
         {}, {}, {}},
        {"(4) 20 s window on 2 cores", {"--window", window, "--cpus", "0,1"}, kTwoCoreShareTarget, {}, {}, {}},
        {"(5) 5 s window at 3840x2160", {"--window", QString::number(kUhdWindowSecs), "--size", "3840x2160"},
         kUhdShareTarget, {}, {}, {}},
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        Pair& p = pairs[i];
        p.run = runChild(self, args(photos, windowMovie, p.extra));
        p.ceiling = runChild(self, args(photos, windowMovie, p.extra + QStringList{"--ceiling"} +
                                                              (i == 0 ? QStringList{"--ssim"} : QStringList{})));
        p.held = runChild(self, args(photos, windowMovie, p.extra + QStringList{"--held"}));
        std::printf("%s\n", p.label);
        printRun("  export", p.run);
        printRun("  x264 alone", p.ceiling);
        printRun("  export of frames composed beforehand", p.held);
    }
    fs::remove(windowMovie);

    // (1) the whole movie.
    const fs::path defaultMovie = dir / "movie-default.mp4";
    const ChildRun byDefault = runChild(self, args(photos, defaultMovie, {}));
    printRun("(1) 60 photos, default settings", byDefault);
    if (byDefault.ok) {
        check("(1) the default movie passes ffprobe's checks", checkMovie(defaultMovie));
        writeMidClipFrames(defaultMovie, byDefault);
    }
    const ChildRun medium = runChild(self, args(photos, dir / "movie-medium20.mp4", medium20));
    printRun("(1) 60 photos, medium CRF 20", medium);
    const ChildRun more = runChild(self, args(morePhotos, dir / "movie-120.mp4", {}));
    printRun("(1) 120 photos, default settings", more);
    const ChildRun moreMedium = runChild(self, args(morePhotos, dir / "movie-120-medium20.mp4", medium20));
    printRun("(1) 120 photos, medium CRF 20", moreMedium);
    fs::remove(dir / "movie-120.mp4");
    fs::remove(dir / "movie-120-medium20.mp4");

    // (6) the hand-written command.
    double ffmpegWall = std::nan("");
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        std::printf("(6) skipped: no ffmpeg on PATH\n");
    } else {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(photos)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        const QStringList command = ffmpegSlideshow(files, song, dir / "movie-ffmpeg.mp4");
        std::printf("(6) ffmpeg %s\n", qPrintable(command.join(' ').left(600) + " …"));
        const auto start = Clock::now();
        if (run("ffmpeg", command)) ffmpegWall = secondsSince(start);
        std::printf("(6) ffmpeg zoompan + xfade: %.1f s wall\n", ffmpegWall);
    }

    std::printf("\nTargets\n");
    const double rss60 = byDefault.value("peak_rss_mib"), rss120 = more.value("peak_rss_mib");
    std::printf("(1) peak memory: 60 photos %.0f MiB (medium %.0f), 120 photos %.0f MiB (medium %.0f): %+.1f %%\n",
                rss60, medium.value("peak_rss_mib"), rss120, moreMedium.value("peak_rss_mib"),
                100.0 * (rss120 / rss60 - 1.0));
    check("(1) all four whole-movie runs succeed", byDefault.ok && medium.ok && more.ok && moreMedium.ok);
    check("(1) peak memory <= 1.5 GB at 1080p",
          std::max({rss60, rss120, medium.value("peak_rss_mib"), moreMedium.value("peak_rss_mib")}) <= kPeakRssTargetMiB);
    check("(1) 120 photos' peak memory within 10 % of 60's", std::abs(rss120 / rss60 - 1.0) <= kPeakRssGrowthShare);
    for (Pair& p : pairs) {
        const double share = p.run.value("movie_secs_per_wall_sec") / p.ceiling.value("movie_secs_per_wall_sec");
        const double extra = p.run.value("cpu_secs_per_movie_sec") - p.ceiling.value("cpu_secs_per_movie_sec");
        std::printf("%s: export %.3f / x264 alone %.3f movie-s per wall-s = %.3f (target >= %.2f); "
                    "CPU-s per movie-s %.3f - %.3f = %.3f\n",
                    p.label, p.run.value("movie_secs_per_wall_sec"), p.ceiling.value("movie_secs_per_wall_sec"), share,
                    p.target, p.run.value("cpu_secs_per_movie_sec"), p.ceiling.value("cpu_secs_per_movie_sec"), extra);
        check(p.label, p.run.ok && p.ceiling.ok && share >= p.target);
        // What the run costs besides composing bounds the share from above.
        const double held = p.held.value("movie_secs_per_wall_sec");
        std::printf("  with its frames composed beforehand: %.3f / %.3f = %.3f\n", held,
                    p.ceiling.value("movie_secs_per_wall_sec"), held / p.ceiling.value("movie_secs_per_wall_sec"));
    }
    {
        const double extra = pairs[0].run.value("cpu_secs_per_movie_sec") - pairs[0].ceiling.value("cpu_secs_per_movie_sec");
        check("(2) - (3) <= 0.5 CPU-seconds per movie-second at the default settings", extra <= kExtraCpuPerMovieSecTarget);
        const double fast = pairs[0].ceiling.value("ssim_veryfast"), slow = pairs[0].ceiling.value("ssim_medium");
        std::printf("SSIM of the window at CRF 18: veryfast %.5f, medium %.5f, gap %.5f (target <= %.3f)\n", fast, slow,
                    slow - fast, kSsimGapTarget);
        check("SSIM at veryfast within 0.006 of medium", std::abs(slow - fast) <= kSsimGapTarget);
    }
    if (!QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        std::printf("(1) medium CRF 20 %.1f s against (6) %.1f s: %.2f x its time (target < 1)\n", medium.value("export_wall_secs"),
                    ffmpegWall, medium.value("export_wall_secs") / ffmpegWall);
        check("(1) at medium CRF 20 faster than (6)", medium.value("export_wall_secs") < ffmpegWall);
    }
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

// Pins the process to the CPUs of a list such as "0,1"; false for an unreadable list.
bool pinToCpus(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString& cpu : QString::fromStdString(list).split(',', Qt::SkipEmptyParts)) {
        bool number = false;
        const int n = cpu.toInt(&number);
        if (!number || n < 0 || n >= CPU_SETSIZE) return false;
        CPU_SET(n, &set);
    }
    return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof(set), &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The heaps as the application keeps them.
    platform::desktop::ProcessMemory::limitHeaps();
    // Before any thread starts: every thread the run makes inherits the set, and the pools and
    // x264 size themselves from it.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cpus") == 0 && !pinToCpus(argv[i + 1])) return fail(std::string("cannot use CPUs ") + argv[i + 1]);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 1) return workloadRuns(args[0]);

    FolderArgs a;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& key = args[i];
        if (key == "--ceiling") {
            a.ceiling = true;
            continue;
        }
        if (key == "--ssim") {
            a.ssim = true;
            continue;
        }
        if (key == "--held") {
            a.held = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("missing value after " + key.toStdString());
        const std::string value = args[++i].toStdString();
        if (key == "--media") a.media = value;
        else if (key == "--music") a.music.emplace_back(value);
        else if (key == "--out") a.out = value;
        else if (key == "--format") a.format = value;
        else if (key == "--preset") a.preset = value;
        else if (key == "--crf") a.crf = std::atoi(value.c_str());
        else if (key == "--window") a.windowSecs = std::atof(value.c_str());
        else if (key == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value.c_str(), "%ux%u", &w, &h) != 2 || w == 0 || h == 0) return fail("bad size " + value);
            a.size = document::PixelSize{w, h};
        } else if (key == "--cpus") continue;  // applied above
        else return fail("unknown option " + key.toStdString());
    }
    if (a.media.empty() || a.out.empty()) return fail("usage: --media DIR [--music FILE]... --out FILE.mp4 "
                                                      "[--format NAME] [--preset P] [--crf N]");
    if ((a.ceiling || a.ssim || a.held) && !a.windowSecs) return fail("--ceiling and --held need --window");
    if (a.ceiling && a.held) return fail("--ceiling or --held, not both");
    return exportFolder(a);
}
