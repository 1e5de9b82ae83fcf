/*
 * Ties a marker file, two settings and the system's crash records into one decision: whether to
 * ask the user about a crash. At launch markSessionStarted() must run before
 * checkForCrashOnLaunch(), because it turns a leftover marker into the pending flag that the check
 * reads. Records from apport and coredumpctl are merged, sorted and filtered against the stored
 * offer keys. Both the alert and the menu command then go through composeReport() to
 * presentEmail(), and end in markOffered(). The state that outlives the process is in Settings and
 * the marker file, so the order of writes matters more than the object's lifetime.
 */
#include "app/shell/CrashReportService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "app/document/ProjectStore.h"
#include "app/platform/desktop/DesktopActions.h"
#include "app/platform/desktop/Settings.h"
#include "app/shell/CrashBreadcrumbs.h"

namespace corvinelle::shell {

namespace fs = std::filesystem;
namespace Settings = platform::desktop::Settings;
using ProblemReportPackage::DiagnosticReport;

namespace {

// coredumpctl reads the journal; a slow one must not hold the launch for long.
constexpr int coredumpListTimeoutMillis = 5000;

QString filePathOf(const fs::path& path) { return QString::fromStdString(path.string()); }

// A record with its time in milliseconds, for sorting; an unknown time sorts as the oldest.
struct Dated {
    DiagnosticReport report;
    // The lowest qint64 keeps a record whose file time can't be read behind every dated one, so it
    // is the first to fall outside a limit.
    qint64 msecs = std::numeric_limits<qint64>::min();
};

// apport names a report after the executable's path, slashes made "_", then ".<uid>.crash":
// "_usr_bin_corvinelle.1000.crash". Any install folder counts; another program's name does not.
bool isApportReportOf(const QString& fileName, const QString& executableName) {
    // Traced: "_usr_bin_corvinelle.1000.crash" loses ".crash", then ".1000" because it parses as a
    // number, and "_usr_bin_corvinelle" ends with "_corvinelle", so it matches.
    // "_usr_bin_mycorvinelle.1000.crash" fails, since the underscore is part of the comparison.
    static const QString suffix = QStringLiteral(".crash");
    if (!fileName.endsWith(suffix) || executableName.isEmpty()) return false;
    QString stem = fileName.chopped(suffix.size());
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        bool numeric = false;
        stem.mid(dot + 1).toLongLong(&numeric);
        // Only a numeric tail is cut, so an executable whose own name contains a dot still matches
        // when no user id follows it.
        if (numeric) stem.truncate(dot);
    }
    return stem.endsWith(QLatin1Char('_') + executableName);
}

// Sorts everything before cutting, so the limit drops the oldest records whichever source they
// came from. A limit of 0 gives an empty list.
std::vector<DiagnosticReport> newestFirst(std::vector<Dated> dated, std::size_t limit) {
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        if (a.msecs != b.msecs) return a.msecs > b.msecs;
        return a.report.name < b.report.name;  // equal times in a fixed order
    });
    std::vector<DiagnosticReport> result;
    for (auto& d : dated) {
        if (result.size() == limit) break;
        result.push_back(std::move(d.report));
    }
    return result;
}

// Reads back the time that offerKey() put after the last "|"; searching from the end lets the name
// itself contain that character. "a.crash|1700000000" gives 1700000000. A key with no bar, or with
// a number that is missing or too large, gives 0 and so ranks as very old in markOffered().
std::int64_t secondsOfKey(const std::string& key) {
    const auto bar = key.rfind('|');
    if (bar == std::string::npos) return 0;
    try {
        return std::stoll(key.substr(bar + 1));
    } catch (...) {
        return 0;
    }
}

// Percent-encoding for a value in a URL query. RFC 3986 would leave "&", "=" and "+" as they
// are, but inside a mailto value they end the field or read as a space.
QByteArray encodeQueryValue(const QString& text) { return QUrl::toPercentEncoding(text, "!$'()*,;:@/?"); }

// Without a visible main window this does nothing. A minimized window still counts as visible in
// Qt, so it is restored first; raising alone would not bring it back.
void raiseMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QMainWindow*>(widget);
        if (!window || !window->isVisible()) continue;
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

}  // namespace

