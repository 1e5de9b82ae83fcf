#pragma once

// Box 7 of the controls bar: "Shuffle slides" puts the slides in a new random order and brings the
// transport back to the start, paused; "Reset slide durations" gives every clip its designed length
// back. The buttons are enabled only while they can act and the model is not busy.
//
// Both actions run as chains that hold the model and the playback controller, which outlive the
// bar: a chain goes on to its end when the box goes away, and ends with the model.
//
// Threads: main thread.

#include "app/platform/async/Task.h"
#include "app/views/ControlSection.h"

class QPushButton;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class ControlsBar;

class TimelineSection : public ControlSection {
    Q_OBJECT
public:
    explicit TimelineSection(ControlsBar& bar, QWidget* parent = nullptr);

    QPushButton* shuffleButton() const { return shuffle_; }
    QPushButton* resetDurationsButton() const { return resetDurations_; }

    // The shuffle, then the transport at the new length (its sound mixed again) and at 0 with the
    // clip selection following it; also when the shuffle found nothing to move.
    static async::Task<void> shuffleAndRewind(model::AppModel& model, playback::PlaybackController& playback);

private:
    QPushButton* shuffle_;
    QPushButton* resetDurations_;
};

}  // namespace corvinelle::views
