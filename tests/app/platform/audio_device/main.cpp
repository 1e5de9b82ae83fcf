#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/app/platform/audio_device/PrivateSoundServer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace corvinelle::testsupport {
std::string gSoundServerProblem = "the sound server was not started";
pid_t gSoundServerPid = 0;
}

namespace {

// A PulseAudio daemon of this process's own, with one null sink and no other module, its socket
// and state in a fresh folder: the suite neither needs nor touches the machine's sound setup.
pid_t startDaemon(const fs::path& home, std::string& problem) {
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("PULSE_SERVER");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (home / "pulseaudio.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                          "-L", "module-null-sink", "-L", "module-native-protocol-unix", nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        problem = "pulseaudio could not be started: " + std::string(strerror(rc));
        return 0;
    }
    const fs::path socket = runtime / "pulse" / "native";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(socket)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            problem = "pulseaudio exited at start (see " + log + ")";
            return 0;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem = "pulseaudio made no socket within 10 s (see " + log + ")";
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem.clear();
    return pid;
}

}  // namespace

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
    const pid_t daemon = startDaemon(home, corvinelle::testsupport::gSoundServerProblem);
    corvinelle::testsupport::gSoundServerPid = daemon;

    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
