#pragma once

// The sheet in which the user picks tracks of the built-in library and adds them to the
// project's music: a row per track with a tick box, title and artist, its measured length and a
// preview button. Previews pause the project's playback once per opening; whatever closes the
// sheet stops the preview and restarts the project if it was playing when the first preview
// started. "Add" hands the ticked tracks' files, in table order, to the model's music import,
// which goes on after the sheet has closed.
//
// Threads: main thread. Lengths are measured and previews decoded off it (the duration cache
// and the audition player).

#include <QDialog>
#include <QSet>
#include <QString>

#include <vector>

#include "app/views/RoyaltyFreeAuditionPlayer.h"
#include "app/views/RoyaltyFreeDurationCache.h"
#include "app/views/RoyaltyFreeLibrary.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class RoyaltyFreePickerSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 440;
    static constexpr int idealWidth = 480;
    static constexpr int minimumHeight = 520;
    static constexpr int idealHeight = 560;
    static constexpr double missingOpacity = 0.45;
    static constexpr int previewButtonSize = 22;

    static QString title() { return QStringLiteral("Royalty Free - No Attribution Required"); }
    static QString sourceLine() { return QStringLiteral("Tracks composed and rendered by the Corvinelle project."); }
    static QString notice();

    // A window-modal sheet over `parent`; open it with open().
    RoyaltyFreePickerSheet(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent,
                           RoyaltyFreeDurationCache::Probe probe = RoyaltyFreeDurationCache::defaultProbe(),
                           RoyaltyFreeAuditionPlayer::Decode decode = RoyaltyFreeAuditionPlayer::defaultDecode());
    ~RoyaltyFreePickerSheet() override;

    // One row per track, in table order.
    struct Row {
        QWidget* widget = nullptr;
        QCheckBox* tick = nullptr;
        QLabel* length = nullptr;
        QToolButton* preview = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* countLabel() const { return count_; }
    const QSet<QString>& selectedIds() const { return selectedIds_; }
    RoyaltyFreeAuditionPlayer& audition() { return audition_; }
    RoyaltyFreeDurationCache& durationCache() { return durations_; }
    bool pausedProjectForAudition() const { return pausedProject_; }

    // Starts or pauses a track's preview; nothing for a track without a file.
    void toggleAudition(const RoyaltyFreeLibrary::Track& track);
    // Stops any preview and gives project playback back; a second call does nothing.
    void teardownAudition();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pauseProjectForAuditionIfNeeded();
    void addSelected();
    void setTicked(const QString& id, bool ticked);
    void showFooter();
    void showPlaying();
    void showLength(const QString& id);

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    RoyaltyFreeDurationCache durations_;
    RoyaltyFreeAuditionPlayer audition_;
    std::vector<Row> rows_;
    QPushButton* cancel_;
    QPushButton* add_;
    QLabel* count_;
    QSet<QString> selectedIds_;
    bool pausedProject_ = false;   // the sheet has taken project playback in hand
    bool resumeProject_ = false;   // it was playing then, and is restarted at teardown
    bool lengthsAsked_ = false;
};

}  // namespace corvinelle::views
