#include "app/platform/layers/FrameRenderer.h"

#include "app/platform/layers/HostClock.h"

#include <QPainter>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

namespace corvinelle::layers {

FrameRenderer::FrameRenderer(std::function<void(Frame)> done) : done_(std::move(done)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { deliver(); });
    thread_ = std::thread([this] { run(); });
}

FrameRenderer::~FrameRenderer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    notifier_.reset();
    ::close(wakeFd_);
}

void FrameRenderer::submit(Request request) {
    {
        std::lock_guard lock(mutex_);
        next_ = std::move(request);
    }
    wake_.notify_one();
}

void FrameRenderer::run() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || next_.has_value(); });
            if (stopping_) return;
            request = std::move(*next_);
            next_.reset();
        }
        const double dpr = request.devicePixelRatio > 0.0 ? request.devicePixelRatio : 1.0;
        const QSize pixels(int(std::ceil(request.view.width * dpr)), int(std::ceil(request.view.height * dpr)));
        const int slot = spareFor(pixels);
        // Taken out while drawn, so that no second reference makes the fill copy it.
        Frame frame{std::move(spares_[slot]), request.generation, hostTimeSecs()};
        if (!frame.image.isNull()) {
            frame.image.setDevicePixelRatio(dpr);
            frame.image.fill(Qt::black);
            QPainter painter(&frame.image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            rasteriser_.render(*request.tree, painter, request.view, frame.hostTime);
        }
        spares_[slot] = frame.image;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // The copy is let go on the main thread: a picture in it that nothing else holds
            // then may be drawn into again there, and must not be while this thread reads it.
            retired_.push_back(std::move(request.tree));
            finished_ = std::move(frame);
        }
        const std::uint64_t one = 1;
        // A full counter (never, at one a frame) would only merge wake-ups, which deliver() allows.
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
}

int FrameRenderer::spareFor(QSize pixels) {
    // The frame before last is free again once the view shows the last one.
    for (int k = 0; k < 2; ++k) {
        if (spares_[k].isDetached() && spares_[k].size() == pixels) {
            // The view's last reads of it come before its release of the reference.
            std::atomic_thread_fence(std::memory_order_acquire);
            return k;
        }
    }
    const int slot = spareTurn_;
    spareTurn_ = 1 - spareTurn_;
    spares_[slot] = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    return slot;
}

void FrameRenderer::deliver() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
    std::optional<Frame> frame;
    std::vector<std::shared_ptr<const Layer>> retired;
    {
        std::lock_guard lock(mutex_);
        frame.swap(finished_);
        retired.swap(retired_);
    }
    retired.clear();
    if (frame) done_(std::move(*frame));
}

}  // namespace corvinelle::layers
