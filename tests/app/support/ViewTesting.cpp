/*
 * Gives widget suites one QApplication and writes what they draw to PNG files. SetUp puts the
 * scale variables in place before the application reads them and TearDown destroys it. A widget's
 * grab is turned into an image and takes the image overload's path to disk.
 */
#include "tests/app/support/ViewTesting.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QStyleFactory>
#include <QWidget>

#include <stdlib.h>

namespace corvinelle::testsupport {

// Defaulted here, where QApplication is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
ViewApplicationEnvironment::ViewApplicationEnvironment() = default;
ViewApplicationEnvironment::~ViewApplicationEnvironment() = default;

void ViewApplicationEnvironment::SetUp() {
    // Read once, when the application is made.
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("QT_FONT_DPI", "96", 1);
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_ENABLE_HIGHDPI_SCALING");
    // QApplication refers to argc_ and argv_ for its whole life, so they are members rather than
    // locals.
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void ViewApplicationEnvironment::TearDown() { app_.reset(); }

std::filesystem::path saveGrab(const QImage& image, const QString& suite, const QString& name) {
    const QString folder = QStringLiteral(CORVINELLE_TEST_ARTIFACTS "/") + suite;
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // A failed save is reported but does not stop the caller, which still gets the path.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path.toStdString();
}

std::filesystem::path saveGrab(QWidget& widget, const QString& suite, const QString& name) {
    return saveGrab(widget.grab().toImage(), suite, name);
}

QColor pixelAt(const QImage& image, QPointF p) {
    return image.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

}  // namespace corvinelle::testsupport
