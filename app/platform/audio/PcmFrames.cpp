/*
 * Both writers share one template that converts each sample once, then copies its bytes to every
 * channel; the caller must provide room for them all.
 */
#include "app/platform/audio/PcmFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvinelle::platform::audio {

namespace {

// Converting NaN or an out-of-range float to an integer is undefined: both are settled first.
std::int16_t toInt16(float s) {
    if (std::isnan(s)) return 0;
    // Scaling by 32767 keeps both ends symmetric: -1 gives -32767, and 2.0 is clamped to give
    // 32767.
    return static_cast<std::int16_t>(std::lrint(std::clamp(s, -1.0F, 1.0F) * 32767.0F));
}

template <class T, class Convert>
void writeFrames(std::span<const float> mono, int channels, unsigned char* out, Convert convert) {
    for (const float s : mono) {
        const T value = convert(s);
        // memcpy allows an unaligned `out`; with two 16-bit channels it advances 4 bytes per mono
        // sample.
        for (int c = 0; c < channels; ++c, out += sizeof(T)) std::memcpy(out, &value, sizeof(T));
    }
}

}  // namespace

void writeFloatFrames(std::span<const float> mono, int channels, unsigned char* out) {
    writeFrames<float>(mono, channels, out, [](float s) { return s; });
}

void writeInt16Frames(std::span<const float> mono, int channels, unsigned char* out) {
    writeFrames<std::int16_t>(mono, channels, out, toInt16);
}

}  // namespace corvinelle::platform::audio
