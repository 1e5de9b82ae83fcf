/*
 * Builds the two timeline buttons and turns their clicks into asynchronous chains on the model.
 * The click handlers capture the model and controller but not the box, and each chain is tied to
 * the model's lifetime. A callback registered with the bar keeps the enabled states current.
 */
#include "app/views/TimelineSection.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/playback/PlaybackController.h"
#include "app/views/ControlsBar.h"

namespace corvinelle::views {

namespace {

QPushButton* pushButton(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tooltip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

TimelineSection::TimelineSection(ControlsBar& bar, QWidget* parent)
    // No width frame: the box is as wide as its buttons.
    : ControlSection(QStringLiteral("Timeline"), 0, QWIDGETSIZE_MAX, 6, parent),
      shuffle_(pushButton(QStringLiteral("Shuffle slides"), QStringLiteral("Randomize slideshow order now"), this)),
      resetDurations_(pushButton(QStringLiteral("Reset slide durations"),
                                 QStringLiteral("Restore still/video/title hold lengths (does not change music trims)"),
                                 this)) {
    setObjectName(QStringLiteral("timelineSection"));
    content()->addWidget(shuffle_);
    content()->addWidget(resetDurations_);

    model::AppModel& model = bar.model();
    playback::PlaybackController& playback = bar.playback();
    connect(shuffle_, &QPushButton::clicked, this, [&model, &playback] {
        // Paused before the chain is spawned, so playback does not run on while the shuffle is
        // awaited.
        if (playback.isPlaying()) playback.pause();
        async::spawn(shuffleAndRewind(model, playback), model.lifetime());
    });
    connect(resetDurations_, &QPushButton::clicked, this,
            [&model] { async::spawn(model.resetDurations(), model.lifetime()); });
    // Whether clip lengths were changed has no signal of its own.
    bar.followEveryChange(this, [this, &model] {
        // Shuffling needs a timeline, whereas resetting needs only an override to remove; a busy
        // model disables both.
        shuffle_->setEnabled(model.timeline().has_value() && !model.isBusy());
        resetDurations_->setEnabled(model.hasDurationOverrides() && !model.isBusy());
    });
}

// A coroutine keeps reference parameters as references, so the model and the controller must
// outlive the chain. It does not pause by itself: the click handler has done so.
async::Task<void> TimelineSection::shuffleAndRewind(model::AppModel& model, playback::PlaybackController& playback) {
    co_await model.shuffleSlides();
    // Runs only once the shuffle has completed, and before the seek, so that the transport has the
    // new length when it moves to 0.
    playback.syncDuration(true);
    playback.seek(0.0, true);
}

}  // namespace corvinelle::views
