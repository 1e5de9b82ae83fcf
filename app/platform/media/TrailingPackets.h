#pragma once

// Internal to app/platform/media (FFmpeg types): only its .cpp files include it.

#include "app/platform/media/FfmpegCommon.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvinelle::platform::media {

// The video packets of one stream, in decode order, from the one showing the latest picture on.
// They are held until a later picture comes or the stream ends, so that the last picture's
// duration can still be set when the movie's end is known: an MP4 ends its picture at the
// latest picture's end and counts its track to the end of the last packet in decode order. Only
// the few pictures an encoder reorders are ever held.
//
// Threads: one owner at a time.
class TrailingPackets {
public:
    using Write = std::function<void(AVPacket*)>;  // takes the packet's reference

    explicit TrailingPackets(Write write) : write_(std::move(write)) {}

    // Takes `packet`'s reference; its times in the output stream's time base.
    void push(AVPacket* packet);

    // Writes what is held, the last picture ending at `endPts` (at least one tick after it
    // starts) when given, else where its own duration says.
    void finish(std::optional<std::int64_t> endPts);

private:
    void writeHeld();

    Write write_;
    std::vector<PacketPtr> held_;
};

}  // namespace corvinelle::platform::media
