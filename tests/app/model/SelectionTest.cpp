/*
 * Checks how AppModel keeps its clip and playlist selections, each made of a set of ids, a primary
 * item and an anchor for ranges. Apart from the modifier table, the tests build a fresh model,
 * give it a small timeline or playlist, then click or write the selection directly and read the
 * result back. A click depends on what earlier clicks left behind, so steps inside a test cannot
 * be reordered. AppModelTestAccess gives the tests the anchors and the pruning step.
 */
#include "app/model/AppModel.h"
#include "app/model/Selection.h"

#include "app/looks/TitleSlide.h"
#include "tests/app/model/AppModelTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvinelle::model {
namespace {

using Access = AppModelTestAccess;
using Ids = std::set<std::string>;
const std::string kTitle{looks::TitleSlide::clipId};

bridge::ClipDTO clip(const std::string& id, const std::string& path) {
    bridge::ClipDTO c;
    c.id = id;
    c.asset_path = path;
    return c;
}

bridge::TimelineDTO timelineOf(std::vector<bridge::ClipDTO> clips) { return {std::move(clips), 0.0}; }

// Must stay below kTitle: globals of one file are initialised from top to bottom, and this one
// reads kTitle.
const bridge::ClipDTO kTitleClip = clip(kTitle, std::string(looks::TitleSlide::assetPath));

// Control wins when Shift is held as well, and Alt with Meta counts as a plain click.
TEST(Selection, ModifiersGiveTheClickMode) {
    const struct {
        Qt::KeyboardModifiers modifiers;
        SelectionClickMode::Value mode;
    } cases[] = {{Qt::NoModifier, SelectionClickMode::replace},
                 {Qt::ControlModifier, SelectionClickMode::toggle},
                 {Qt::ShiftModifier, SelectionClickMode::extend},
                 {Qt::ControlModifier | Qt::ShiftModifier, SelectionClickMode::toggle},
                 {Qt::AltModifier | Qt::MetaModifier, SelectionClickMode::replace}};
    for (const auto& c : cases) EXPECT_EQ(SelectionClickMode::fromEventModifiers(c.modifiers), c.mode);
}

TEST(Selection, ClicksOnClipsReplaceToggleAndExtend) {
    AppModel m;
    m.setTimeline(timelineOf({kTitleClip, clip("a", "/m/a.jpg"), clip("b", "/m/b.jpg"), clip("c", "/m/c.jpg"),
                              clip("d", "/m/d.jpg")}));
    // The plain click puts the anchor on b. Extending to d selects the range from b and makes d
    // the primary, while the anchor stays on b, so the next extend measures from b again and not
    // from d.
    m.selectClip("b");
    m.selectClip("d", SelectionClickMode::extend);
    EXPECT_EQ(m.selectedClipIds(), (Ids{"b", "c", "d"}));
    EXPECT_EQ(m.selectedClipId(), "d");
    m.selectClip("b", SelectionClickMode::extend);  // on the anchor: it alone
    EXPECT_EQ(m.selectedClipIds(), Ids{"b"});

    // Toggling the only clip empties the set and keeps the anchor.
    m.selectClip("b", SelectionClickMode::toggle);
    EXPECT_TRUE(m.selectedClipIds().empty());
    EXPECT_FALSE(m.selectedClipId());
    EXPECT_EQ(Access::clipSelectionAnchorId(m), "b");
    // With nothing selected, toggling a and then c builds {a, c} with c as the primary; toggling a
    // again takes out a alone.
    m.selectClip("a", SelectionClickMode::toggle);
    m.selectClip("c", SelectionClickMode::toggle);
    m.selectClip("a", SelectionClickMode::toggle);  // not the primary: the primary stays
    EXPECT_EQ(m.selectedClipIds(), Ids{"c"});
    EXPECT_EQ(m.selectedClipId(), "c");

    // The title alone, whatever the mode; an extend from there selects the clicked clip alone
    // and leaves the anchor on the title, and the next extend ranges from that clip.
    m.selectClip(kTitle, SelectionClickMode::extend);
    EXPECT_EQ(m.selectedClipIds(), Ids{kTitle});
    EXPECT_EQ(Access::clipSelectionAnchorId(m), kTitle);
    m.selectClip("b", SelectionClickMode::extend);
    EXPECT_EQ(m.selectedClipIds(), Ids{"b"});
    EXPECT_EQ(Access::clipSelectionAnchorId(m), kTitle);
    m.selectClip("d", SelectionClickMode::extend);
    EXPECT_EQ(m.selectedClipIds(), (Ids{"b", "c", "d"}));

    // An unknown clip, or no timeline: as replace.
    m.selectClip("zz", SelectionClickMode::extend);
    // The unknown id is stored as it stands, so a selection can hold an id that no clip in the
    // timeline has.
    EXPECT_EQ(m.selectedClipIds(), Ids{"zz"});
    EXPECT_EQ(Access::clipSelectionAnchorId(m), "zz");
}

TEST(Selection, TheTwoSelectionsExcludeEachOther) {
    AppModel m;
    const bridge::PlaylistItem one(QUuid::createUuid(), "/m/1.mp3", 10.0, 0, 0, {}, QString("1"));
    const bridge::PlaylistItem two(QUuid::createUuid(), "/m/2.mp3", 10.0, 0, 0, {}, QString("2"));
    const bridge::PlaylistItem three(QUuid::createUuid(), "/m/3.mp3", 10.0, 0, 0, {}, QString("3"));
    m.setPlaylist({one, two, three});
    m.setTimeline(timelineOf({clip("a", "/m/a.jpg")}));
    m.selectClip("a");
    m.selectPlaylistItem(one.id());
    // The range runs from the anchor on the first track to the third, so the second is taken in as
    // well. Drag reordering is off while three tracks are selected and on again below with one.
    m.selectPlaylistItem(three.id(), SelectionClickMode::extend);
    EXPECT_TRUE(m.selectedClipIds().empty());
    EXPECT_EQ(m.selectedPlaylistItemIds(), (UuidSet{one.id(), two.id(), three.id()}));
    EXPECT_FALSE(m.allowsDragReorder());

    m.setSelectedPlaylistItemIds({});
    m.selectClip("a");
    m.setSelectedPlaylistItemIds({});  // the list emptied: the clips stay
    m.notePlaylistListSelectionChanged();
    EXPECT_EQ(m.selectedClipIds(), Ids{"a"});
    // Unlike the empty set above, a set with a track in it clears the clips once the change is
    // noted. The lone track also becomes primary and anchor, though the test wrote just the set.
    m.setSelectedPlaylistItemIds({two.id()});
    m.notePlaylistListSelectionChanged();
    EXPECT_TRUE(m.selectedClipIds().empty());
    EXPECT_EQ(m.selectedPlaylistItemId(), two.id());
    EXPECT_EQ(Access::playlistSelectionAnchorId(m), two.id());
    EXPECT_TRUE(m.allowsDragReorder());
}

// The cases start from the ids {c, gone}. With clips b and c and b as the primary, c survives from
// the set and b joins it through the primary, giving {b, c}. If neither set nor primary survives,
// the first clip other than the title is taken, and the title itself when it is the sole clip.
TEST(Selection, PruningKeepsTheValidAndFallsBackToTheFirstMediaClip) {
    const struct {
        const char* name;
        std::vector<bridge::ClipDTO> clips;
        Ids ids;
        std::optional<std::string> primary;
    } cases[] = {
        {"none left", {kTitleClip, clip("x", "/m/x.jpg")}, {"x"}, "x"},
        {"title only", {kTitleClip}, {kTitle}, kTitle},
        {"empty", {}, {}, std::nullopt},
        {"primary kept", {clip("b", "/m/b.jpg"), clip("c", "/m/c.jpg")}, {"b", "c"}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel m;
        m.setSelectedClipIds({"c", "gone"});
        m.setSelectedClipId(std::string(c.primary && *c.primary == "b" ? "b" : "gone"));
        Access::clipSelectionAnchorId(m) = "gone";
        Access::pruneClipSelection(m, c.clips);
        EXPECT_EQ(m.selectedClipIds(), c.ids);
        EXPECT_EQ(m.selectedClipId(), c.primary);
        // The stale anchor moves to the primary, so a later extend starts from a clip that exists.
        // Without clips there is no primary to move it to, and the anchor is not checked.
        if (c.primary) EXPECT_EQ(Access::clipSelectionAnchorId(m), c.primary);
    }
}

TEST(Selection, DeletableSelectionsAndTheirMediaInTimelineOrder) {
    AppModel m;
    m.setTimeline(timelineOf({kTitleClip, clip("a", "/m/a.jpg"), clip("b", "/m/b.jpg"), clip("b2", "/m/a.jpg")}));
    m.selectClip(kTitle);
    EXPECT_TRUE(m.orderedSelectedMediaPaths().empty());
    EXPECT_FALSE(m.canDeleteSelection());
    m.setSelectedClipIds({"b2", "a", kTitle});
    // The paths follow the timeline, a before b2, and not the order of the ids given. Both clips
    // show the same file, so its path appears twice; the title adds none.
    EXPECT_EQ(m.orderedSelectedMediaPaths(), (std::vector<std::string>{"/m/a.jpg", "/m/a.jpg"}));
    m.setSelectedClipIds({});
    m.setSelectedClipId("b");  // the primary alone counts
    EXPECT_EQ(m.orderedSelectedMediaPaths(), std::vector<std::string>{"/m/b.jpg"});

    m.clearClipSelection();
    // The id is random and the model has no playlist, so a primary track counts as deletable
    // without being found there.
    m.setSelectedPlaylistItemId(QUuid::createUuid());  // a primary track with an empty set
    EXPECT_TRUE(m.canDeleteSelection());
}

}  // namespace
}  // namespace corvinelle::model
