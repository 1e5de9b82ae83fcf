#pragma once

// Mono mix to a device's interleaved frames: the one sample copied to every channel.
//
// Threads: pure functions; called on the render thread.

#include <cstddef>
#include <span>

namespace corvinelle::platform::audio {

// 32-bit float frames as they are. `out` holds mono.size() × channels samples; it need not be aligned.
void writeFloatFrames(std::span<const float> mono, int channels, unsigned char* out);

// 16-bit frames: each sample clamped to -1...1, scaled by 32767 and rounded; NaN becomes 0.
void writeInt16Frames(std::span<const float> mono, int channels, unsigned char* out);

}  // namespace corvinelle::platform::audio
