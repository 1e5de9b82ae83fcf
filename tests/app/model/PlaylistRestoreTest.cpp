/*
 * Checks how stored entries get back onto the tracks of a playlist. `applyEntry` puts one entry's
 * points and name on an item, `matchItem` finds the index of the track a path names, and
 * `restored` returns a playlist with a whole list of entries applied.
 */
#include "app/model/PlaylistRestore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvinelle::model {
namespace {

namespace fs = std::filesystem;

TEST(PlaylistRestore, AnEntryBringsBackItsPointsAndItsTrimmedName) {
    // An out point at or before the in point becomes 0, which stands for the track's end. A
    // missing or blank name leaves the item its own.
    const struct {
        double in, out;
        std::optional<std::string> name;
        double wantIn, wantOut;
        const char* wantName;
    } cases[] = {
        {0.5, 2.0, "Song", 0.5, 2.0, "Song"},
        {2, 1, "  Song \n", 2, 0, "Song"},  // an out point before the in point is the end
        {3, 3, " \t\n", 3, 0, "own.m4a"},
        {0, 0, std::nullopt, 0, 0, "own.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " … " << c.out);
        bridge::PlaylistItem item("/music/own.m4a", 10.0, 0.0, 0.0, {}, QStringLiteral("own.m4a"));
        PlaylistRestore::applyEntry(item, {.path = "/music/own.m4a", .musicInSecs = c.in, .musicOutSecs = c.out, .displayName = c.name});
        EXPECT_EQ(item.musicInSecs, c.wantIn);
        EXPECT_EQ(item.musicOutSecs, c.wantOut);
        EXPECT_EQ(item.displayName, c.wantName);
        EXPECT_EQ(item.duration, 10.0);
    }
}

TEST(PlaylistRestore, EntriesFindTheirTrackByNormalisedPath) {
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a symlink, so its path is resolved before the
    // tracks are built from it.
    const fs::path root = fs::canonical(dir.path().toStdString());
    fs::create_directories(root / "music");
    for (const char* name : {"a.m4a", "b.m4a"}) std::ofstream(root / "music" / name) << name;
    // Gives each file a second spelling, which a plain comparison of path strings would not match.
    fs::create_symlink(root / "music", root / "linked");
    const Playlist playlist{bridge::PlaylistItem(root / "music" / "a.m4a", 10.0, 0, 0, {}, QStringLiteral("a")),
                            bridge::PlaylistItem(root / "music" / "b.m4a", 10.0, 0, 0, {}, QStringLiteral("b"))};
    EXPECT_EQ(PlaylistRestore::matchItem(playlist, (root / "linked" / "b.m4a").string()), 1u);
    EXPECT_EQ(PlaylistRestore::matchItem(playlist, (root / "music" / ".." / "music" / "a.m4a").string()), 0u);
    EXPECT_EQ(PlaylistRestore::matchItem(playlist, (root / "music" / "c.m4a").string()), std::nullopt);

    // Two entries naming one file: the later one's points win.
    const Playlist restored = PlaylistRestore::restored(
        playlist, {{.path = (root / "music" / "a.m4a").string(), .musicInSecs = 1, .musicOutSecs = 4},
                   {.path = (root / "music" / "nope.m4a").string(), .musicInSecs = 7},
                   {.path = (root / "linked" / "a.m4a").string(), .musicInSecs = 2, .musicOutSecs = 5}});
    // The first entry sets 1 to 4, then the one through the link sets 2 to 5 on the same track.
    // The entry for nope.m4a matches nothing, so its 7 must not end up on the second track.
    EXPECT_EQ(restored[0].musicInSecs, 2);
    EXPECT_EQ(restored[0].musicOutSecs, 5);
    EXPECT_EQ(restored[1].musicInSecs, 0);
}

}  // namespace
}  // namespace corvinelle::model
