#pragma once

#include <chrono>

namespace corvinelle::layers {

// The host clock keyframe tracks and particles run on: seconds of the steady clock. Only
// differences mean anything.
inline double hostTimeSecs() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace corvinelle::layers
