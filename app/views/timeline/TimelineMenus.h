#pragma once

// The menus of the timeline's cells: a photo cell offers the title slide's switch, a video's
// trims at the Here time, its length reset and mute, and the removal; a music cell offers the
// track's trims, reset and removal. Each builder returns plain items from the cell's values and
// the facts read when the menu opens; each item's action keeps the values of that build, so a
// playhead or a model that moves before it runs changes nothing it does. Trims, resets and
// removals are deferred until the menu has closed.
//
// Threads: main thread.

#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/PlaylistItem.h"
#include "app/motion/ClipRange.h"
#include "app/platform/async/CancelToken.h"
#include "app/views/timeline/ContextMenuAnchor.h"

class QMenu;
class QObject;

namespace corvinelle::model {
class AppModel;
}
namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::views {

struct MenuItem {
    QString text;
    bool enabled = true;
    bool separator = false;
    bool deferred = false;     // runs after the menu has closed
    bool destructive = false;  // shown with the red minus glyph
    std::function<void()> action;
};

// What the actions act on; both outlive every menu of the strip. The removals run as chains under
// `lifetime`, which the strip cancels when it goes.
struct MenuServices {
    model::AppModel& model;
    playback::PlaybackController& playback;
    async::CancelToken lifetime = async::CancelToken::none();
};

// A photo cell's facts at the build. Whether the clip is a video comes from the lane's facts, so
// opening a menu probes no file.
struct PhotoCellFacts {
    bool isTitle = false;
    bool isVideo = false;
    bool isMuted = false;
    bool hasTrim = false;        // the model's videoHasTrim
    double minLengthSecs = 0.0;  // the shortest length the model allows the clip
};
PhotoCellFacts photoCellFacts(const model::AppModel& model, const bridge::ClipDTO& clip, bool isVideo);

// Where a trim at the Here time would cut, and which edits have room there.
struct TrimPoint {
    double here = 0.0;
    double offset = 0.0;  // from the clip's or track's own start, within its length
    bool startable = false;
    bool endable = false;
};
// A video placed as ranges[index] = range, asked over its slide's own span (from the previous
// clip's end), the Here time then kept within the clip.
TrimPoint videoTrimPoint(const motion::ClipRange& range, std::size_t index, const std::vector<motion::ClipRange>& ranges,
                         double minLengthSecs, const AnchorReading& anchor);
TrimPoint musicTrimPoint(const bridge::AudioTrackRange& track, const AnchorReading& anchor);
// The least a music trim may keep, for a track placed this long: min(1.5, max(0.25, 0.35 × len)).
double musicMinimumSecs(double placedSecs);
// An in or out point set, or a usable span shorter than the file.
bool isTrackTrimmed(const bridge::PlaylistItem& item);

std::vector<MenuItem> photoClipMenu(const motion::ClipRange& range, std::size_t index,
                                    const std::vector<motion::ClipRange>& ranges, const PhotoCellFacts& facts,
                                    const AnchorReading& anchor, MenuServices services);
// "Set Start Here", "Set End Here", "Reset Length" and a separator.
std::vector<MenuItem> videoTrimMenuItems(const motion::ClipRange& range, std::size_t index,
                                         const std::vector<motion::ClipRange>& ranges, const PhotoCellFacts& facts,
                                         const AnchorReading& anchor, MenuServices services);
std::vector<MenuItem> musicClipMenu(const bridge::AudioTrackRange& track, const AnchorReading& anchor,
                                    MenuServices services);
std::vector<MenuItem> musicTrimMenuItems(const bridge::AudioTrackRange& track, const AnchorReading& anchor,
                                         model::AppModel& model);

// The actions. A video's trims and reset also bring the transport's duration up to date; a
// track's make no call on playback.
void applyVideoSetStartHere(MenuServices services, const motion::ClipRange& range, double here);
void applyVideoSetEndHere(MenuServices services, const motion::ClipRange& range, double here);
void applyVideoResetLength(MenuServices services, const std::string& path);
void applyMusicSetStartHere(model::AppModel& model, const bridge::AudioTrackRange& track, double here);
void applyMusicSetEndHere(model::AppModel& model, const bridge::AudioTrackRange& track, double here);
void applyMusicResetLength(model::AppModel& model, const QUuid& id);
// One of several selected clips takes the whole selection with it (as Delete would, but also
// while a text field has the focus: the user chose it from the menu); otherwise the clip's media
// alone goes.
void removeClipFromProject(MenuServices services, const bridge::ClipDTO& clip);
// The same rule for a track and the playlist selection, the selection in playlist order.
void removeTrackFromProject(MenuServices services, const QUuid& id);

// Queues `action` for a later turn of the event loop, after the menu has closed; it is dropped
// when `context` goes first.
void runAfterContextMenuDismisses(QObject* context, std::function<void()> action);

// The menu's entries; deferred actions are queued with `context`. Disabled items stay visible.
void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, QObject* context);

// The music cell drawn on top at x: selected cells lie above unselected ones, later tracks above
// earlier ones. A 0-wide frame holds nothing.
std::optional<std::size_t> topmostTrackAt(double x, const std::vector<QRectF>& frames,
                                          const std::vector<bool>& selected);

}  // namespace corvinelle::views
