#include <QApplication>

#include <gtest/gtest.h>

// The mark is a widget and the icon sources build pixmaps: the suite runs under a QApplication.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
