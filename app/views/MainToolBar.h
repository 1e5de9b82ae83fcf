#pragma once

// The main window's fixed toolbar: the mark, the project's name and the slideshow's length on
// the left; play/pause, Import Media and Import Music; the export area at the trailing end.
// An action without a handler is shown disabled.
//
// Threads: main thread.

#include <QToolBar>

#include <functional>

class QLabel;
class QToolButton;

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::views {

class PlaybackPlayPauseToolbarButton;
class TopBarExportControls;

struct ToolbarActions {
    std::function<void()> togglePlayback;
    std::function<void()> importMedia;
    std::function<void()> importMusic;
    std::function<void()> exportMovie;
};

class MainToolBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int nameSpacing = 8;
    static constexpr double markSize = 18.0;

    MainToolBar(model::AppModel& model, ToolbarActions actions, QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QLabel* lengthLabel() const { return length_; }
    PlaybackPlayPauseToolbarButton* playPauseButton() const { return playPause_; }
    QToolButton* importMediaButton() const { return importMedia_; }
    QToolButton* importMusicButton() const { return importMusic_; }
    TopBarExportControls* exportControls() const { return export_; }

private:
    void showTexts();

    model::AppModel& model_;
    QLabel* name_;
    QLabel* length_;
    PlaybackPlayPauseToolbarButton* playPause_;
    QToolButton* importMedia_;
    QToolButton* importMusic_;
    TopBarExportControls* export_;
};

}  // namespace corvinelle::views
