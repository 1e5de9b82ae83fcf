// 256-px thumbnails of 200 generated 4000x3000 photo-like JPEGs through ImageCache (emptied
// before each pass), against a baseline in the same run on a pool of the same size: a full
// QImageReader decode of each photo, then a smooth resize to 256. Both report photos per second
// (items_per_second); the figure printed last is cache time / baseline time, target <= 0.5.
#include "app/intake/ImageCache.h"
#include "bench/support/TimesReporter.h"

#include <QFile>
#include <QFutureSynchronizer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <vector>

namespace {

using corvinelle::intake::ImageCache;

constexpr int kPhotos = 200;
constexpr int kDistinctPictures = 8;  // encoded once each, then copied: encoding dominates set-up
constexpr int kWidth = 4000, kHeight = 3000;

// Gradients, shapes and sensor-like grain, so the JPEG holds detail as a camera's does.
QImage photoLike(int seed) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0, QColor::fromHsv((seed * 40) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 160, 90));
    p.fillRect(image.rect(), sky);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int i = 0; i < 60; ++i) {
        p.setBrush(QColor::fromHsv(random.bounded(360), 140, 60 + random.bounded(180)));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(random.bounded(kWidth), random.bounded(kHeight)), 50 + random.bounded(500),
                      50 + random.bounded(400));
    }
    p.end();
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int n = static_cast<int>(random.bounded(24)) - 12;
            const QRgb c = row[x];
            row[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return image;
}

struct Photos {
    QTemporaryDir dir;
    QStringList paths;
    Photos() {
        QStringList originals;
        for (int i = 0; i < kDistinctPictures; ++i) {
            const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
            QImageWriter writer(path, "jpeg");
            writer.setQuality(90);
            if (!writer.write(photoLike(i))) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            originals << path;
        }
        for (int i = 0; i < kPhotos; ++i) {
            const QString path = i < kDistinctPictures ? originals[i] : dir.filePath(QStringLiteral("copy-%1.jpg").arg(i));
            if (i >= kDistinctPictures) QFile::copy(originals[i % kDistinctPictures], path);
            paths << path;
        }
    }
};

const Photos& photos() {
    static const Photos set;
    return set;
}

void BM_CacheThumbnails200(benchmark::State& state) {
    const QStringList& paths = photos().paths;
    auto& cache = ImageCache::shared();
    for (auto _ : state) {
        state.PauseTiming();
        cache.clear();
        state.ResumeTiming();
        QFutureSynchronizer<QImage> all;
        for (const QString& path : paths) all.addFuture(cache.loadThumbnail(path, 256));
        all.waitForFinished();
        for (const QFuture<QImage>& f : all.futures())
            if (f.result().isNull()) state.SkipWithError("a photo gave no thumbnail");
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}

void BM_FullDecodeAndResize200(benchmark::State& state) {
    const QStringList& paths = photos().paths;
    QThreadPool pool;
    pool.setMaxThreadCount(ImageCache::poolThreads);
    for (auto _ : state) {
        std::vector<QImage> results(paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            pool.start([&, i] {
                QImageReader reader(paths[i]);
                reader.setAutoTransform(true);
                results[i] = reader.read().scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            });
        }
        pool.waitForDone();
        for (const QImage& r : results)
            if (r.isNull()) state.SkipWithError("a photo did not decode");
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}

BENCHMARK(BM_CacheThumbnails200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FullDecodeAndResize200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    photos();  // written before any timing
    benchsupport::TimesReporter reporter;
    if (!benchsupport::runBenchmarks(argc, argv, reporter)) return 1;
    reporter.printRatio("BM_CacheThumbnails200/iterations:2/real_time", "BM_FullDecodeAndResize200/iterations:1/real_time",
                        "thumbnail time / full decode and resize", "target <= 0.5");
    return 0;
}
