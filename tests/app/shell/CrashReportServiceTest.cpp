/*
 * Plays launches, quits and menu reports against CrashReportService inside the test process, with
 * the desktop replaced. The callbacks in ProblemReportUi count questions and record messages,
 * while scripts in a folder put on PATH answer for coredumpctl and xdg-email. A test plants a
 * marker or a crash record, calls launch(), and then reads the stored offer keys, the breadcrumb
 * log and the zip named in the mail helper's arguments. Marker, settings, log and scratch folders
 * outlive a single test, so SetUp has to reset them. The last test opens the real alerts instead.
 */
#include "app/shell/CrashReportService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/desktop/DesktopActions.h"
#include "app/platform/desktop/Settings.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/ProblemReportPackage.h"
#include "tests/app/shell/BreadcrumbChild.h"
#include "tests/app/shell/ShellTestFiles.h"
#include "tests/app/support/FakePrograms.h"
#include "tests/app/support/QtPrinters.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;
namespace Settings = platform::desktop::Settings;
using testsupport::zipEntries;
using testsupport::zipEntry;

// The planted records are made to fit this path, not the path of the test program. Apport names
// its files after the executable with the slashes turned into underscores, hence
// "_usr_bin_corvinelle.0.crash".
constexpr char kExecutable[] = "/usr/bin/corvinelle";

fs::path scratch(const std::string& name) { return fs::path(QDir::tempPath().toStdString()) / "service-test" / name; }

// Runs the event loop for at least this long. The consent question comes from the event loop after
// a delay, so merely sleeping would never let it appear.
void pump(int millis) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < millis) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A fake coredumpctl that lists one entry of `exe` and prints its text.
std::string coredumpctlListing(const std::string& exe) {
    // The script tells the calls apart by position: "list" is the third argument, "info" the
    // second, and any other call fails. The time is in microseconds, so 1700000000123456 is second
    // 1700000000, or 2023-11-14 22:13:20 UTC. The JSON stands in single quotes for the shell, so
    // exe must not contain one.
    return "if [ \"$3\" = list ]; then\n"
           "  echo '[{\"time\":1700000000123456,\"pid\":4242,\"uid\":0,\"gid\":0,\"sig\":11,"
           "\"corefile\":\"present\",\"exe\":\"" + exe + "\",\"size\":1234}]'\n"
           "  exit 0\nfi\n"
           "if [ \"$2\" = info ]; then echo 'PID: 4242 Executable: " + exe + "'; exit 0; fi\nexit 1";
}

// Each test starts as a fresh install: no marker, no settings, no log, an empty apport folder,
// no journal entries and a mail helper that records what it was given.
class CrashReportServiceTest : public ::testing::Test {
protected:
    // Some tests call this again for each row of a table, so it has to undo whatever a row did.
    // answer_ is not reset and carries over to the next row.
    void SetUp() override {
        CrashBreadcrumbs::flush();
        QFile::remove(QString::fromStdString(CrashBreadcrumbs::logURL().string()));
        fs::remove(CrashReportService::sessionAliveURL());
        for (auto key : {CrashReportService::pendingKey, CrashReportService::suppressKey, CrashReportService::lastOfferedKey})
            Settings::remove(key);
        fs::remove_all(scratch("crash"));
        fs::create_directories(scratch("crash"));
        fakes_.reset();  // restores PATH before the next folder goes first
        fakes_ = std::make_unique<testsupport::FakeProgramFolder>(scratch("bin"));
        // A failing coredumpctl means no journal entries, and it hides the crashes recorded on the
        // machine that runs the tests.
        fakes_->add("coredumpctl", "exit 1");
        // With the old record gone, a missing file proves that the mail helper was not run.
        fs::remove(mailArgs_);
        fakes_->add("xdg-email", testsupport::argumentRecorder(mailArgs_, 0));
        service_ = makeService();
        consents_ = 0;
        consentAt_ = -1;
        messages_.clear();
        reveals_.clear();
        urls_.clear();
    }

