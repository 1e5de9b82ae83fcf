#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/resource.h>

// Reading files back in tests, and a file size limit that makes writes fail as a full disk does.
namespace corvinelle::testsupport {

// The whole file; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Little-endian numbers at a byte offset of `bytes`.
std::uint16_t le16(const std::string& bytes, std::size_t at);
std::uint32_t le32(const std::string& bytes, std::size_t at);

// While alive, no file of this process grows past `bytes`: a write that would fails with EFBIG
// ("File too large") instead of raising SIGXFSZ, which is ignored meanwhile. Make the fixtures
// a test needs before making one.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    struct sigaction previousAction_ {};
    rlimit previousLimit_{};
    bool active_ = false;
};

}  // namespace corvinelle::testsupport
