/*
 * Checks that ProjectFile picks a hidden, unique temporary name beside its target, and that a
 * write creates missing parent folders, replaces older text and leaves no temporary behind. Each
 * test works in a folder below HOME that carries the test's name, so HOME must be set before the
 * fixture runs. The helpers move raw bytes and turn a thrown Error into text that can be compared.
 */
#include "app/document/ProjectFile.h"

#include <gtest/gtest.h>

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
        // Clears what a run that ended before TearDown may have left, since the folder name is the
        // same every time.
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
    // A leading dot, the full target name, then a UUID in upper case hex with groups of 8, 4, 4, 4
    // and 12 digits.
    const std::regex shape(R"(\.Trip\.corvinelle\.tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    EXPECT_TRUE(std::regex_match(a.filename().string(), shape)) << a;
    EXPECT_NE(a, b);
}

TEST_F(ProjectFileTest, WritesIntoMissingFoldersAndLeavesNoTemporary) {
    const fs::path target = dir_ / "a" / "b" / "Trip.corvinelle";
    ProjectFile::writeAtomically(target, "first");
    EXPECT_EQ(readText(target), "first");
    // The second write meets an existing target and is far longer than "first", so it covers
    // replacing as well as creating.
    ProjectFile::writeAtomically(target, std::string(100000, 'x'));
    EXPECT_EQ(readText(target), std::string(100000, 'x'));
    EXPECT_TRUE(temporaries(target.parent_path()).empty());
}

TEST_F(ProjectFileTest, ParentThatIsAFileIsAnError) {
    writeText(dir_ / "plain", "x");
    // "plain" is a regular file, so it cannot become the parent folder. Only the text up to the
    // system's own reason is compared.
    const std::string error = errorOf([&] { ProjectFile::writeAtomically(dir_ / "plain" / "T.corvinelle", "b"); });
    EXPECT_TRUE(error.starts_with("Could not create folder " + (dir_ / "plain").string() + ": ")) << error;
}

}  // namespace
}  // namespace corvinelle::document
