#pragma once

// The library's thumbnails in a scrolling grid, painted cell by cell (no widget per cell), and
// the press-and-drag that moves a thumbnail to a new place or onto the timeline. A short press
// selects the item's clip and moves the playhead there (or flips a video's sound on its mute
// button); each cell's menu resets, mutes or removes the item.
//
// Frames come from the adaptive layout, in the grid's y-down space inside its side margins. A
// drag freezes them (hitFrames) when it starts; while the pointer is over the grid the other
// cells close up around the insert marker and a copy of the dragged cell follows the pointer.
// Nothing animates. The model's grid insert is written on every move; the view repaints only when
// the insert index or the copy changes.
//
// Threads: main thread. Thumbnails load on the image cache's pool; media kinds are asked once
// per path off the main thread.

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/platform/async/CancelToken.h"
#include "app/platform/async/Task.h"
#include "app/views/LibraryCellMenu.h"
#include "app/views/LibraryGridGeometry.h"
#include "app/views/LibraryItem.h"
#include "app/views/LibraryReorderMath.h"
#include "app/views/LibraryThumbnailCell.h"

class QScrollArea;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class ThumbnailRequest;

class LibraryGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr double dragStartDistance = 6.0;  // a press moved this far is a drag
    static constexpr double clickDistance = 8.0;      // a drag ended closer than this acts as a click
    static constexpr double shadowOpacity = 0.35;
    static constexpr double shadowRadius = 6.0;
    static constexpr double shadowOffsetY = 2.0;  // downwards

    // Lives in `scrollArea`, which it sizes itself into.
    LibraryGridView(model::AppModel& model, playback::PlaybackController& playback, QScrollArea& scrollArea,
                    QWidget* parent = nullptr);
    ~LibraryGridView() override;

    void setItems(std::vector<LibraryItem> items);
    const std::vector<LibraryItem>& items() const { return items_; }

    // Ends the drag's presentation: no marker, no translation, no frozen frames.
    void clearLibraryDragState();

    // Geometry, in the grid's space and in this widget's.
    const LibraryGridGeometry::Layout& layout() const { return layout_; }
    const FrameMap& cellFrames() const { return cellFrames_; }
    const FrameMap& hitFrames() const { return hitFrames_; }
    QPointF toGrid(QPointF widgetPoint) const { return widgetPoint - QPointF(LibraryGridGeometry::sideMargin, 0); }
    QRectF toWidget(const QRectF& gridRect) const { return gridRect.translated(LibraryGridGeometry::sideMargin, 0); }

    std::optional<int> libraryDropInsertIndex() const { return insert_; }
    QPointF dragTranslation() const { return translation_; }
    // The marker's frame and the copy's frame while they show, in the grid's space.
    std::optional<QRectF> markerFrame() const;
    std::optional<QRectF> copyFrame() const;

    // What a cell's context menu offers.
    std::vector<LibraryCellMenuEntry> menuEntries(int index) const;
    void runMenuEntry(int index, LibraryCellMenuEntry::Action action);

    // How often the grid painted; for tests of what a pointer move repaints.
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Derived {
        int titleOffset = 0;
        std::optional<int> source;
        std::optional<int> visualInsert;
        bool timelineTargeted = false;
        const FrameMap* frames = nullptr;
    };
    Derived derived() const;

    void relayout();
    void dragPathChanged();
    void gestureChanged(QPointF translation);
    void gestureEnded(QPointF translation, Qt::KeyboardModifiers modifiers);
    void gestureEndedWhileDown();
    void cancelDrag();
    void updateInsert(QPointF finger, const FrameMap& frozen);
    void setInsert(std::optional<int> insert);
    void moveCopy(QPointF translation);
    void click(QPointF gridPoint, Qt::KeyboardModifiers modifiers);
    void refreshArrangement();
    std::optional<int> cellAt(QPointF gridPoint) const;
    LibraryThumbnailCell::Kind kindOf(const LibraryItem& item) const;
    LibraryThumbnailCell::CellState cellState(const LibraryItem& item, const LibraryThumbnailCell::TitleState& title);
    void paintCell(QPainter& p, const QRectF& frame, const LibraryItem& item, bool selected,
                   const LibraryThumbnailCell::TitleState& title);
    const QImage& shadowFor(QSizeF size);
    void askKinds();
    async::Task<void> learnKinds(std::vector<std::string> paths);

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    QScrollArea& scrollArea_;
    std::vector<LibraryItem> items_;
    LibraryGridGeometry::Layout layout_;
    FrameMap cellFrames_;
    // -- the drag (the grid's view state)
    FrameMap hitFrames_;
    std::optional<int> insert_;
    QPointF translation_;
    std::optional<LibraryReorderMath::Arrangement> arrangement_;  // for the drawn insert
    std::optional<std::string> dragKey_;  // the key of the model's dragging path
    // -- the press
    std::optional<QPointF> pressStart_;  // grid space
    bool gestureActive_ = false;
    bool filteringApp_ = false;
    // -- caches
    std::unordered_map<std::string, std::unique_ptr<ThumbnailRequest>> thumbnails_;  // by path, visible cells
    std::unordered_map<std::string, bool> isVideo_;  // by path, asked off the main thread
    bool askingKinds_ = false;
    QSizeF shadowSize_;
    QImage shadow_;  // for shadowSize_, with shadowMargin_ on every side
    int shadowMargin_ = 0;
    int paintCount_ = 0;
    async::CancelToken lifetime_;
};

}  // namespace corvinelle::views
