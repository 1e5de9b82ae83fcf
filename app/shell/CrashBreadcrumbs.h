#pragma once

// A short, redacted diary of what the user did and what the application went through, for
// problem reports: one line per event, "<UTC time> [<category>] <message>", in
// <support folder>/CrashReports/breadcrumbs.log. Home, media and temporary paths become "<path>"
// before anything reaches the file; once the file passes maxBytes it is cut back to its newest
// whole lines.
//
// Threads: log() may be called from any thread and returns at once; it only sanitises and
// stamps the line. Every file access happens in order on one writer thread of this service.
// snapshotData(), copySnapshot() and flush() wait for that thread to finish what was queued
// before them. At exit the writer drains its queue before it stops; a line queued when the
// process is killed is lost.

#include <QByteArray>
#include <QString>

#include <filesystem>

namespace corvinelle::shell::CrashBreadcrumbs {

// Above this size in bytes the file is trimmed; a file of exactly this size is kept whole.
inline constexpr qint64 maxBytes = 65536;
// How much a trim keeps at most, in user-perceived characters.
inline constexpr qsizetype trimKeepCharacters = 49152;
// The longest message or category written, in user-perceived characters.
inline constexpr qsizetype maxTextCharacters = 240;

// Queues one line. A message that sanitises to nothing writes nothing; the category is written
// as it sanitises, "[]" when empty. Never fails.
void log(const QString& message, const QString& category = QStringLiteral("app"));

// The log file's bytes after every line queued before the call is written; empty when the file
// is missing or unreadable.
QByteArray snapshotData();

// Writes the snapshot to `destination` through a temporary file renamed over it. Throws
// corvinelle::Error when it cannot be written (its folder missing, for one); the log is untouched.
void copySnapshot(const std::filesystem::path& destination);

// Returns once every line queued before the call is in the file (called at quit).
void flush();

// The log file; creates its folder (a failure is ignored).
std::filesystem::path logURL();

// Paths redacted, cut to maxTextCharacters, line feeds made spaces, ends trimmed.
QString sanitize(const QString& text);

}  // namespace corvinelle::shell::CrashBreadcrumbs