// Fills each callback with its real desktop action. The message boxes run their own event loop in
// exec(), so the caller waits for the answer while timers and other events go on being handled.
ProblemReportUi ProblemReportUi::desktop() {
    ProblemReportUi ui;
    ui.askConsent = [] {
        raiseMainWindow();
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Corvinelle"));
        box.setText(QStringLiteral("Corvinelle quit unexpectedly"));
        box.setInformativeText(QStringLiteral(
            "Would you like to send a crash report to the developer so they can fix this bug?\n\n"
            "The report includes technical crash details, app version, and basic system specs. It does not "
            "include your photos, music, or project filenames.\n\n"
            "You\u2019ll review the email before anything is sent."));
        // One role for all three, so the desktop style keeps them in this order.
        QAbstractButton* send = box.addButton(QStringLiteral("Send Crash Report\u2026"), QMessageBox::ActionRole);
        QAbstractButton* dontSend = box.addButton(QStringLiteral("Don\u2019t Send"), QMessageBox::ActionRole);
        QAbstractButton* never = box.addButton(QStringLiteral("Don\u2019t Ask Again"), QMessageBox::ActionRole);
        box.setDefaultButton(qobject_cast<QPushButton*>(send));
        // With three buttons of the same role Qt can't tell which one means cancel. Naming it
        // makes Escape or closing the box count as "Don't Send", which leaves later prompts
        // enabled.
        box.setEscapeButton(dontSend);
        box.exec();
        if (box.clickedButton() == send) return CrashReportService::consentSend;
        if (box.clickedButton() == never) return CrashReportService::consentDontAskAgain;
        return CrashReportService::consentDontSend;
    };
    ui.showMessage = [](QMessageBox::Icon icon, const QString& text, const QString& informative) {
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(icon);
        box.setWindowTitle(QStringLiteral("Corvinelle"));
        box.setText(text);
        box.setInformativeText(informative);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    };
    ui.composeMail = platform::desktop::DesktopActions::composeMail;
    ui.reveal = [](const fs::path& file) { platform::desktop::DesktopActions::revealInFileManager(file); };
    ui.openUrl = [](const QUrl& url) { platform::desktop::DesktopActions::openWithDefaultApplication(url); };
    return ui;
}

// The callbacks are later called without a check, so a replacement ui must set all five; calling
// an empty std::function throws.
CrashReportService::CrashReportService(ProblemReportUi ui, CrashReportSetup setup, QObject* parent)
    : QObject(parent), ui_(std::move(ui)), setup_(std::move(setup)) {}

fs::path CrashReportService::crashReportsDir() {
    const fs::path folder = document::ProjectStore::applicationSupportDir() / "CrashReports";
    std::error_code ec;
    // The error_code overload keeps a failure from throwing; the path is returned even when the
    // folder could not be made, and the later file operations then fail on their own.
    fs::create_directories(folder, ec);
    return folder;
}

fs::path CrashReportService::sessionAliveURL() { return crashReportsDir() / "session-alive"; }

void CrashReportService::markSessionStarted() {
    const fs::path marker = sessionAliveURL();
    std::error_code ec;
    // Must be read before the marker is written below, or every launch would look like a crash.
    // symlink_status does not follow links, so a dangling link also counts as left behind; a
    // status error counts as no marker.
    const bool leftBehind = fs::exists(fs::symlink_status(marker, ec));
    QSaveFile file(filePathOf(marker));
    if (file.open(QIODevice::WriteOnly)) {
        file.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char('\n')).toUtf8());
        file.commit();  // a failure only weakens the next launch's check
    }
    CrashBreadcrumbs::log(leftBehind ? QStringLiteral("session_start unclean_prior_exit") : QStringLiteral("session_start"),
                          QStringLiteral("lifecycle"));
    // The flag is only ever set here, not cleared, so an unclean exit still waiting for an answer
    // survives a further start.
    if (leftBehind) Settings::setBoolean(pendingKey, true);
}

void CrashReportService::markSessionEndedCleanly() {
    CrashBreadcrumbs::log(QStringLiteral("session_end_clean"), QStringLiteral("lifecycle"));
    std::error_code ec;
    // Removing a marker that is already gone is not an error. If the removal fails, the next
    // launch takes this run for an unclean one.
    fs::remove(sessionAliveURL(), ec);
    // A clean end also drops an unclean exit that was never answered; crash records not yet
    // offered are still found at the next launch, since they don't depend on this flag.
    Settings::setBoolean(pendingKey, false);
}

void CrashReportService::checkForCrashOnLaunch() {
    if (Settings::boolean(suppressKey).value_or(false)) {
        Settings::setBoolean(pendingKey, false);
        return;
    }
    const bool pending = Settings::boolean(pendingKey).value_or(false);
    // The flag is tested first because the scan may start coredumpctl and wait for it; with a
    // pending exit that first scan is skipped.
    if (!pending && newDiagnosticReports().empty()) return;
    // Having this object as context cancels the call if the service is destroyed during the delay.
    // Records and flag are read again inside, so the alert shows the state at that moment. With
    // the flag set the list may be empty, and the alert still appears.
    QTimer::singleShot(consentDelayMillis, this, [this] {
        const auto reports = newDiagnosticReports();
        if (!reports.empty() || Settings::boolean(pendingKey).value_or(false)) presentCrashConsentAlert(reports);
    });
}