    // Tests pass another zip program to make packing fail. The callbacks hold a pointer to the
    // fixture, so the service must not be used after it.
    std::unique_ptr<CrashReportService> makeService(QString zipProgram = QString::fromLatin1(ProblemReportPackage::defaultZipProgram)) {
        ProblemReportUi ui;
        ui.askConsent = [this] {
            ++consents_;
            // Notes the time since launch() started its clock, which lets a test check the delay
            // before the question; -1 means there was no launch.
            consentAt_ = launchClock_.isValid() ? launchClock_.elapsed() : -1;
            return answer_;
        };
        ui.showMessage = [this](QMessageBox::Icon, const QString& text, const QString& informative) {
            messages_.emplace_back(text, informative);
        };
        // This one is the real function. It finds the fake xdg-email through PATH, so the argument
        // list it builds is tested too.
        ui.composeMail = platform::desktop::DesktopActions::composeMail;
        ui.reveal = [this](const fs::path& file) { reveals_.push_back(file); };
        ui.openUrl = [this](const QUrl& url) { urls_.push_back(url); };
        CrashReportSetup setup;
        setup.apportFolder = scratch("crash");
        setup.executable = QString::fromLatin1(kExecutable);
        setup.zipProgram = std::move(zipProgram);
        return std::make_unique<CrashReportService>(std::move(ui), std::move(setup));
    }

    // A launch up to the moment the consent alert would have been shown.
    void launch() {
        service_->markSessionStarted();
        // The clock starts before the check that schedules the question, so the time measured
        // can't come out shorter than the real delay.
        launchClock_.start();
        service_->checkForCrashOnLaunch();
        // The extra 400 ms let a late timer still fire. They also give meaning to the tests that
        // expect no question, since the moment for it has passed.
        pump(CrashReportService::consentDelayMillis + 400);
    }

    QByteArray log() {
        CrashBreadcrumbs::flush();
        return CrashBreadcrumbs::snapshotData();
    }

    // Each key is the record's file name, a bar and its time in seconds, with the newest first.
    std::vector<std::string> offeredKeys() { return Settings::textList(CrashReportService::lastOfferedKey); }
    // A setting that was never stored counts as false.
    bool pending() { return Settings::boolean(CrashReportService::pendingKey).value_or(false); }

    // The zip the mail helper was given.
    fs::path mailedZip() {
        const auto args = testsupport::recordedArguments(mailArgs_);
        // A full call has eight arguments, with "--attach" at index 5, the zip at 6 and the
        // address at 7. Any other number gives an empty path, so a lookup in the zip fails instead
        // of reading a wrong argument.
        return args.size() == 8 ? fs::path(args[6]) : fs::path();
    }

    const fs::path mailArgs_ = scratch("mail-args");
    std::unique_ptr<testsupport::FakeProgramFolder> fakes_;
    std::unique_ptr<CrashReportService> service_;
    int answer_ = CrashReportService::consentDontSend;
    int consents_ = 0;
    // Milliseconds from the start of the launch to the latest question, or -1 while none has been
    // asked.
    qint64 consentAt_ = -1;
    QElapsedTimer launchClock_;
    std::vector<std::pair<QString, QString>> messages_;
    std::vector<fs::path> reveals_;
    std::vector<QUrl> urls_;
};

TEST_F(CrashReportServiceTest, FirstLaunchWritesTheMarkerAndAsksNothing) {
    launch();
    EXPECT_TRUE(log().endsWith("[lifecycle] session_start\n"));
    const QByteArray marker = testsupport::readBytes(CrashReportService::sessionAliveURL());
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n$)").match(QString::fromUtf8(marker)).hasMatch())
        << marker.toStdString();
    EXPECT_EQ(consents_, 0);
    EXPECT_FALSE(pending());

    // A clean quit leaves nothing for the next launch.
    service_->markSessionEndedCleanly();
    EXPECT_FALSE(fs::exists(CrashReportService::sessionAliveURL()));
    // The same service object plays the next run; what matters is that the marker file is gone.
    launch();
    EXPECT_EQ(consents_, 0);
    EXPECT_TRUE(log().contains("[lifecycle] session_end_clean\n"));
}

