#include <gtest/gtest.h>

#include <QApplication>

// Layers draw with the raster engine and the view is a widget; offscreen, so the
// suite runs headless with the same pixels anywhere.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
