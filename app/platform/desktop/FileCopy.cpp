/*
 * Copies a file or folder, or writes given bytes, into a folder under the first of several names
 * that is free, without replacing what is there. The content is built first, as an unnamed file or
 * under a hidden part name, then given to `finish`, flushed, and only then linked or renamed into
 * place. copyNew sends folders through copyFolder and regular files through placeFile, which
 * writeNew uses too. A failed step gives an empty optional instead of a path.
 */
#include "app/platform/desktop/FileCopy.h"

#include "app/platform/desktop/ExtendedAttributes.h"
#include "app/platform/desktop/UniqueFd.h"

#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace corvinelle::platform::desktop::FileCopy {

namespace {

namespace fs = std::filesystem;
using Fd = UniqueFd;

struct DirClose {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

constexpr std::size_t kChunkBytes = 256 * 1024;

bool usableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string partName() {
    return ".import-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".part";
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // write may take fewer bytes than asked, so the rest is offered again: of 100 bytes with 60
    // taken, the next round writes 40 from data + 60.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readWriteCopy(int src, int dst) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    for (;;) {
        const ssize_t n = ::read(src, buffer.get(), kChunkBytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(dst, buffer.get(), static_cast<std::size_t>(n))) return false;
    }
}

// Both descriptors at offset 0. Shared blocks first, then the kernel's copy, then our own loop
// for what the kernel will not copy (another file system type, a special file system whose
// files claim a size of 0).
bool copyData(int src, int dst, off_t size) {
    if (::ioctl(dst, FICLONE, src) == 0) return true;
    off_t copied = 0;
    for (;;) {
        // Null offsets make the kernel use and advance both files' own positions, so each round
        // goes on where the last one ended.
        const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, std::size_t(1) << 30, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0 && (copied > 0 || size == 0)) return true;
        if (n < 0 && errno == EINTR) continue;
        if (copied > 0) return false;  // failed midway: the copy is not whole
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EPERM && errno != ETXTBSY)
            return false;
        // Nothing has moved yet, so both positions are still 0 and the loop starts from the
        // beginning.
        return readWriteCopy(src, dst);
    }
}

// Applies the source's mode and modification time (after `finish`: attributes cannot be set on
// a file that is read-only to its owner) and flushes the content.
bool settle(int src, int copy, const struct stat& st, const Finish& finish) {
    if (finish) finish(src, copy);
    // The mask drops the file type bits: 0100644 becomes 0644. fchmod ignores the umask, so no
    // permission is lost to it.
    if (::fchmod(copy, st.st_mode & 07777) != 0) return false;
    // UTIME_OMIT leaves the access time alone; the modification time is set this late because
    // writing content or entries would change it.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(copy, times) != 0) return false;
    return ::fsync(copy) == 0;
}

