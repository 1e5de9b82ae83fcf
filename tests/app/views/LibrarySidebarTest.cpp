/*
 * Drives a library sidebar on a real model and checks both directions: clicks, keys and drops must
 * reach the model, and changes made in the model must show in the view. Each test builds its own
 * Sidebar, fills the model with made-up tracks or clips, and calls show() before it sends window
 * events or looks at visibility, since the window handle exists only from then on. Removing tracks
 * finishes later than the call that asks for it, so those tests wait for the model's status text
 * before they read the playlist.
 */
#include "app/views/LibrarySidebar.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/brand/AppBrandMark.h"
#include "app/model/AppModel.h"
#include "app/views/PlaylistListModel.h"
#include "app/views/PlaylistRowDelegate.h"
#include "app/views/TextStyles.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"
#include "tests/app/views/SilentPlayback.h"

namespace corvinelle::views {
namespace {

using testsupport::waitUntil;

// The model and the controller are declared before the view, which is built from them and so must
// be destroyed first. The prefetch callback holds this object's address, so a Sidebar has to stay
// where it was made.
struct Sidebar {
    model::AppModel model;
    std::unique_ptr<playback::PlaybackController> playback = silentPlayback();
    LibrarySidebar view{model, *playback};
    int prefetches = 0;
    Sidebar() {
        // Counts the requests in place of doing any prefetching; the paths handed over are
        // ignored.
        view.setPrefetch([this](const QStringList&) { ++prefetches; });
        view.resize(200, 600);
    }
    void show() {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // In the coordinates of the list's viewport; rowCentre() maps them on to the sidebar, where
    // the window's mouse events land.
    QRect rowRect(int row) const {
        return view.playlistView()->visualRect(view.playlistView()->model()->index(row, 0));
    }
    QWindow* window() const { return view.windowHandle(); }
    QPoint rowCentre(int row) const {
        return view.playlistView()->viewport()->mapTo(&view, rowRect(row).center());
    }
    std::vector<QString> names() const {
        std::vector<QString> shown;
        for (const auto& item : model.playlist()) shown.push_back(item.displayName);
        return shown;
    }
};

// The tracks exist by name and length only: nothing is written under /music, and the list of peaks
// stays empty.
model::Playlist tracks(std::initializer_list<std::pair<const char*, double>> named) {
    model::Playlist list;
    for (const auto& [name, secs] : named) {
        list.emplace_back(std::filesystem::path("/music") / name, secs, 0.0, 0.0, std::vector<float>{},
                          QString::fromUtf8(name));
    }
    return list;
}

TEST(LibrarySidebar, EmptyLibraryShowsTheMarkAndTheMusicSectionSitsAtTheBottom) {
    Sidebar s;
    s.show();
    EXPECT_EQ(s.view.mediaArea()->currentWidget(), s.view.emptyState());
    auto* mark = s.view.emptyState()->findChild<brand::AppBrandMark*>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->markSize(), 36.0);
    bool hint = false;
    for (auto* label : s.view.emptyState()->findChildren<QLabel*>()) hint |= label->text() == LibrarySidebar::emptyLibraryText();
    EXPECT_TRUE(hint);
    // The empty playlist: the hint, no list, at the bottom of the column.
    EXPECT_TRUE(s.view.playlistHint()->isVisible());
    EXPECT_FALSE(s.view.playlistView()->isVisible());
    // The sidebar is 600 high, so the button's top must lie in the lowest quarter.
    EXPECT_GT(s.view.royaltyFreeButton()->mapTo(&s.view, QPoint(0, 0)).y(), 450);
    testsupport::saveGrab(s.view, QStringLiteral("views"), QStringLiteral("library-sidebar-empty"));

