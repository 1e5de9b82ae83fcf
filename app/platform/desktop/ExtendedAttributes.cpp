/*
 * Reads, writes and copies extended attributes through the Linux xattr calls, by path or by open
 * descriptor. Both forms share templates that take the system call as a lambda: sizedRead turns a
 * size query and a read into one string, and copyUserNames feeds a listing through it, filters the
 * names and passes each value from a read to a write. Failures come back as an empty optional or
 * false, and errno tells copyUserNames why a listing failed.
 */
#include "app/platform/desktop/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <vector>

namespace corvinelle::platform::desktop::ExtendedAttributes {

namespace {

// getxattr and listxattr share one shape: ask the size, then read; the value may grow between
// the two calls (ERANGE), so the size is asked once more before giving up.
template <typename Call>
std::optional<std::string> sizedRead(const Call& call) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return std::nullopt;
        // An empty value or list ends here; a second call with size 0 would only ask for the size
        // again.
        if (size == 0) return std::string();
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            // The value may also have shrunk since its size was asked: 10 bytes announced and 6
            // read leave a string of 6.
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

// The "user." names of a listxattr list (names separated by NUL bytes).
std::vector<std::string> userNames(const std::optional<std::string>& list) {
    std::vector<std::string> names;
    if (!list) return names;
    std::string_view rest = *list;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view name = rest.substr(0, end);
        // A list of user.a and security.b gives only user.a.
        if (name.starts_with("user.")) names.emplace_back(name);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

template <typename List, typename Read, typename Write>
bool copyUserNames(const List& list, const Read& readOne, const Write& writeOne) {
    const auto names = sizedRead(list);
    if (!names) return errno == ENOTSUP;  // a file system without attributes has none to copy
    bool all = true;
    for (const auto& name : userNames(names)) {
        const auto value = readOne(name);
        // `all` stands last so that an earlier failure does not stop later attributes from being
        // copied; a value that cannot be read skips its write and makes the result false.
        all = value && writeOne(name, *value) && all;
    }
    return all;
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, const std::string& name) {
    return sizedRead([&](char* buffer, std::size_t size) { return ::getxattr(path.c_str(), name.c_str(), buffer, size); });
}

std::optional<std::string> read(int fd, const std::string& name) {
    return sizedRead([&](char* buffer, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buffer, size); });
}

bool write(const std::filesystem::path& path, const std::string& name, std::string_view bytes) {
    // The length is passed along, so the bytes may hold NULs and need no terminator.
    return ::setxattr(path.c_str(), name.c_str(), bytes.data(), bytes.size(), 0) == 0;
}

bool write(int fd, const std::string& name, std::string_view bytes) {
    return ::fsetxattr(fd, name.c_str(), bytes.data(), bytes.size(), 0) == 0;
}

bool copyAll(const std::filesystem::path& from, const std::filesystem::path& to) {
    return copyUserNames(
        [&](char* buffer, std::size_t size) { return ::listxattr(from.c_str(), buffer, size); },
        [&](const std::string& name) { return read(from, name); },
        [&](const std::string& name, const std::string& value) { return write(to, name, value); });
}

bool copyAll(int fromFd, int toFd) {
    return copyUserNames([&](char* buffer, std::size_t size) { return ::flistxattr(fromFd, buffer, size); },
                         [&](const std::string& name) { return read(fromFd, name); },
                         [&](const std::string& name, const std::string& value) { return write(toFd, name, value); });
}

}  // namespace corvinelle::platform::desktop::ExtendedAttributes