TEST_F(CrashReportServiceTest, AKilledRunIsOfferedAndTheReportHandedToMail) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(testsupport::kCrashChildEnv), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The test program runs itself as a child that is meant to die without a clean quit. It shares
    // the marker path with this process, so the marker it leaves behind is what the launch below
    // finds.
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(fs::exists(CrashReportService::sessionAliveURL()));

    answer_ = CrashReportService::consentSend;
    launch();
    EXPECT_TRUE(log().contains("[lifecycle] session_start unclean_prior_exit\n"));
    ASSERT_EQ(consents_, 1);
    EXPECT_GE(consentAt_, CrashReportService::consentDelayMillis);
    // Once the question is answered the pending flag must be gone, or a later launch would ask
    // about the same exit.
    EXPECT_FALSE(pending());

    const auto args = testsupport::recordedArguments(mailArgs_);
    ASSERT_EQ(args.size(), 8u);
    const QString label = ProblemReportPackage::appVersionLabel();
    EXPECT_EQ(args[0], "--utf8");
    EXPECT_EQ(QString::fromStdString(args[2]), QString::fromUtf8("Corvinelle crash \u2014 ") + label);
    EXPECT_TRUE(QString::fromStdString(args[4]).startsWith("Corvinelle crash report\n\nVersion: " + label));
    EXPECT_EQ(args[5], "--attach");
    EXPECT_EQ(args[7], "support@example.com");

    const fs::path zip = mailedZip();
    // The apport folder is empty and coredumpctl fails, so there is no crash record to pack. The
    // zip says so with this entry.
    EXPECT_TRUE(zipEntries(zip).contains("no-ips-found.txt"));
    const QByteArray packedLog = zipEntry(zip, "breadcrumbs.log");
    EXPECT_TRUE(packedLog.contains("session_start unclean_prior_exit"));
    // The log is packed before the answer is written to it, so the zip shows the session start but
    // not the acceptance.
    EXPECT_FALSE(packedLog.contains("crash_prompt_accepted"));
    const QByteArray liveLog = log();
    const auto opened = liveLog.indexOf("[crash] report_email_opened_prompt\n");
    EXPECT_GE(opened, 0);
    // The acceptance is logged after the mail has been opened. indexOf gives -1 for a missing
    // line, so this also fails if the acceptance was not logged at all.
    EXPECT_GT(liveLog.indexOf("[crash] crash_prompt_accepted\n"), opened);
}

