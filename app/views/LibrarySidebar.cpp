/*
 * Builds the sidebar column once in the constructor, then keeps it in step with the model through
 * signals. Timeline, media file and title slide changes lead to rebuildItems, which derives the
 * items, picks the empty or the grid page and may prefetch; playlist changes just swap the hint
 * and the list. Selection travels both ways between the list and the model, with syncingSelection_
 * as the shared guard against echo. Deletions from the key or the context menu are turned into
 * track ids and end in removeTracks, whose task is tied to lifetime_.
 */
#include "app/views/LibrarySidebar.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/brand/AppBrandMark.h"
#include "app/brand/CorvinelleBrand.h"
#include "app/bridge/NotificationHub.h"
#include "app/intake/ImageCache.h"
#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/DragSessionEndMonitor.h"
#include "app/views/LibraryGridView.h"
#include "app/views/LibraryItems.h"
#include "app/views/PlaylistListModel.h"
#include "app/views/PlaylistRowDelegate.h"
#include "app/views/SymbolGlyphs.h"
#include "app/views/RoyaltyFreePickerSheet.h"
#include "app/views/TextStyles.h"

namespace corvinelle::views {

namespace {

// Without a level the label keeps the palette it inherits; with one, WindowText alone is replaced,
// in a copy of the label's own palette.
QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent, std::optional<Foreground> level = {}) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    if (level) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, TextStyles::foreground(*level, p));
        label->setPalette(p);
    }
    return label;
}

// A widget holding `child` inside margins (left, top, right, bottom).
QWidget* padded(QWidget* child, int left, int top, int right, int bottom, QWidget* parent) {
    // The child may arrive with another parent, as the labels made with the sidebar as parent do;
    // it is moved into the box, so the box then owns it and deletes it.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    child->setParent(box);
    layout->addWidget(child);
    return box;
}

// The modifiers must be exactly none, so Shift+Delete or Ctrl+Backspace is not taken here and goes
// on to the usual handling.
bool isDeleteKey(const QKeyEvent& key) {
    return key.modifiers() == Qt::NoModifier && (key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace);
}

}  // namespace

