#pragma once

// The problem-report package: a folder of plain texts a developer needs after a crash (machine
// facts, the breadcrumb log, the system's crash records of this program with the user's home
// folders and media file names scrubbed out, a description) and its zip, ready to attach to a mail.
//
// The package lives in a private folder of the user's own in the temporary folder,
// <temp>/corvinelle-<uid> (mode 0700): the temporary folder is shared, and a package there could
// be read, or a planted link followed, by another user. Each package is
// "Corvinelle-Crash-<UTC stamp>" with the zip of the same name beside it; both stay after the
// mail is prepared. A second package within the same second replaces the first.
//
// Threads: main thread (it runs the zip tool and waits for it).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace corvinelle::shell::ProblemReportPackage {

// One crash record of this program written by the system: an apport report file, or a
// systemd-coredump journal entry whose text a command prints.
struct DiagnosticReport {
    QString name;               // as packed and listed: the file's own name, or a made-up one
    std::int64_t modifiedSecs = 0;  // whole seconds since 1970 UTC; 0 when unknown
    std::filesystem::path file;     // the report file; empty for a journal entry
    QStringList command;            // for a journal entry: the program and arguments printing it

    bool operator==(const DiagnosticReport&) const = default;
};

struct Package {
    std::filesystem::path zip;
    QString summary;  // the mail's body
};

// The zip tool ended with a failure status. what() is its error output (UTF-8), or "zip failed".
class ZipError : public std::runtime_error {
public:
    ZipError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    const char* domain() const noexcept { return "CrashReportService"; }
    int code() const noexcept { return status_; }

private:
    int status_;
};

inline constexpr char defaultZipProgram[] = "/usr/bin/zip";

// Builds the package for `reports` (newest first; possibly none). Throws the first failure
// (std::runtime_error or corvinelle::Error, what() for the user); what was written stays. A
// report that can't be read is packed empty.
Package buildPackage(const std::vector<DiagnosticReport>& reports, const QString& zipProgram = defaultZipProgram);

// The private folder packages are made in; created when missing. Throws, naming it, when it is
// not a real folder of this user closed to everyone else.
std::filesystem::path privatePackageRoot();

// Home folders lose the user's name ("/home/<redacted>/…"), and a path's last component that
// names a photo, video, sound or project file becomes "<media>".
QString sanitizeCrashText(const QString& text);

// Eight "key: value" lines, no line feed after the last.
QString machineSpecsText();

// "1.2 (45)"; an empty part reads "?".
QString appVersionLabel();
QString versionLabel(const QString& shortVersion, const QString& build);

// The report's bytes as text: strict UTF-8, else Latin-1. Empty when it can't be read. apport
// stores the core dump and other binary fields base64-encoded: memory the sanitiser can't scrub,
// so each such field keeps only its key, with "(removed)" as value.
QString reportText(const DiagnosticReport& report);

// What `command` (a program and its arguments) prints, when it ends with status 0 within
// `timeoutMillis`; it is killed after that.
std::optional<QByteArray> commandOutput(const QStringList& command, int timeoutMillis);

// Zips the contents of `folder` into `zip` (an earlier file there is replaced). Throws the
// program's start error as std::runtime_error, a failure status as ZipError.
void zipDirectory(const std::filesystem::path& folder, const std::filesystem::path& zip,
                  const QString& program = defaultZipProgram);

// Texts of the package, for the given report names.
QString readmeText(const QStringList& reportNames);
QString noReportNoteText();
QString summaryText(const QStringList& reportNames);

}  // namespace corvinelle::shell::ProblemReportPackage
