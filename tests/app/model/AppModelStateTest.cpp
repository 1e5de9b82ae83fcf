/*
 * Checks an AppModel on its own: the state it starts with, how it gets its session and untitled
 * name, what its setters announce, how undo titles and selections are cleared, and what happens to
 * running work when it is destroyed. The tests build their own models, read public getters and
 * reach private state through Access, while SignalCount counts emissions from the moment it is
 * attached. One thing outlives a model: the untitled index in Settings, which the constructor
 * reads and advances. Tests that expect a certain number therefore write or remove that key before
 * constructing the model.
 */
#include "app/model/AppModel.h"

#include "app/bridge/CorvinelleError.h"
#include "app/platform/async/RunDetached.h"
#include "app/platform/desktop/Settings.h"
#include "tests/app/model/AppModelTestAccess.h"
#include "tests/app/model/ScriptedBridge.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/RunTask.h"

#include "tests/app/model/SignalCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace corvinelle::model {
namespace {

using namespace std::chrono_literals;
namespace Settings = platform::desktop::Settings;
using Access = AppModelTestAccess;

// Constructing a model rewrites this key, so a test that leaves it alone can't assume which
// untitled number it gets.
const std::string kIndexKey{AppModel::nextUntitledIndexKey};

// Every property but the status line and the untitled name at the value a new model has.
void expectInitialState(AppModel& m) {
    EXPECT_TRUE(m.folders().empty());
    EXPECT_TRUE(m.mediaFiles().empty());
    EXPECT_FALSE(m.timeline());
    EXPECT_FALSE(m.renderPlan());
    EXPECT_TRUE(m.playlist().empty());
    EXPECT_FALSE(m.selectedClipId());
    EXPECT_TRUE(m.selectedClipIds().empty());
    EXPECT_FALSE(m.selectedPlaylistItemId());
    EXPECT_TRUE(m.selectedPlaylistItemIds().empty());
    EXPECT_TRUE(m.excludedMediaPaths().empty());
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(m.isExporting());
    // Exact comparison of doubles is fine here, because these are stored start values and not
    // results of arithmetic.
    EXPECT_EQ(m.exportProgress(), 0.0);
    EXPECT_EQ(m.assetCount(), 0);
    EXPECT_FALSE(m.projectURL());
    EXPECT_FALSE(m.lastAutosavedAt());
    EXPECT_FALSE(m.isDropTargeted());
    EXPECT_FALSE(m.draggingLibraryPath());
    EXPECT_FALSE(m.draggingLibraryTimelineInsert);
    EXPECT_FALSE(m.draggingLibraryGridInsert);

    EXPECT_EQ(m.dynamics(), 0.6);
    EXPECT_EQ(m.photoBorder(), looks::PhotoBorderStyle::white);
    EXPECT_EQ(m.photoBorderWidth(), 8.0);
    EXPECT_EQ(m.photoBorderOpacity(), 1.0);
    EXPECT_EQ(m.photoTornEdge(), looks::PhotoTornEdgeStyle::none);
    EXPECT_EQ(m.photoTornEdgeOpacity(), 1.0);
    EXPECT_EQ(m.photoCurl(), looks::PhotoCurlStyle::none);
    EXPECT_EQ(m.photoShadow(), looks::PhotoShadowStyle::soft);
    EXPECT_EQ(m.entryGlow(), looks::EntryGlowStyle::soft);
    EXPECT_EQ(m.windEffect(), looks::WindEffectStyle::none);
    EXPECT_EQ(m.windDirection(), looks::WindDirection::horizontal);
    EXPECT_EQ(m.lightLeak(), looks::LightLeakStyle::none);
    EXPECT_EQ(m.outputFormat(), document::VideoOutputFormat::landscape16x9);
    EXPECT_TRUE(m.endFadeToBlack());
    EXPECT_FALSE(m.titleSlideEnabled());
    EXPECT_EQ(m.titleSlideText(), "Slide Title");
    EXPECT_EQ(m.titleSlideSettings(), looks::TitleSlideSettings{});
    // The comparison above would follow a changed default in the struct; this one pins the value
    // itself. The same goes for the lens effects' random flag below.
    EXPECT_EQ(m.titleSlideSettings().fontFamily, "System");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(m.deckOfCardsSettings(), (motion::deck::DeckOfCardsSettings{true, 4, 4}));
    EXPECT_TRUE(m.videoMutedPaths().empty());
    EXPECT_TRUE(m.mediaOrder().empty());
    EXPECT_EQ(m.lensEffects(), looks::LensEffectsSettings{});
    EXPECT_TRUE(m.lensEffects().random);
    EXPECT_EQ(m.timelineZoom(), 1.0);

    // The menu state is published separately from the undo stack, so the stack is asked on its own
    // at the end as well.
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());
    EXPECT_EQ(m.undoMenuTitle(), "Undo");
    EXPECT_EQ(m.redoMenuTitle(), "Redo");
    EXPECT_FALSE(Access::isRestoring(m));
    EXPECT_FALSE(Access::isApplyingUndo(m));
    EXPECT_FALSE(Access::suppressUndoRegistration(m));
    EXPECT_FALSE(Access::didFinishLaunchRestore(m));
    EXPECT_FALSE(Access::undoStack(m).canUndo());
}