    // The title alone makes one item: the grid shows.
    s.model.setTitleSlideEnabled(true);
    EXPECT_NE(s.view.mediaArea()->currentWidget(), s.view.emptyState());
}

TEST(LibrarySidebar, RowsShowNameAndLengthAndElideTheNameInItsMiddle) {
    Sidebar s;
    s.model.setPlaylist(tracks({{"Sunrise.mp3", 65}, {"Waves.m4a", 3725}}));
    s.show();
    EXPECT_FALSE(s.view.playlistHint()->isVisible());
    EXPECT_TRUE(s.view.playlistView()->isVisible());
    EXPECT_LE(s.view.playlistView()->height(), LibrarySidebar::playlistMaxHeight);
    auto* model = s.view.playlistView()->model();
    EXPECT_EQ(model->index(0, 0).data().toString(), "Sunrise.mp3");
    // 65 s is 1 min 5 s; 3725 s is 3600 + 2 × 60 + 5, so the hours appear and the minutes are
    // padded to two digits.
    EXPECT_EQ(model->index(0, 0).data(PlaylistListModel::DurationLabelRole).toString(), "1:05");
    EXPECT_EQ(model->index(1, 0).data(Qt::ToolTipRole).toString(), QString::fromUtf8("Waves.m4a \u00B7 1:02:05"));

    const QFontMetrics metrics(TextStyles::font(TextStyle::Caption));
    const QString longName = QStringLiteral("A very long song title that cannot fit.mp3");
    // The name and the length do not both fit into 180. The length keeps its full measured width
    // and the name gives way, keeping its start and its file extension around the ellipsis.
    const auto parts = PlaylistRowDelegate::layout(QRect(0, 0, 180, 22), metrics, metrics, longName, "12:34");
    EXPECT_TRUE(parts.shownName.startsWith(QStringLiteral("A ")));
    EXPECT_TRUE(parts.shownName.endsWith(QStringLiteral(".mp3")));
    EXPECT_TRUE(parts.shownName.contains(QChar(0x2026)));
    EXPECT_EQ(parts.duration.width(), metrics.horizontalAdvance(QStringLiteral("12:34")));
    EXPECT_GE(parts.duration.left() - parts.name.right(), PlaylistRowDelegate::minimumGap);
    testsupport::saveGrab(s.view, QStringLiteral("views"), QStringLiteral("library-sidebar-playlist"));
}

TEST(LibrarySidebar, ListSelectionReachesTheModelBeforeTheTransportHears) {
    Sidebar s;
    s.model.setPlaylist(tracks({{"a.mp3", 10}, {"b.mp3", 10}, {"c.mp3", 10}}));
    s.show();
    const QUuid second = s.model.playlist()[1].id();
    std::vector<std::optional<QUuid>> primaryWhenNoted;
    // Reads the model at the moment of the signal. A check after the click would pass in either
    // order; this one fails if the signal comes before the model has the new selection.
    QObject::connect(&s.view, &LibrarySidebar::playlistSelectionNoted, &s.view,
                     [&] { primaryWhenNoted.push_back(s.model.selectedPlaylistItemId()); });

    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.rowCentre(1));
    EXPECT_EQ(s.model.selectedPlaylistItemIds(), model::UuidSet{second});
    ASSERT_EQ(primaryWhenNoted.size(), 1u);
    EXPECT_EQ(primaryWhenNoted[0], second);  // noted first, then the transport

    // From the model to the list, without an echo back.
    s.model.setSelectedPlaylistItemIds({s.model.playlist()[0].id()});
    const auto rows = s.view.playlistView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 0);
    // The change made in the model adds exactly one note to the click's one; a selection sent back
    // by the list must not add a third.
    EXPECT_EQ(primaryWhenNoted.size(), 2u);
}

TEST(LibrarySidebar, DroppedRowsMoveThroughTheModel) {
    Sidebar s;
    s.model.setPlaylist(tracks({{"a.mp3", 10}, {"b.mp3", 10}, {"c.mp3", 10}}));
    s.show();
    auto* list = s.view.playlistView()->model();
    // The mime data belongs to the caller, hence the owning pointer.
    std::unique_ptr<QMimeData> rows(list->mimeData({list->index(0, 0)}));
    // Not reported as dropped, so the view removes no rows after the move.
    EXPECT_FALSE(list->dropMimeData(rows.get(), Qt::MoveAction, 2, 0, {}));
    // The drop row counts the list as it was before the move: a dropped before row 2, which is c,
    // lands between b and c.
    EXPECT_EQ(s.names(), (std::vector<QString>{"b.mp3", "a.mp3", "c.mp3"}));
    EXPECT_EQ(list->index(0, 0).data().toString(), "b.mp3");
}

