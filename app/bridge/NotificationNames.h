#pragma once

#include <QLatin1StringView>

// The names under which parts of the application broadcast to each other through the
// NotificationHub. Each text equals its identifier. Posted on the main thread; observers run there.
namespace corvinelle::bridge {

// The soundtrack's ingredients changed (music, trims, timeline, order, undo): the playback
// controller reloads the soundtrack. No object.
inline constexpr QLatin1StringView corvinellePreviewAudioNeedsReload{"corvinellePreviewAudioNeedsReload"};
// The muted video paths changed, the project was reset, or undo/redo ran: playback re-applies the
// video clips' sound at the current time. No object.
inline constexpr QLatin1StringView corvinelleVideoAudioNeedsSync{"corvinelleVideoAudioNeedsSync"};
// A project was opened, or undo/redo ran: the main window refreshes playback. No object.
inline constexpr QLatin1StringView corvinelleProjectDidLoad{"corvinelleProjectDidLoad"};
// The system asked the application to open files. Object: QVariant::fromValue(QList<QUrl>).
inline constexpr QLatin1StringView corvinelleOpenProjectURLs{"corvinelleOpenProjectURLs"};
// Open menus of the controls bar should close. No object.
inline constexpr QLatin1StringView corvinelleControlsMenusShouldDismiss{"corvinelleControlsMenusShouldDismiss"};

}  // namespace corvinelle::bridge