TEST_F(CrashReportServiceTest, OnlyThisProgramsSystemCrashRecordsAreOffered) {
    // Each row plants a record in one source only, apport or the journal; a null key means that no
    // question may come. Journal entries have no file, so their name is built from the time:
    // second 1700000000 becomes "corvinelle-2023-11-14T22-13-20Z.crash". For an apport file the
    // time in the key is the one it was planted with.
    const struct { const char* name; const char* apportFile; const char* journalExe; const char* key; } cases[] = {
        {"apport report", "_usr_bin_corvinelle.0.crash", nullptr, "_usr_bin_corvinelle.0.crash|1700000100"},
        {"another program's report", "_usr_bin_other.0.crash", nullptr, nullptr},
        {"journal entry", nullptr, kExecutable, "corvinelle-2023-11-14T22-13-20Z.crash|1700000000"},
        {"another program's entry", nullptr, "/usr/bin/other", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest sets the fixture up once per test, so each row clears the records, keys and
        // counters of the row before.
        SetUp();
        if (c.apportFile) testsupport::plantFile(scratch("crash") / c.apportFile, "ProblemType: Crash\n", 1700000100);
        if (c.journalExe) fakes_->add("coredumpctl", coredumpctlListing(c.journalExe));

        launch();  // after a clean exit: no marker
        EXPECT_EQ(consents_, c.key ? 1 : 0);
        // The answer here is "don't send", and the key is stored all the same: being asked is what
        // counts, not sending.
        EXPECT_EQ(offeredKeys(), c.key ? std::vector<std::string>{c.key} : std::vector<std::string>{});
    }
}

TEST_F(CrashReportServiceTest, AnAnsweredRecordIsNotOfferedAgainButANewerOneIs) {
    testsupport::plantFile(scratch("crash") / "_usr_bin_corvinelle.1000.crash", "a\n", 1700000100);
    launch();
    ASSERT_EQ(consents_, 1);
    EXPECT_TRUE(log().endsWith("[crash] crash_prompt_declined\n"));
    // Ending each run cleanly removes the marker, which leaves the crash record as the only
    // possible reason for a question.
    service_->markSessionEndedCleanly();

    launch();
    EXPECT_EQ(consents_, 1);
    service_->markSessionEndedCleanly();

    // This report is newer and its name stands for another install folder, yet it still counts as
    // this program's.
    testsupport::plantFile(scratch("crash") / "_usr_bin_local_bin_corvinelle.1000.crash", "b\n", 1700000200);
    launch();
    EXPECT_EQ(consents_, 2);
    // The new key goes in front and the old one is kept, so neither record is offered again.
    EXPECT_EQ(offeredKeys(), (std::vector<std::string>{"_usr_bin_local_bin_corvinelle.1000.crash|1700000200",
                                                       "_usr_bin_corvinelle.1000.crash|1700000100"}));
}

TEST_F(CrashReportServiceTest, DontAskAgainSilencesLaunchesButTheMenuStillPacksTheNewestFive) {
    for (int i = 1; i <= 6; ++i)
        testsupport::plantFile(scratch("crash") / ("_usr_bin_corvinelle.100" + std::to_string(i) + ".crash"),
                               "report " + QByteArray::number(i) + "\n", 1700000000 + i);
    answer_ = CrashReportService::consentDontAskAgain;
    launch();
    ASSERT_EQ(consents_, 1);
    EXPECT_TRUE(log().endsWith("[crash] crash_prompt_suppress\n"));

    testsupport::plantFile(scratch("crash") / "_usr_bin_corvinelle.1007.crash", "report 7\n", 1700000007);
    // This launch has three reasons to ask: the flag set here, a new record, and the marker of the
    // first launch, which never ended cleanly. The stored choice overrides them all, and the flag
    // is cleared without a question.
    Settings::setBoolean(CrashReportService::pendingKey, true);
    launch();
    EXPECT_EQ(consents_, 1);
    EXPECT_FALSE(pending());

    // The menu ignores that choice. Of the seven reports it packs 1007 down to 1003, numbered from
    // the newest.
    service_->reportProblemFromMenu();
    const fs::path zip = mailedZip();
    const QStringList entries = zipEntries(zip);
    QStringList crashes;
    for (const QString& e : entries)
        if (e.startsWith("crash-")) crashes << e;
    // Sorting makes the check independent of the order inside the zip. The ranks have one digit,
    // so sorting by text is sorting by rank.
    crashes.sort();
    EXPECT_EQ(crashes, (QStringList{"crash-1-_usr_bin_corvinelle.1007.crash", "crash-2-_usr_bin_corvinelle.1006.crash",
                                    "crash-3-_usr_bin_corvinelle.1005.crash", "crash-4-_usr_bin_corvinelle.1004.crash",
                                    "crash-5-_usr_bin_corvinelle.1003.crash"}));
    EXPECT_EQ(zipEntry(zip, "crash-1-_usr_bin_corvinelle.1007.crash"), QByteArray("report 7\n"));
    // The menu line is logged before packing and the line about the mail after it, so only the
    // first one is in the zip.
    EXPECT_TRUE(zipEntry(zip, "breadcrumbs.log").endsWith("[ui] report_problem_menu\n"));
    EXPECT_TRUE(log().endsWith("[crash] report_email_opened_menu\n"));
    EXPECT_EQ(offeredKeys().front(), "_usr_bin_corvinelle.1007.crash|1700000007");
}

TEST_F(CrashReportServiceTest, OfferKeysKeepTheNewestForty) {
    std::vector<ProblemReportPackage::DiagnosticReport> reports;
    // The reports are built oldest first, while the stored keys must come out newest first.
    for (int i = 1; i <= 45; ++i) reports.push_back({QStringLiteral("r%1.crash").arg(i), 1700000000 + i, {}, {}});
    // Two batches: the stored keys and the new ones are merged before the cut.
    CrashReportService::markOffered({reports.begin(), reports.begin() + 30});
    // The first call stores r1 to r30 and this one adds r31 to r45. Of these 45 the newest 40
    // stay, r45 down to r6, and r1 to r5 drop out.
    CrashReportService::markOffered({reports.begin() + 30, reports.end()});
    const auto keys = offeredKeys();
    ASSERT_EQ(keys.size(), 40u);
    EXPECT_EQ(keys.front(), "r45.crash|1700000045");
    EXPECT_EQ(keys.back(), "r6.crash|1700000006");
}

TEST_F(CrashReportServiceTest, APackageThatFailsShowsItsErrorAndStillCountsAsOffered) {
    // A zip program that exits with 3 makes packing fail after the user has agreed to send.
    service_ = makeService(QString::fromStdString(fakes_->add("zip", "exit 3").string()));
    testsupport::plantFile(scratch("crash") / "_usr_bin_corvinelle.1000.crash", "a\n", 1700000100);
    answer_ = CrashReportService::consentSend;
    launch();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].first, QString::fromUtf8("Couldn\u2019t prepare the crash report"));
    EXPECT_EQ(messages_[0].second, "");
    EXPECT_FALSE(fs::exists(mailArgs_));
    // The key is stored despite the failure, so the same record doesn't bring the question back at
    // the next launch.
    EXPECT_EQ(offeredKeys(), std::vector<std::string>{"_usr_bin_corvinelle.1000.crash|1700000100"});
    EXPECT_TRUE(log().endsWith("[crash] crash_prompt_accepted\n"));
}

