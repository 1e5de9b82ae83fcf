#pragma once

#include <QImage>

#include <atomic>
#include <functional>
#include <mutex>

namespace corvinelle::layers {

// Contents made when a layer is first drawn, on the thread that draws it, rather than when the
// layer is set up: large pictures that only the values their maker captured decide (the
// preview's full-frame looks), which a view's renderer then makes while the main thread goes on.
// Made once; every later draw, on any thread, shows the same picture.
//
// Threads: any. The maker runs once, on the first thread that asks; others asking meanwhile
// wait for it.
class DeferredContents {
public:
    explicit DeferredContents(std::function<QImage()> make) : make_(std::move(make)) {}
    DeferredContents(const DeferredContents&) = delete;
    DeferredContents& operator=(const DeferredContents&) = delete;

    // The picture, made now if it has not been. A maker that throws leaves it to be made again.
    const QImage& image() const;
    bool isMade() const { return made_.load(std::memory_order_acquire); }
    // The picture once made (null before), taken out for its owner to draw into again. Only
    // while no layer, and no copy of a tree, holds this source any more.
    QImage take();

private:
    mutable std::once_flag once_;
    mutable std::atomic<bool> made_ = false;
    mutable std::function<QImage()> make_;
    mutable QImage image_;
};

}  // namespace corvinelle::layers
