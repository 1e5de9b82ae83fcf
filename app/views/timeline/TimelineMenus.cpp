/*
 * Builds the context menus of photo and music cells as plain item lists, carries out their trims,
 * resets and removals, and fills a QMenu from such a list. A builder first works out the cut point
 * under the anchor, which decides what is enabled, and its actions then capture that time and the
 * cell's values by copy. fillMenu either runs a chosen action at once or queues it behind the
 * menu's closing. The apply functions convert a time on the timeline into an in point, out point
 * or length of the media and pass it to the model.
 */
#include "app/views/timeline/TimelineMenus.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "app/looks/TitleSlide.h"
#include "app/motion/Clamp.h"
#include "app/motion/TimelineMath.h"
#include "app/model/AppModel.h"
#include "app/platform/async/Task.h"
#include "app/playback/PlaybackController.h"
#include "app/views/SymbolGlyphs.h"

namespace corvinelle::views {

namespace {

constexpr double kMusicMinFloorSecs = 0.25;
constexpr double kMusicMinFraction = 0.35;
constexpr double kTrimmedPointSecs = 0.001;
constexpr double kTrimmedShortfallSecs = 0.05;
constexpr int kGlyphSide = 16;
const QColor kDestructiveRed = QColor::fromRgb(0xff, 0x3b, 0x30);

// Clamps the offset to the clip but returns `here` as given: for a start of 4 and a length of 6,
// here = 12 gives offset 6. Both edits are judged against the same least length m.
TrimPoint trimPoint(double here, double start, double len, double m) {
    const double off = motion::clamped(here - start, 0.0, len);
    return {here, off, isStartable(off, len, m), isEndable(off, len, m)};
}

// Deferred, so the model does not drop the cell while the menu opened on it is still closing.
MenuItem removeItem(std::function<void()> action) {
    return {.text = QStringLiteral("Remove from Project"), .deferred = true, .destructive = true, .action = std::move(action)};
}

MenuItem separator() { return {.separator = true}; }

QIcon destructiveIcon(qreal dpr) {
    // Allocated in device pixels and then given the ratio, so painting stays in points: at a ratio
    // of 2 the pixmap is 32 × 32 pixels and the glyph is still drawn in a 16 pt square with a 1 pt
    // margin.
    QPixmap pixmap(QSize(kGlyphSide, kGlyphSide) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, Symbol::MinusCircleFill, QRectF(1, 1, kGlyphSide - 2, kGlyphSide - 2), Qt::white,
                kDestructiveRed);
    return QIcon(pixmap);
}

}  // namespace

// The title test wins over isVideo, so a title clip gets no video facts. Mute and trim are asked
// of the model for videos only and stay false otherwise.
PhotoCellFacts photoCellFacts(const model::AppModel& model, const bridge::ClipDTO& clip, bool isVideo) {
    PhotoCellFacts facts;
    facts.isTitle = looks::TitleSlide::isTitleClip(clip);
    facts.isVideo = isVideo && !facts.isTitle;
    if (facts.isVideo) {
        facts.isMuted = model.isVideoMuted(clip.asset_path);
        facts.hasTrim = model.videoHasTrim(clip.asset_path);
    }
    // The model's longest length is never below its shortest, so the shortest is the bound.
    facts.minLengthSecs = facts.isVideo ? model::AppModel::minVideoDurationSecs : model::AppModel::minClipDurationSecs;
    return facts;
}

TrimPoint videoTrimPoint(const motion::ClipRange& range, std::size_t index, const std::vector<motion::ClipRange>& ranges,
                         double minLengthSecs, const AnchorReading& anchor) {
    const auto i = static_cast<std::int64_t>(index);
    const double lo = motion::TimelineMath::slideStart(i, ranges);
    const double hi = motion::TimelineMath::slideEnd(i, ranges);
    // The slide can begin before the clip does. With a slide from 4 to 10 and a clip from 5 to 10,
    // an anchor time of 4.5 becomes 5, the clip's start, with offset 0.
    const double here = motion::clamped(anchor.time(lo, hi, minLengthSecs), range.start, range.end);
    return trimPoint(here, range.start, range.duration(), minLengthSecs);
}

double musicMinimumSecs(double placedSecs) {
    return std::min(model::AppModel::minMusicSegmentSecs, std::max(kMusicMinFloorSecs, kMusicMinFraction * placedSecs));
}

// The same minimum goes to the anchor and to the enabled tests, so the time offered and the room
// checked follow one limit.
TrimPoint musicTrimPoint(const bridge::AudioTrackRange& track, const AnchorReading& anchor) {
    const double len = track.duration();
    const double m = musicMinimumSecs(len);
    return trimPoint(anchor.time(track.start(), track.end(), m), track.start(), len, m);
}

// The tolerances absorb rounding: for a 10 s file, a usable 9.97 s still counts as whole, while
// 9.9 s counts as trimmed.
bool isTrackTrimmed(const bridge::PlaylistItem& item) {
    return item.musicInSecs > kTrimmedPointSecs || item.musicOutSecs > kTrimmedPointSecs ||
           item.usableDuration() + kTrimmedShortfallSecs < item.duration;
}

// The actions hold copies of the range and the Here time, so they stay valid after the layout's
// ranges are rebuilt. Start and end are enabled separately, as a point near one edge may leave
// room for only one of them.
std::vector<MenuItem> videoTrimMenuItems(const motion::ClipRange& range, std::size_t index,
                                         const std::vector<motion::ClipRange>& ranges, const PhotoCellFacts& facts,
                                         const AnchorReading& anchor, MenuServices services) {
    const TrimPoint at = videoTrimPoint(range, index, ranges, facts.minLengthSecs, anchor);
    const std::string path = range.clip.asset_path;
    return {
        {.text = QStringLiteral("Set Start Here"), .enabled = at.startable, .deferred = true,
         .action = [services, range, here = at.here] { applyVideoSetStartHere(services, range, here); }},
        {.text = QStringLiteral("Set End Here"), .enabled = at.endable, .deferred = true,
         .action = [services, range, here = at.here] { applyVideoSetEndHere(services, range, here); }},
        {.text = QStringLiteral("Reset Length"), .enabled = facts.hasTrim, .deferred = true,
         .action = [services, path] { applyVideoResetLength(services, path); }},
        separator(),
    };
}

std::vector<MenuItem> photoClipMenu(const motion::ClipRange& range, std::size_t index,
                                    const std::vector<motion::ClipRange>& ranges, const PhotoCellFacts& facts,
                                    const AnchorReading& anchor, MenuServices services) {
    model::AppModel& model = services.model;
    if (facts.isTitle) {
        // The title slide's menu ends here: it has a switch instead of a removal, so it never
        // reaches the removal item below.
        return {{.text = QStringLiteral("Disable Title Slide"),
                 .action = [&model] { model.setTitleSlideEnabled(false); }}};
    }
    std::vector<MenuItem> items;
    if (facts.isVideo) {
        items = videoTrimMenuItems(range, index, ranges, facts, anchor, services);
        // Not deferred, unlike the trims: fillMenu calls it directly when the entry is triggered.
        items.push_back({.text = facts.isMuted ? QStringLiteral("Unmute Video Sound") : QStringLiteral("Mute Video Sound"),
                         .action = [&model, path = range.clip.asset_path] { model.toggleVideoMute(path); }});
    }
    items.push_back(removeItem([services, clip = range.clip] { removeClipFromProject(services, clip); }));
    return items;
}

// Takes the model alone, since the music actions do not use the transport. Reset depends on the
// playlist item's own trim, not on the anchor.
std::vector<MenuItem> musicTrimMenuItems(const bridge::AudioTrackRange& track, const AnchorReading& anchor,
                                         model::AppModel& model) {
    const TrimPoint at = musicTrimPoint(track, anchor);
    return {
        {.text = QStringLiteral("Set Start Here"), .enabled = at.startable, .deferred = true,
         .action = [&model, track, here = at.here] { applyMusicSetStartHere(model, track, here); }},
        {.text = QStringLiteral("Set End Here"), .enabled = at.endable, .deferred = true,
         .action = [&model, track, here = at.here] { applyMusicSetEndHere(model, track, here); }},
        {.text = QStringLiteral("Reset Length"), .enabled = isTrackTrimmed(track.item()), .deferred = true,
         .action = [&model, id = track.id()] { applyMusicResetLength(model, id); }},
        separator(),
    };
}

std::vector<MenuItem> musicClipMenu(const bridge::AudioTrackRange& track, const AnchorReading& anchor,
                                    MenuServices services) {
    std::vector<MenuItem> items = musicTrimMenuItems(track, anchor, services.model);
    items.push_back(removeItem([services, id = track.id()] { removeTrackFromProject(services, id); }));
    return items;
}

// Moves the in point forward and shortens the length by the same amount, so the end of the used
// footage stays put. For a range from 4 to 10 with trim-in 1, here = 6 gives offset 2, length 4
// and trim-in 3.
void applyVideoSetStartHere(MenuServices services, const motion::ClipRange& range, double here) {
    const double off = motion::clamped(here - range.start, 0.0, range.duration());
    services.model.setClipTrim(range.clip.asset_path, range.duration() - off, range.clip.trim_in_secs + off, true);
    // Comes after the trim, so that the transport takes up the duration that results from it.
    services.playback.syncDuration(true);
}

// The offset is itself the new length and the in point stays. For a range from 4 to 10, here = 6
// leaves a length of 2.
void applyVideoSetEndHere(MenuServices services, const motion::ClipRange& range, double here) {
    const double off = motion::clamped(here - range.start, 0.0, range.duration());
    services.model.setClipTrim(range.clip.asset_path, off, range.clip.trim_in_secs, true);
    services.playback.syncDuration(true);
}

void applyVideoResetLength(MenuServices services, const std::string& path) {
    services.model.resetVideoLength(path, true);
    services.playback.syncDuration(true);
}

// Adds the offset to the current in point because the model trims in file time, not timeline time.
// With an in point of 2 and a cut 3 s into the track, the new in point is 5; the effective out
// point is passed along, so the end is kept.
void applyMusicSetStartHere(model::AppModel& model, const bridge::AudioTrackRange& track, double here) {
    const double off = motion::clamped(here - track.start(), 0.0, track.duration());
    const auto& item = track.item();
    model.setMusicTrim(item.id(), item.musicInSecs + off, item.effectiveOutSecs(), true);
}

void applyMusicSetEndHere(model::AppModel& model, const bridge::AudioTrackRange& track, double here) {
    const double off = motion::clamped(here - track.start(), 0.0, track.duration());
    const auto& item = track.item();
    // The out point also counts from the start of the file, hence the added in point: in 2 and a
    // cut 3 s into the track give out 5.
    model.setMusicTrim(item.id(), item.musicInSecs, item.musicInSecs + off, true);
}

// Zero for both points is the state that isTrackTrimmed reads as having neither an in nor an out
// point.
void applyMusicResetLength(model::AppModel& model, const QUuid& id) { model.setMusicTrim(id, 0.0, 0.0, true); }

void removeClipFromProject(MenuServices services, const bridge::ClipDTO& clip) {
    model::AppModel& model = services.model;
    const auto& selected = model.selectedClipIds();
    // A lone selected clip, or a clip outside the selection, takes the other branch, so choosing
    // removal on an unselected cell leaves the selection's media alone.
    if (selected.size() > 1 && selected.contains(clip.id)) {
        model.removeSelection();
    } else {
        async::spawn(model.removeMedia(clip.asset_path), services.lifetime);
    }
}

void removeTrackFromProject(MenuServices services, const QUuid& id) {
    model::AppModel& model = services.model;
    const auto& selected = model.selectedPlaylistItemIds();
    if (selected.size() > 1 && selected.contains(id)) {
        model.removeSelection();
    } else {
        // Only the given id goes into the list, even when other tracks are selected. The task runs
        // under the strip's token and can be cancelled with it.
        async::spawn(model.removePlaylistItems({id}), services.lifetime);
    }
}

void runAfterContextMenuDismisses(QObject* context, std::function<void()> action) {
    QTimer::singleShot(0, context, std::move(action));
}

void fillMenu(QMenu& menu, const std::vector<MenuItem>& items, QObject* context) {
    // Guards the deferred entries: if the context is gone by the time one is triggered, the action
    // is skipped instead of queued on a dead object. Entries that are not deferred run without
    // this check.
    const QPointer<QObject> target(context);
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.text);
        action->setEnabled(item.enabled);
        if (item.destructive) action->setIcon(destructiveIcon(menu.devicePixelRatioF()));
        // The lambda keeps its own copy of the action, so `items` may be destroyed once this
        // function returns. With the menu as receiver, the connection ends when the menu does.
        QObject::connect(action, &QAction::triggered, &menu, [target, deferred = item.deferred, run = item.action] {
            if (!deferred) {
                run();
            } else if (target) {
                runAfterContextMenuDismisses(target, run);
            }
        });
    }
}

std::optional<std::size_t> topmostTrackAt(double x, const std::vector<QRectF>& frames,
                                          const std::vector<bool>& selected) {
    std::optional<std::size_t> found;
    bool foundSelected = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Left edge included, right edge excluded, so at an edge shared by two neighbours only the
        // right one matches.
        if (!(frames[i].left() <= x && x < frames[i].right())) continue;
        // A `selected` list shorter than the frames counts the rest as unselected.
        const bool isSelected = i < selected.size() && selected[i];
        // A later hit replaces the earlier one unless that would swap a selected cell for an
        // unselected one. If frames 0 and 1 both cover x and only 0 is selected, 0 stays; if both
        // or neither are selected, 1 wins.
        if (!found || isSelected || !foundSelected) {
            found = i;
            foundSelected = isSelected;
        }
    }
    return found;
}

}  // namespace corvinelle::views