TEST(LibrarySidebar, DeleteKeyAndMenuRemoveTracksButNotTheWindowsSelection) {
    Sidebar s;
    s.model.setPlaylist(tracks({{"a.mp3", 10}, {"b.mp3", 10}}));
    s.show();
    int windowDeletes = 0;
    // A rival for the same key at window level. While the list has the focus, the key must go to
    // the list alone, so this counter stays at 0.
    auto* windowDelete = new QShortcut(QKeySequence(Qt::Key_Delete), &s.view);
    QObject::connect(windowDelete, &QShortcut::activated, [&] { ++windowDeletes; });

    QTest::mouseClick(s.window(), Qt::LeftButton, {}, s.rowCentre(0));
    ASSERT_TRUE(s.view.playlistView()->hasFocus());
    QTest::keyClick(s.window(), Qt::Key_Delete);
    // The removal completes later, so the names are read only once the status reports it.
    ASSERT_TRUE(waitUntil([&] { return s.model.status() == "Playlist · 1 track(s)"; })) << s.model.status().toStdString();
    EXPECT_EQ(s.names(), (std::vector<QString>{"b.mp3"}));
    EXPECT_EQ(windowDeletes, 0);

    // The menu is handed over to the caller. It is triggered directly, without being opened on
    // screen.
    std::unique_ptr<QMenu> menu(s.view.makePlaylistMenu(0));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Remove from Project");
    menu->actions()[0]->trigger();
    // Taking out the last track gives a message of its own instead of a count of 0.
    ASSERT_TRUE(waitUntil([&] { return s.model.status() == "Music removed"; })) << s.model.status().toStdString();
    EXPECT_TRUE(s.model.playlist().empty());
    EXPECT_TRUE(s.view.playlistHint()->isVisible());

    // Offsets past the end are skipped.
    s.model.setPlaylist(tracks({{"c.mp3", 10}}));
    // The status still reads "Music removed" from the step before; without clearing it the wait
    // below would succeed at once and prove nothing.
    s.model.setStatus({});
    // With one track in the list, row 4 does not exist, but row 0 must still be removed.
    s.view.removePlaylistRows({4, 0});
    ASSERT_TRUE(waitUntil([&] { return s.model.status() == "Music removed"; }));
}

TEST(LibrarySidebar, PrefetchesOnShowAndWhenCountsChangeNotOnReorder) {
    Sidebar s;
    // Each name becomes both the clip's id and its file name, so the same names in another order
    // make a pure reorder.
    const auto clips = [](std::vector<std::string> names) {
        bridge::TimelineDTO timeline;
        for (const auto& name : names) {
            timeline.clips.push_back(bridge::ClipDTO{.id = name, .asset_path = "/p/" + name + ".jpg"});
        }
        return timeline;
    };
    s.model.setTimeline(clips({"a", "b"}));
    EXPECT_EQ(s.prefetches, 0);  // not on screen yet
    s.show();
    EXPECT_EQ(s.prefetches, 1);
    s.model.setTimeline(clips({"b", "a"}));  // a reorder
    EXPECT_EQ(s.prefetches, 1);
    // Three clips instead of two: the count changed, so one more request.
    s.model.setTimeline(clips({"b", "a", "c"}));
    EXPECT_EQ(s.prefetches, 2);
    // The clips stay as they are; here it is the number of media files that goes from 0 to 2.
    s.model.setMediaFiles({"/p/a.jpg", "/p/b.jpg"});
    EXPECT_EQ(s.prefetches, 3);
    s.model.setTimeline(std::nullopt);  // a timeline to none counts
    EXPECT_EQ(s.prefetches, 4);
    // The grid's thumbnail loads of these missing files end before the process does.
    QTest::qWait(500);
}

}  // namespace
}  // namespace corvinelle::views
