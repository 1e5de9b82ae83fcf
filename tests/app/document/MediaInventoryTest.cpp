/*
 * Settles which differences between two documents sameMediaInventory() counts. Folders, media
 * files and exclusions are compared as sets of real locations, the playlist as an ordered list of
 * tracks, and the other fields tried here are ignored. The comparison has to resolve links, so the
 * fixture builds real files and a symbolic link under HOME. Nearly every expectation is checked
 * with the arguments in both orders.
 */
#include "app/document/MediaInventory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace corvinelle::document {
namespace {

namespace fs = std::filesystem;

// Trims and display name keep their defaults, so a test can change them on a copy.
PlaylistEntry track(const std::string& path, double duration) {
    PlaylistEntry entry;
    entry.path = path;
    entry.duration = duration;
    return entry;
}

// A folder "real" holding a.jpg and b.jpg, and "link", a symbolic link to it.
class MediaInventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("HOME")) / "inventory";
        fs::remove_all(root_);
        fs::create_directories(root_ / "real");
        std::ofstream(root_ / "real" / "a.jpg") << "a";
        std::ofstream(root_ / "real" / "b.jpg") << "b";
        fs::create_directory_symlink(root_ / "real", root_ / "link");
    }
    // remove_all() deletes the link itself and does not follow it.
    void TearDown() override { fs::remove_all(root_); }

    // Joining paths does not normalise them, so dots and trailing slashes reach the comparison as
    // written.
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

TEST_F(MediaInventoryTest, SpellingsOfOneFolderOrFileAreTheSame) {
    const auto real = at("real");
    const auto realA = at("real/a.jpg");
    const auto realB = at("real/b.jpg");
    // In the dot-dot case the path leaves "real", enters "link" and so ends in "real" again. The
    // last case sets two paths against three that name the same two files, so comparing list
    // lengths would be wrong.
    const struct { const char* what; std::vector<std::string> a, b; } cases[] = {
        {"link", {real}, {at("link")}},
        {"dot-dot", {real}, {at("real/../link/./")}},
        {"trailing slash", {real}, {real + "/"}},
        {"reordered and repeated", {realA, realB}, {realB, realA, at("link/b.jpg")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same cases run over each of the three path lists through a pointer to member, so all
        // three have to follow one rule.
        for (auto field : {&ProjectDocument::folders, &ProjectDocument::mediaFiles, &ProjectDocument::excludedMediaPaths}) {
            // The two documents are built one after the other and may differ in savedAt, which
            // must not matter.
            ProjectDocument a, b;
            a.*field = c.a;
            b.*field = c.b;
            EXPECT_TRUE(sameMediaInventory(a, b));
            EXPECT_TRUE(sameMediaInventory(b, a));
        }
    }
}

TEST_F(MediaInventoryTest, DifferentMediaAreNotTheSame) {
    ProjectDocument a, b;
    a.folders = {at("real")};
    b.folders = {at("real/a.jpg")};
    EXPECT_FALSE(sameMediaInventory(a, b));
    b.folders = a.folders;
    // The folders now agree and only b has an exclusion. Both directions are checked because a
    // test for "everything in one is in the other" would accept one of them.
    b.excludedMediaPaths = {at("real/b.jpg")};
    EXPECT_FALSE(sameMediaInventory(a, b));
    EXPECT_FALSE(sameMediaInventory(b, a));
}

TEST_F(MediaInventoryTest, PlaylistOrderAndRepeatsCountTrimsDoNot) {
    const PlaylistEntry x = track(at("real/a.jpg"), 60.0);
    const PlaylistEntry y = track(at("real/b.jpg"), 90.0);
    // Everything except the file itself changes: the path goes through the link, and the trims,
    // name and measured length (60 to 61 seconds) all differ.
    PlaylistEntry trimmedX = x;
    trimmedX.path = at("link/a.jpg");
    trimmedX.musicInSecs = 5.0;
    trimmedX.musicOutSecs = 40.0;
    trimmedX.duration = 61.0;
    trimmedX.displayName = "Renamed";

    // Unlike the path lists, a repeated track counts here, so {x, x} is not {x}. The last case has
    // one list as the beginning of the other, which a comparison ending with the shorter list
    // would call equal.
    const struct { const char* what; std::vector<PlaylistEntry> a, b; bool same; } cases[] = {
        {"trims, names and a link", {x, y}, {trimmedX, y}, true},
        {"order", {x, y}, {y, x}, false},
        {"a repeat", {x, x}, {x}, false},
        {"one more", {x}, {x, y}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectDocument a, b;
        a.playlist = c.a;
        b.playlist = c.b;
        EXPECT_EQ(sameMediaInventory(a, b), c.same);
        EXPECT_EQ(sameMediaInventory(b, a), c.same);
    }
}

TEST_F(MediaInventoryTest, NothingElseCounts) {
    ProjectDocument a, b;
    a.mediaFiles = b.mediaFiles = {at("real/a.jpg")};
    // From here on only b changes. Most of these fields name the same file as mediaFiles, so a
    // comparison that gathered paths from the whole document would still have to pass over them.
    b.mediaOrder = {at("real/a.jpg")};
    b.durationOverrides[at("real/a.jpg")] = {4.0, 1.0};
    b.focusOverrides[at("real/a.jpg")] = {0.2, 0.3};
    b.videoMutedPaths = {at("real/a.jpg")};
    b.selectedClipAssetPath = at("real/a.jpg");
    b.dynamics = 0.1;
    b.titleSlideEnabled = true;
    EXPECT_TRUE(sameMediaInventory(a, b));
}

}  // namespace
}  // namespace corvinelle::document
