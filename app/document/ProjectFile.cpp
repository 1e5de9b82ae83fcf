#include "app/document/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include <cerrno>
#include <system_error>

#include "app/bridge/CorvinelleError.h"

namespace corvinelle::document::ProjectFile {

namespace fs = std::filesystem;

namespace {

Error failure(const char* operation, const fs::path& file, const std::string& reason) {
    return Error::core(std::string("Could not ") + operation + " " + file.string() + ": " + reason);
}

Error failure(const char* operation, const fs::path& file, int err) {
    return failure(operation, file, std::generic_category().message(err));
}

// Owns a descriptor; close() reports the result once, the destructor closes quietly.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Not retried on EINTR: on Linux the descriptor is gone either way.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

void writeAll(int fd, std::string_view bytes, const fs::path& target) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure("write", target, errno);
        }
        if (n == 0) throw failure("write", target, ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Makes the rename itself survive a crash. Some file systems cannot sync a folder; the file's
// own content is synced already, so that is not worth failing a save for.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    Descriptor guard(fd);
    (void)::fsync(fd);
}

}  // namespace

fs::path temporarySibling(const fs::path& target) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + uuid.toStdString());
}

void writeAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw failure("create folder", folder, ec.message());
    }

    // An existing target keeps its permission bits, as a file edited in place would.
    struct stat existing {};
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode)) throw failure("write", target, EISDIR);

    const fs::path temporary = temporarySibling(target);
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) throw failure("write", target, errno);
    try {
        if (targetExists && ::fchmod(file.get(), existing.st_mode & 0777) != 0) throw failure("write", target, errno);
        writeAll(file.get(), bytes, target);
        if (::fsync(file.get()) != 0) throw failure("write", target, errno);
        if (file.close() != 0) throw failure("write", target, errno);
    } catch (...) {
        // The temporary file is complete or absent, never left half written.
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw failure("replace", target, errno);
    syncFolder(folder.empty() ? fs::path(".") : folder);
}

std::string readAll(const fs::path& file) {
    // Looked at before opening: opening a device or a FIFO can itself block or have effects.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) throw failure("read", file, errno);
    if (S_ISDIR(info.st_mode)) throw failure("read", file, EISDIR);
    if (!S_ISREG(info.st_mode)) throw failure("read", file, "not a regular file");

    // O_NONBLOCK in case the path was swapped for a FIFO since; it has no effect on a regular file.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw failure("read", file, errno);
    if (::fstat(fd.get(), &info) != 0) throw failure("read", file, errno);
    if (!S_ISREG(info.st_mode)) throw failure("read", file, "not a regular file");
    const auto tooLarge = [&] { return failure("read", file, "the file is larger than 256 MiB"); };
    if (static_cast<std::uintmax_t>(info.st_size) > maxReadBytes) throw tooLarge();

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw failure("read", file, errno);
        }
        if (n == 0) break;
        // The file may have grown since fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > maxReadBytes) throw tooLarge();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace corvinelle::document::ProjectFile
