#pragma once

// Slot arithmetic of the reorder drags: the insert slot under a pointer, the slot a dragged
// cell's moved centre opens, and the move a slot asks for. The photo lane's clip drag, the
// library hover and the music lane share it.
//
// Threads: pure functions of values; any thread may call.

#include <cstddef>
#include <optional>
#include <vector>

namespace corvinelle::views::ClipReorder {

// The slot before the first drawn cell whose centre lies right of x (a pointer on a centre
// counts as past it), never below minIndex (limited to 0...count); the count after the last.
// No widths give minIndex itself.
std::size_t insertIndexAtX(double x, const std::vector<double>& widths, double gap, std::size_t minIndex);
// The slot for the centre of cell `from` moved by `translation`.
std::size_t insertIndex(std::size_t from, double translation, const std::vector<double>& widths, double gap,
                        std::size_t minIndex);
// The destination for moving `from` before `insertBefore`, or none when it would stay put.
std::optional<std::size_t> reorderDestination(std::size_t from, std::size_t insertBefore);

}  // namespace corvinelle::views::ClipReorder
