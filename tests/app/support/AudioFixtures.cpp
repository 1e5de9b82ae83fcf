/*
 * Runs outside programs to completion and makes sound files by running ffmpeg that way. runProgram
 * gives the child an empty input, a pipe for its output and a scratch file for its errors, then
 * reads, reaps and checks it in that order. writeGeneratedAudio turns the channel expressions into
 * one filter string, lets ffmpeg write a temporary sibling and renames it only after a successful
 * run. Failures leave both functions as exceptions, after the scratch or temporary file is
 * deleted.
 */
#include "tests/app/support/AudioFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace corvinelle::testsupport {
namespace {

namespace fs = std::filesystem;

// End of file comes only once every write end of the pipe is closed. A read broken off by a signal
// is retried; another error ends the loop and keeps the text so far.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

std::string runProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::runtime_error("runProgram: no program");
    // Error output goes to a file, so a chatty program cannot fill a pipe nobody reads.
    const fs::path scratch = fs::temp_directory_path();
    // mkstemp replaces the six X characters in place, so the string must be writable.
    std::string errorPath = (scratch / "corvinelle-run-XXXXXX").string();
    const int errorFd = ::mkstemp(errorPath.data());
    if (errorFd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    ::close(errorFd);
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program. The copy that
    // dup2 puts on descriptor 1 lacks the flag and stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::unlink(errorPath.c_str());
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added. With /dev/null as input, a
    // program that reads sees end of file at once instead of waiting on a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno, which is why the message below uses
    // spawned.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        ::unlink(errorPath.c_str());
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    // The parent's write end is closed by now, otherwise this read would never end. It comes
    // before waitpid because a child with more output than the pipe holds would block and never
    // exit.
    std::string output = readAll(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string errors = fileText(errorPath);
    ::unlink(errorPath.c_str());
    // A child killed by a signal has not exited normally, so it counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(joined(argv) + " failed: " + errors);
    return output;
}

void writeGeneratedAudio(const fs::path& target, const GeneratedAudio& audio) {
    // Channels are joined with '|' and their commas escaped: "0.5" and "if(lt(n,100),1.5,-2)"
    // become 0.5|if(lt(n\,100)\,1.5\,-2).
    std::string expressions;
    for (const auto& channel : audio.channels) {
        if (!expressions.empty()) expressions += '|';
        // A bare comma would end the filter in the filter graph.
        for (const char c : channel) {
            if (c == ',') expressions += '\\';
            expressions += c;
        }
    }
    std::ostringstream source;
    // The classic locale writes 44100 without digit grouping and 0.5 with a point, whatever the
    // global locale is.
    source.imbue(std::locale::classic());
    source << "aevalsrc=" << expressions << ":s=" << audio.sampleRate << ":d=" << audio.seconds;
    // The extension stays last so that ffmpeg picks the container from it.
    const fs::path temporary = target.parent_path() / (".tmp-" + std::to_string(::getpid()) + "-" +
                                                       target.filename().string());
    try {
        runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    source.str(), "-c:a", audio.codec, temporary.string()});
        fs::rename(temporary, target);
    } catch (...) {
        // The error_code form does not throw on a failed removal, so the caller gets the first
        // exception.
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
}

}  // namespace corvinelle::testsupport
