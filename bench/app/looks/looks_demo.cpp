// Writes PNGs of the plate looks on a synthetic photo, for looking at:
//   bench_looks_demo [output folder]      (default: looks-demo beside the program, in the build tree)
// Each border style, width and opacity is written as the bare plate (clear corners) and laid
// over mid-grey, where the rounded corners and the ring's translucency show.
#include "app/looks/PhotoPlateEdge.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>

#include <cstdio>
#include <utility>

namespace {

namespace Edge = corvinelle::looks::PhotoPlateEdge;

constexpr int kPhotoWidth = 960;
constexpr int kPhotoHeight = 640;
constexpr int kGreyMarginPixels = 48;

// A landscape with a sky gradient, a sun, two hills and fine stripes near the edges, so that
// both the band and the corners have something under them.
QImage syntheticPhoto() {
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kPhotoHeight);
    sky.setColorAt(0, QColor(32, 78, 160));
    sky.setColorAt(0.7, QColor(240, 190, 130));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(700, 200), 90);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(700, 200), 90, 90);
    QPainterPath far;
    far.moveTo(0, 420);
    far.cubicTo(250, 330, 520, 470, kPhotoWidth, 380);
    far.lineTo(kPhotoWidth, kPhotoHeight);
    far.lineTo(0, kPhotoHeight);
    p.fillPath(far, QColor(70, 110, 90));
    QPainterPath near;
    near.moveTo(0, 560);
    near.cubicTo(300, 470, 600, 600, kPhotoWidth, 520);
    near.lineTo(kPhotoWidth, kPhotoHeight);
    near.lineTo(0, kPhotoHeight);
    p.fillPath(near, QColor(40, 80, 50));
    p.setPen(QPen(QColor(250, 250, 250, 150), 1));
    for (int x = 8; x < kPhotoWidth; x += 24) p.drawLine(x, kPhotoHeight - 30, x + 12, kPhotoHeight);
    return image;
}

bool save(const QImage& image, const QString& path) {
    QSaveFile file(path);  // written beside the target and renamed over it
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "looks-demo: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

QImage onGrey(const QImage& plate) {
    QImage canvas(plate.width() + 2 * kGreyMarginPixels, plate.height() + 2 * kGreyMarginPixels,
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(128, 128, 128));
    QPainter p(&canvas);
    p.drawImage(kGreyMarginPixels, kGreyMarginPixels, plate);
    return canvas;
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QFileInfo(QString::fromLocal8Bit(argv[0])).dir().filePath("looks-demo");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "looks-demo: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const QImage photo = syntheticPhoto();

    using corvinelle::looks::PhotoBorderStyle;
    const PhotoBorderStyle styles[] = {PhotoBorderStyle::none, PhotoBorderStyle::white, PhotoBorderStyle::black};
    const double widths[] = {4, 16, 40, 200};  // 200 is drawn at the limit, 12 % of the short side
    const double opacities[] = {1.0, 0.5};

    int written = 0, failed = 0;
    for (const PhotoBorderStyle style : styles) {
        const bool none = style == PhotoBorderStyle::none;
        const QString name = QString::fromLatin1(corvinelle::looks::rawValue(style));
        for (double width : widths) {
            for (double opacity : opacities) {
                if (none && (width != widths[0] || opacity != opacities[0])) continue;  // one is enough
                const auto plate = Edge::applyCG(photo, style, width, opacity);
                if (!plate) {
                    std::fprintf(stderr, "looks-demo: border %s %g failed\n", qPrintable(name), width);
                    ++failed;
                    continue;
                }
                const QString stem = none ? QStringLiteral("%1/border-none").arg(folder)
                                          : QStringLiteral("%1/border-%2-w%3-o%4")
                                                .arg(folder, name)
                                                .arg(int(width))
                                                .arg(int(opacity * 100));
                const std::pair<QImage, QString> outputs[] = {{*plate, stem + ".png"},
                                                              {onGrey(*plate), stem + "-on-grey.png"}};
                for (const auto& [image, path] : outputs) {
                    if (save(image, path))
                        ++written;
                    else
                        ++failed;
                }
            }
        }
    }
    std::printf("looks-demo: %d PNGs in %s\n", written, qPrintable(QDir(folder).absolutePath()));
    return failed == 0 ? 0 : 1;
}
