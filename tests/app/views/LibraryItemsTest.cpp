#include "app/views/LibraryItems.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "app/looks/TitleSlide.h"

namespace corvinelle::views {
namespace {

namespace fs = std::filesystem;
using looks::TitleSlide::assetPath;
using looks::TitleSlide::clipId;

bridge::TimelineDTO clips(std::vector<std::pair<std::string, std::string>> idsAndPaths) {
    bridge::TimelineDTO timeline;
    for (auto& [id, path] : idsAndPaths) timeline.clips.push_back(bridge::ClipDTO{.id = id, .asset_path = path});
    return timeline;
}

struct Item {
    std::string path;
    std::optional<std::string> clipId;
    bool operator==(const Item&) const = default;
};
std::vector<Item> shown(const std::vector<LibraryItem>& items) {
    std::vector<Item> result;
    for (const auto& item : items) result.push_back({item.path, item.clipId});
    return result;
}

TEST(LibraryItems, TimelineOrderFirstClipWinsThenMediaFilesWithoutClips) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) std::ofstream(root / name) << "x";
    const std::string a = (root / "a.jpg").string(), b = (root / "b.jpg").string(), c = (root / "c.jpg").string();
    const std::string aAgain = (root / "." / "a.jpg").string();
    const std::string title(assetPath);

    // Timeline order, the title first; two clips of one file give one item with the first id; a
    // media file that no clip shows is absent.
    EXPECT_EQ(shown(libraryItems(clips({{std::string(clipId), title}, {"c1", b}, {"c2", a}, {"c3", aAgain}}),
                                 {a, b, c}, true)),
              (std::vector<Item>{{title, std::string(clipId)}, {b, "c1"}, {a, "c2"}}));

    // No timeline (or no clips), title on, no files: the title alone.
    EXPECT_EQ(shown(libraryItems(std::nullopt, {}, true)), (std::vector<Item>{{title, std::string(clipId)}}));
    EXPECT_EQ(shown(libraryItems(bridge::TimelineDTO{}, {}, false)), std::vector<Item>{});

    // Two spellings of one file: one item, normalised, no clip.
    EXPECT_EQ(shown(libraryItems(std::nullopt, {aAgain, a}, false)), (std::vector<Item>{{a, std::nullopt}}));

    // The key is kept with the item.
    EXPECT_EQ(libraryItems(clips({{"c3", aAgain}}), {}, false).front().key, a);
    EXPECT_EQ(libraryPathKey(title), title);
}

}  // namespace
}  // namespace corvinelle::views
