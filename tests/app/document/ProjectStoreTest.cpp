/*
 * Exercises ProjectStore against real files and settings: where its folders lie, the copy of a
 * legacy folder, the recovery file, whole-file writes, refused reads and the remembered last
 * project. Documents go to disk through writeAtomic and come back through read or
 * recoveryDocument, while the last project travels through Settings keys and RecentDocuments.
 * Folders and keys outlive a single test, so the fixture clears both before and after each one,
 * and tests must not share a user area while running side by side. Clearing the recovery file is
 * queued, so a test has to wait for DocumentWriter before it looks at the disk.
 */
#include "app/document/ProjectStore.h"
#include "app/document/DocumentWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/bridge/CorvinelleError.h"
#include "app/bridge/JsonRead.h"
#include "app/document/DocumentText.h"
#include "app/platform/desktop/RecentDocuments.h"
#include "app/platform/desktop/Settings.h"

namespace corvinelle::document {
namespace {

namespace fs = std::filesystem;
namespace desktop = platform::desktop;
using Clock = ProjectDocument::Clock;

// Passed wherever a document is read: every path is answered as no video, without a look at the
// file.
const IsVideo noVideos = [](const std::string&) { return false; };

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    // Makes the parents first, so writing a file below data_ / "Tessaline" is also what brings
    // that legacy folder into being.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

template <class Fn>
std::string errorOf(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

ProjectDocument documentWithEnergy(double energy) {
    ProjectDocument d;
    // The value is the mark by which a test recognises its document after a round trip; the folder
    // gives it some content besides.
    d.dynamics = energy;
    d.folders = {"/photos/Trip"};
    return d;
}

// Every test starts without store folders, keys or recent documents, and with an empty work folder.
class ProjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // XDG_DATA_HOME must be set, as a path cannot be made from a null pointer. The member has
        // to be filled before clean(), which deletes below it.
        data_ = std::getenv("XDG_DATA_HOME");
        clean();
        work_ = fs::path(std::getenv("HOME")) / "work";
        fs::create_directories(work_);
    }
    void TearDown() override {
        clean();
        fs::remove_all(work_);
    }

    void clean() {
        fs::remove_all(data_ / "Corvinelle");
        fs::remove_all(data_ / "Tessaline");
        // The keys live in the settings and survive the removal of the folders. The legacy key has
        // to go too, because lastProjectURL falls back to it and would find a project from an
        // earlier test.
        for (auto key : {ProjectStore::lastProjectPathKey, ProjectStore::lastProjectBookmarkKey,
                         ProjectStore::legacyLastProjectPathKey}) {
            desktop::Settings::remove(key);
        }
        desktop::RecentDocuments::clear();
    }

    fs::path data_;
    fs::path work_;
};

TEST_F(ProjectStoreTest, PlacesAreUnderTheDataHomeAndComeBackWhenRemoved) {
    EXPECT_EQ(ProjectStore::applicationSupportDir(), data_ / "Corvinelle");
    EXPECT_EQ(ProjectStore::recoveryURL(), data_ / "Corvinelle/Autosave/recovery.corvinelle");
    EXPECT_EQ(ProjectStore::legacyRecoveryURL(), data_ / "Corvinelle/Autosave/recovery.tessaline");
    // Nothing in this test made the folder: asking for the places did.
    EXPECT_TRUE(fs::is_directory(data_ / "Corvinelle/Autosave"));
    // Removing the folder between two calls shows that its existence is looked at again and not
    // remembered from the first call.
    fs::remove_all(data_ / "Corvinelle");
    EXPECT_EQ(ProjectStore::autosaveDir(), data_ / "Corvinelle/Autosave");
    EXPECT_TRUE(fs::is_directory(data_ / "Corvinelle/Autosave"));
    EXPECT_EQ(ProjectStore::cachesDir(), fs::path(std::getenv("XDG_CACHE_HOME")) / "Corvinelle");
    EXPECT_TRUE(fs::is_directory(ProjectStore::cachesDir()));
}

TEST_F(ProjectStoreTest, LoneLegacyFolderIsCopiedOnceAndStays) {
    writeText(data_ / "Tessaline/Imports/nested/photo.jpg", "pixels");
    // The result is not needed; the call itself does the copying.
    ProjectStore::applicationSupportDir();
    EXPECT_EQ(readText(data_ / "Corvinelle/Imports/nested/photo.jpg"), "pixels");
    EXPECT_EQ(readText(data_ / "Tessaline/Imports/nested/photo.jpg"), "pixels");

    // The current folder exists by now, so a file that turns up in the legacy one later is not
    // carried over.
    writeText(data_ / "Tessaline/later.txt", "later");
    ProjectStore::recoveryURL();
    EXPECT_FALSE(fs::exists(data_ / "Corvinelle/later.txt"));
}

TEST_F(ProjectStoreTest, NothingIsCopiedWhenBothFoldersExist) {
    // An empty current folder is enough to prevent the copy.
    fs::create_directories(data_ / "Corvinelle");
    writeText(data_ / "Tessaline/old.txt", "old");
    ProjectStore::autosaveDir();
    EXPECT_FALSE(fs::exists(data_ / "Corvinelle/old.txt"));
}

TEST_F(ProjectStoreTest, LegacyRecoveryFileCountsWhileThereIsNoCurrentOne) {
    EXPECT_FALSE(ProjectStore::recoveryExists());
    EXPECT_EQ(ProjectStore::recoveryDocument(noVideos), std::nullopt);

    writeText(ProjectStore::legacyRecoveryURL(), encode(documentWithEnergy(0.25)));
    EXPECT_TRUE(ProjectStore::recoveryExists());
    const auto recovered = ProjectStore::recoveryDocument(noVideos);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->dynamics, 0.25);

