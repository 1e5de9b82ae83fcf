#include "app/platform/media/TrailingPackets.h"

#include "app/platform/media/MediaError.h"

#include <algorithm>

namespace corvinelle::platform::media {

void TrailingPackets::push(AVPacket* packet) {
    // A packet without a time cannot be the latest picture; it waits with the rest.
    const bool latest = held_.empty() || (packet->pts != AV_NOPTS_VALUE && held_.front()->pts != AV_NOPTS_VALUE &&
                                          packet->pts > held_.front()->pts);
    if (latest) writeHeld();
    PacketPtr copy(av_packet_alloc());
    if (!copy) throw MediaError("Cannot allocate memory");
    av_packet_move_ref(copy.get(), packet);
    held_.push_back(std::move(copy));
}

void TrailingPackets::finish(std::optional<std::int64_t> endPts) {
    if (endPts && !held_.empty() && held_.front()->pts != AV_NOPTS_VALUE) {
        AVPacket* latest = held_.front().get();
        latest->duration = std::max<std::int64_t>(1, *endPts - latest->pts);
        // Every packet lasts one frame, so the track's length follows the last one in decode
        // order when it lasts as long as the last picture. Set, not adjusted: a movie that
        // already ends this way is copied unchanged.
        held_.back()->duration = latest->duration;
    }
    writeHeld();
}

void TrailingPackets::writeHeld() {
    // Cleared first: a failed write leaves nothing to write twice.
    std::vector<PacketPtr> packets = std::move(held_);
    held_.clear();
    for (PacketPtr& p : packets) write_(p.get());
}

}  // namespace corvinelle::platform::media
