#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

class QApplication;
class QWidget;

// Helpers for suites that draw widgets: one look for every run (style, font, locale, scale),
// grabs kept as PNG files to look at, pixel reads and a wait that keeps the event loop turning.
namespace corvinelle::testsupport {

// Makes the suite's QApplication the same on every machine: the Fusion style, DejaVu Sans at
// 10 pt, the en_US locale, 96 dpi and no scaling (the environment is set before the application
// is made). Register it in main before runTestsInScratchHome.
class ViewApplicationEnvironment : public ::testing::Environment {
public:
    ViewApplicationEnvironment();
    ~ViewApplicationEnvironment() override;
    void SetUp() override;
    void TearDown() override;

private:
    int argc_ = 1;
    char name_[16] = "corvinelle-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Writes `image` (or the widget's grab) to <build>/test-artifacts/<suite>/<name>.png and
// returns the path.
std::filesystem::path saveGrab(const QImage& image, const QString& suite, const QString& name);
std::filesystem::path saveGrab(QWidget& widget, const QString& suite, const QString& name);

// The colour of the pixel at `p` (rounded down to whole pixels), as a non-premultiplied colour.
QColor pixelAt(const QImage& image, QPointF p);

// Runs the event loop until `done()` holds or `timeoutMs` pass; returns whether it held. For
// ASSERT_TRUE: QTRY_VERIFY reports to QtTest, which GoogleTest does not hear.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = 20000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace corvinelle::testsupport