    // A current file that does not read hides the legacy one.
    writeText(ProjectStore::recoveryURL(), "{ not json");
    // recoveryExists goes by the presence of a file, recoveryDocument by whether it reads. With
    // damaged text the first is true and the second empty, and no exception reaches the caller.
    EXPECT_TRUE(ProjectStore::recoveryExists());
    EXPECT_EQ(ProjectStore::recoveryDocument(noVideos), std::nullopt);

    ProjectStore::clearRecovery();
    DocumentWriter::waitForIdle();  // the removal is queued behind earlier writes
    EXPECT_FALSE(fs::exists(ProjectStore::recoveryURL()));
    EXPECT_FALSE(fs::exists(ProjectStore::legacyRecoveryURL()));
    EXPECT_FALSE(ProjectStore::recoveryExists());
    ProjectStore::clearRecovery();  // nothing there: silent
}

TEST_F(ProjectStoreTest, RecoveryDocumentComesBackAsWritten) {
    ProjectDocument document = documentWithEnergy(0.75);
    // One playlist entry with a path and a duration puts nested values into the comparison as
    // well.
    document.playlist.resize(1);
    document.playlist[0].path = "/music/a.m4a";
    document.playlist[0].duration = 60.0;
    ProjectStore::writeAtomic(document, ProjectStore::recoveryURL());
    auto recovered = ProjectStore::recoveryDocument(noVideos);
    ASSERT_TRUE(recovered);
    recovered->savedAt = document.savedAt;  // stamped on writing
    EXPECT_EQ(*recovered, document);
}

TEST_F(ProjectStoreTest, WriteCreatesFoldersStampsTheTimeAndLeavesNoTemporary) {
    const fs::path target = work_ / "new" / "deeper" / "Trip.corvinelle";
    ProjectDocument document = documentWithEnergy(0.5);
    // A date long past, so the stamp made on writing cannot be mistaken for the one the document
    // came with.
    const auto old = *parseDocumentDate("2001-02-03T04:05:06Z");
    document.savedAt = old;

    // Rounded down to whole seconds, because the stored time may lose its fraction: a stamp made
    // at 5.9 s can read back as 5 s and would fall below an unrounded limit.
    const auto before = std::chrono::floor<std::chrono::seconds>(Clock::now());
    ProjectStore::writeAtomic(document, target);
    const auto after = Clock::now();

    EXPECT_EQ(document.savedAt, old);  // the caller's copy is not stamped
    const ProjectDocument written = ProjectStore::read(target, noVideos);
    EXPECT_GE(written.savedAt, before);
    EXPECT_LE(written.savedAt, after);
    EXPECT_EQ(written.dynamics, 0.5);
    EXPECT_TRUE(temporaries(target.parent_path()).empty());
}