TEST(AppModelState, AFreshModelHasItsInitialStateAndASession) {
    AppModel m;
    EXPECT_EQ(m.status(), "Drop folders, photos, or music — or Import Media / Import Music");
    expectInitialState(m);
    EXPECT_TRUE(Access::bridge(m));
}

TEST(AppModelState, ASessionThatFailsToOpenShowsInTheStatusLineAlone) {
    // The lambda only throws, so its return type must be spelled out; it would otherwise be
    // deduced as void. The constructor has to absorb the error: the model still exists, with a
    // null session and the failure as its status text.
    AppModel m([]() -> std::shared_ptr<bridge::CorvinelleBridge> { throw Error::session(); });
    EXPECT_EQ(m.status(), "Failed to create Corvinelle session");
    EXPECT_FALSE(Access::bridge(m));
    expectInitialState(m);
}

// The model keeps the very pointer that the factory returns, so a test can hold the same object,
// script its failures and read back its calls.
TEST(AppModelState, TheFactoryGivesTheSession) {
    auto scripted = ScriptedBridge::make();
    AppModel m([scripted] { return scripted; });
    EXPECT_EQ(Access::bridge(m), scripted);
    Access::bridge(m)->setDynamics(0.3);
    // The failure is armed for the next buildTimeline only by name, so it does not disturb other
    // calls. A call that throws is still recorded, which is why both names appear in the list.
    scripted->failNext("buildTimeline", "scripted");
    EXPECT_THROW(Access::bridge(m)->buildTimeline(), Error);
    EXPECT_EQ(scripted->calls(), (std::vector<std::string>{"setDynamics", "buildTimeline"}));
}

// The constructor takes the stored index as its number and stores the successor: "7" names the
// model 7 and leaves "8". Text that is not wholly an integer, or a value below 1, starts again at
// 1. So does the largest 64-bit value, since adding one to it would overflow. The long number,
// 2^53 + 1, would come back as 9007199254740992 if the index passed through a double.
TEST(AppModelState, UntitledNamesCountUpFromTheStoredIndex) {
    const struct {
        std::optional<std::string> stored;
        const char* name;
        const char* next;
    } cases[] = {
        {std::nullopt, "Untitled Memory 1", "2"},
        {"0", "Untitled Memory 1", "2"},
        {"-5", "Untitled Memory 1", "2"},
        {"7", "Untitled Memory 7", "8"},
        {"abc", "Untitled Memory 1", "2"},
        {"7abc", "Untitled Memory 1", "2"},
        {"4.5", "Untitled Memory 1", "2"},
        {"9007199254740993", "Untitled Memory 9007199254740993", "9007199254740994"},  // beyond a double
        {std::to_string(std::numeric_limits<std::int64_t>::max()), "Untitled Memory 1", "2"},
        {"99999999999999999999", "Untitled Memory 1", "2"},  // does not fit at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(no key)"));
        // The key must be in place before the model is constructed, as the constructor both reads
        // and replaces it. An empty optional stands for a missing key, which is different from
        // stored text that can't be parsed.
        if (c.stored) {
            Settings::setText(kIndexKey, *c.stored);
        } else {
            Settings::remove(kIndexKey);
        }
        AppModel m;
        EXPECT_EQ(m.untitledProjectName(), c.name);
        EXPECT_EQ(m.projectDisplayName(), c.name);
        EXPECT_EQ(Settings::text(kIndexKey), c.next);
    }
}

