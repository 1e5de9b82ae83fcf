#pragma once

// The toolbar's play/pause button: "Play" with the play glyph while stopped, "Pause" with the
// pause glyph while playing. It shows what it is told and reports clicks; the Space key belongs
// to the transport's own keyboard handling, not to this button.
//
// Threads: main thread.

#include <QToolButton>

namespace corvinelle::views {

class PlaybackPlayPauseToolbarButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int glyphSize = 16;

    explicit PlaybackPlayPauseToolbarButton(QWidget* parent = nullptr);
    bool isPlaying() const { return playing_; }
    void setPlaying(bool playing);

signals:
    void toggleRequested();

private:
    void showState();
    bool playing_ = false;
};

}  // namespace corvinelle::views
