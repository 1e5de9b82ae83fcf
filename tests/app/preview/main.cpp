#include "app/platform/async/RunDetached.h"

#include <QApplication>

#include <gtest/gtest.h>

// The view is a widget: a QApplication before any test, the offscreen platform without a display.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // Picture jobs a test's last frames started post back to the application: let them end
    // while it exists (their views are gone, so their results are dropped).
    corvinelle::async::jobPool().waitForDone();
    QCoreApplication::processEvents();
    return failed;
}
