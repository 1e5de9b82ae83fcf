#pragma once

// Drops on the timeline strip: the photo lane's part of its canvas and the empty row.
//
// Two kinds of drag are taken. A library media drag is our own payload, made by this process in
// this run (TimelineMediaDrag::isInternal): on the lane it opens the insert slot under the
// pointer and lands there, moving the clip when the timeline already shows that item. Anything
// else that offers a registered drop type is an import from another program: it is proposed as a
// copy, shows no slot, and its files or data go to the model's import. A drag from another
// program that names our media-path type is judged as an import only; those bytes are never read.
//
// Qt sends a drag's moves only to the widget that took its enter. So the canvas takes a library
// drag wherever it enters (the window refuses those anyway) and answers for the lane's band
// alone, and leaves an import that enters outside the band to the window's drop target; an import
// that entered on the band stays the canvas's while the pointer stays on it, and is taken as
// the same copy outside the band, so no part of the canvas refuses files the window would take.
//
// Threads: main thread.

#include <QObject>
#include <QStringList>

#include <cstddef>

#include "app/platform/async/CancelToken.h"

class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QPointF;

namespace corvinelle::views {

class TimelineStrip;

class TimelineDropTarget : public QObject {
    Q_OBJECT
public:
    explicit TimelineDropTarget(TimelineStrip& strip);
    ~TimelineDropTarget() override;

    // The internal media-path type, then every registered drop type.
    static QStringList timelineDropTypes();
    static bool isLibraryMediaDrag(const QMimeData& data);
    static bool isExternalImport(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onLane(QPointF at) const;
    void laneDragMove(QDragMoveEvent& event, bool entering);
    void laneDrop(QDropEvent& event);
    // Closes the slot and ends the hover, with one repaint.
    void dropExited();
    void updateInsert(double canvasX);
    bool emptyRowEvent(QEvent& event);
    void setEmptyRowHover(bool hovering);

    TimelineStrip& strip_;
    // Compared in the filter without asking the strip, which may be going away.
    QObject* canvas_;
    QObject* emptyRow_;
    async::CancelToken lifetime_;  // the imports this target started
};

}  // namespace corvinelle::views
