/*
 * Gathers machine details, breadcrumbs and crash reports into a folder and packs it into a zip for
 * a problem report. buildPackage() drives the rest: it gets a private root, writes the files,
 * passes each report from reportText() through sanitizeCrashText(), and runs the zip tool last,
 * over what the folder then holds. A report that can't be read gives an empty text and doesn't
 * stop the package, while failures to create, write or zip are thrown.
 */
#include "app/shell/ProblemReportPackage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "app/brand/AppVersion.h"
#include "app/document/ProjectStore.h"
#include "app/intake/MediaTypes.h"
#include "app/shell/CrashBreadcrumbs.h"

namespace corvinelle::shell::ProblemReportPackage {

namespace fs = std::filesystem;

namespace {

// A journal entry's text comes from coredumpctl, which reads the journal; a stuck journal must
// not hold the report for good.
constexpr int reportCommandTimeoutMillis = 10000;

QString filePathOf(const fs::path& path) { return QString::fromStdString(path.string()); }

// Strict UTF-8 decides; anything else is taken byte for byte as Latin-1.
QString decodeUtf8OrLatin1(const QByteArray& bytes, bool* wasUtf8 = nullptr) {
    // decode() returns a lazy result that does its work on conversion to QString, so hasError()
    // means something just after this assignment; with auto in place of QString it would be asked
    // too early. Latin-1 has a character for each byte, so the fallback can't fail: byte E9 before
    // a space is invalid UTF-8 and becomes "é".
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    const bool valid = !decoder.hasError();
    if (wasUtf8) *wasUtf8 = valid;
    return valid ? text : QString::fromLatin1(bytes);
}

void writeText(const fs::path& path, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves no half-written file under the final name.
    QSaveFile file(filePathOf(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error("Could not write " + path.string() + ": " + file.errorString().toStdString());
    }
}

// Gives an empty text for a file that can't be opened, which lets machineModel() move on to its
// next source. At most 4096 bytes are read, cut at the first zero byte and then at the first line
// end.
QString firstLineOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Device-tree texts end in a zero byte.
    QByteArray bytes = file.read(4096);
    if (const auto zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Joins vendor and product name from the DMI tables, and either one alone will do. The device tree
// is asked when both are empty, as on many ARM boards.
QString machineModel() {
    QStringList parts;
    for (const char* path : {"/sys/class/dmi/id/sys_vendor", "/sys/class/dmi/id/product_name"}) {
        const QString part = firstLineOf(QString::fromLatin1(path));
        if (!part.isEmpty()) parts << part;
    }
    if (!parts.isEmpty()) return parts.join(QLatin1Char(' '));
    const QString board = firstLineOf(QStringLiteral("/proc/device-tree/model"));
    return board.isEmpty() ? QStringLiteral("unknown") : board;
}

// apport writes a binary field as "Key: base64" followed by its data on lines that start with a
// space; those lines are dropped as they are read, so a core dump never sits in memory whole.
QByteArray readApportReport(QFile& file) {
    static const QRegularExpression binaryField(QStringLiteral(R"(^([A-Za-z0-9._-]+): base64\s*$)"));
    QByteArray kept;
    bool skipping = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.isEmpty()) break;  // a read error
        // Lines with a leading space are dropped only after a binary field's header. The same kind
        // of continuation line under a text field is kept, because skipping is false there.
        if (skipping && line.startsWith(' ')) continue;
        skipping = false;
        // The cheap suffix test keeps the pattern off most lines; the second form covers a last
        // line without a line end. "CoreDump: base64" is kept as "CoreDump: (removed)", and the
        // data lines after it are dropped until a line starts without a space.
        if (line.endsWith("base64\n") || line.endsWith("base64")) {
            const auto match = binaryField.match(QString::fromLatin1(line).trimmed());
            if (match.hasMatch()) {
                kept += match.captured(1).toLatin1() + ": (removed)\n";
                skipping = true;
                continue;
            }
        }
        kept += line;
    }
    return kept;
}

// The set removes extensions that occur in more than one list, and escaping keeps a special
// character in a name from acting as pattern syntax. The names are sorted, so a short extension
// can come before a longer one that begins with it; the lookahead in sanitizeCrashText() makes the
// match go on to the longer one.
QString extensionAlternatives() {
    std::set<std::string> all;
    for (const auto* set : {&intake::DropImport::imageExtensions(), &intake::DropImport::videoExtensions(),
                            &intake::DropImport::audioExtensions()})
        all.insert(set->begin(), set->end());
    all.insert(std::string(document::ProjectStore::fileExtension));
    all.insert(std::string(document::ProjectStore::legacyFileExtension));
    QStringList names;
    for (const auto& ext : all) names << QRegularExpression::escape(QString::fromStdString(ext));
    return names.join(QLatin1Char('|'));
}

QString reportList(const QStringList& names, const QString& none) {
    return names.isEmpty() ? none : names.join(QStringLiteral(", "));
}

}  // namespace

// "1.2" and "34" give "1.2 (34)"; an empty part becomes a question mark, as in "? (34)".
QString versionLabel(const QString& shortVersion, const QString& build) {
    const auto orUnknown = [](const QString& part) { return part.isEmpty() ? QStringLiteral("?") : part; };
    return orUnknown(shortVersion) + QStringLiteral(" (") + orUnknown(build) + QStringLiteral(")");
}

QString appVersionLabel() { return versionLabel(brand::AppVersion::shortVersion(), brand::AppVersion::build()); }

QString machineSpecsText() {
    const QString bundle = QGuiApplication::desktopFileName();
    // Configured processors include those switched off at the moment; the online count leaves them
    // out.
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // Multiplied as doubles, because the byte count can exceed a 32-bit long. 4194304 pages of
    // 4096 bytes, divided by 1024 cubed, print as 16.0.
    const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
    const double pageBytes = static_cast<double>(sysconf(_SC_PAGESIZE));
    const QStringList lines{
        QStringLiteral("app_version: ") + appVersionLabel(),
        QStringLiteral("bundle_id: ") + (bundle.isEmpty() ? QStringLiteral("unknown") : bundle),
        QStringLiteral("os: ") + QSysInfo::prettyProductName(),
        QStringLiteral("model: ") + machineModel(),
        QStringLiteral("cpu_count: ") + QString::number(processors),
        QStringLiteral("active_cpu_count: ") + QString::number(online),
        QStringLiteral("ram_gb: ") + QString::asprintf("%.1f", pages * pageBytes / 1073741824.0),
        QStringLiteral("locale: ") + QLocale::system().name(),
    };
    return lines.join(QLatin1Char('\n'));
}

QString sanitizeCrashText(const QString& text) {
    constexpr auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // A home or removable-media folder keeps its place but loses the user's name, which runs to
    // the next slash, quote, white space or backslash.
    static const QRegularExpression homes(QStringLiteral(R"((?:file://)?(/Users|/home|/run/media|/media)/[^/"'\s\\]+)"),
                                          options);
    // A last path component naming a photo, video, sound or project file: spaces allowed, up to
    // a slash, quote, backslash or line end; the extension must not run on into a longer word.
    static const QRegularExpression media(
        QStringLiteral(R"(/[^/"'\\\r\n]+?\.(?:%1)(?![\p{L}\p{N}]))").arg(extensionAlternatives()), options);

    QString result;
    qsizetype from = 0;
    for (auto it = homes.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString folder = match.captured(1).toLower();
        // Matching ignores case, so the folder is written back in one spelling: "/USERS" as
        // "/Users", the others in lower case.
        const QString canonical = folder == QStringLiteral("/users") ? QStringLiteral("/Users") : folder;
        // Copies the text between the previous match and this one; the part after the last match
        // is added below the loop.
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += canonical + QStringLiteral("/<redacted>");
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    result.replace(media, QStringLiteral("/<media>"));
    return result;
}

// Gives no value for an empty command, a timeout, a crash or a non-zero exit code, so partial
// output isn't mistaken for a full answer.
std::optional<QByteArray> commandOutput(const QStringList& command, int timeoutMillis) {
    if (command.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Also false when the program could not be started. Waiting collects the output as it comes,
    // so a long one doesn't fill the pipe and stall the command.
    if (!process.waitForFinished(timeoutMillis)) {
        process.kill();  // our own query, not the user's program
        // Collects the killed process before the QProcess object goes away.
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
}

// A report with a file is read from it; otherwise its command is run. Both ways a failure ends in
// an empty text.
QString reportText(const DiagnosticReport& report) {
    QByteArray bytes;
    if (!report.file.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(report.file, ec)) return {};
        QFile file(filePathOf(report.file));
        if (!file.open(QIODevice::ReadOnly)) return {};
        bytes = readApportReport(file);
    } else {
        bytes = commandOutput(report.command, reportCommandTimeoutMillis).value_or(QByteArray());
    }
    return decodeUtf8OrLatin1(bytes);
}

// The temporary folder is usually shared between users, so the name carries the user id, as in
// "corvinelle-1000", and the folder is checked before use.
fs::path privatePackageRoot() {
    const fs::path root = fs::path(QDir::tempPath().toStdString()) / ("corvinelle-" + std::to_string(getuid()));
    // Created with mode 0700 in a single step, so it isn't open to others even briefly. One that
    // exists already is accepted here and examined below.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("Could not create the folder " + root.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    // lstat() doesn't follow a symbolic link, so a link to a folder fails the directory test. Any
    // group or other permission is refused as well: 0700 passes, 0750 throws.
    if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("The folder " + root.string() +
                                 " is not a private folder of this user. Remove it and try again.");
    }
    return root;
}

QString readmeText(const QStringList& reportNames) {
    // The 35 dashes match the length of the title above them; change both together.
    return QStringLiteral("Corvinelle crash report (sanitized)\n") + QString(35, QLatin1Char('-')) +
           QStringLiteral("\nPaths under /home/\u2026 and media file names are redacted.\n"
                          "Contents: machine-specs.txt, breadcrumbs.log, crash-*.ips (if any).\n\n"
                          "App: ") +
           appVersionLabel() + QStringLiteral("\nReports included: ") + reportList(reportNames, QStringLiteral("(none)"));
}

QString noReportNoteText() {
    return QStringLiteral(
        "No Corvinelle .ips/.crash file was found in DiagnosticReports.\n"
        "This package may reflect an unclean exit (force quit or hard crash before the system wrote a report).");
}

QString summaryText(const QStringList& reportNames) {
    return QStringLiteral("Corvinelle crash report\n\nVersion: ") + appVersionLabel() + QStringLiteral("\nOS: ") +
           QSysInfo::prettyProductName() + QStringLiteral("\nDiagnostic reports: ") +
           reportList(reportNames, QStringLiteral("none found")) +
           QStringLiteral("\n\nThe zip attachment is sanitized (no photo/music filenames or home-folder paths).");
}

void zipDirectory(const fs::path& folder, const fs::path& zip, const QString& program) {
    std::error_code ec;
    // symlink_status() also sees a dangling link, which exists() on the path would miss. An old
    // archive has to go first, because zip adds to an existing file and would keep its former
    // entries.
    if (fs::exists(fs::symlink_status(zip, ec))) {
        fs::remove(zip, ec);
        if (ec) throw std::runtime_error("Could not remove " + zip.string() + ": " + ec.message());
    }
    QProcess zipper;
    zipper.setProgram(program);
    zipper.setArguments({QStringLiteral("-qr"), filePathOf(zip), QStringLiteral(".")});
    // Run inside the folder with "." as input, so entry names are relative to it. A relative zip
    // path would be resolved from there too, so the caller passes an absolute one.
    zipper.setWorkingDirectory(filePathOf(folder));
    zipper.setStandardInputFile(QProcess::nullDevice());
    // Standard output goes to our own, while standard error is kept for the message of ZipError.
    zipper.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    zipper.start();
    if (!zipper.waitForStarted(-1)) throw std::runtime_error(zipper.errorString().toStdString());
    // Waiting reads the error pipe as it fills, so a long error output can't stall the tool.
    zipper.waitForFinished(-1);
    // A crashed tool has no useful exit code and is reported as -1. A tool that couldn't start has
    // already thrown a plain runtime_error above.
    const int status = zipper.exitStatus() == QProcess::NormalExit ? zipper.exitCode() : -1;
    if (status == 0) return;
    bool utf8 = false;
    const QString text = decodeUtf8OrLatin1(zipper.readAllStandardError(), &utf8);
    throw ZipError(status, utf8 ? text.toStdString() : std::string("zip failed"));
}

// The stamp has whole seconds, and its colons become dashes: "10:20:30Z" turns into "10-20-30Z".
// Two packages made within the same second share a name, and the later one replaces the earlier.
Package buildPackage(const std::vector<DiagnosticReport>& reports, const QString& zipProgram) {
    QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    const std::string name = "Corvinelle-Crash-" + stamp.toStdString();
    const fs::path root = privatePackageRoot();
    const fs::path folder = root / name;
    const fs::path zip = root / (name + ".zip");

    std::error_code ec;
    // A leftover folder of the same name is emptied out, or its old files would be packed too.
    if (fs::exists(fs::symlink_status(folder, ec))) {
        fs::remove_all(folder, ec);
        if (ec) throw std::runtime_error("Could not remove " + folder.string() + ": " + ec.message());
    }
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("Could not create " + folder.string() + ": " + ec.message());

    writeText(folder / "machine-specs.txt", machineSpecsText());
    CrashBreadcrumbs::copySnapshot(folder / "breadcrumbs.log");
    QStringList names;
    int n = 0;
    for (const auto& report : reports) {
        // The running number keeps the files apart when two reports have the same name:
        // "crash-1-x" and "crash-2-x".
        ++n;
        // A slash in a name must not lead out of the folder.
        const QString packed = QStringLiteral("crash-%1-%2").arg(n).arg(QString(report.name).replace(QLatin1Char('/'), QLatin1Char('_')));
        writeText(folder / packed.toStdString(), sanitizeCrashText(reportText(report)));
        names << report.name;
    }
    if (reports.empty()) writeText(folder / "no-ips-found.txt", noReportNoteText());
    // Written after the loop, which collects the names it lists, and before zipping, so that it is
    // in the archive.
    writeText(folder / "README.txt", readmeText(names));
    zipDirectory(folder, zip, zipProgram);
    return {zip, summaryText(names)};
}

}  // namespace corvinelle::shell::ProblemReportPackage
