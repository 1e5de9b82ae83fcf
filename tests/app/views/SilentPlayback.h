#pragma once

#include <memory>

#include "app/platform/audio/NullOutput.h"
#include "app/playback/PlaybackController.h"

namespace corvinelle::views {

// A playback controller whose clock stands still and whose sound goes nowhere: no sound server
// is asked.
inline std::unique_ptr<playback::PlaybackController> silentPlayback() {
    return std::make_unique<playback::PlaybackController>([] { return 0.0; }, [](platform::audio::Mixer& m) {
        return std::make_unique<platform::audio::NullOutput>(m, [] { return 0.0; });
    });
}

}  // namespace corvinelle::views