// The number is used up on construction, not on saving, so two unsaved models that are open
// together get different names.
TEST(AppModelState, EveryModelTakesTheNextUntitledNumber) {
    Settings::remove(kIndexKey);
    AppModel first;
    AppModel second;
    EXPECT_EQ(first.untitledProjectName(), "Untitled Memory 1");
    EXPECT_EQ(second.untitledProjectName(), "Untitled Memory 2");
    EXPECT_EQ(Settings::text(kIndexKey), "3");
}

TEST(AppModelState, TheDisplayNameIsTheProjectFileNameWithoutItsExtension) {
    AppModel m;
    // Taken from the model instead of written out, because the number depends on what earlier
    // tests left in Settings.
    const QString untitled = m.untitledProjectName();
    const struct {
        const char* path;
        QString name;
    } cases[] = {
        {"/p/Holiday 2024.corvinelle", "Holiday 2024"},
        {"/p/a.b.corvinelle", "a.b"},
        {"/p/Reise nach Zürich.corvinelle", "Reise nach Zürich"},
        {"/p/Trip", "Trip"},
        {"/p/folder/", untitled},
    };
    // One model serves all cases, which also shows that setting a URL leaves the untitled name
    // intact. Only the last extension goes, so "a.b.corvinelle" gives "a.b". A path ending in a
    // slash has no file name and falls back to the untitled name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m.setProjectURL(std::filesystem::path(c.path));
        EXPECT_EQ(m.projectDisplayName(), c.name);
    }
    m.setProjectURL(std::nullopt);
    EXPECT_EQ(m.projectDisplayName(), untitled);
}

