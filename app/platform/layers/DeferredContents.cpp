/*
 * Makes a picture at most once under a once flag, then serves it by reference until its owner
 * takes it back.
 */
#include "app/platform/layers/DeferredContents.h"

#include <utility>

namespace corvinelle::layers {

const QImage& DeferredContents::image() const {
    std::call_once(once_, [this] {
        image_ = make_();
        make_ = nullptr;  // let go of what it captured
        made_.store(true, std::memory_order_release);
    });
    return image_;
}

// The once flag stays spent, so image() returns null after a successful take.
QImage DeferredContents::take() { return isMade() ? std::exchange(image_, QImage()) : QImage(); }

}  // namespace corvinelle::layers