TEST_F(ProjectStoreTest, ReplacedTargetStaysPrivate) {
    const fs::path target = work_ / "Private.corvinelle";
    writeText(target, "old");
    // Only the owner may read or write the old file, and replacing its content must not open it to
    // others. The mask 0777 below leaves out the file type bits that stat reports in the same
    // field.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ProjectStore::writeAtomic(documentWithEnergy(0.3), target);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ProjectStore::read(target, noVideos).dynamics, 0.3);
    EXPECT_TRUE(temporaries(work_).empty());
}

TEST_F(ProjectStoreTest, NonFiniteDocumentIsRefusedWithNothingTouched) {
    const fs::path target = work_ / "Trip.corvinelle";
    writeText(target, "previous");
    // JSON has no number for NaN or infinity. The error has to come before the target is replaced,
    // which is why the old text is compared after each attempt.
    for (const double bad : {NAN, INFINITY}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ProjectStore::writeAtomic(documentWithEnergy(bad), target), bridge::JsonError);
        EXPECT_EQ(readText(target), "previous");
        EXPECT_TRUE(temporaries(work_).empty());
    }
}

// Lowers the largest file this process may write; SIGXFSZ ignored turns the overflow into EFBIG.
// Root is bound by it too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so the signal is ignored before the
        // limit goes down. The old handler is kept for the destructor.
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit changes. A lowered hard limit could not be raised again by an
        // ordinary user, and the destructor would fail to restore it.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Both settings hold for the whole process, so they must be put back before other code
        // writes large files.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST_F(ProjectStoreTest, FailedWritesKeepTheTargetAndNameIt) {
    const fs::path target = work_ / "Trip.corvinelle";
    ProjectStore::writeAtomic(documentWithEnergy(0.1), target);
    const std::string previous = readText(target);
    ProjectDocument large = documentWithEnergy(0.9);
    // 200 paths of 40 characters add at least 8000 bytes, far beyond the 100 bytes of room left
    // over the size of the first document.
    large.mediaFiles.assign(200, "/photos/Trip/a-rather-long-file-name.jpg");
    std::string error;
    {
        // The inner scope ends before the checks, so output written by the test framework is not
        // held to the limit.
        FileSizeLimit limit(previous.size() + 100);
        error = errorOf([&] { ProjectStore::writeAtomic(large, target); });
    }
    EXPECT_EQ(error, "Could not write " + target.string() + ": File too large");
    EXPECT_EQ(readText(target), previous);
    EXPECT_TRUE(temporaries(work_).empty());

    const fs::path folder = work_ / "Folder.corvinelle";
    // Writing a file inside creates a folder at the target's place. A file cannot be renamed over
    // it, and its content must survive the attempt.
    writeText(folder / "inside.txt", "kept");
    // The size limit is lifted by now, so the large document fails only because of the folder.
    EXPECT_EQ(errorOf([&] { ProjectStore::writeAtomic(large, folder); }),
              "Could not write " + folder.string() + ": Is a directory");
    EXPECT_EQ(readText(folder / "inside.txt"), "kept");
    EXPECT_TRUE(temporaries(work_).empty());
}

TEST_F(ProjectStoreTest, ReadRefusesWhatIsNoProjectFile) {
    ASSERT_EQ(::mkfifo((work_ / "fifo").c_str(), 0600), 0);
    fs::create_directories(work_ / "folder");
    std::ofstream(work_ / "huge");
    // 300 << 20 is 314572800 bytes, above the 256 MiB limit of 268435456.
    fs::resize_file(work_ / "huge", std::uintmax_t{300} << 20);  // sparse: no space taken
    const struct { const char* name; const char* reason; } cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "Is a directory"},
        {"fifo", "not a regular file"},  // refused without blocking for a writer
        {"huge", "the file is larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = work_ / c.name;
        // Compares the whole message, so both the path and the reason must be right for each case.
        EXPECT_EQ(errorOf([&] { ProjectStore::read(file, noVideos); }),
                  "Could not read " + file.string() + ": " + c.reason);
    }
    // The first text breaks off in the middle; the second is valid JSON with text where a number
    // belongs. Both end in the same error type, unlike the file errors above.
    writeText(work_ / "bad.corvinelle", "{\"dynamics\": ");
    EXPECT_THROW(ProjectStore::read(work_ / "bad.corvinelle", noVideos), bridge::JsonError);
    writeText(work_ / "wrong.corvinelle", "{\"dynamics\": \"high\"}");
    EXPECT_THROW(ProjectStore::read(work_ / "wrong.corvinelle", noVideos), bridge::JsonError);
}

