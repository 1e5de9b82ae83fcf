#pragma once

// The Music box's list of playlist tracks: one row per track in playlist order (name shortened in
// its middle, usable length at the right), any number of rows selected (Ctrl-click toggles, Shift
// extends), rows dragged into a new order and removed from a row's menu.
//
// The list's selection and the model's set of selected tracks follow each other: a user's change
// is written to the model, the model's set is shown without writing it back. Each change of the
// model's set while the list is on screen, wherever it came from, is noted by the model and then
// told to the transport (which auditions the selected track); the set the list starts with is not.
//
// Threads: main thread.

#include <QListView>
#include <QUuid>

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

class QMenu;

namespace corvinelle::views {

class PlaylistListModel;

class PlaylistListView : public QListView {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 140;
    static constexpr int idealWidth = 180;
    static constexpr int maximumWidth = 220;
    static constexpr int maximumHeight = 72;

    PlaylistListView(model::AppModel& model, playback::PlaybackController& playback, QWidget* parent = nullptr);

    PlaylistListModel* listModel() const { return items_; }

    // The row's menu ("Remove from Project"); the caller owns it. None for a row out of range.
    QMenu* makeRowMenu(int row);
    // The menu's removal of track `id`: the whole selection when the track is part of a selection
    // of several tracks, else that track alone.
    void removeFromProject(const QUuid& id);

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

signals:
    // After the model noted a selection change and the transport was told.
    void selectionNoted();

private:
    void listSelectionChanged();
    void modelSelectionChanged();
    void showModelSelection();

    model::AppModel& model_;
    playback::PlaybackController& playback_;
    PlaylistListModel* items_;
    bool writing_ = false;  // the list is writing its selection to the model
};

}  // namespace corvinelle::views