void CrashReportService::reportProblemFromMenu() {
    CrashBreadcrumbs::log(QStringLiteral("report_problem_menu"), QStringLiteral("ui"));
    const auto reports = recentDiagnosticReports(menuReportLimit);
    composeReport(reports, true);
    // Records sent from the menu are remembered too, so the next launch does not offer them again.
    // The pending flag is left as it was.
    markOffered(reports);
}

void CrashReportService::presentCrashConsentAlert(const std::vector<DiagnosticReport>& reports) {
    const int response = ui_.askConsent();
    if (response == consentSend) composeReport(reports, false);
    // Marked whatever the answer, so declining also settles these records. Only "Don't Ask Again"
    // goes further and sets the suppress key, which silences later crashes as well.
    markOffered(reports);
    Settings::setBoolean(pendingKey, false);
    if (response == consentSend) {
        CrashBreadcrumbs::log(QStringLiteral("crash_prompt_accepted"), QStringLiteral("crash"));
    } else if (response == consentDontAskAgain) {
        Settings::setBoolean(suppressKey, true);
        CrashBreadcrumbs::log(QStringLiteral("crash_prompt_suppress"), QStringLiteral("crash"));
    } else {
        CrashBreadcrumbs::log(QStringLiteral("crash_prompt_declined"), QStringLiteral("crash"));
    }
}

// A std::exception from packing is shown to the user and ends the attempt before any mail is
// prepared; the callers carry on and still mark the records.
void CrashReportService::composeReport(const std::vector<DiagnosticReport>& reports, bool fromMenu) {
    ProblemReportPackage::Package package;
    try {
        package = ProblemReportPackage::buildPackage(reports, setup_.zipProgram);
    } catch (const std::exception& e) {
        ui_.showMessage(QMessageBox::Warning, QStringLiteral("Couldn\u2019t prepare the crash report"),
                        QString::fromStdString(e.what()));
        return;
    }
    presentEmail(package.zip, package.summary, fromMenu);
}

void CrashReportService::presentEmail(const fs::path& zip, const QString& summary, bool fromMenu) {
    const QString subject = QStringLiteral("Corvinelle crash \u2014 ") + ProblemReportPackage::appVersionLabel();
    const QString to = QString::fromLatin1(reportEmail);
    if (ui_.composeMail(to, subject, summary, zip)) {
        CrashBreadcrumbs::log(fromMenu ? QStringLiteral("report_email_opened_menu") : QStringLiteral("report_email_opened_prompt"),
                              QStringLiteral("crash"));
        return;
    }
    // The zip is revealed before the draft opens because the mail text says it already has been.
    // The closing message comes last since it blocks until dismissed, and it appears even when the
    // URL is invalid and no draft was opened.
    ui_.reveal(zip);
    const QString zipName = QString::fromStdString(zip.filename().string());
    const QString body = summary + QStringLiteral("\n\nPlease attach: ") + zipName +
                         QStringLiteral("\n(The file manager has revealed the zip file.)");
    const QByteArray mailto = "mailto:" + to.toLatin1() + "?subject=" + encodeQueryValue(subject) +
                              "&body=" + encodeQueryValue(body);
    // The subject and body are already percent-encoded, so the bytes are parsed as they stand;
    // encoding them again would turn each "%" into "%25".
    const QUrl url = QUrl::fromEncoded(mailto, QUrl::StrictMode);
    if (url.isValid()) ui_.openUrl(url);
    ui_.showMessage(QMessageBox::NoIcon, QStringLiteral("Attach the zip in Mail"),
                    QStringLiteral("The file manager highlighted ") + zipName +
                        QStringLiteral(". Attach it to the email draft and send."));
}

// The time is part of the key because apport can reuse a file name: a new crash written to the
// same name has another second and is offered again. secondsOfKey() depends on this layout.
QString CrashReportService::offerKey(const DiagnosticReport& report) {
    return report.name + QLatin1Char('|') + QString::number(report.modifiedSecs);
}

void CrashReportService::markOffered(const std::vector<DiagnosticReport>& reports) {
    // The set merges keys that were already stored, and its alphabetical order decides between
    // equal times in the stable sort. With 38 stored and 5 new keys, 43 are sorted and the 3 with
    // the oldest times are dropped.
    std::set<std::string> unique;
    for (const auto& key : Settings::textList(lastOfferedKey)) unique.insert(key);
    for (const auto& report : reports) unique.insert(offerKey(report).toStdString());
    std::vector<std::string> keys(unique.begin(), unique.end());
    // Beyond the bound the oldest go: a report just answered never comes back.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b) { return secondsOfKey(a) > secondsOfKey(b); });
    if (keys.size() > maxOfferedKeys) keys.resize(maxOfferedKeys);
    Settings::setTextList(lastOfferedKey, keys);
}