// Gives the unnamed file the first free name. EEXIST moves on; any other failure ends it.
std::optional<fs::path> linkFirstFree(int tmp, int dir, const fs::path& folder, const std::vector<std::string>& names) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", tmp);
    for (const auto& name : names) {
        if (!usableName(name)) continue;
        // Linking through /proc needs no special privilege, and AT_SYMLINK_FOLLOW leads from that
        // link to the open file. linkat never replaces: with a.txt taken, the names a.txt and
        // b.txt give b.txt.
        if (::linkat(AT_FDCWD, procPath, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return folder / name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> renameFirstFree(int dir, const std::string& part, const fs::path& folder,
                                        const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (!usableName(name)) continue;
        if (::renameat2(dir, part.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return folder / name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void removePart(const fs::path& folder, const std::string& part) {
    std::error_code ec;
    fs::remove_all(folder / part, ec);
}

bool copyTree(int src, int dst);

// One entry of a folder being copied; links stay links, and what is neither a file, a folder
// nor a link (a pipe, a socket, a device) has no content to copy and is passed over.
bool copyEntry(int srcDir, int dstDir, const char* name) {
    struct stat st{};
    if (::fstatat(srcDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than the link's length reveals a target that grew: for 10 bytes the buffer
        // is 11, and a read that fills all 11 is refused. A reported size of 0 gets 256.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlinkat(srcDir, name, target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        if (::symlinkat(target.c_str(), dstDir, name) != 0) return false;
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::utimensat(dstDir, name, times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        // Writable to the owner while it is filled, even when the source folder is read-only;
        // settle applies the real mode after the children are in.
        if (::mkdirat(dstDir, name, 0700) != 0) return false;
        Fd from(::openat(srcDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Fd to(::openat(dstDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from || !to || !copyTree(from.get(), to.get())) return false;
        // The result is ignored: attributes the target refuses do not fail the copy. This must
        // come before settle, which may make the entry read-only.
        ExtendedAttributes::copyAll(from.get(), to.get());
        return settle(from.get(), to.get(), st, {});
    }
    if (!S_ISREG(st.st_mode)) return true;
    // The entry may have been swapped since fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    Fd from(::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Fd to(::openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!from || !to || !copyData(from.get(), to.get(), st.st_size)) return false;
    ExtendedAttributes::copyAll(from.get(), to.get());
    return settle(from.get(), to.get(), st, {});
}

bool copyTree(int src, int dst) {
    // closedir closes the descriptor it was given, so the listing gets a duplicate and `src` stays
    // open for the caller.
    const int listing = ::dup(src);
    if (listing < 0) return false;
    DirPtr dir(::fdopendir(listing));
    if (!dir) {
        ::close(listing);
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!copyEntry(src, dst, entry->d_name)) return false;
    }
    return true;
}

std::optional<fs::path> copyFolder(int src, const struct stat& st, int dir, const fs::path& folder,
                                   const std::vector<std::string>& names, const Finish& finish) {
    const std::string part = partName();
    if (::mkdirat(dir, part.c_str(), 0700) != 0) return std::nullopt;
    std::optional<fs::path> placed;
    {
        Fd copy(::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The rename is reached only after copyTree and settle succeed, so a copy that failed
        // never gets a final name. `finish` sees just the top folder; nested entries are settled
        // without it.
        if (copy && copyTree(src, copy.get()) && settle(src, copy.get(), st, finish))
            placed = renameFirstFree(dir, part, folder, names);
    }
    if (!placed) removePart(folder, part);
    return placed;
}

// Writes a new regular file's content through `fill`, then names it: unnamed while it is built
// where the file system allows, else under a hidden part name.
template <typename Fill>
std::optional<fs::path> placeFile(const fs::path& folder, const std::vector<std::string>& names, mode_t createMode,
                                  const Fill& fill) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    if (Fd tmp(::openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, createMode)); tmp) {
        // On failure, closing the descriptor is enough: a file without a name disappears with it.
        if (!fill(tmp.get())) return std::nullopt;
        return linkFirstFree(tmp.get(), dir.get(), folder, names);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return std::nullopt;
    }
    // Only the errors that mean O_TMPFILE is not supported here lead to this named part file;
    // others, such as a missing permission, have ended the call.
    const std::string part = partName();
    std::optional<fs::path> placed;
    {
        Fd file(::openat(dir.get(), part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
        if (!file) return std::nullopt;
        if (fill(file.get())) placed = renameFirstFree(dir.get(), part, folder, names);
    }
    if (!placed) ::unlinkat(dir.get(), part.c_str(), 0);
    return placed;
}

}  // namespace

std::optional<fs::path> copyNew(const fs::path& from, const fs::path& folder, const std::vector<std::string>& names,
                                const Finish& finish) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd src(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!src) return std::nullopt;
    struct stat st{};
    if (::fstat(src.get(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return std::nullopt;
        return copyFolder(src.get(), st, dir.get(), folder, names, finish);
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    // Private to the owner until settle applies the source's mode. Extended attributes of the item
    // itself are left to `finish`, unlike those of nested entries.
    return placeFile(folder, names, 0600, [&](int copy) {
        return copyData(src.get(), copy, st.st_size) && settle(src.get(), copy, st, finish);
    });
}

std::optional<fs::path> writeNew(std::string_view bytes, const fs::path& folder, const std::vector<std::string>& names,
                                 const Finish& finish) {
    return placeFile(folder, names, 0644, [&](int copy) {
        if (!writeAll(copy, bytes.data(), bytes.size())) return false;
        // There is no source, hence -1; unless `finish` changes it, the mode stays as created,
        // 0644 less the umask.
        if (finish) finish(-1, copy);
        return ::fsync(copy) == 0;
    });
}

}  // namespace corvinelle::platform::desktop::FileCopy