// The initialisers depend on member order: media_ has to exist before empty_ and gridSlot_, which
// take it as parent. grid_ and playlistHint_ stay null until the body builds them, so nothing that
// reaches rebuildItems or showPlaylist may run before that.
LibrarySidebar::LibrarySidebar(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent)
    : QWidget(parent),
      model_(model),
      playback_(playback),
      media_(new QStackedWidget(this)),
      empty_(new QWidget(media_)),
      gridSlot_(new QWidget(media_)),
      grid_(nullptr),
      royaltyFree_(new QPushButton(QStringLiteral("Royalty-free"), this)),
      playlistHint_(nullptr),
      playlist_(new QListView(this)),
      playlistModel_(new PlaylistListModel(
          model,
          [this](std::vector<int> offsets, int to) {
              // The set sorts the offsets and drops duplicates: {3, 1, 3} reaches the model as {1,
              // 3}. The destination `to` is passed on untouched.
              model_.movePlaylist(std::set<std::int64_t>(offsets.begin(), offsets.end()), to);
          },
          this)),
      prefetch_([](const QStringList& paths) { intake::ImageCache::shared().prefetch(paths); }) {
    setObjectName(QStringLiteral("librarySidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(padded(makeLabel(QStringLiteral("Library"), TextStyles::font(TextStyle::Headline), this), 12, 12,
                             12, 6, this));

    // The empty library: the mark over the hint, the rest of the height left free so the music
    // section sits at the bottom.
    auto* emptyColumn = new QVBoxLayout(empty_);
    // The stretch added last takes the spare height, which keeps the mark and the text at the top
    // of the page.
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    emptyColumn->setSpacing(10);
    emptyColumn->addWidget(new brand::AppBrandMark(emptyMarkSize, empty_), 0, Qt::AlignHCenter);
    auto* emptyText = makeLabel(emptyLibraryText(), TextStyles::font(TextStyle::Caption), empty_, Foreground::Secondary);
    emptyText->setAlignment(Qt::AlignHCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    auto* gridLayout = new QVBoxLayout(gridSlot_);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    auto* scroll = new QScrollArea(gridSlot_);
    grid_ = new LibraryGridView(model_, playback_, *scroll);
    gridLayout->addWidget(scroll);
    media_->addWidget(empty_);
    media_->addWidget(gridSlot_);
    // The stacked pages have the column's one stretch factor, so extra height goes to the media
    // area and the music section keeps its place below it.
    column->addWidget(media_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    column->addWidget(divider);

    column->addWidget(padded(makeLabel(QStringLiteral("Music"), TextStyles::font(TextStyle::Subheadline, QFont::DemiBold),
                                       this),
                             12, 8, 12, 4, this));
    auto* rights = makeLabel(QStringLiteral("Use only music you have the rights to"),
                             TextStyles::font(TextStyle::Caption2), this, Foreground::Secondary);
    rights->setWordWrap(true);
    column->addWidget(padded(rights, 12, 0, 12, 6, this));

    connect(royaltyFree_, &QPushButton::clicked, this, &LibrarySidebar::openRoyaltyFreePicker);
    royaltyFree_->setToolTip(QStringLiteral("Built-in royalty-free library — no attribution required"));
    royaltyFree_->setFont(TextStyles::font(TextStyle::Subheadline));
    // Maximum keeps the button from growing past its size hint, and the stretch after it in the
    // row takes the remaining width, so it stays at the left.
    royaltyFree_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* buttonRow = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setContentsMargins(12, 0, 12, 8);
    buttonLayout->addWidget(royaltyFree_);
    buttonLayout->addStretch(1);
    column->addWidget(buttonRow);

    playlistHint_ = makeLabel(emptyPlaylistText(), TextStyles::font(TextStyle::Caption), this, Foreground::Secondary);
    playlistHint_->setWordWrap(true);
    playlistHint_->setContentsMargins(12, 0, 12, 12);
    column->addWidget(playlistHint_);

    // The model is set before selectionModel() is connected further down: setModel gives the view
    // a new selection model, and a connection made earlier would stay on the old one.
    playlist_->setModel(playlistModel_);
    playlist_->setItemDelegate(new PlaylistRowDelegate(playlist_));
    playlist_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    playlist_->setDragDropMode(QAbstractItemView::InternalMove);
    playlist_->setDefaultDropAction(Qt::MoveAction);
    playlist_->setMaximumHeight(playlistMaxHeight);
    playlist_->setFrameShape(QFrame::NoFrame);
    playlist_->setContextMenuPolicy(Qt::CustomContextMenu);
    playlist_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees the list's key events before the list does, which is how eventFilter takes
    // over Delete and Backspace.
    playlist_->installEventFilter(this);
    column->addWidget(playlist_);

    // The position is in viewport coordinates, hence the mapping through the viewport. popup()
    // returns at once, so the menu can't be freed here; WA_DeleteOnClose frees it when it closes.
    // A click below the last row gives an invalid index and no menu.
    connect(playlist_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = playlist_->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = makePlaylistMenu(index.row());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(playlist_->viewport()->mapToGlobal(at));
    });
    connect(playlist_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LibrarySidebar::listSelectionChanged);
    // A reset empties the list's selection while the model still holds its set, so the selection
    // is put back from the model.
    connect(playlistModel_, &QAbstractItemModel::modelReset, this, &LibrarySidebar::applySelectionToList);
    connect(&model_, &model::AppModel::selectedPlaylistItemIdsChanged, this, &LibrarySidebar::modelSelectionChanged);
    connect(&model_, &model::AppModel::playlistChanged, this, &LibrarySidebar::showPlaylist);
    connect(&model_, &model::AppModel::timelineChanged, this, &LibrarySidebar::rebuildItems);
    connect(&model_, &model::AppModel::mediaFilesChanged, this, &LibrarySidebar::rebuildItems);
    connect(&model_, &model::AppModel::titleSlideEnabledChanged, this, &LibrarySidebar::rebuildItems);

    // An in-window drag ended anywhere (release or Escape): the grid drops its drag state.
    bridge::NotificationHub::instance().observe(QString(timelineDragSessionEnded), this,
                                                [this](const QVariant&) { grid_->clearLibraryDragState(); });

    // Both run once by hand because no signal has fired yet for the state the model already has.
    // The itemsChanged emitted here comes before outside code can connect to it; items() gives the
    // first state.
    rebuildItems();
    showPlaylist();
}

// The token is cancelled before the members go, which tells removals still under way that the
// sidebar is ending.
LibrarySidebar::~LibrarySidebar() { lifetime_.cancel(); }

RoyaltyFreePickerSheet* LibrarySidebar::royaltyFreePicker() const { return picker_.data(); }

// picker_ is a QPointer, so it turns null by itself once the closed sheet is deleted, and the next
// call can open a new one. The parent is the whole window rather than the sidebar, and open()
// makes the sheet modal to that window without blocking here.
void LibrarySidebar::openRoyaltyFreePicker() {
    if (picker_) return;
    picker_ = new RoyaltyFreePickerSheet(model_, playback_, window());
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker_, &QDialog::finished, this, [this] { showRoyaltyFreePicker_ = false; });
    showRoyaltyFreePicker_ = true;
    picker_->open();
}

