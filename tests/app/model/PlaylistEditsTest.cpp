/*
 * Feeds plain values to the PlaylistEdits functions and compares what they return: the stored form
 * of a music trim, the reordered list, and the texts shown for loading, playlists and unsupported
 * files. The tests share no state.
 */
#include "app/model/PlaylistEdits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

using PlaylistEdits::MusicTrim;

TEST(PlaylistEdits, ATrimKeepsAtLeastASegmentAndStoresTheWholeTrackAsUntrimmed) {
    // The shortest segment is 1.5 s. From 2 to 3 the end grows to 3.5; from 9.2 the end can only
    // reach 10, so the in point moves back to 8.5. An in point that is not finite becomes 0, and
    // such an out point becomes the end.
    const struct {
        double duration, in, out;
        MusicTrim stored;
    } cases[] = {
        {10, 2, 3, {2, 3.5}},       // grown at its end
        {10, 9.2, 9.9, {8.5, 10}},  // the end stays explicit after a later in point
        {10, 0, 0.5, {0, 1.5}},
        {10, 0, 10, {0, 0}},
        {10, 2, -1, {2, 10}},  // 0 or less: the end
        {10, 9.5, 0, {8.5, 10}},
        {1, 0.5, 0, {0, 0}},  // the shortest segment is the whole second
        {10, NAN, NAN, {0, 0}},
        {10, INFINITY, 5, {0, 5}},
        {10, 1, INFINITY, {1, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s: " << c.in << " … " << c.out);
        EXPECT_EQ(PlaylistEdits::clampTrim(c.duration, c.in, c.out), c.stored);
    }
}

TEST(PlaylistEdits, MovesFollowTheListsRulesAndRefuseIndicesOutside) {
    const std::vector<char> abcd{'a', 'b', 'c', 'd'};
    using Chars = std::optional<std::vector<char>>;
    EXPECT_EQ(PlaylistEdits::moveOne(abcd, 0, 2), (Chars{{'b', 'c', 'a', 'd'}}));
    EXPECT_EQ(PlaylistEdits::moveOne(abcd, 3, 0), (Chars{{'d', 'a', 'b', 'c'}}));
    // A move onto its own place is refused like an index outside the list.
    for (auto [from, to] : {std::pair{0, 4}, {2, 2}, {-1, 0}, {4, 0}}) EXPECT_EQ(PlaylistEdits::moveOne(abcd, from, to), std::nullopt);

    // Here the target is a gap in the list before the move, not the final index: 'a' moved to 2
    // lands before 'c', at index 1, and 4 means behind the last. Several items keep their order.
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {0}, 2), (Chars{{'b', 'a', 'c', 'd'}}));
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {0}, 4), (Chars{{'b', 'c', 'd', 'a'}}));
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {3}, 0), (Chars{{'d', 'a', 'b', 'c'}}));
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {0, 2}, 4), (Chars{{'b', 'd', 'a', 'c'}}));
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {7}, 0), std::nullopt);
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {0}, 9), std::nullopt);
    EXPECT_EQ(PlaylistEdits::moveOffsets(abcd, {}, 1), std::nullopt);
}

TEST(PlaylistEdits, Texts) {
    EXPECT_EQ(PlaylistEdits::progressText(0, 1), "Loading music…");
    // The first number counts finished tracks, so the text names the next one: 1 done of 5 reads
    // 2/5.
    EXPECT_EQ(PlaylistEdits::progressText(1, 5), "Loading music 2/5…");
    EXPECT_EQ(PlaylistEdits::playlistText(2), "Playlist · 2 tracks (3s crossfade, \u221214 LUFS)");
    const std::vector<std::string> five{"c1.mp3", "c2.mp3", "c3.mp3", "c4.mp3", "c5.mp3"};
    // Three names are listed and the rest counted, 5 - 3 = 2. The last argument is used only when
    // the flag is true.
    EXPECT_EQ(PlaylistEdits::unsupportedText(five, false, "ignored"), "Unsupported audio: c1.mp3, c2.mp3, c3.mp3 +2 more");
    EXPECT_EQ(PlaylistEdits::unsupportedText({"bad.mp3"}, true, "Playlist"), "Playlist; skipped unsupported: bad.mp3");
}

}  // namespace
}  // namespace corvinelle::model
