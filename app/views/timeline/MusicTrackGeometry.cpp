/*
 * Turns track times into frames on the lane, and positions back into tracks and insert slots by
 * walking those frames in playlist order.
 */
#include "app/views/timeline/MusicTrackGeometry.h"

#include <algorithm>

#include "app/motion/Clamp.h"

namespace corvinelle::views {

namespace {
constexpr double kTotalFloorSecs = 0.001;
constexpr double kMinTrackWidth = 28.0;
}  // namespace

std::vector<QRectF> musicTrackFrames(const std::vector<bridge::AudioTrackRange>& tracks, double total,
                                     double width) {
    const double t = std::max(kTotalFloorSecs, total);
    std::vector<QRectF> frames;
    frames.reserve(tracks.size());
    for (const auto& track : tracks) {
        const double x = width * track.start() / t;
        // On a 600 pt lane of 60 s, a 1 s track at 10 s widens from 10 to 28 pt; at 59 s it starts
        // at 590 and gets the 10 pt left.
        const double w = std::min(std::max(kMinTrackWidth, width * track.duration() / t), std::max(0.0, width - x));
        frames.emplace_back(x, 0.0, w, 1.0);
    }
    return frames;
}

std::optional<std::size_t> musicTrackIndex(double x, const std::vector<QRectF>& frames) {
    // The right edge is exclusive, so an x on the edge two tracks share belongs to the next one.
    for (std::size_t i = frames.size(); i-- > 0;)
        if (frames[i].left() <= x && x < frames[i].right()) return i;
    return std::nullopt;
}

double musicInsertX(std::size_t insertBefore, const std::vector<QRectF>& frames, double width) {
    if (frames.empty()) return 0.0;
    if (insertBefore < frames.size()) return frames[insertBefore].left();
    return motion::clamped(frames.back().right(), 0.0, width);
}

std::size_t musicInsertIndex(double fingerX, const std::vector<QRectF>& frames, double /*width*/) {
    // A centre the pointer is exactly on counts as passed: with centres 50 and 150, x 50 gives
    // slot 1.
    const auto it = std::find_if(frames.begin(), frames.end(),
                                 [fingerX](const QRectF& f) { return fingerX < f.center().x(); });
    return static_cast<std::size_t>(it - frames.begin());
}

}  // namespace corvinelle::views