// The page is chosen and the grid filled on every call, even when the counts are unchanged,
// because a reorder changes the items too. The counts decide about prefetching alone.
void LibrarySidebar::rebuildItems() {
    items_ = libraryItems(model_.timeline(), model_.mediaFiles(), model_.titleSlideEnabled());
    media_->setCurrentWidget(items_.empty() ? empty_ : gridSlot_);
    grid_->setItems(items_);
    emit itemsChanged();

    // No timeline and a timeline with zero clips are different values here, so going from one to
    // the other counts as a change.
    std::optional<std::size_t> clips;
    if (const auto& timeline = model_.timeline()) clips = timeline->clips.size();
    const std::size_t files = model_.mediaFiles().size();
    // A reorder, a trim or a selection keeps both counts: nothing new to prefetch.
    if (clips == clipCount_ && files == mediaCount_) return;
    // The counts are stored even while the sidebar has never been shown. Nothing is lost by that:
    // the first showEvent prefetches the items current at that moment.
    clipCount_ = clips;
    mediaCount_ = files;
    if (shown_) prefetchItems();
}

void LibrarySidebar::prefetchItems() {
    // setPrefetch may have stored an empty function, which turns prefetching off; calling it would
    // throw std::bad_function_call.
    if (!prefetch_) return;
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(items_.size()));
    for (const auto& item : items_) paths.push_back(QString::fromStdString(item.path));
    prefetch_(paths);
}

void LibrarySidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again after every hide. shown_ is never reset, so later shows skip the
    // prefetch, and changes made while hidden again are still prefetched by rebuildItems.
    if (shown_) return;
    shown_ = true;
    prefetchItems();
}

void LibrarySidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The control background goes down first and the brand surface is laid over it at 0.55
    // opacity, so the palette's colour still shows through.
    p.fillRect(rect(), TextStyles::controlBackground(palette()));
    QColor surface = brand::CorvinelleBrand::surface();
    surface.setAlphaF(surfaceOpacity);
    p.fillRect(rect(), surface);
}

void LibrarySidebar::showPlaylist() {
    const bool empty = model_.playlist().empty();
    playlistHint_->setVisible(empty);
    playlist_->setVisible(!empty);
}

