#include "app/brand/CorvinelleBrand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>


namespace corvinelle::brand {

namespace {

// The pixmap of `path`; null when the file is missing or does not decode.
QPixmap readImage(const QString& path) {
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// An icon at its largest stored size. Icons drawn by an engine with no stored sizes (SVG themes)
// are asked for a picture at a generous size.
QPixmap largestPixmap(const QIcon& icon) {
    if (icon.isNull()) return {};
    QSize best;
    for (const QSize& s : icon.availableSizes())
        if (s.width() * s.height() > best.width() * best.height()) best = s;
    if (!best.isValid()) best = QSize(256, 256);
    return icon.pixmap(best);
}

}  // namespace

BrandIconSources BrandIconSources::standard() {
    BrandIconSources s;
    s.resource = QStringLiteral(":/brand/BrandMark.png");
    // An installed program finds its data beside it: <prefix>/bin/corvinelle and
    // <prefix>/share/corvinelle.
    s.dataDir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/corvinelle"));
    s.windowIcon = [] { return QGuiApplication::windowIcon(); };
    s.themeIcon = [] { return QIcon::fromTheme(QStringLiteral("application-x-executable")); };
    return s;
}

namespace CorvinelleBrand {

const QColor& canvas() {
    static const QColor c(28, 26, 23);
    return c;
}
const QColor& surface() {
    static const QColor c(43, 38, 34);
    return c;
}
const QColor& champagne() {
    static const QColor c(216, 200, 176);
    return c;
}
const QColor& sand() {
    static const QColor c(184, 160, 120);
    return c;
}
const QColor& bronze() {
    static const QColor c(120, 104, 80);
    return c;
}
const QColor& plum() {
    static const QColor c(148, 82, 96);
    return c;
}
const QColor& accent() {
    static const QColor c = sand();
    return c;
}

QPixmap applicationIconImage() { return applicationIconImage(BrandIconSources::standard()); }

QPixmap applicationIconImage(const BrandIconSources& sources) {
    if (QPixmap p = readImage(sources.resource); !p.isNull()) return p;

    const QDir data(sources.dataDir);
    if (!sources.dataDir.isEmpty()) {
        if (QPixmap p = readImage(data.filePath(QStringLiteral("BrandMark.png"))); !p.isNull()) return p;
    }

    if (sources.windowIcon) {
        // A 1-px icon is the placeholder a platform hands out when the program set none.
        if (QPixmap p = largestPixmap(sources.windowIcon()); !p.isNull() && p.width() > 1) return p;
    }

    if (!sources.dataDir.isEmpty()) {
        const QString appIcon = data.filePath(QStringLiteral("icons/AppIcon.png"));
        const QString chosen = QFileInfo::exists(appIcon) ? appIcon : data.filePath(QStringLiteral("icons/corvinelle.png"));
        if (QPixmap p = readImage(chosen); !p.isNull()) return p;
    }

    return sources.themeIcon ? largestPixmap(sources.themeIcon()) : QPixmap();
}

}  // namespace CorvinelleBrand

}  // namespace corvinelle::brand