// The setter stores the value as given and then, if it lies outside 1 to 12, writes the limited
// one. Writing 30.0 thus announces twice and ends at 12.0, while 12.0 itself is within range and
// announces once. NaN compares false with every number, so it needs handling of its own to land on
// 1.0.
TEST(AppModelState, TimelineZoomIsLimitedByASecondWrite) {
    const struct {
        double written;
        double kept;
        int writes;
    } cases[] = {{0.25, 1.0, 2}, {30.0, 12.0, 2}, {12.0, 12.0, 1}, {3.7, 3.7, 1},
                 {-std::numeric_limits<double>::infinity(), 1.0, 2}, {std::nan(""), 1.0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // A fresh model for each case starts at zoom 1.0 and gives the counter nothing left over
        // from the case before.
        AppModel m;
        SignalCount willChange(&m, &AppModel::willChange);
        m.setTimelineZoom(c.written);
        EXPECT_EQ(m.timelineZoom(), c.kept);
        EXPECT_EQ(willChange.count(), c.writes);
    }
}

// There are two kinds of signal: willChange() fires for each write, even of an equal value, and
// before the value is stored. A property's own signal fires only when the value differs.
TEST(AppModelState, EveryWriteAnnouncesItselfAndOnlyAChangeNotifies) {
    AppModel m;
    SignalCount willChange(&m, &AppModel::willChange);
    QString statusAtWillChange;
    // The slot runs inside the emission, so it reads what a listener would see at that very
    // moment.
    QObject::connect(&m, &AppModel::willChange, &m, [&] { statusAtWillChange = m.status(); });
    SignalCount statusChanged(&m, &AppModel::statusChanged);
    SignalCount dynamicsChanged(&m, &AppModel::dynamicsChanged);
    SignalCount idsChanged(&m, &AppModel::selectedClipIdsChanged);
    SignalCount lensChanged(&m, &AppModel::lensEffectsChanged);

    const QString initial = m.status();
    // These four writes repeat the values the model already holds: four announcements, no property
    // signal.
    m.setStatus(initial);
    m.setDynamics(0.6);
    m.setSelectedClipIds({});
    m.setLensEffects(looks::LensEffectsSettings{});
    EXPECT_EQ(willChange.count(), 4);
    EXPECT_EQ(statusChanged.count() + dynamicsChanged.count() + idsChanged.count() + lensChanged.count(), 0);

    m.setStatus("Scanning…");
    EXPECT_EQ(statusAtWillChange, initial) << "the value is stored after willChange()";
    // Without undo steps, whose menu state is written too.
    Access::withUndoSuppressed(m, [&] {
        m.setDynamics(0.9);
        m.setSelectedClipIds({"c1"});
        looks::LensEffectsSettings lens;
        lens.vignette = true;
        m.setLensEffects(lens);
    });
    // Four equal writes plus four real ones make eight. A menu update from a registered undo step
    // would raise this number.
    EXPECT_EQ(willChange.count(), 8);
    EXPECT_EQ(statusChanged.count(), 1);
    EXPECT_EQ(dynamicsChanged.count(), 1);
    EXPECT_EQ(idsChanged.count(), 1);
    EXPECT_EQ(lensChanged.count(), 1);
    EXPECT_EQ(m.status(), "Scanning…");
}

// Equality of playlist items has to cover the display name and the waveform. If it compared only
// the id or the path, the setter would take these edits for no change and views would keep the old
// name or drawing.
TEST(AppModelState, RenamingOrRedrawingAPlaylistItemNotifies) {
    AppModel m;
    bridge::PlaylistItem item(QUuid::createUuid(), "/m/song.mp3", 180.0, 0.0, 0.0, {0.1f, 0.5f}, QString("Song"));
    m.setPlaylist({item});
    SignalCount changed(&m, &AppModel::playlistChanged);

    m.setPlaylist({item});
    EXPECT_EQ(changed.count(), 0);
    auto renamed = item;
    renamed.displayName = "Another Song";
    m.setPlaylist({renamed});
    EXPECT_EQ(changed.count(), 1);
    // Copied from the renamed item, so the waveform is the only difference from what the model
    // holds.
    auto repeaked = renamed;
    repeaked.waveform = {0.1f, 0.6f};
    m.setPlaylist({repeaked});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(m.playlist().front().displayName, "Another Song");
}

// The kind is judged from the path text alone, ignoring the case of the extension, so the files
// need not exist. The title slide's pseudo path gets the same minimum as a photo.
TEST(AppModelState, MinimumClipLengthFollowsTheMediaKind) {
    const struct {
        const char* path;
        double secs;
    } cases[] = {{"/m/clip.mov", 2.0}, {"/m/clip.MP4", 2.0}, {"/m/a.jpg", 0.75}, {"corvinelle://title-slide", 0.75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppModel::minDurationSecs(c.path), c.secs);
    }
}

TEST(AppModelState, TheUndoMenuFollowsTheStack) {
    AppModel m;
    // Registering on the stack directly does not touch the menu; the titles follow only once
    // publishUndoMenuState() is called.
    Access::undoStack(m).registerStep(document::ProjectDocument{}, "Photo Curl");
    m.publishUndoMenuState();
    EXPECT_EQ(m.undoMenuTitle(), "Undo Photo Curl");
    EXPECT_TRUE(m.canUndo());
    EXPECT_EQ(m.redoMenuTitle(), "Redo");
    EXPECT_FALSE(m.canRedo());

    // Undoing hands over the current document, which becomes the redo step. The step keeps its
    // name, so "Photo Curl" moves from the undo title to the redo title.
    Access::undoStack(m).popUndo(document::ProjectDocument{});
    m.publishUndoMenuState();
    EXPECT_EQ(m.undoMenuTitle(), "Undo");
    EXPECT_FALSE(m.canUndo());
    EXPECT_EQ(m.redoMenuTitle(), "Redo Photo Curl");
    EXPECT_TRUE(m.canRedo());

    // Attached late so that it counts only the clearing: "Redo Photo Curl" becomes "Redo", a
    // single change. clearUndoStack() publishes by itself, with no separate call.
    SignalCount titles(&m, &AppModel::redoMenuTitleChanged);
    m.clearUndoStack();
    EXPECT_EQ(m.undoMenuTitle(), "Undo");
    EXPECT_EQ(m.redoMenuTitle(), "Redo");
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());
    EXPECT_EQ(titles.count(), 1);
}

