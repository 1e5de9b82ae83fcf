/*
 * Follows the removal of clips and music from the request to the final status. A removal records
 * an undo step and excludes the paths before the engine is asked, so a refusal leaves both in
 * place while the timeline stays as it was. Files and folders on disk are never deleted by the
 * model; the tests that need a small library delete photos themselves before importing. The status
 * passes through interim texts, which StatusLog collects because runToEnd returns after they have
 * been replaced.
 */
#include "app/model/AppModel.h"

#include "app/looks/TitleSlide.h"
#include "tests/app/model/EditProject.h"
#include "tests/app/support/QtPrinters.h"

#include <algorithm>

namespace corvinelle::model {
namespace {

using Access = AppModelTestAccess;
using testsupport::runToEnd;

// The path lies in a folder that need not exist; the tests tell tracks apart by name and id.
bridge::PlaylistItem track(const char* name) {
    return bridge::PlaylistItem(std::filesystem::path("/nowhere") / name, 10.0, 0.0, 0.0, {}, QString::fromUtf8(name));
}

// Every status the model shows from now on.
struct StatusLog {
    explicit StatusLog(AppModel& m) {
        // The connection is tied to context and ends when the log is destroyed, so the captured
        // this is not used afterwards. The QObject member also keeps the log from being copied.
        QObject::connect(&m, &AppModel::statusChanged, &context, [this, &m] { texts.push_back(m.status()); });
    }
    bool saw(const QString& text) const { return std::ranges::find(texts, text) != texts.end(); }
    QObject context;
    QStringList texts;
};

using MediaRemoval = EditProject;

TEST_F(MediaRemoval, OneFileTwiceIsOneClipAndTheFolderStays) {
    import();
    StatusLog log(m());
    const std::string spelledOtherwise = (folder_ / "." / "photo-1.jpg").string();
    // Both spellings have the same normal form, so this counts as one removal: the step is named
    // for a single clip and seven clips become six.
    runToEnd(m().removeMedia(std::vector<std::string>{photo(1), spelledOtherwise}));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Remove Clip"});
    EXPECT_TRUE(log.saw("Removed media — building timeline…"));
    EXPECT_EQ(m().timeline()->clips.size(), 6u);
    EXPECT_EQ(m().assetCount(), 6);
    EXPECT_TRUE(m().excludedMediaPaths().contains(photo(1)));
    EXPECT_EQ(m().folders(), PathList{folder_});
    EXPECT_TRUE(std::filesystem::exists(photo(1)));
    EXPECT_FALSE(m().isBusy());
    EXPECT_TRUE(Access::autosavePending(m()));
}

TEST_F(MediaRemoval, ThreeOfSevenAndAFileListedUnderItsPlainPath) {
    import();
    m().setMediaFiles({folder_ / "." / "photo-4.jpg"});
    StatusLog log(m());
    // Three different files this time, so the step takes the plural name and 7 - 3 = 4 clips
    // remain. The explicitly listed photo must leave the file list too, however it was spelled.
    runToEnd(m().removeMedia(std::vector<std::string>{photo(2), photo(3), (folder_ / "." / "photo-4.jpg").string()}));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Remove Media"});
    EXPECT_TRUE(log.saw("Removed 3 items — building timeline…"));
    EXPECT_EQ(m().timeline()->clips.size(), 4u);
    EXPECT_TRUE(m().mediaFiles().empty());
    EXPECT_EQ(m().mediaOrder().size(), 4u);
}

TEST_F(MediaRemoval, TheLastMediaLeavesTheTitleOrNothing) {
    // Deleted before the import, so that the scan finds one photo and removing it leaves no media.
    for (int i = 1; i < 6; ++i) std::filesystem::remove(photo(i));
    std::filesystem::remove(video());
    import(true, 1);
    runToEnd(m().removeMedia(photo(0)));
    EXPECT_EQ(m().status(), "Media removed — title slide only");
    ASSERT_EQ(m().timeline()->clips.size(), 1u);
    EXPECT_TRUE(looks::TitleSlide::isTitleClip(m().timeline()->clips[0]));
}

TEST_F(MediaRemoval, TwoLastPhotosWithoutTheTitleEmptyTheLibrary) {
    for (int i = 2; i < 6; ++i) std::filesystem::remove(photo(i));
    std::filesystem::remove(video());
    import(false, 2);
    runToEnd(m().removeMedia(std::vector<std::string>{photo(0), photo(1)}));
    EXPECT_EQ(m().status(), "Removed 2 items — library empty");
    EXPECT_FALSE(m().timeline());
    EXPECT_FALSE(m().renderPlan());
}

TEST_F(MediaRemoval, ARefusedRemovalKeepsTheExclusionsAndTheTimeline) {
    import();
    m().selectClip(m().timeline()->clips[1].id);
    // A copy, to compare with the model's timeline after the engine has refused.
    const auto timeline = m().timeline();
    engine_->failNext("removeAssets", "engine says no");
    runToEnd(m().removeMedia(photo(0)));
    EXPECT_EQ(m().status(), "engine says no");
    EXPECT_TRUE(m().excludedMediaPaths().contains(photo(0)));
    EXPECT_EQ(m().timeline(), timeline);
    EXPECT_TRUE(m().selectedClipId());
    EXPECT_FALSE(m().isBusy());
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Remove Clip"});
}

TEST_F(MediaRemoval, TheDeleteCommandPrefersMusicAndSkipsTheTitle) {
    import(true);
    m().setPlaylist({track("a.m4a"), track("b.m4a")});
    const QUuid b = m().playlist()[1].id();
    m().setSelectedClipIds({m().timeline()->clips[1].id});
    // Clips and music are both selected, and the set holds an id that matches nothing. The single
    // selection b decides: one track goes and all eight clips stay.
    m().setSelectedPlaylistItemIds({QUuid::createUuid()});  // names no item
    m().setSelectedPlaylistItemId(b);
    m().deleteSelection();
    // deleteSelection hands back no task to run, so the event loop is turned until the final
    // status appears.
    ASSERT_TRUE(testsupport::turnEventLoopUntil([&] { return m().status() == "Playlist · 1 track(s)"; }));
    ASSERT_EQ(m().playlist().size(), 1u);
    EXPECT_EQ(m().playlist()[0].displayName, "a.m4a");
    EXPECT_EQ(m().timeline()->clips.size(), 8u);

    // The title alone: nothing to remove, no chain.
    m().selectClip(std::string(looks::TitleSlide::clipId));
    engine_->clearCalls();
    m().deleteSelection();
    EXPECT_FALSE(m().isBusy());
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Remove Music"});
}

TEST_F(MediaRemoval, TracksLeaveThePlaylistAndTheEngineHearsOfIt) {
    m().setPlaylist({track("a.m4a"), track("b.m4a")});
    runToEnd(m().removePlaylistItems({}));
    EXPECT_TRUE(undoNames().empty());

    // An unknown id removes nothing, yet it still records a step and sends the playlist to the
    // engine once. An empty list, as above, does neither.
    runToEnd(m().removePlaylistItem(QUuid::createUuid()));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Remove Music"});
    EXPECT_EQ(m().status(), "Playlist · 2 track(s)");
    EXPECT_EQ(std::ranges::count(engine_->calls(), "setPlaylist"), 1);

    // Both ids are read into the argument list before the call starts, so the removal cannot shift
    // the positions they are taken from.
    runToEnd(m().removePlaylistItems({m().playlist()[0].id(), m().playlist()[1].id()}));
    EXPECT_EQ(m().status(), "Music removed");
    EXPECT_TRUE(m().playlist().empty());
}

}  // namespace
}  // namespace corvinelle::model
