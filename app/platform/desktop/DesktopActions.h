#pragma once

// Hand-offs to the user's desktop: showing a file in the file manager, opening a file or URL in
// the program the desktop chose for it, preparing a mail message for the user to send, and the
// application's short sounds.
//
// Threads: main thread only. composeMail() runs a local event loop while it waits, so the
// windows keep painting; user input waits until it returns.

#include <QString>
#include <QStringView>
#include <QUrl>

#include <filesystem>

namespace corvinelle::platform::desktop::DesktopActions {

// How long composeMail() waits for the mail helper before it counts as handled: some mail
// programs keep the helper running until their window closes.
inline constexpr int mailHandOffMillis = 5000;

// Shows `path` selected in the file manager (the FileManager1 D-Bus service); where no such
// service answers, opens the folder holding it. Returns whether either was taken.
bool revealInFileManager(const std::filesystem::path& path);

// Opens `url` with the desktop's default program for it (a file, a folder, a "mailto:" draft).
bool openWithDefaultApplication(const QUrl& url);

// Plays one of the application's named sounds once, without waiting for it: "Glass" is the
// chime of a finished export. Returns false, playing nothing, for a name it does not know and
// on a machine with no audio output.
bool playSound(QStringView name);

// Prepares a mail message to `to` with the subject, the body and one attached file through
// xdg-email; nothing is sent. True when the helper ended with status 0 or was still running
// after mailHandOffMillis (it is never killed, and is released when it ends); false when there
// is no xdg-email, it could not start or it ended with another status.
bool composeMail(const QString& to, const QString& subject, const QString& body,
                 const std::filesystem::path& attachment);

}  // namespace corvinelle::platform::desktop::DesktopActions
