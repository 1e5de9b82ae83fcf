#pragma once

// Loudness, peak ceiling and fades of a finished mix.
#include "scripts/trackgen/Dsp.h"

namespace trackgen {

constexpr double kTargetLufs = -16.0;
// Below the −1 dBFS the tracks promise: MP3 encoding adds a few tenths of overshoot.
constexpr double kCeilingDbfs = -1.5;
constexpr double kFadeInSecs = 0.5;
constexpr double kFadeOutSecs = 3.0;

struct Loudness {
    double integratedLufs = 0.0;
    double samplePeakDbfs = 0.0;
};

// EBU R 128 integrated loudness and sample peak of a stereo signal (libebur128).
Loudness measure(const Stereo& audio);

// Fades in and out, then brings the mix to kTargetLufs under kCeilingDbfs: gain and limiting,
// repeated because the limiter takes back some of the loudness it is given.
Loudness master(Stereo& mix);

}  // namespace trackgen
