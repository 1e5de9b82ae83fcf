#pragma once

// The transport's keys anywhere in the application's windows, unless the user is typing: space
// plays and pauses; Left and Right step the playhead, larger with Shift and faster the longer
// the key is held. An event filter on the application that looks only at events sent to a
// QWindow, so each key is seen once, before any widget; keys go on to the widgets whenever a
// popup is open, a text input has the focus, or the key is not the transport's.
//
// Ctrl+Y is not handled here: redo owns it.
//
// Threads: main thread (event dispatch).

#include <QObject>
#include <QPointer>

namespace corvinelle::playback {

class PlaybackController;

class PlaybackKeyMonitor : public QObject {
    Q_OBJECT

public:
    // Installs itself on the application; removed when destroyed.
    explicit PlaybackKeyMonitor(PlaybackController& controller);
    ~PlaybackKeyMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<PlaybackController> controller_;
};

}  // namespace corvinelle::playback
