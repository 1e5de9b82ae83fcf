#include "app/export/AtomicOutputFile.h"

#include "app/bridge/CorvinelleError.h"
#include "app/document/ProjectFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;

Error writeFailure(const fs::path& target, int err) {
    return Error::core("Could not write " + target.string() + ": " + std::generic_category().message(err));
}

fs::path folderOf(const fs::path& target) {
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(fs::path target) : target_(std::move(target)) {
    temporary_ = document::ProjectFile::temporarySibling(target_);
    // Made now, so that a folder that refuses files fails before any work is done.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        temporary_.clear();
        throw writeFailure(target_, err);
    }
    ::close(fd);
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

void AtomicOutputFile::commit() {
    if (committed_ || temporary_.empty()) throw Error::core("Could not write " + target_.string() + ": already done");
    const auto failWith = [&](int err) {
        discard();
        return writeFailure(target_, err);
    };
    // The content reaches the disk before the name does, so a crash never leaves the target
    // naming a file with holes.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failWith(errno);
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0) throw failWith(err);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw failWith(errno);
    committed_ = true;
    temporary_.clear();
    // Some file systems cannot sync a folder; the file itself is synced, which is what matters.
    const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

void AtomicOutputFile::discard() noexcept {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace corvinelle::movie
