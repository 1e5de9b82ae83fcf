/*
 * Ties a list view's selection to the model's set of selected ids, in both directions. A user's
 * change goes through listSelectionChanged() to the model, whose signal then runs
 * modelSelectionChanged(); a change made elsewhere enters at that same signal.
 * showModelSelection() is the one path from model to view, and it is silent, so the two directions
 * cannot feed each other. Reordering and removal go to the model, and the list is redrawn from its
 * reset.
 */
#include "app/views/PlaylistListView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <set>

#include "app/model/AppModel.h"
#include "app/platform/async/Task.h"
#include "app/playback/PlaybackController.h"
#include "app/views/PlaylistListModel.h"
#include "app/views/PlaylistRowDelegate.h"
#include "app/views/SymbolGlyphs.h"

namespace corvinelle::views {

PlaylistListView::PlaylistListView(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QListView(parent),
      model_(model),
      playback_(playback),
      items_(new PlaylistListModel(
          model,
          [&model](std::vector<int> offsets, int to) {
              // The set drops duplicates and widens the offsets to the type movePlaylist takes.
              model.movePlaylist(std::set<std::int64_t>(offsets.begin(), offsets.end()), to);
          },
          this)) {
    setObjectName(QStringLiteral("musicPlaylistList"));
    // This must precede the connections below: setModel installs a new selection model, and it
    // hooks the view's own reset handling to modelReset first.
    setModel(items_);
    setItemDelegate(new PlaylistRowDelegate(this, PlaylistRowLook{.icon = false, .text = TextStyle::Caption2}));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setMaximumHeight(maximumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The box's background shows through the list.
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);

    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = makeRowMenu(index.row());
        // popup() returns at once, so the menu has to outlive this handler and deletes itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(at));
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PlaylistListView::listSelectionChanged);
    // The view's reset has just cleared the selection, so it is restored from the model by id. The
    // size hint depends on the number of rows, so the layout is told as well.
    connect(items_, &QAbstractItemModel::modelReset, this, [this] {
        showModelSelection();
        updateGeometry();
    });
    connect(&model_, &model::AppModel::selectedPlaylistItemIdsChanged, this, &PlaylistListView::modelSelectionChanged);
    showModelSelection();
}

// The list is as tall as its rows up to the cap: at 20 pixels a row, 3 rows give 60, while 5 would
// need 100 and get 72. An empty list has height 0.
QSize PlaylistListView::sizeHint() const {
    const int rows = items_->rowCount();
    const int rowHeight = rows > 0 ? sizeHintForRow(0) : 0;
    return {idealWidth, std::min(maximumHeight, rows * rowHeight)};
}

void PlaylistListView::mousePressEvent(QMouseEvent* event) {
    // A right click opens the row's menu and leaves the selection as it is: the menu's removal
    // depends on whether the row is part of the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

// Sends the complete set of selected ids, not the difference. While writing_ is set, a change
// signal from the model does not rewrite the selection the user is still making.
void PlaylistListView::listSelectionChanged() {
    model::UuidSet ids;
    for (const QModelIndex& index : selectionModel()->selectedRows()) ids.insert(index.data(PlaylistListModel::IdRole).toUuid());
    writing_ = true;
    model_.setSelectedPlaylistItemIds(std::move(ids));
    writing_ = false;
}

void PlaylistListView::modelSelectionChanged() {
    if (!writing_) showModelSelection();
    // A hidden list still shows the new selection but skips the rest. On screen, the model notes
    // the change before playback is told, and selectionNoted comes last.
    if (!isVisible()) return;
    model_.notePlaylistListSelectionChanged();
    playback_.musicSelectionDidChange();
    emit selectionNoted();
}

void PlaylistListView::showModelSelection() {
    QItemSelection selection;
    const auto& chosen = model_.selectedPlaylistItemIds();
    for (int row = 0; row < items_->rowCount(); ++row) {
        const QModelIndex index = items_->index(row);
        // Matching by id keeps a track selected after it moves to another row; ids without a row
        // are ignored.
        if (chosen.contains(index.data(PlaylistListModel::IdRole).toUuid())) selection.select(index, index);
    }
    {
        // Showing the model's set is not a user's change: nothing is written back.
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    viewport()->update();  // the blocked signal would have repainted the rows
}

QMenu* PlaylistListView::makeRowMenu(int row) {
    auto* menu = new QMenu(this);
    if (row < 0 || row >= items_->rowCount()) return menu;
    // The menu action captures the id rather than the row, since rows can shift while the menu is
    // open.
    const QUuid id = items_->index(row).data(PlaylistListModel::IdRole).toUuid();
    QAction* remove = menu->addAction(destructiveMenuIcon(devicePixelRatioF()), QStringLiteral("Remove from Project"));
    connect(remove, &QAction::triggered, this, [this, id] { removeFromProject(id); });
    return menu;
}

void PlaylistListView::removeFromProject(const QUuid& id) {
    const auto& selected = model_.selectedPlaylistItemIds();
    // With tracks A and B selected, removing A takes both, while removing C takes only C and
    // leaves the selection out of it. A lone selected track also goes through the single removal.
    if (selected.size() > 1 && selected.contains(id)) {
        model_.removeSelection();
    } else {
        async::spawn(model_.removePlaylistItem(id), model_.lifetime());
    }
}

}  // namespace corvinelle::views
