/*
 * Chooses between the two outputs once, by whether any device is listed; a device that fails later
 * is replaced inside QtSinkOutput.
 */
#include "app/platform/audio/AudioOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include "app/platform/audio/NullOutput.h"
#include "app/platform/audio/QtSinkOutput.h"

namespace corvinelle::platform::audio {

std::unique_ptr<AudioOutput> openOutput(Mixer& mixer) {
    if (QMediaDevices::audioOutputs().isEmpty()) return std::make_unique<NullOutput>(mixer);
    return std::make_unique<QtSinkOutput>(mixer);
}

}  // namespace corvinelle::platform::audio
