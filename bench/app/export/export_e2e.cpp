// The whole export as the application runs it: the real engine through the bridge, the model's
// export run and the movie writer, on a project made from a folder of photos and songs.
//
// Without arguments: a workload generated once beside this program (60 distinct 4000×3000
// JPEGs, every sixth 3000×4000, and 4 minutes of music) is exported in child processes, each
// measured alone (wall time, CPU time and peak memory by getrusage):
//   (1) the whole movie at the default encoder settings, and at medium CRF 20;
//   (6) when ffmpeg is on PATH, the usual zoompan + xfade command for the same photos and song
//       (printed), cover-scaled to twice the frame, 4 s slots, 1 s crossfades, medium CRF 20,
//       AAC 192k, faststart.
// Targets: (1) at most 1.5 GB peak memory at 1080p; (1) at medium CRF 20 faster than (6).
// The default-settings movie is checked with ffprobe (H.264 and AAC, the frame count against the
// duration at 30 fps, moov before mdat) and five frames from its middle are written as PNG
// beside it, to be looked at.
//
// With a folder: bench_export_e2e --media DIR [--music FILE]... --out FILE.mp4 [--format NAME]
//                                 [--preset P] [--crf N]
// scans DIR as an import does (face analysis included), keeps the engine's pacing and the
// default settings and looks, exports through the model's run and prints
// export_wall_secs=<seconds> from the start of the export (project loaded, timeline built) until
// the movie is in place, then the report of that run. A bad folder, an unreadable song or an
// unwritable output gives a message and exit status 2.
//
// Exits 1 when a target is missed.

#include "app/document/VideoOutputFormat.h"
#include "app/model/AppModel.h"
#include "app/platform/media/AudioReader.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace corvinelle;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 60;
constexpr double kMusicSecs = 240.0;
constexpr double kPeakRssTargetMiB = 1536.0;
constexpr int kFps = 30;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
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
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// ---- One export of a folder (the child's work, or a person's folder) ----

struct FolderArgs {
    fs::path media;
    std::vector<fs::path> music;
    fs::path out;
    std::string format;
    std::optional<std::string> preset;
    std::optional<int> crf;
};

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

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    runChain([&] { return m.runExport(a.out); });
    const double wall = secondsSince(start);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    if (!m.status().startsWith(QStringLiteral("Exported"))) return fail("export failed: " + m.status().toStdString());

    const double movieSecs = m.timeline()->total_duration_secs;
    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    std::printf("export_wall_secs=%.3f\n", wall);
    std::printf("clips=%zu movie_secs=%.3f movie_secs_per_wall_sec=%.3f cpu_secs_per_movie_sec=%.3f "
                "peak_rss_mib=%.0f\n",
                m.timeline()->clips.size(), movieSecs, movieSecs / wall, cpu / movieSecs,
                static_cast<double>(after.ru_maxrss) / 1024.0);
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

bool makeWorkload(const fs::path& dir, fs::path& photos, fs::path& song) {
    photos = dir / "photos";
    song = dir / "music.m4a";
    fs::create_directories(photos);
    for (int i = 0; i < kPhotos; ++i) {
        const fs::path file = photos / QString("photo-%1.jpg").arg(i, 3, 10, QChar('0')).toStdString();
        if (!fs::exists(file)) writePhoto(file, i);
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
    double wall = 0, peakMiB = 0, cpu = 0, exportWall = 0;
    QString report;
};

ChildRun runChild(const QString& program, const QStringList& args) {
    ChildRun r;
    const auto start = Clock::now();
    const auto out = run(program, args);
    r.wall = secondsSince(start);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);  // the largest child so far: children run one at a time
    r.peakMiB = static_cast<double>(children.ru_maxrss) / 1024.0;
    if (!out) return r;
    r.ok = true;
    r.report = out->trimmed();
    for (const QString& line : r.report.split('\n')) {
        if (line.startsWith("export_wall_secs=")) r.exportWall = line.mid(17).toDouble();
    }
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
                                         "stream=codec_name,width,height,nb_read_packets:format=duration", "-of",
                                         "default=nw=1", QString::fromStdString(movie.string())});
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

