#include "app/document/ProjectFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/bridge/CorvinelleError.h"

namespace corvinelle::document {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Names in `folder` with the shape of a temporary sibling.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// What the thrown error says, or "" when nothing is thrown.
template <class Fn>
std::string errorOf(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(ProjectFileTest, TemporarySiblingIsHiddenWithItsOwnUuid) {
    const fs::path target = dir_ / "Trip.corvinelle";
    const fs::path a = ProjectFile::temporarySibling(target);
    const fs::path b = ProjectFile::temporarySibling(target);
    EXPECT_EQ(a.parent_path(), dir_);
    const std::regex shape(R"(\.Trip\.corvinelle\.tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    EXPECT_TRUE(std::regex_match(a.filename().string(), shape)) << a;
    EXPECT_NE(a, b);
}

TEST_F(ProjectFileTest, WritesIntoMissingFoldersAndLeavesNoTemporary) {
    const fs::path target = dir_ / "a" / "b" / "Trip.corvinelle";
    ProjectFile::writeAtomically(target, "first");
    EXPECT_EQ(readText(target), "first");
    ProjectFile::writeAtomically(target, std::string(100000, 'x'));
    EXPECT_EQ(readText(target), std::string(100000, 'x'));
    EXPECT_TRUE(temporaries(target.parent_path()).empty());
}

TEST_F(ProjectFileTest, ReplacedTargetKeepsItsPermissions) {
    const fs::path target = dir_ / "Private.corvinelle";
    writeText(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ProjectFile::writeAtomically(target, "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readText(target), "new");
}

TEST_F(ProjectFileTest, FolderAsTargetIsRefusedAndUntouched) {
    const fs::path target = dir_ / "Folder.corvinelle";
    fs::create_directories(target);
    writeText(target / "inside", "kept");
    const std::string error = errorOf([&] { ProjectFile::writeAtomically(target, "bytes"); });
    EXPECT_EQ(error, "Could not write " + target.string() + ": Is a directory");
    EXPECT_EQ(readText(target / "inside"), "kept");
    EXPECT_TRUE(temporaries(dir_).empty());
}

// Lowers the largest file this process may write; SIGXFSZ ignored turns the overflow into EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST_F(ProjectFileTest, FailedWriteKeepsTheTargetAndRemovesTheTemporary) {
    const fs::path target = dir_ / "Trip.corvinelle";
    writeText(target, "old content");
    std::string error;
    {
        FileSizeLimit limit(1024);
        error = errorOf([&] { ProjectFile::writeAtomically(target, std::string(4096, 'n')); });
    }
    EXPECT_EQ(error, "Could not write " + target.string() + ": File too large");
    EXPECT_EQ(readText(target), "old content");
    EXPECT_TRUE(temporaries(dir_).empty());
}

TEST_F(ProjectFileTest, ParentThatIsAFileIsAnError) {
    writeText(dir_ / "plain", "x");
    const std::string error = errorOf([&] { ProjectFile::writeAtomically(dir_ / "plain" / "T.corvinelle", "b"); });
    EXPECT_TRUE(error.starts_with("Could not create folder " + (dir_ / "plain").string() + ": ")) << error;
}

TEST_F(ProjectFileTest, ReadsOnlyRegularFilesOfBoundedSize) {
    writeText(dir_ / "ok", "content\n");
    EXPECT_EQ(ProjectFile::readAll(dir_ / "ok"), "content\n");

    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    {
        // Sparse: takes no space, but says 300 MiB.
        std::ofstream(dir_ / "huge");
        fs::resize_file(dir_ / "huge", std::uintmax_t{300} << 20);
    }
    const struct { const char* name; const char* reason; } cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "Is a directory"},
        {"fifo", "not a regular file"},
        {"huge", "the file is larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / c.name;
        EXPECT_EQ(errorOf([&] { ProjectFile::readAll(file); }), "Could not read " + file.string() + ": " + c.reason);
    }
}

}  // namespace
}  // namespace corvinelle::document
