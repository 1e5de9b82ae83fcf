#pragma once

// Box 8 of the controls bar: the rights notice, the playlist as a compact list (or, while it is
// empty, a drop hint) and "Reset music duration(s)", which clears every track's in and out trim.
// The heading's trailing text is the number of tracks.
//
// Threads: main thread.

#include "app/views/ControlSection.h"

class QPushButton;

namespace corvinelle::views {

class ControlsBar;
class PlaylistListView;

class MusicSection : public ControlSection {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 160;
    static constexpr int maximumWidth = 240;
    static constexpr int hintMinimumWidth = 120;
    // A middle dot U+00B7 between spaces, a minus sign U+2212 before the 14.
    static QString emptyHint() { return QStringLiteral("Drop tracks \u00B7 \u221214 LUFS"); }

    explicit MusicSection(ControlsBar& bar, QWidget* parent = nullptr);

    QLabel* notice() const { return notice_; }
    QLabel* hint() const { return hint_; }
    PlaylistListView* list() const { return list_; }
    QPushButton* resetButton() const { return reset_; }

private:
    QLabel* notice_;
    QLabel* hint_;
    PlaylistListView* list_;
    QPushButton* reset_;
};

}  // namespace corvinelle::views
