#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdlib.h>

// The suite runs without a sound server whatever the machine has: the sound library is pointed
// at a socket that does not exist (it then neither finds nor spawns a server), so opening an
// output must fall back to the null output. A real device is the audio_device suite's subject.
int main(int argc, char** argv) {
    setenv("PULSE_SERVER", "unix:/nonexistent/corvinelle-no-sound-server", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
