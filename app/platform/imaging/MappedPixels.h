#pragma once

#include <QImage>

#include <cstddef>

namespace corvinelle::imaging {

// Pixels kept outside the heap, in pages mapped for them alone and unmapped with the last copy.
//
// A picture kept for long among the short-lived blocks of the work that made it pins the heap
// around it: the free space beside it can be reused only by blocks that fit there, and the heap
// never shrinks past it. A cache of large pictures that turns over (the preview's, for a long
// show) then lets the heaps grow well past what the cache holds. In pages of its own, a picture
// takes its pages back to the system when it goes, and the heaps hold only short-lived work.
//
// A mapping let go of is kept for the next image of the same length, up to
// kMappedPixelsParkedBytes in all; the oldest kept ones are unmapped to make room.
//
// Threads: any. A fresh mapping's pages are faulted in on the calling thread; an unmapping runs
// where the last copy of an image goes, so let go of such images off the main thread where that
// matters.

inline constexpr std::size_t kMappedPixelsParkedBytes = std::size_t{48} << 20;

// A copy of `image` in mapped pages, with the same format, size, row length and colour space;
// the image itself when it is null or the system gives no pages.
QImage inMappedPages(const QImage& image);

}  // namespace corvinelle::imaging
