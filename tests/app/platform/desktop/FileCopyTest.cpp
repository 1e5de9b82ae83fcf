/*
 * Checks that files, folders and plain bytes arrive in a folder under the first free name of a
 * list, without replacing what is there. Each test works in a scratch folder with an "in" side for
 * sources and an "out" side for results. The callback given to a copy records what it sees before
 * the new name appears, and listing afterwards shows whether a partial copy was left behind.
 */
#include "app/platform/desktop/FileCopy.h"

#include "app/platform/desktop/ExtendedAttributes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace corvinelle::platform::desktop {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(CORVINELLE_TEST_TMP) / "desktop_filecopy" / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    return dir;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because directory iteration has no fixed order. Hidden names are included, so a leftover
// temporary file makes the comparison fail. In the expected lists "a-2.jpg" precedes "a.jpg"
// because '-' sorts before '.'.
Names listing(const fs::path& dir) {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileCopy, CopiesAFileUnderTheFirstFreeNameKeepingModeAndTime) {
    const fs::path d = scratch("file");
    const fs::path src = d / "in/photo.jpg";
    std::string bytes(300'000, '\0');
    // Runs through 3, 10, 17 and so on modulo 256; as 7 is odd, every byte value occurs, zero and
    // line ends included.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    writeText(src, bytes);
    ::chmod(src.c_str(), 0640);
    // UTIME_OMIT leaves the access time alone. The 5 nanoseconds in the modification time reveal a
    // copy that keeps only whole seconds or microseconds.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 5}};
    ::utimensat(AT_FDCWD, src.c_str(), times, 0);
    writeText(d / "out/a.jpg", "taken");

    // Starts as true so that the check below also fails when the callback never runs.
    bool nameSeenEarly = true;
    const auto copy = FileCopy::copyNew(src, d / "out", {"a.jpg", "a-2.jpg"}, [&](int sourceFd, int copyFd) {
        EXPECT_GE(sourceFd, 0);
        EXPECT_GE(copyFd, 0);
        nameSeenEarly = fs::exists(d / "out/a-2.jpg");
    });
    ASSERT_EQ(copy, d / "out/a-2.jpg");
    EXPECT_FALSE(nameSeenEarly);  // finish ran before the name showed the copy
    EXPECT_EQ(readText(*copy), bytes);
    EXPECT_EQ(readText(d / "out/a.jpg"), "taken");  // never replaced
    struct stat st{};
    ASSERT_EQ(::stat(copy->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
    EXPECT_EQ(listing(d / "out"), (Names{"a-2.jpg", "a.jpg"}));  // nothing hidden left over

    // Every name taken: none, and nothing new in the folder.
    EXPECT_EQ(FileCopy::copyNew(src, d / "out", {"a.jpg", "a-2.jpg"}), std::nullopt);
    EXPECT_EQ(listing(d / "out"), (Names{"a-2.jpg", "a.jpg"}));
    // A name that would leave the folder is not used.
    EXPECT_EQ(FileCopy::copyNew(src, d / "out", {"../escape.jpg", "..", "ok.jpg"}), d / "out/ok.jpg");
    // Joined to the "out" folder, "../escape.jpg" would land here, one level up.
    EXPECT_FALSE(fs::exists(d / "escape.jpg"));
}

TEST(FileCopy, RefusesWhatIsNeitherFileNorFolder) {
    const fs::path d = scratch("refuse");
    ASSERT_EQ(::mkfifo((d / "in/x.jpg").c_str(), 0600), 0);  // opening it must not wait for a writer
    EXPECT_EQ(FileCopy::copyNew(d / "in/x.jpg", d / "out", {"x.jpg"}), std::nullopt);
    EXPECT_EQ(FileCopy::copyNew(d / "in/missing.jpg", d / "out", {"x.jpg"}), std::nullopt);
    writeText(d / "in/y.jpg", "y");
    EXPECT_EQ(FileCopy::copyNew(d / "in/y.jpg", d / "missing-folder", {"y.jpg"}), std::nullopt);
    EXPECT_TRUE(listing(d / "out").empty());
}

TEST(FileCopy, CopiesAFolderWholeWithLinksAndAttributes) {
    const fs::path d = scratch("folder");
    const fs::path src = d / "in/Holiday";
    fs::create_directories(src / "day 1");
    writeText(src / "day 1/a.jpg", "aaa");
    writeText(src / "b.mov", "bbbb");
    // The link's target is relative and must be copied as text: resolved to an absolute path, it
    // would lead the copy back into the source folder.
    fs::create_symlink("day 1/a.jpg", src / "link.jpg");
    // Remembers whether the file system took the attribute; where it did not, only that one check
    // is left out below.
    const bool attributes = ExtendedAttributes::write(src / "b.mov", "user.test", "t");
    // An empty folder is the delicate case of a taken name, because a plain rename() of a folder
    // onto an empty one succeeds and replaces it. It must be skipped in favour of "Holiday-2" and
    // stay empty.
    fs::create_directories(d / "out/Holiday");

    int finishedWith = -1;
    const auto copy = FileCopy::copyNew(src, d / "out", {"Holiday", "Holiday-2"},
                                        [&](int, int copyFd) { finishedWith = copyFd; });
    ASSERT_EQ(copy, d / "out/Holiday-2");
    EXPECT_GE(finishedWith, 0);
    EXPECT_EQ(readText(*copy / "day 1/a.jpg"), "aaa");
    EXPECT_EQ(readText(*copy / "b.mov"), "bbbb");
    ASSERT_TRUE(fs::is_symlink(*copy / "link.jpg"));
    EXPECT_EQ(fs::read_symlink(*copy / "link.jpg"), "day 1/a.jpg");
    if (attributes) {
        EXPECT_EQ(ExtendedAttributes::read(*copy / "b.mov", "user.test"), "t");
    }
    EXPECT_TRUE(fs::is_empty(d / "out/Holiday"));
    EXPECT_EQ(listing(d / "out"), (Names{"Holiday", "Holiday-2"}));

    // All names taken: the part folder is removed again.
    EXPECT_EQ(FileCopy::copyNew(src, d / "out", {"Holiday"}), std::nullopt);
    EXPECT_EQ(listing(d / "out"), (Names{"Holiday", "Holiday-2"}));
}

TEST(FileCopy, WritesBytesAsANewFile) {
    const fs::path d = scratch("bytes");
    writeText(d / "out/drop.png", "old");
    bool finished = false;
    const auto file = FileCopy::writeNew("\x89PNG", d / "out", {"drop.png", "drop-2.png"}, [&](int sourceFd, int) {
        // Bytes from memory have no source file, so the callback gets -1 and must not use it as a
        // descriptor.
        EXPECT_EQ(sourceFd, -1);
        finished = true;
    });
    ASSERT_EQ(file, d / "out/drop-2.png");
    EXPECT_TRUE(finished);
    EXPECT_EQ(readText(*file), "\x89PNG");
    EXPECT_EQ(readText(d / "out/drop.png"), "old");
    // Empty content is no failure: a file of zero bytes is created and its path returned.
    EXPECT_EQ(FileCopy::writeNew("", d / "out", {"empty"}), d / "out/empty");
    EXPECT_EQ(fs::file_size(d / "out/empty"), 0u);
}

}  // namespace
}  // namespace corvinelle::platform::desktop
