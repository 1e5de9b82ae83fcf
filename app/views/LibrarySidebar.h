#pragma once

// The main window's first column: the "Library" header over the media grid (or, while the
// library is empty, the mark and a drop hint), then the music section with the built-in
// library's button and the playlist as a selectable, reorderable list (or a hint while empty).
//
// It derives the library's items from the model, has their thumbnails prefetched when it comes
// on screen and when the number of clips or media files changes, and hands playlist edits and
// selection changes to the model. The list's selection and the model's set follow each other
// without echo.
//
// Threads: main thread.

#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/platform/async/CancelToken.h"
#include "app/views/LibraryItem.h"

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class LibraryGridView;
class PlaylistListModel;
class RoyaltyFreePickerSheet;

class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int playlistMaxHeight = 120;
    static constexpr double emptyMarkSize = 36.0;
    static constexpr double surfaceOpacity = 0.55;

    static QString emptyLibraryText() { return QStringLiteral("Drop folders, photos, videos, or audio"); }
    static QString emptyPlaylistText() { return QStringLiteral("Drop music or add royalty-free tracks"); }

    LibrarySidebar(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);
    ~LibrarySidebar() override;

    const std::vector<LibraryItem>& items() const { return items_; }

    QStackedWidget* mediaArea() const { return media_; }
    QWidget* emptyState() const { return empty_; }
    // The page the grid fills.
    QWidget* gridSlot() const { return gridSlot_; }
    LibraryGridView* grid() const { return grid_; }
    QPushButton* royaltyFreeButton() const { return royaltyFree_; }
    QLabel* playlistHint() const { return playlistHint_; }
    QListView* playlistView() const { return playlist_; }

    // Thumbnails of the items' paths are made ahead; the image cache by default.
    void setPrefetch(std::function<void(const QStringList&)> prefetch) { prefetch_ = std::move(prefetch); }

    // The list's delete action: the rows at `offsets` (invalid ones skipped) leave the playlist.
    void removePlaylistRows(std::vector<int> offsets);
    // A row's context menu ("Remove from Project"); the caller owns it.
    QMenu* makePlaylistMenu(int row);

    // The built-in library's sheet, window-modal over this window; one at a time.
    void openRoyaltyFreePicker();
    bool showRoyaltyFreePicker() const { return showRoyaltyFreePicker_; }
    RoyaltyFreePickerSheet* royaltyFreePicker() const;

signals:
    // The items changed (the grid rebuilds from them).
    void itemsChanged();
    // The model has noted a selection change of the music list: the transport follows it.
    void playlistSelectionNoted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildItems();
    void prefetchItems();
    void showPlaylist();
    void listSelectionChanged();
    void modelSelectionChanged();
    void applySelectionToList();
    void removeTracks(std::vector<QUuid> ids);

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    std::vector<LibraryItem> items_;
    QStackedWidget* media_;
    QWidget* empty_;
    QWidget* gridSlot_;
    LibraryGridView* grid_;
    QPushButton* royaltyFree_;
    QLabel* playlistHint_;
    QListView* playlist_;
    PlaylistListModel* playlistModel_;
    std::function<void(const QStringList&)> prefetch_;
    bool shown_ = false;
    bool showRoyaltyFreePicker_ = false;
    QPointer<RoyaltyFreePickerSheet> picker_;
    bool syncingSelection_ = false;
    // The counts the last prefetch saw; none for no timeline.
    std::optional<std::size_t> clipCount_;
    std::size_t mediaCount_ = 0;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::views