TEST(AppModelState, ClearingASelectionEmptiesSetThenPrimaryThenAnchor) {
    AppModel m;
    std::vector<std::string> order;
    QObject::connect(&m, &AppModel::selectedClipIdsChanged, &m, [&] { order.push_back("clipIds"); });
    QObject::connect(&m, &AppModel::selectedClipIdChanged, &m, [&] { order.push_back("clipId"); });
    QObject::connect(&m, &AppModel::selectedPlaylistItemIdsChanged, &m, [&] { order.push_back("itemIds"); });
    QObject::connect(&m, &AppModel::selectedPlaylistItemIdChanged, &m, [&] { order.push_back("itemId"); });
    const QUuid track = QUuid::createUuid();
    m.setSelectedClipIds({"a", "b"});
    m.setSelectedClipId("a");
    // The anchor is private state without a setter used here, so it is assigned through the
    // returned reference.
    Access::clipSelectionAnchorId(m) = "a";
    m.setSelectedPlaylistItemIds({track});
    m.setSelectedPlaylistItemId(track);
    Access::playlistSelectionAnchorId(m) = track;
    // Forgets the signals caused by the setup above, leaving only those of the two clear calls.
    order.clear();

    m.clearClipSelection();
    m.clearPlaylistSelection();
    // Four entries in all: each property notifies once, and the set is already empty when
    // listeners hear that the primary id has gone.
    EXPECT_EQ(order, (std::vector<std::string>{"clipIds", "clipId", "itemIds", "itemId"}));
    EXPECT_TRUE(m.selectedClipIds().empty());
    EXPECT_FALSE(m.selectedClipId());
    EXPECT_FALSE(Access::clipSelectionAnchorId(m));
    EXPECT_TRUE(m.selectedPlaylistItemIds().empty());
    EXPECT_FALSE(m.selectedPlaylistItemId());
    EXPECT_FALSE(Access::playlistSelectionAnchorId(m));
}

// The flag is simply set and then cleared, not saved and restored. A nested call would therefore
// end the outer suppression as soon as the inner body returns.
TEST(AppModelState, SuppressingUndoClearsTheFlagAfterwardsWhateverItWas) {
    AppModel m;
    bool inside = false;
    Access::suppressUndoRegistration(m) = true;  // a stray earlier value is not restored
    Access::withUndoSuppressed(m, [&] { inside = Access::suppressUndoRegistration(m); });
    EXPECT_TRUE(inside);
    EXPECT_FALSE(Access::suppressUndoRegistration(m));
    // The exception must reach the caller and the flag must still be cleared, or later edits would
    // silently go without undo steps.
    EXPECT_THROW(Access::withUndoSuppressed(m, [] { throw std::runtime_error("body failed"); }), std::runtime_error);
    EXPECT_FALSE(Access::suppressUndoRegistration(m));
}

TEST(AppModelState, TheBreadcrumbHookHearsTheModel) {
    AppModel m;
    std::vector<std::string> lines;
    // Without a hook the message is dropped, not queued, so it must not turn up once the hook is
    // set.
    Access::breadcrumb(m, "dropped before a hook", "app");
    m.setBreadcrumbHook([&](std::string_view message, std::string_view category) {
        // The views are copied into strings because the text behind them need not outlive the
        // call.
        lines.push_back(std::string(category) + ": " + std::string(message));
    });
    Access::breadcrumb(m, "shuffle", "edit");
    EXPECT_EQ(lines, std::vector<std::string>{"edit: shuffle"});
}

// A free function with pointer parameters, as these are copied into the coroutine frame; a
// lambda's captures would live in the lambda object, which may be gone on resumption.
async::Task<void> slowJobThenTouch(AppModel* m, bool* resumed) {
    auto job = [] { std::this_thread::sleep_for(200ms); };
    co_await async::runDetached(job);
    *resumed = true;
    m->setStatus("resumed");  // a use after free if the chain came back
}

// Meant for the asan preset: a resumed chain would write into the freed model.
TEST(AppModelState, AChainIsNotResumedIntoADestroyedModel) {
    // Lives in the test's own frame, so it can still be read after the model is freed.
    bool resumed = false;
    auto* m = new AppModel;
    // A copy, not a reference: the accessor returns the model's member, which is gone after the
    // delete, while the copy still shares its cancelled state.
    const async::CancelToken lifetime = Access::lifetime(*m);
    Access::spawnUnderLifetime(*m, slowJobThenTouch(m, &resumed));
    // The job sleeps for 200 ms, so the model is destroyed while the chain is suspended. Its
    // destructor has to cancel the token.
    delete m;
    EXPECT_TRUE(lifetime.isCancelled());
    // The job still ends; its chain must not come back.
    testsupport::turnEventLoopFor(400ms);
    // The event loop has turned for twice the length of the job, long enough for a wrong
    // resumption to show.
    EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace corvinelle::model
