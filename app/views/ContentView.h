#pragma once

// The main window's working surface: a split with the library sidebar on the left and, on the
// right, the preview over the timeline strip, the controls bar and the status bar. The preview
// takes what the three rows below leave, down to its minimum; the sidebar keeps between its
// minimum and maximum width. Views that are not built yet are empty slots here.
//
// It also keeps the hooks of the window: the selection's autosave, the strip's identity key (a
// new key means the strip starts afresh), the window titles and the Delete keys.
//
// Threads: main thread.

#include <QString>
#include <QWidget>

#include <functional>

#include "app/model/ModelValues.h"

class QShortcut;
class QSplitter;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

class StatusBar;
class TimelineStrip;

class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarIdealWidth = 200;
    static constexpr int sidebarMaximumWidth = 260;
    static constexpr int previewMinimumHeight = 160;

    explicit ContentView(model::AppModel& model, QWidget* parent = nullptr);

    QSplitter* splitter() const { return splitter_; }
    // The slots a view's issue fills: each holds an empty layout of no margins.
    QWidget* sidebarSlot() const { return sidebar_; }
    QWidget* previewSlot() const { return preview_; }
    QWidget* stripSlot() const { return strip_; }
    QWidget* controlsSlot() const { return controls_; }
    StatusBar* statusBar() const { return statusBar_; }
    // Puts the timeline strip into its slot, following the identity key; once.
    void installTimelineStrip(playback::PlaybackController& playback);
    TimelineStrip* timelineStrip() const { return timelineStrip_; }

    const QString& timelineStripKey() const { return stripKey_; }

    // The strip's identity: "<clip count>:<total seconds>" or "empty" without a timeline.
    static QString timelineStripKey(const model::OptionalTimeline& timeline);
    // The toolbar's length: the formatted total, "0:00" without a timeline or with a total of 0.
    static QString timelineLengthLabel(const model::OptionalTimeline& timeline);
    // The shortest decimal text that reads back to `value`, with ".0" when it has no point.
    static QString shortestDecimal(double value);
    // Titles every top-level window of the application but dialogs and popups.
    static void syncMainWindowTitle(const QString& title);

    // What Delete does when no text input has the focus and something is selected; without a
    // handler Delete passes on.
    void setDeleteSelection(std::function<void()> deleteSelection) { deleteSelection_ = std::move(deleteSelection); }
    // The Delete handling of both keys; true when the press was used.
    bool handleDeleteKey();

signals:
    // A new identity key: the strip resets its own state; the transport resyncs its duration.
    void timelineStripKeyChanged(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void timelineDidChange();

    model::AppModel& model_;
    QSplitter* splitter_;
    QWidget* sidebar_;
    QWidget* preview_;
    QWidget* strip_;
    QWidget* controls_;
    StatusBar* statusBar_;
    TimelineStrip* timelineStrip_ = nullptr;
    QShortcut* forwardDelete_;
    QString stripKey_;
    std::function<void()> deleteSelection_;
};

}  // namespace corvinelle::views
