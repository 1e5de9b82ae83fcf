#include "app/playback/PlaybackController.h"

// The transport's calls into the sound players: the soundtrack, the videos' own sound and the
// music auditions. The players are not built yet, so each call is a no-op the transport already
// makes at the right moment.

namespace corvinelle::playback {

void PlaybackController::reloadPreviewAudio(bool /*force*/) {}
void PlaybackController::syncPreviewAudio(double /*t*/, bool /*playing*/) {}
void PlaybackController::clearPreviewAudio() {}
void PlaybackController::clearPreviewVideoAudio() {}
void PlaybackController::syncVideoAudio() {}
void PlaybackController::stopMusicSelectionAudition() {}
void PlaybackController::updateMusicSelectionAudition(double /*t*/) {}
void PlaybackController::scheduleMusicSelectionAuditionStop() {}
void PlaybackController::cancelMusicSelectionAuditionStop() {}
void PlaybackController::auditionPlayheadScrubIfMoving(double /*t*/) {}

}  // namespace corvinelle::playback
