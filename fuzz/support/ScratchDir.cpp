#include "fuzz/support/ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fuzzing {

namespace {

// In memory when the system offers a tmpfs: the media programs rewrite one file per input, and on
// a disk file system each rewrite of a truncated file starts a write-back.
std::filesystem::path baseFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm/corvinelle-fuzz";
    return CORVINELLE_FUZZ_SCRATCH;
}

std::filesystem::path makeFolder() {
    std::filesystem::path folder = baseFolder() / ("p" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The canonical form, so engine paths (which it normalises) compare equal to ours.
    return std::filesystem::canonical(folder);
}

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchDir::path(), ignored);
}

}  // namespace

const std::filesystem::path& ScratchDir::path() {
    static const std::filesystem::path folder = makeFolder();
    // Registered once the path is made, so the removal runs before the path is destroyed.
    [[maybe_unused]] static const bool removedAtExit = std::atexit(removeFolder) == 0;
    return folder;
}

std::filesystem::path ScratchDir::write(std::string_view name, const std::uint8_t* data, std::size_t size) {
    std::filesystem::path file = path() / std::string(name);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(file.c_str());
        std::abort();
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(file.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        std::perror(file.c_str());
        std::abort();
    }
    return file;
}

}  // namespace fuzzing
