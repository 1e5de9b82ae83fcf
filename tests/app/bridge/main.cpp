#include <QCoreApplication>

#include <gtest/gtest.h>

// The notification hub delivers on the main thread's event loop, so the suite runs under a
// QCoreApplication created before any test.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