TEST_F(CrashReportServiceTest, WithoutAMailProgramTheZipIsRevealedAndADraftOpened) {
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "helper fails" : "no helper");
        SetUp();
        fakes_->add("xdg-email", "exit 3");
        std::unique_ptr<testsupport::FakeProgramFolder> bare;
        // In the second round this folder, which holds no xdg-email, takes over the search path,
        // so the helper can't be found at all. Both rounds must end in the same fallback.
        if (!installed) bare = std::make_unique<testsupport::FakeProgramFolder>(scratch("bare"), false);

        service_->reportProblemFromMenu();
        // The changed PATH is needed for that one call only and is put back before the checks.
        bare.reset();

        ASSERT_EQ(reveals_.size(), 1u);
        const fs::path zip = reveals_[0];
        EXPECT_TRUE(fs::exists(zip));
        const QString zipName = QString::fromStdString(zip.filename().string());
        ASSERT_EQ(urls_.size(), 1u);
        const QString url = QString::fromLatin1(urls_[0].toEncoded());
        // The parentheses are left out of the encoding because the finished URL carries them
        // unencoded too.
        const QString label = QString::fromLatin1(QUrl::toPercentEncoding(ProblemReportPackage::appVersionLabel(), "()"));
        EXPECT_TRUE(url.startsWith("mailto:support@example.com?subject=Corvinelle%20crash%20%E2%80%94%20" + label +
                                   "&body=Corvinelle%20crash%20report%0A%0AVersion"))
            << url.toStdString();
        EXPECT_TRUE(url.endsWith("Please%20attach:%20" + zipName +
                                 "%0A(The%20file%20manager%20has%20revealed%20the%20zip%20file.)"))
            << url.toStdString();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].first, "Attach the zip in Mail");
        EXPECT_EQ(messages_[0].second,
                  "The file manager highlighted " + zipName + ". Attach it to the email draft and send.");
        // Neither form of the line, prompt or menu, may appear: a draft without its attachment
        // doesn't count as an opened report mail.
        EXPECT_FALSE(log().contains("report_email_opened"));
    }
}

// The real alerts, answered by key as a person would; pictures saved for a look.
TEST(CrashReportAlerts, ConsentAndAttachAlertsShowTheirTexts) {
    const ProblemReportUi ui = ProblemReportUi::desktop();
    const auto answerBy = [](int key, const char* picture, QStringList* buttons, QString* informative) {
        // The alerts block until they are answered, so the answer is scheduled first and the timer
        // fires inside the alert's own event loop. The lambda copies the two pointers, and their
        // targets live on until the alert returns.
        QTimer::singleShot(300, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (buttons) {
                // As a person reads them: left to right.
                QList<QAbstractButton*> shown = box->buttons();
                // buttons() doesn't promise the order on screen, so the buttons are sorted by
                // their horizontal position.
                std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
                    return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
                });
                for (QAbstractButton* b : shown) *buttons << b->text();
            }
            if (informative) *informative = box->text() + "|" + box->informativeText();
            if (picture) {
                box->grab().save(QStringLiteral(CORVINELLE_TEST_TMP "/") + picture + ".png");
                // On X11 the whole screen is saved as well, which shows the box together with its
                // surroundings.
                if (QGuiApplication::platformName() == QStringLiteral("xcb"))
                    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(CORVINELLE_TEST_TMP "/") + picture +
                                                                         "-screen.png");
            }
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            // The key goes straight to the box, so the test doesn't depend on which window has the
            // keyboard focus.
            QApplication::sendEvent(box, &press);
        });
    };

    QStringList buttons;
    QString texts;
    answerBy(Qt::Key_Escape, "crash-consent", &buttons, &texts);
    // Escape has to mean "don't send" and never the lasting "don't ask again". Return, further
    // down, takes the sending button.
    EXPECT_EQ(ui.askConsent(), CrashReportService::consentDontSend);
    EXPECT_EQ(buttons, (QStringList{QString::fromUtf8("Send Crash Report\u2026"), QString::fromUtf8("Don\u2019t Send"),
                                    QString::fromUtf8("Don\u2019t Ask Again")}));
    EXPECT_TRUE(texts.startsWith("Corvinelle quit unexpectedly|Would you like to send a crash report"));
    EXPECT_TRUE(texts.contains("basic system specs."));

    answerBy(Qt::Key_Return, nullptr, nullptr, nullptr);
    EXPECT_EQ(ui.askConsent(), CrashReportService::consentSend);

    answerBy(Qt::Key_Return, "attach-zip", nullptr, &texts);
    ui.showMessage(QMessageBox::NoIcon, "Attach the zip in Mail",
                   "The file manager highlighted Corvinelle-Crash-2026-03-14T09-26-53Z.zip. Attach it to the email "
                   "draft and send.");
    EXPECT_TRUE(texts.startsWith("Attach the zip in Mail|The file manager highlighted"));
}

}  // namespace
}  // namespace corvinelle::shell