std::vector<DiagnosticReport> CrashReportService::newDiagnosticReports() const {
    if (Settings::boolean(suppressKey).value_or(false)) return {};
    std::set<std::string> offered;
    for (const auto& key : Settings::textList(lastOfferedKey)) offered.insert(key);
    std::vector<DiagnosticReport> result;
    // The limit applies before the filter: if 3 of the 8 newest records were offered already, 5
    // come back and a ninth is not looked at.
    for (auto& report : recentDiagnosticReports(launchReportLimit))
        if (!offered.contains(offerKey(report).toStdString())) result.push_back(std::move(report));
    return result;
}

std::vector<DiagnosticReport> CrashReportService::recentDiagnosticReports(std::size_t limit) const {
    std::vector<Dated> dated;
    for (auto& report : apportReports()) {
        Dated d{std::move(report)};
        // apport records get their time here, from the file's modification date; without a valid
        // one the record stays in the list but sorts last.
        const QDateTime modified = QFileInfo(filePathOf(d.report.file)).lastModified();
        if (modified.isValid()) {
            d.msecs = modified.toMSecsSinceEpoch();
            d.report.modifiedSecs = modified.toSecsSinceEpoch();
        }
        dated.push_back(std::move(d));
    }
    for (auto& report : coredumpReports()) {
        // Journal records are known only to the second here, so within one second an apport file
        // with a millisecond part sorts ahead of them.
        const qint64 msecs = report.modifiedSecs * 1000;
        dated.push_back({std::move(report), msecs});
    }
    return newestFirst(std::move(dated), limit);
}

// The fallback asks Qt for the running program's path, which needs the application object to
// exist.
QString CrashReportService::executable() const {
    return setup_.executable.isEmpty() ? QCoreApplication::applicationFilePath() : setup_.executable;
}

std::vector<DiagnosticReport> CrashReportService::apportReports() const {
    const QString executableName = QFileInfo(executable()).fileName();
    std::vector<DiagnosticReport> reports;
    const QDir folder(filePathOf(setup_.apportFolder));
    // A folder that can't be listed gives nothing; hidden entries are skipped.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (!isApportReportOf(name, executableName)) continue;
        DiagnosticReport report;
        report.name = name;
        report.file = setup_.apportFolder / name.toStdString();
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<DiagnosticReport> CrashReportService::coredumpReports() const {
    const QString program = QStandardPaths::findExecutable(setup_.coredumpctl);
    if (program.isEmpty()) return {};
    const QString ours = executable();
    // "No coredumps found" is a failure status with nothing printed.
    const auto listing = ProblemReportPackage::commandOutput(
        {program, QStringLiteral("--no-pager"), QStringLiteral("--json=short"), QStringLiteral("list"), ours},
        coredumpListTimeoutMillis);
    // No result means no records, the same as when the tool is not installed. Output that isn't a
    // JSON array also ends up empty, because array() then returns no elements.
    if (!listing) return {};
    const QJsonDocument document = QJsonDocument::fromJson(*listing);

    const QString executableName = QFileInfo(ours).fileName();
    std::vector<DiagnosticReport> reports;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        // Compares the full path, so a copy of the program installed elsewhere is not counted,
        // unlike the apport match, which looks at the name alone.
        if (entry.value(QStringLiteral("exe")).toString() != ours) continue;
        const QJsonValue pid = entry.value(QStringLiteral("pid"));
        if (!pid.isDouble()) continue;
        // Journal times are microseconds since 1970.
        const auto secs = static_cast<std::int64_t>(entry.value(QStringLiteral("time")).toDouble() / 1e6);
        // For a time value of 1700000000123456 the cast leaves 1700000000 seconds, and the stamp's
        // "T22:13:20Z" becomes "T22-13-20Z" in the name. Two dumps within one second share name
        // and offer key, so they are remembered as one.
        QString stamp = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(Qt::ISODate);
        stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
        DiagnosticReport report;
        report.name = executableName + QLatin1Char('-') + stamp + QStringLiteral(".crash");
        report.modifiedSecs = secs;
        // A journal record has no file set; it carries the command that prints the details of this
        // process id instead.
        report.command = {program, QStringLiteral("--no-pager"), QStringLiteral("info"),
                          QString::number(pid.toInteger())};
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace corvinelle::shell
