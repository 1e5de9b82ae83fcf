/*
 * Checks reading, writing and copying of user extended attributes on real files, by path and by
 * open descriptor. The tests that need working attributes first probe the file system with
 * keepsAttributes and skip when it refuses, while the refusal test runs everywhere. An absent
 * attribute must answer nullopt and an empty one an empty string, so the two stay distinguishable.
 */
#include "app/platform/desktop/ExtendedAttributes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace corvinelle::platform::desktop {
namespace {

namespace fs = std::filesystem;

// Empties the folder first, since attributes left on files by an earlier run would falsify the
// next one. Two calls with the same name in one test would therefore wipe the first call's files.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "desktop_xattr" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path fileIn(const fs::path& dir, const char* name) {
    std::ofstream(dir / name) << "x";
    return dir / name;
}

// Skips when the build folder's file system keeps no user attributes.
bool keepsAttributes(const fs::path& file) {
    return ExtendedAttributes::write(file, "user.probe", "1");
}

TEST(ExtendedAttributes, WriteAndReadByPathDescriptorAndLink) {
    const fs::path d = scratch("roundtrip");
    const fs::path file = fileIn(d, "a.jpg");
    if (!keepsAttributes(file)) GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    fs::create_symlink(file, d / "link.jpg");

    // The explicit length of 3 keeps the zero byte inside the value; built from the bare literal,
    // the string would end after "a".
    EXPECT_TRUE(ExtendedAttributes::write(d / "link.jpg", "user.x", std::string("a\0b", 3)));  // via the link
    EXPECT_EQ(ExtendedAttributes::read(file, "user.x"), std::string("a\0b", 3));
    EXPECT_TRUE(ExtendedAttributes::write(file, "user.empty", ""));
    EXPECT_EQ(ExtendedAttributes::read(file, "user.empty"), std::string());  // present, empty
    EXPECT_EQ(ExtendedAttributes::read(file, "user.none"), std::nullopt);

    // Read-only is enough for the write below: Linux checks the right to set a user attribute
    // against the file's permissions, not against the mode of the descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string big(3000, 'v');  // ext4 keeps up to a block per file
    EXPECT_TRUE(ExtendedAttributes::write(fd, "user.big", big));
    EXPECT_EQ(ExtendedAttributes::read(fd, "user.big"), big);
    EXPECT_EQ(ExtendedAttributes::read(d / "link.jpg", "user.big"), big);
    ::close(fd);
}

TEST(ExtendedAttributes, RefusalsGiveNoneOrFalse) {
    const fs::path d = scratch("refusal");
    EXPECT_EQ(ExtendedAttributes::read(d / "missing", "user.x"), std::nullopt);
    EXPECT_FALSE(ExtendedAttributes::write(d / "missing", "user.x", "1"));
    // /proc keeps no user attributes.
    EXPECT_FALSE(ExtendedAttributes::write("/proc/self/status", "user.x", "1"));
    EXPECT_EQ(ExtendedAttributes::read("/proc/self/status", "user.x"), std::nullopt);
    EXPECT_TRUE(ExtendedAttributes::copyAll("/proc/self/status", fileIn(d, "to")));  // none to copy
    EXPECT_FALSE(ExtendedAttributes::write(-1, "user.x", "1"));
    EXPECT_EQ(ExtendedAttributes::read(-1, "user.x"), std::nullopt);
}

// Copying merges: user.a changes from "old" to "1", user.b arrives although its value is empty,
// and user.kept, which the source lacks, stays.
TEST(ExtendedAttributes, CopyAllTakesUserNamesAndReplaces) {
    const fs::path d = scratch("copy");
    const fs::path from = fileIn(d, "from");
    const fs::path to = fileIn(d, "to");
    if (!keepsAttributes(from)) GTEST_SKIP() << "the build folder's file system keeps no user attributes";
    ExtendedAttributes::write(from, "user.a", "1");
    ExtendedAttributes::write(from, "user.b", "");
    ExtendedAttributes::write(to, "user.a", "old");
    ExtendedAttributes::write(to, "user.kept", "k");

    EXPECT_TRUE(ExtendedAttributes::copyAll(from, to));
    EXPECT_EQ(ExtendedAttributes::read(to, "user.a"), "1");
    EXPECT_EQ(ExtendedAttributes::read(to, "user.b"), "");
    EXPECT_EQ(ExtendedAttributes::read(to, "user.kept"), "k");

    // This file starts without attributes, so the value read at the end can only come from the
    // copy between descriptors.
    const fs::path third = fileIn(d, "third");
    const int fromFd = ::open(from.c_str(), O_RDONLY);
    const int toFd = ::open(third.c_str(), O_RDONLY);
    EXPECT_TRUE(ExtendedAttributes::copyAll(fromFd, toFd));
    EXPECT_EQ(ExtendedAttributes::read(third, "user.a"), "1");
    ::close(fromFd);
    ::close(toFd);
}

}  // namespace
}  // namespace corvinelle::platform::desktop