// Runs for user selections; those made by applySelectionToList come back with the guard up and
// stop here. The rows are turned into ids because the model's set does not depend on row order.
void LibrarySidebar::listSelectionChanged() {
    if (syncingSelection_) return;
    model::UuidSet ids;
    for (const QModelIndex& index : playlist_->selectionModel()->selectedRows()) {
        ids.insert(index.data(PlaylistListModel::IdRole).toUuid());
    }
    // With the guard up, modelSelectionChanged skips writing the same selection back into the
    // list, but it still notes the change and emits playlistSelectionNoted.
    syncingSelection_ = true;
    model_.setSelectedPlaylistItemIds(std::move(ids));
    syncingSelection_ = false;
    // The model's change signal, if any, has run modelSelectionChanged meanwhile.
}

// Reached from a list click and from changes made elsewhere in the model; just the latter need the
// list updated. isVisible() is also false while a parent is hidden, so the note and the signal are
// left out then.
void LibrarySidebar::modelSelectionChanged() {
    if (!syncingSelection_) applySelectionToList();
    if (!playlist_->isVisible()) return;
    model_.notePlaylistListSelectionChanged();
    emit playlistSelectionNoted();
}

void LibrarySidebar::applySelectionToList() {
    // The former value is restored at the end instead of plain false, so a call made while the
    // guard is already up does not lower it for the outer caller.
    const bool wasSyncing = syncingSelection_;
    syncingSelection_ = true;
    // The rows are gathered first and applied in one ClearAndSelect, which also deselects rows
    // missing from the model's set; an empty set clears the list. Selected ids without a row are
    // passed over.
    QItemSelection selection;
    const auto& chosen = model_.selectedPlaylistItemIds();
    for (int row = 0; row < playlistModel_->rowCount(); ++row) {
        const QModelIndex index = playlistModel_->index(row);
        if (chosen.contains(index.data(PlaylistListModel::IdRole).toUuid())) selection.select(index, index);
    }
    playlist_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = wasSyncing;
}

// Rows become ids before anything is removed, since each removal would shift the rows after it.
// With three tracks, {2, 0, 2, 7} is sorted and reduced to {0, 2, 7}; 7 is out of range and
// skipped, so the tracks at 0 and 2 go.
void LibrarySidebar::removePlaylistRows(std::vector<int> offsets) {
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const auto& playlist = model_.playlist();
    std::vector<QUuid> ids;
    for (const int offset : offsets) {
        if (offset >= 0 && static_cast<std::size_t>(offset) < playlist.size()) {
            ids.push_back(playlist[static_cast<std::size_t>(offset)].id());
        }
    }
    removeTracks(std::move(ids));
}

QMenu* LibrarySidebar::makePlaylistMenu(int row) {
    auto* menu = new QMenu(this);
    const auto& playlist = model_.playlist();
    // An invalid row still gives a menu, without actions, so the caller gets an object to own
    // either way.
    if (row < 0 || static_cast<std::size_t>(row) >= playlist.size()) return menu;
    // The action holds the id, not the row: the playlist may change while the menu is open, and
    // the row could then mean another track.
    const QUuid id = playlist[static_cast<std::size_t>(row)].id();
    menu->addAction(destructiveMenuIcon(devicePixelRatioF()), QStringLiteral("Remove from Project"), this,
                    [this, id] { removeTracks({id}); });
    return menu;
}

void LibrarySidebar::removeTracks(std::vector<QUuid> ids) {
    async::spawn(model_.removePlaylistItems(std::move(ids)), lifetime_);
}

bool LibrarySidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == playlist_) {
        // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes
        // the key arrive as an ordinary KeyPress, which the next branch handles.
        if (event->type() == QEvent::ShortcutOverride && isDeleteKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();  // the list's own delete action, not the window's
            return true;
        }
        if (event->type() == QEvent::KeyPress && isDeleteKey(*static_cast<QKeyEvent*>(event))) {
            std::vector<int> rows;
            // The rows are copied out before the removal starts, so the selection may change
            // during it.
            for (const QModelIndex& index : playlist_->selectionModel()->selectedRows()) rows.push_back(index.row());
            removePlaylistRows(std::move(rows));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvinelle::views
