/*
 * Checks that AtomicOutputFile offers a hidden temporary path beside its target and puts that file
 * in the target's place at commit, which works once. Without a commit, the end of the object
 * removes the temporary and the old target stays. The fixture provides a target holding "old", and
 * names() lists the whole folder so that a stray file shows up.
 */
#include "app/export/AtomicOutputFile.h"

#include "app/bridge/CorvinelleError.h"
#include "tests/app/support/FileChecks.h"
#include "tests/app/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvinelle::movie {
namespace {

namespace fs = std::filesystem;

class AtomicOutputFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::path(CORVINELLE_TEST_TMP) / ("atomic-output-" + std::to_string(::getpid())) /
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        target_ = dir_ / "Trip.mp4";
        testsupport::writeBytesFile(target_, "old");
    }
    // Removes the folder of the process, one level above dir_, so that no empty parent stays
    // behind.
    void TearDown() override { fs::remove_all(dir_.parent_path()); }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_)) found.push_back(e.path().filename().string());
        // A directory is listed in no particular order, and the tests compare whole lists.
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string bytesOf(const fs::path& path) { return testsupport::readBytes(path); }

    fs::path dir_;
    fs::path target_;
};

TEST_F(AtomicOutputFileTest, TheTargetChangesOnlyAtCommit) {
    AtomicOutputFile file(target_);
    EXPECT_EQ(file.path().parent_path(), dir_);
    // Searching backwards from position 0 can match only at the start, so 0 means that the name
    // has this prefix.
    EXPECT_EQ(file.path().filename().string().rfind(".Trip.mp4.tmp-", 0), 0u) << file.path();
    // The stream is a temporary and closes at the end of the statement, so the bytes have reached
    // the file before commit.
    std::ofstream(file.path()) << "new";
    EXPECT_EQ(bytesOf(target_), "old");
    file.commit();
    EXPECT_EQ(bytesOf(target_), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"Trip.mp4"});
    // The temporary was used up by the first commit; a second one must throw and leave the new
    // content alone.
    EXPECT_THROW(file.commit(), Error);
    EXPECT_EQ(bytesOf(target_), "new");
}

TEST_F(AtomicOutputFileTest, AnAbandonedOrFailedFileLeavesTheTargetAndNothingElse) {
    {
        AtomicOutputFile abandoned(target_);
        std::ofstream(abandoned.path()) << "half";
    }
    EXPECT_EQ(names(), std::vector<std::string>{"Trip.mp4"});
    EXPECT_EQ(bytesOf(target_), "old");

    // A folder in the target's place cannot be renamed over.
    const fs::path folder = dir_ / "Folder.mp4";
    fs::create_directories(folder / "inside");
    AtomicOutputFile file(folder);
    try {
        file.commit();
        ADD_FAILURE() << "committed over a folder";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not write " + folder.string() + ": ", 0), 0u) << e.what();
    }
    // The object is still alive here, so the failed commit itself must have removed the temporary,
    // not the destructor.
    EXPECT_EQ(names(), (std::vector<std::string>{"Folder.mp4", "Trip.mp4"}));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
}

TEST_F(AtomicOutputFileTest, AMissingFolderFailsAtOnce) {
    try {
        // The constructor already fails, before a caller spends time on producing output.
        AtomicOutputFile file(dir_ / "gone" / "Trip.mp4");
        ADD_FAILURE() << "made a file in a missing folder";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write " + (dir_ / "gone" / "Trip.mp4").string() + ": No such file or directory");
    }
}

}  // namespace
}  // namespace corvinelle::movie
