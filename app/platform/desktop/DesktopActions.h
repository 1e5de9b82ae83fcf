#pragma once

// Hand-offs to the user's desktop: showing a file in the file manager, opening a file or URL in
// the program the desktop chose for it, and preparing a mail message for the user to send.
//
// Threads: main thread only. composeMail() runs a local event loop while it waits, so the
// windows keep painting; user input waits until it returns.

#include <QString>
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

// Prepares a mail message to `to` with the subject, the body and one attached file through
// xdg-email; nothing is sent. True when the helper ended with status 0 or was still running
// after mailHandOffMillis (it is never killed, and is released when it ends); false when there
// is no xdg-email, it could not start or it ended with another status.
bool composeMail(const QString& to, const QString& subject, const QString& body,
                 const std::filesystem::path& attachment);

}  // namespace corvinelle::platform::desktop::DesktopActions
