/*
 * Starts a PulseAudio daemon as a child process and waits until its socket appears. The
 * environment is changed in this process first, so the child inherits it and later clients here
 * look in the same runtime folder. A caller that gets a process id back ends and reaps the daemon
 * with stopPrivateSoundServer.
 */
#include "tests/app/support/SoundServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace corvinelle::testsupport {

pid_t startPrivateSoundServer(const fs::path& home, std::string& problem) {
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // A server named here would take clients past the private socket.
    unsetenv("PULSE_SERVER");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (home / "pulseaudio.log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error joins the log only after standard output has been opened on it, so the order
    // of these actions matters.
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
        // WNOHANG makes this a poll. A match also reaps the child, so this path has nothing left
        // to stop.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            problem = "pulseaudio exited at start (see " + log + ")";
            return 0;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            problem = "pulseaudio made no socket within 10 s (see " + log + ")";
            stopPrivateSoundServer(pid);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem.clear();
    return pid;
}

void stopPrivateSoundServer(pid_t daemon) {
    // kill() with 0 or a negative id would signal a whole group of processes.
    if (daemon <= 0) return;
    kill(daemon, SIGTERM);
    // Blocks until the daemon has ended and leaves no zombie behind.
    waitpid(daemon, nullptr, 0);
}

}  // namespace corvinelle::testsupport
