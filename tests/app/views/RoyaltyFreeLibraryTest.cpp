/*
 * Checks a fixed table of songs and the search for their files. An id is made from title and
 * artist and is the file name too, so the tests can lay out dummy files straight from the table.
 * The folder tests build a small tree around a pretend program folder and see which copy is found
 * and in what order lists come back. That folder is an override shared by the process, so whoever
 * sets it clears it again. The last test points it at the real tracks instead.
 */
#include "app/views/RoyaltyFreeLibrary.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace lib = corvinelle::views::RoyaltyFreeLibrary;

namespace {

// A program folder with its build-tree and installed library folders, empty at first.
class LibraryFolders : public testing::Test {
protected:
    LibraryFolders() {
        fs::remove_all(root_);
        fs::create_directories(app_);
        lib::setAppFolderForTesting(QString::fromStdString(app_.string()));
    }
    ~LibraryFolders() override { lib::setAppFolderForTesting({}); }

    fs::path buildTree() const { return app_ / "RoyaltyFree"; }
    // Lies beside the program folder, not inside it: for root/bin it is
    // root/share/corvinelle/RoyaltyFree.
    fs::path installed() const { return root_ / "share" / "corvinelle" / "RoyaltyFree"; }
    static void touch(const fs::path& file) {
        // An ofstream does not create missing folders, so they have to be made first.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    // One folder per test: ctest runs the tests of a suite in parallel processes.
    const fs::path root_ = fs::path(CORVINELLE_TEST_TMP) / "royalty-free-library" /
                           testing::UnitTest::GetInstance()->current_test_info()->name();
    // Built from root_, which must therefore stay declared before it.
    const fs::path app_ = root_ / "bin";
};

}  // namespace

TEST(RoyaltyFreeLibrary, TableKeepsItsOrderAndFormsIdsFromTitleAndArtist) {
    const auto& t = lib::tracks();
    ASSERT_EQ(t.size(), 10U);
    QStringList titles;
    for (const auto& track : t) {
        titles << track.title;
        EXPECT_EQ(track.id, lib::makeId(track.title, track.artist));
        EXPECT_EQ(track.fileName(), track.id);
    }
    EXPECT_EQ(titles, QStringList({"Goes Like This", "Gone Away", "I Don't Know Why", "Paradise", "Say It Like It Is",
                                   "The Bombs", "Tonight Again", "Two Things", "Wildfire", "Would It Matter"}));
    // A slash cannot be part of a file name, so the id has an underscore where the artist keeps
    // the slash.
    EXPECT_EQ(t[4].id, QStringLiteral("Say It Like It Is - Dustmeter _ Inkwell Kollektiv.mp3"));
    EXPECT_EQ(t[4].artist, QStringLiteral("Dustmeter / Inkwell Kollektiv"));
    EXPECT_EQ(t[3].artist, t[7].artist);
    EXPECT_TRUE(t[6].artist.contains(QStringLiteral(" (feat. ")));
    // Both tracks are by the same artist, so a hash of the artist alone would fail here.
    EXPECT_NE(lib::qHash(t[3]), lib::qHash(t[7]));

    // 59.9 s is cut to 0:59, not rounded up to 1:00. 3725 s is 1 h, 2 min and 5 s, with the
    // minutes padded once hours are shown.
    const struct { double secs; const char* text; } lengths[] = {{59.9, "0:59"}, {60, "1:00"}, {3725, "1:02:05"}};
    for (const auto& c : lengths) EXPECT_EQ(lib::formatDuration(c.secs), QString::fromUtf8(c.text)) << c.secs;
}

TEST_F(LibraryFolders, BundleUrlPrefersTheInstalledFileThenTheBuildTreeAndTakesRegularFilesOnly) {
    const auto& track = lib::tracks()[2];  // the apostrophe in its name is nothing special
    const fs::path name = track.fileName().toStdString();
    EXPECT_FALSE(track.bundleURL());

    touch(buildTree() / name);
    EXPECT_EQ(track.bundleURL(), buildTree() / name);
    touch(installed() / name);
    // Both sides are made canonical because the same file can be reached by differently spelled
    // paths.
    EXPECT_EQ(fs::weakly_canonical(*track.bundleURL()), fs::weakly_canonical(installed() / name));

    fs::remove(installed() / name);
    fs::remove(buildTree() / name);
    // A check for mere existence would accept this folder.
    fs::create_directories(buildTree() / name);  // a folder of that name is not the track
    EXPECT_FALSE(track.bundleURL());
}

TEST_F(LibraryFolders, UrlsFollowTableOrderAndLeaveOutUnknownIdsAndMissingFiles) {
    EXPECT_TRUE(lib::urls({}).empty());
    QSet<QString> all;
    for (const auto& track : lib::tracks()) {
        all.insert(track.id);
        if (track.title != QStringLiteral("Paradise")) touch(buildTree() / track.fileName().toStdString());
    }
    // Eleven ids are asked for, but this one is unknown and Paradise has no file, which leaves
    // nine.
    all.insert(QStringLiteral("Not A Track - Nobody.mp3"));
    const auto files = lib::urls(all);
    ASSERT_EQ(files.size(), 9U);
    // Moves on only for tracks that have a file, so each result is matched with its own row.
    std::size_t at = 0;
    for (const auto& track : lib::tracks()) {
        if (track.title != QStringLiteral("Paradise")) {
            EXPECT_EQ(files[at++].filename().string(), track.fileName().toStdString());
        }
    }

    // Ticked later in the table first: the list still follows the table.
    const auto two = lib::urls({lib::tracks()[6].id, lib::tracks()[1].id});
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[0].filename().string(), lib::tracks()[1].fileName().toStdString());
}

TEST(RoyaltyFreeLibrary, TheBuildTreeHoldsEveryTrackBesideTheProgram) {
    // The macro names the track folder itself, while the override wants the folder above it.
    lib::setAppFolderForTesting(QString::fromStdString(fs::path(ROYALTY_FREE_DIR).parent_path().string()));
    for (const auto& track : lib::tracks()) EXPECT_TRUE(track.bundleURL()) << track.id.toStdString();
    lib::setAppFolderForTesting({});
}
