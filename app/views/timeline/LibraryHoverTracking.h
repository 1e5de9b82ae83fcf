#pragma once

// Follows the pointer while a library item is dragged. The library's drag is a mouse gesture of
// its grid, not a system drag, so the photo lane gets no drag events for it: while armed, an
// application event filter watches every mouse move and left release (the grid's implicit grab
// passes them too, at its window) and weighs the pointer against the lane's frame in its window,
// telling the callback whether the pointer is over the lane and at which insert slot.
//
// One set of state for the application. The filter never consumes an event; each evaluation runs
// as its own queued call after the event has been dispatched, at most one pending at a time,
// and reads the latest pointer.
//
// Threads: main thread.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace corvinelle::views::LibraryHoverTracking {

// Whether the pointer hovers over the lane, and the slot before which the item would land.
using HoverCallback = std::function<void(bool hovering, std::optional<std::size_t> insert)>;

// Where the lane is, in its window's coordinates.
struct Geometry {
    QPointer<QWidget> window;  // the lane's top-level widget
    QRectF windowFrame;        // the part of the lane its scroll view shows
    double laneLeadingX = 0;   // the lane's first cell edge, which may lie outside the frame
    std::vector<double> widths;
    double gap = 2;
    std::size_t minIndex = 0;
};

// Stores the callback (replacing an earlier one) and installs the filter unless it is in.
void arm(HoverCallback onHover);
// Removes the filter and the callback.
void disarm();
bool isArmed();
void updateGeometry(Geometry geometry);
const Geometry& geometry();
// Calls back with the pointer's place now: (false, none) without a callback's window, for a
// frame of 1 pt or less in either direction, or for a pointer outside the frame.
void evaluate();

}  // namespace corvinelle::views::LibraryHoverTracking
