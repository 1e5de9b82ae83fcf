/*
 * Gives the sound tests a server of their own in a fresh temporary folder, and stops it and
 * deletes the folder once they have run. The result of the start reaches the tests through two
 * globals, the reason for a skip and the process id. When the tests are only listed, no server is
 * started.
 */
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/app/platform/audio_device/PrivateSoundServer.h"
#include "tests/app/support/SoundServerProcess.h"

namespace fs = std::filesystem;

namespace corvinelle::testsupport {
std::string gSoundServerProblem = "the sound server was not started";
pid_t gSoundServerPid = 0;
}

int main(int argc, char** argv) {
    // Listing the tests (as ctest does to discover them) needs no server.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    fs::create_directories(CORVINELLE_TEST_TMP);
    std::string pattern = (fs::path(CORVINELLE_TEST_TMP) / "audio-device-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path home = pattern;
    const pid_t daemon = corvinelle::testsupport::startPrivateSoundServer(home, corvinelle::testsupport::gSoundServerProblem);
    corvinelle::testsupport::gSoundServerPid = daemon;

    // The inner scope destroys the application object before the server is stopped, so Qt's
    // teardown still finds the server it was using.
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    corvinelle::testsupport::stopPrivateSoundServer(daemon);
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
