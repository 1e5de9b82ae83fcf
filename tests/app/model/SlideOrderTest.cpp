/*
 * Checks the functions that arrange slides by media path: seeding an order from the timeline,
 * moving or inserting an entry, and turning an order into clip indexes. The title is kept out of
 * the media order and stays first among the clips. Positions are those shown to the user, so an
 * offset of 1 accounts for a title in front. An empty optional means that there is nothing to
 * change.
 */
#include "app/model/SlideOrder.h"

#include "app/looks/TitleSlide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

const std::string kTitle{looks::TitleSlide::assetPath};

// Normal forms are the paths themselves, apart from a "./" spelling.
const std::string& formOf(const std::string& path) {
    // One string per thread is reused, so a returned reference shows the result of the latest
    // call. Code that compares two forms must copy the first before asking for the second.
    static thread_local std::string form;
    form = path.starts_with("./") ? path.substr(2) : path;
    return form;
}

std::vector<bridge::ClipDTO> clipsOf(const std::vector<std::string>& paths) {
    std::vector<bridge::ClipDTO> clips;
    for (const auto& path : paths) {
        bridge::ClipDTO c;
        c.id = path == kTitle ? std::string(looks::TitleSlide::clipId) : "id-" + path;
        c.asset_path = path;
        clips.push_back(c);
    }
    return clips;
}

TEST(SlideOrder, TheSeedKeepsTheUsersOrderOfShownClipsAndAppendsTheRest) {
    const auto clips = clipsOf({kTitle, "a", "b", "c", "d"});
    EXPECT_EQ(SlideOrder::seededMediaOrder(clips, {}, formOf), (TextList{"a", "b", "c", "d"}));
    // The entry "./c" finds clip c through its normal form, while the title and the unknown path
    // are passed over. The clips not named, b and d, follow in timeline order.
    EXPECT_EQ(SlideOrder::seededMediaOrder(clips, {"./c", kTitle, "gone", "a"}, formOf), (TextList{"c", "a", "b", "d"}));
}

// With offset 1, from 3 is media index 2, which is c, and to 0 would be -1, so it is limited to 0
// and c comes first. A target out of range is limited, but a source out of range gives no result.
TEST(SlideOrder, ReorderMovesWithinTheMediaAndNeverAcrossTheTitle) {
    const TextList order{"a", "b", "c", "d", "e", "f"};
    const struct {
        std::size_t offset;
        std::int64_t from, to;
        std::optional<TextList> result;
    } cases[] = {
        {1, 0, 3, std::nullopt},                          // the title cannot be dragged
        {1, 3, 0, TextList{"c", "a", "b", "d", "e", "f"}},  // first after the title
        {1, 2, 2, std::nullopt},
        {1, 9, 1, std::nullopt},  // a source past the end
        {0, 0, 99, TextList{"b", "c", "d", "e", "f", "a"}},  // clamped to the last place
        {0, 5, -3, TextList{"f", "a", "b", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ": " << c.from << "→" << c.to);
        EXPECT_EQ(SlideOrder::reorder(order, c.from, c.to, c.offset), c.result);
    }
}

// The index names the item to insert before, counted with the moved item still in place. For c and
// index 5 that is f; taking c out shifts f to 4, so c lands between e and f. Indexes 2 and 3 both
// leave c where it is.
TEST(SlideOrder, PlacingAnItemMovesItInsertsAKnownOneAndIgnoresTheRest) {
    const TextList order{"a", "b", "c", "d", "e", "f"};
    const struct {
        std::string key;
        std::int64_t index;
        std::size_t offset;
        bool known;
        std::optional<TextList> result;
    } cases[] = {
        {"c", 3, 0, true, std::nullopt},  // before the next item: where it is
        {"c", 2, 0, true, std::nullopt},
        {"c", 5, 0, true, TextList{"a", "b", "d", "e", "c", "f"}},
        {"c", 0, 0, true, TextList{"c", "a", "b", "d", "e", "f"}},
        {"c", 0, 1, true, TextList{"c", "a", "b", "d", "e", "f"}},  // nothing before the title
        {"new", 99, 0, true, TextList{"a", "b", "c", "d", "e", "f", "new"}},
        {"new", 1, 0, false, std::nullopt},  // a path the project does not know
        {kTitle, 0, 1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " before " << c.index);
        EXPECT_EQ(SlideOrder::insertOrMove(order, c.key, c.index, c.offset, c.known, formOf), c.result);
    }
    // Repeats go first, compared by normal form.
    EXPECT_EQ(SlideOrder::insertOrMove({"a", "./a", "b"}, "b", 0, 0, true, formOf), (TextList{"b", "a"}));
}

TEST(SlideOrder, TheOrderedClipsKeepTheTitleFirstAndPublishNothingUnchanged) {
    const auto clips = clipsOf({kTitle, "a", "b", "c"});
    EXPECT_FALSE(SlideOrder::orderedClipIndexes(clips, {"a", "b", "c"}, formOf));
    EXPECT_FALSE(SlideOrder::orderedClipIndexes(clips, {"a", "x"}, formOf));  // the rest follow in order

    // The result holds positions in clips, not paths: the title at 0, c at 3, a at 1, then the
    // unnamed b at 2.
    const auto moved = SlideOrder::orderedClipIndexes(clips, {"c", "./a"}, formOf);
    ASSERT_TRUE(moved);
    std::vector<std::string> ids;
    for (const std::size_t i : *moved) ids.push_back(clips[i].id);
    EXPECT_EQ(ids, (std::vector<std::string>{std::string(looks::TitleSlide::clipId), "id-c", "id-a", "id-b"}));
}

}  // namespace
}  // namespace corvinelle::model
