#pragma once

// Ends in-window drags cleanly: while armed (a clip, track or library item being dragged), a
// left mouse release or Escape anywhere in the application posts timelineDragSessionEnded once
// through the NotificationHub, unless the drag's own gesture disarms first. The events pass on
// unchanged.
//
// Threads: main thread.

#include <QLatin1StringView>
#include <QObject>

namespace corvinelle::views {

// Posted with no object when an armed in-window drag ends by a release or Escape.
inline constexpr QLatin1StringView timelineDragSessionEnded{"Corvinelle.timelineDragSessionEnded"};

class DragSessionEndMonitor : public QObject {
    Q_OBJECT
public:
    // Installs the one monitor (replacing an armed one).
    static void arm();
    // Removes it, if armed.
    static void disarm();
    static bool isArmed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DragSessionEndMonitor() = default;
    static void scheduleEnd();
};

}  // namespace corvinelle::views