void writeMiddleFrames(const fs::path& movie, double duration) {
    for (int k = 1; k <= 5; ++k) {
        const double at = duration * (0.3 + 0.1 * k);
        const fs::path png = movie.parent_path() / QString("frame-%1.png").arg(k).toStdString();
        run("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(at, 'f', 3), "-i",
                       QString::fromStdString(movie.string()), "-frames:v", "1", QString::fromStdString(png.string())});
        std::printf("frame at %.1f s: %s\n", at, png.c_str());
    }
}

int workloadRuns(const QString& self) {
    const fs::path dir = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "export-e2e-workload";
    fs::path photos, song;
    std::printf("workload in %s\n", dir.c_str());
    if (!makeWorkload(dir, photos, song)) return fail("could not make the workload (ffmpeg missing?)");
    const auto args = [&](const fs::path& out, QStringList extra) {
        return QStringList{"--media", QString::fromStdString(photos.string()), "--music",
                           QString::fromStdString(song.string()), "--out", QString::fromStdString(out.string())} +
               extra;
    };
    bool ok = true;

    const fs::path defaultMovie = dir / "movie-default.mp4";
    const ChildRun byDefault = runChild(self, args(defaultMovie, {}));
    std::printf("(1) default settings: %s\n    whole child %.1f s wall, peak %.0f MiB (target <= %.0f)\n",
                qPrintable(byDefault.report), byDefault.wall, byDefault.peakMiB, kPeakRssTargetMiB);
    ok = ok && byDefault.ok && byDefault.peakMiB <= kPeakRssTargetMiB;
    if (byDefault.ok) {
        ok = checkMovie(defaultMovie) && ok;
        const auto probe = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                           QString::fromStdString(defaultMovie.string())});
        if (probe) writeMiddleFrames(defaultMovie, probe->trimmed().toDouble());
    }

    const ChildRun medium = runChild(self, args(dir / "movie-medium20.mp4", {"--preset", "medium", "--crf", "20"}));
    std::printf("(1) medium CRF 20: %s\n", qPrintable(medium.report));
    ok = ok && medium.ok;

    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
        std::printf("(6) skipped: no ffmpeg on PATH\n");
    } else {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(photos)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        const QStringList command = ffmpegSlideshow(files, song, dir / "movie-ffmpeg.mp4");
        std::printf("(6) ffmpeg %s\n", qPrintable(command.join(' ').left(600) + " …"));
        const auto start = Clock::now();
        const bool done = run("ffmpeg", command).has_value();
        const double wall = secondsSince(start);
        std::printf("(6) ffmpeg zoompan + xfade: %.1f s wall; ours at medium CRF 20 %.1f s: %.2fx its time "
                    "(target < 1)\n",
                    wall, medium.exportWall, medium.exportWall / wall);
        ok = ok && done && medium.exportWall < wall;
    }
    std::printf("%s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 1) return workloadRuns(args[0]);

    FolderArgs a;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& key = args[i];
        if (i + 1 >= args.size()) return fail("missing value after " + key.toStdString());
        const std::string value = args[++i].toStdString();
        if (key == "--media") a.media = value;
        else if (key == "--music") a.music.emplace_back(value);
        else if (key == "--out") a.out = value;
        else if (key == "--format") a.format = value;
        else if (key == "--preset") a.preset = value;
        else if (key == "--crf") a.crf = std::atoi(value.c_str());
        else return fail("unknown option " + key.toStdString());
    }
    if (a.media.empty() || a.out.empty()) return fail("usage: --media DIR [--music FILE]... --out FILE.mp4 "
                                                      "[--format NAME] [--preset P] [--crf N]");
    return exportFolder(a);
}
