#include <QApplication>

#include <gtest/gtest.h>

// The widget tests need a QApplication, made before any test; the pure geometry tests do not
// mind it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
