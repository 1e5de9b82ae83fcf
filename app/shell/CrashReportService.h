#pragma once

// Notices that the previous run did not end normally, or that the system recorded a crash of
// this program, and offers the user, once, to send a problem report; also sends one on demand
// ("Report a Problem…"). Nothing is sent by the program: the report is zipped and handed to the
// user's mail program as a draft.
//
// Signs of a crash:
//   - the session marker <support folder>/CrashReports/session-alive, written at launch and
//     removed at a normal quit: found at launch, the run before crashed, was killed or lost power;
//   - the system's crash records of this executable: apport's reports (<crash folder>/*.crash
//     named after the executable) and systemd-coredump's journal entries (coredumpctl). A record
//     is offered automatically once; the offered ones are remembered by name and second.
//
// Settings: "corvinelle.crashReport.uncleanExitPending" (an unclean exit waits for an answer),
// "corvinelle.crashReport.suppressAutoPrompt" ("Don’t Ask Again"; never cleared) and
// "corvinelle.crashReport.lastOfferedIps" (offer keys "<name>|<seconds>", at most 40: the newest).
//
// Threads: main thread only. Alerts are application-modal; the crash-record scan and the
// package's zip run while the caller waits.

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "app/shell/ProblemReportPackage.h"

namespace corvinelle::shell {

// What the user sees and what leaves the program. Tests replace these.
struct ProblemReportUi {
    // The consent alert; answers consentSend, consentDontSend or consentDontAskAgain.
    std::function<int()> askConsent;
    // A modal message with one "OK" button.
    std::function<void(QMessageBox::Icon icon, const QString& text, const QString& informative)> showMessage;
    // Prepares a mail draft; true when the mail program took it.
    std::function<bool(const QString& to, const QString& subject, const QString& body,
                       const std::filesystem::path& attachment)>
        composeMail;
    std::function<void(const std::filesystem::path& file)> reveal;
    std::function<void(const QUrl& url)> openUrl;

    // Message boxes over the main window, raised first; mail, file manager and URLs through the
    // desktop.
    static ProblemReportUi desktop();
};

// Where the system's crash records are looked for, and the tools used.
struct CrashReportSetup {
    std::filesystem::path apportFolder = "/var/crash";
    QString coredumpctl = QStringLiteral("coredumpctl");  // a name looked up on PATH, or a path
    QString executable;                                   // this program's path; empty: the running one
    QString zipProgram = QString::fromLatin1(ProblemReportPackage::defaultZipProgram);
};

class CrashReportService : public QObject {
    Q_OBJECT
public:
    using DiagnosticReport = ProblemReportPackage::DiagnosticReport;

    static constexpr char reportEmail[] = "support@example.com";
    static constexpr std::string_view pendingKey = "corvinelle.crashReport.uncleanExitPending";
    static constexpr std::string_view suppressKey = "corvinelle.crashReport.suppressAutoPrompt";
    static constexpr std::string_view lastOfferedKey = "corvinelle.crashReport.lastOfferedIps";
    static constexpr int consentSend = 1000;
    static constexpr int consentDontSend = 1001;
    static constexpr int consentDontAskAgain = 1002;
    static constexpr int consentDelayMillis = 800;
    static constexpr std::size_t maxOfferedKeys = 40;
    static constexpr std::size_t launchReportLimit = 8;
    static constexpr std::size_t menuReportLimit = 5;

    explicit CrashReportService(ProblemReportUi ui = ProblemReportUi::desktop(), CrashReportSetup setup = {},
                                QObject* parent = nullptr);

    // When launching has finished: writes the marker; an earlier one left behind sets the
    // pending flag.
    void markSessionStarted();
    // 1.5 s after markSessionStarted(): shows the consent alert 0.8 s later when a crash waits.
    void checkForCrashOnLaunch();
    // When the program quits normally.
    void markSessionEndedCleanly();
    // "Report a Problem…": packs the newest records, offered before or not.
    void reportProblemFromMenu();

    static std::filesystem::path crashReportsDir();
    static std::filesystem::path sessionAliveURL();

    // The system's crash records of this program, newest first, at most `limit`.
    std::vector<DiagnosticReport> recentDiagnosticReports(std::size_t limit) const;
    // The newest launchReportLimit records not offered yet; none while prompting is suppressed.
    std::vector<DiagnosticReport> newDiagnosticReports() const;
    static QString offerKey(const DiagnosticReport& report);
    static void markOffered(const std::vector<DiagnosticReport>& reports);

    // Hands a built package to mail; where the mail program does not take it, reveals the zip,
    // opens a "mailto:" draft and tells the user to attach it.
    void presentEmail(const std::filesystem::path& zip, const QString& summary, bool fromMenu);

private:
    void presentCrashConsentAlert(const std::vector<DiagnosticReport>& reports);
    void composeReport(const std::vector<DiagnosticReport>& reports, bool fromMenu);
    std::vector<DiagnosticReport> apportReports() const;
    std::vector<DiagnosticReport> coredumpReports() const;
    QString executable() const;

    ProblemReportUi ui_;
    CrashReportSetup setup_;
};

}  // namespace corvinelle::shell
