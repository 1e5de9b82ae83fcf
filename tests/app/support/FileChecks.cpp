/*
 * Reads files and little-endian numbers back for checks, and lowers the process's file size limit
 * while an object lives.
 */
#include "tests/app/support/FileChecks.h"

#include <fstream>
#include <iterator>

namespace corvinelle::testsupport {

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
    // The casts stop bytes above 0x7F from turning negative: 0x34, 0x12 gives 0x1234. at() throws
    // std::out_of_range when the data is too short.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return v;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored before the limit drops. A failure at a later step puts the old action
    // back and leaves active_ false.
    if (::sigaction(SIGXFSZ, &ignore, &previousAction_) != 0) return;
    if (::getrlimit(RLIMIT_FSIZE, &previousLimit_) != 0) {
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
        return;
    }
    rlimit low = previousLimit_;
    // Only the soft limit changes; the untouched hard limit lets the destructor raise it again
    // without privileges.
    low.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    if (!active_) ::sigaction(SIGXFSZ, &previousAction_, nullptr);
}

FileSizeLimit::~FileSizeLimit() {
    if (!active_) return;
    ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
}

}  // namespace corvinelle::testsupport