TEST_F(ProjectStoreTest, LastProjectFallsBackFromPathKeyToLegacyKey) {
    const fs::path current = work_ / "Current.corvinelle";
    const fs::path older = work_ / "Older.tessaline";
    writeText(current, "{}");
    writeText(older, "{}");
    EXPECT_EQ(ProjectStore::lastProjectURL(), std::nullopt);

    // Set by hand, since rememberLastProject writes the current path key and leaves this one
    // alone. That is why the older project shows again once the current file is gone.
    desktop::Settings::setText(ProjectStore::legacyLastProjectPathKey, older.string());
    EXPECT_EQ(ProjectStore::lastProjectURL(), older);
    ProjectStore::rememberLastProject(current);
    EXPECT_EQ(ProjectStore::lastProjectURL(), current);
    // Remembering stores a path and no bookmark.
    EXPECT_FALSE(desktop::Settings::contains(ProjectStore::lastProjectBookmarkKey));

    fs::remove(current);  // a path key naming a missing file yields
    EXPECT_EQ(ProjectStore::lastProjectURL(), older);
    fs::remove(older);
    EXPECT_EQ(ProjectStore::lastProjectURL(), std::nullopt);
}

// A remember written late (off the main thread) must not bring back a project cleared meanwhile.
TEST_F(ProjectStoreTest, AClearWinsOverALateRemember) {
    const fs::path a = work_ / "A.corvinelle";
    const fs::path b = work_ / "B.corvinelle";
    writeText(a, "{}");
    writeText(b, "{}");
    // Stands for the moment at which a late write was started. Remembering with it works until a
    // clear happens; after that the same ticket is stale and the call changes nothing, while a
    // ticket fetched after the clear works again.
    const std::uint64_t before = ProjectStore::lastProjectTicket();
    ProjectStore::rememberLastProjectUnlessCleared(a, before);
    EXPECT_EQ(ProjectStore::lastProjectURL(), a);

    ProjectStore::clearLastProject();
    ProjectStore::rememberLastProjectUnlessCleared(b, before);
    EXPECT_EQ(ProjectStore::lastProjectURL(), std::nullopt);
    ProjectStore::rememberLastProjectUnlessCleared(b, ProjectStore::lastProjectTicket());
    EXPECT_EQ(ProjectStore::lastProjectURL(), b);
}

TEST_F(ProjectStoreTest, ClearingForgetsTheCurrentKeysOnly) {
    const fs::path current = work_ / "Current.corvinelle";
    const fs::path older = work_ / "Older.tessaline";
    writeText(current, "{}");
    writeText(older, "{}");
    desktop::Settings::setText(ProjectStore::legacyLastProjectPathKey, older.string());
    // Put in by hand, because remembering does not write this key, yet clearing has to remove it.
    desktop::Settings::setText(ProjectStore::lastProjectBookmarkKey, "from another system");
    ProjectStore::rememberLastProject(current);

    ProjectStore::clearLastProject();
    EXPECT_FALSE(desktop::Settings::contains(ProjectStore::lastProjectPathKey));
    EXPECT_FALSE(desktop::Settings::contains(ProjectStore::lastProjectBookmarkKey));
    // The legacy key is still set and its file still exists, so the fallback answers after the
    // clear.
    EXPECT_EQ(ProjectStore::lastProjectURL(), older);
}

TEST_F(ProjectStoreTest, RememberingNotesRecentDocuments) {
    const fs::path a = work_ / "A.corvinelle";
    const fs::path b = work_ / "B.corvinelle";
    // Neither file is created: remembering does not ask whether they exist. The key is therefore
    // read directly below, as lastProjectURL passes over missing files.
    ProjectStore::rememberLastProject(a);
    ProjectStore::rememberLastProject(b);
    ProjectStore::rememberLastProject(a);
    // Remembering A, B and A again gives A, B: the repeated path moves to the front and does not
    // appear twice.
    EXPECT_EQ(desktop::RecentDocuments::list(), (std::vector<fs::path>{a, b}));
    EXPECT_EQ(desktop::Settings::text(ProjectStore::lastProjectPathKey), a.string());
}

}  // namespace
}  // namespace corvinelle::document
