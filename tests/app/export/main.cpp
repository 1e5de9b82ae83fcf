#include <QGuiApplication>

#include <gtest/gtest.h>

// The title images need fonts, which need a QGuiApplication alive before any
// test; with no display the offscreen platform stands in.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
