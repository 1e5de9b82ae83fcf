#pragma once

#include "app/platform/imaging/Geometry.h"
#include "app/platform/layers/Layer.h"
#include "app/platform/layers/Rasteriser.h"

#include <QImage>
#include <QSocketNotifier>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvinelle::layers {

// Draws frames of layer trees on a thread of its own, so that a view's main thread only hands
// over copies of its tree and shows the frames that come back.
//
// A request waits while a frame is drawn; a newer request replaces one that has not started,
// so a slow frame makes the view skip frames rather than fall behind. Each frame is drawn at
// the host time its drawing starts, on black, by the renderer's own rasteriser (and cache).
//
// Threads: construction, submit(), the destructor and the `done` callback on the main thread;
// the drawing, the rasteriser and the spare bitmaps on the renderer's thread. The copies of
// the tree come back to the main thread to be let go there (see run()).
class FrameRenderer {
public:
    struct Request {
        std::shared_ptr<const Layer> tree;  // a copy that nothing else changes
        imaging::SizeD view;                // points
        double devicePixelRatio = 1.0;
        std::uint64_t generation = 0;
    };
    struct Frame {
        QImage image;  // device pixels, carrying the ratio
        std::uint64_t generation = 0;
        double hostTime = 0.0;
    };

    explicit FrameRenderer(std::function<void(Frame)> done);
    // Waits for the frame being drawn, which is then not delivered.
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    void submit(Request request);

private:
    void run();
    // Which spare to draw into: one only this thread holds, of that size, else a new one.
    int spareFor(QSize pixels);
    void deliver();

    std::function<void(Frame)> done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> next_;
    std::optional<Frame> finished_;
    std::vector<std::shared_ptr<const Layer>> retired_;  // drawn copies, let go on the main thread
    bool stopping_ = false;
    // The renderer's thread only.
    Rasteriser rasteriser_;
    QImage spares_[2];
    int spareTurn_ = 0;
    // Wakes the main thread (an eventfd): the frame itself passes under the mutex.
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread thread_;
};

}  // namespace corvinelle::layers
