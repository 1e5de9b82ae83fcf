#pragma once

// A folder of this fuzz process's own (under /dev/shm, else beside the fuzz programs), for
// readers that take a path: the bytes are written to a real file there and the product's
// function is handed its path. Removed when the process exits normally; a crashed run leaves
// its folder (named by process id).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace fuzzing {

class ScratchDir {
public:
    // The folder of this process, made on first use.
    static const std::filesystem::path& path();

    // Writes the bytes to `name` inside the folder, replacing what was there, and returns its path.
    static std::filesystem::path write(std::string_view name, const std::uint8_t* data, std::size_t size);
};

}  // namespace fuzzing
