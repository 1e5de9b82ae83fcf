#include "fuzz/support/ScratchDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzzing {

namespace {

std::filesystem::path makeFolder() {
    std::filesystem::path folder =
        std::filesystem::path(CORVINELLE_FUZZ_SCRATCH) / ("p" + std::to_string(::getpid()));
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
    static const std::filesystem::path folder = [] {
        auto made = makeFolder();
        std::atexit(removeFolder);
        return made;
    }();
    return folder;
}

std::filesystem::path ScratchDir::write(std::string_view name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = path() / std::string(name);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        std::perror(file.c_str());
        std::abort();
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) {
        std::perror(file.c_str());
        std::abort();
    }
    return file;
}

}  // namespace fuzzing
