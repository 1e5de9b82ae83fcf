/*
 * Runs the whole application in the test process and drives it through open requests, menu actions
 * and the model. The fixture writes a project with two photos into a folder of its own, and
 * start() launches the application on it. Opening and saving do not finish at once, so the tests
 * wait for the status line to change, or for the document writer to be idle, before they check
 * results. Stored recovery data and the last project are cleared around each test, so that one run
 * does not feed the next.
 */
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/document/DocumentWriter.h"
#include "app/document/DocumentText.h"
#include "app/document/ProjectDocument.h"
#include "app/document/ProjectFile.h"
#include "app/document/ProjectStore.h"
#include "app/model/AppModel.h"
#include "app/platform/desktop/Settings.h"
#include "app/playback/PlaybackController.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "tests/app/support/PhotoFixtures.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::waitUntil;

// The application as `corvinelle --open <file>` starts it, on a project of two photos.
class AppCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run side by side in separate processes: each has its own folder.
        folder = fs::path(CORVINELLE_TEST_TMP) / ("shell-commands-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        document::ProjectDocument doc;
        for (unsigned i = 0; i < 2; ++i) {
            const fs::path photo = folder / ("p" + std::to_string(i) + ".jpg");
            testsupport::writeNoisePhoto(photo, 40 + i);
            doc.mediaFiles.push_back(photo.string());
        }
        // Written straight to the file, so the project is on disk before an application exists to
        // open it.
        project = folder / "Fixture.corvinelle";
        document::ProjectFile::writeAtomically(project, document::encode(doc));
        document::ProjectStore::clearRecovery();
        document::ProjectStore::clearLastProject();
        // Nothing may still be queued in the writer when the application starts and reads the same
        // stores.
        document::DocumentWriter::waitForIdle();
    }
    // The order matters. The application goes first, so it can queue no more writes; then the
    // writer finishes what is queued; only then are the stores cleared. Cleared earlier, they
    // could be filled again by a late write. The last wait keeps the clearing itself from running
    // on into the next test.
    void TearDown() override {
        app.reset();
        document::DocumentWriter::waitForIdle();
        document::ProjectStore::clearRecovery();
        document::ProjectStore::clearLastProject();
        document::DocumentWriter::waitForIdle();
    }
    // Takes the same route as a command line: launchArguments() turns the bare path into an --open
    // argument before the application sees it. Returns once the window is exposed, which can be
    // before the project is open, so callers wait for the status themselves.
    void start(const fs::path& file) {
        app = std::make_unique<CorvinelleApp>(
            CorvinelleApp::launchArguments({QStringLiteral("corvinelle"), QString::fromStdString(file.string())}),
            std::make_unique<CrashReportService>(ProblemReportUi{}));
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow()));
    }
    // Searches the current window at each call, so it stays right after the application is
    // replaced. Null when the window has no menu commands.
    QAction* action(const char* name) {
        auto* commands = app->mainWindow().findChild<MenuCommands*>();
        return commands ? commands->action(QString::fromLatin1(name)) : nullptr;
    }
    QString status() const { return app->model().status(); }

    fs::path folder, project;
    std::unique_ptr<CorvinelleApp> app;
};

TEST_F(AppCommands, ABarePathOpensTheProjectAndAnotherFileIsRefused) {
    start(project);
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Opened Fixture.corvinelle"); }, 20000))
        << status().toStdString();
    EXPECT_EQ(app->mainWindow().windowTitle(), QStringLiteral("Fixture"));
    ASSERT_TRUE(app->model().timeline().has_value());
    EXPECT_EQ(app->model().timeline()->clips.size(), 2u);

    // Files handed over by a second start: the first local file is opened, the rest ignored.
    // Read through one descriptor: the open project may be saved over (renamed into place) at
    // any moment, and a path-sized copy of a file replaced mid-copy comes out truncated.
    const fs::path second = folder / "Second.corvinelle";
    document::ProjectFile::writeAtomically(second, document::ProjectFile::readAll(project));
    app->handleOpenRequest({QUrl(QStringLiteral("https://example.com/x.corvinelle")),
                            QUrl::fromLocalFile(QString::fromStdString(second.string())),
                            QUrl::fromLocalFile(QString::fromStdString(project.string()))});
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Opened Second.corvinelle"); }, 20000))
        << status().toStdString();
    // Gives a wrongly accepted third file time to show: had Fixture.corvinelle been opened as
    // well, the status and title would change back within this pause.
    QTest::qWait(300);
    EXPECT_EQ(status(), QStringLiteral("Opened Second.corvinelle"));
    EXPECT_EQ(app->mainWindow().windowTitle(), QStringLiteral("Second"));
    // Ended before the next start: the assignment in start() builds the new application before it
    // releases the old one, so two would otherwise exist at once.
    app.reset();

    start(folder / "p0.jpg");
    // Only the prefix is compared, because the reason for the failure follows it.
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QStringLiteral("Open failed: ")); }, 20000))
        << status().toStdString();
}

TEST_F(AppCommands, MenusFollowTheProjectAndNewKeepsTheLastEdit) {
    start(project);
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Opened Fixture.corvinelle"); }, 20000));
    // A separate wait, since the action may become enabled later than the status line reports the
    // project as open.
    ASSERT_TRUE(waitUntil([&] { return action("playPause")->isEnabled(); }));

    app->model().setPhotoBorderWidth(3.0);
    EXPECT_EQ(action("undo")->text(), QStringLiteral("Undo Border Width"));

    action("playPause")->trigger();
    ASSERT_TRUE(app->playback().isPlaying());
    EXPECT_EQ(action("playPause")->text(), QStringLiteral("Pause"));
    // Playback has to leave 0 first; otherwise the later check that New returns to the beginning
    // would pass without proving anything.
    ASSERT_TRUE(waitUntil([&] { return app->playback().currentTime() > 0.0; }));

    // New right after the edit: the edit reaches the project file although its autosave had
    // not run yet, and the new project starts paused at the beginning.
    action("newProject")->trigger();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("New project"); }, 20000));
    EXPECT_FALSE(app->playback().isPlaying());
    EXPECT_EQ(app->playback().currentTime(), 0.0);
    EXPECT_EQ(action("playPause")->text(), QStringLiteral("Play"));
    // The edit is saved through the writer, so the file is read back only after the writer has
    // finished.
    document::DocumentWriter::waitForIdle();
    const auto stored = document::ProjectStore::read(project, [](const std::string&) { return false; });
    EXPECT_EQ(stored.photoBorderWidth, 3.0);

    action("closeProject")->trigger();
    ASSERT_TRUE(waitUntil([&] { return status() == QString::fromUtf8(model::AppModel::welcomeStatus); }, 20000));
}

// A run that never marked its clean end: 1.5 s after the launch the check finds the marker, and
// 0.8 s later the person is asked about a report.
TEST_F(AppCommands, ALeftoverMarkerAsksAboutAReportAfterTheLaunchSettles) {
    // Cleared before and after the test, so that neither values stored earlier decide the outcome
    // here nor values from this run affect a later one.
    for (auto key : {CrashReportService::pendingKey, CrashReportService::suppressKey, CrashReportService::lastOfferedKey})
        platform::desktop::Settings::remove(key);
    QFile marker(QString::fromStdString(CrashReportService::sessionAliveURL().string()));
    // Opening for writing creates the file; its presence is the whole message, so it stays empty.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    QElapsedTimer clock;
    // A negative time means the question has not been asked; 0 would be a valid reading of the
    // clock.
    qint64 askedAt = -1;
    ProblemReportUi ui;
    // Stands in for the consent dialog: it notes the time and answers at once, so no box waits for
    // a person.
    ui.askConsent = [&] {
        askedAt = clock.elapsed();
        return int(CrashReportService::consentDontSend);
    };
    ui.showMessage = [](QMessageBox::Icon, const QString&, const QString&) {};
    CrashReportSetup setup;
    // A folder that is not created, which keeps crash records of the machine itself out of the
    // test.
    setup.apportFolder = folder / "no-crash-records";
    app = std::make_unique<CorvinelleApp>(CorvinelleApp::launchArguments({QStringLiteral("corvinelle")}),
                                          std::make_unique<CrashReportService>(std::move(ui), std::move(setup)));
    clock.start();
    app->launch();
    ASSERT_TRUE(waitUntil([&] { return askedAt >= 0; }, 15000));
    // Only a lower bound: with the 1.5 s and 0.8 s named above, no sooner than 2300 ms after the
    // clock started. A busy machine may ask later.
    EXPECT_GE(askedAt, CorvinelleApp::crashCheckDelayMs + CrashReportService::consentDelayMillis);
    for (auto key : {CrashReportService::pendingKey, CrashReportService::suppressKey, CrashReportService::lastOfferedKey})
        platform::desktop::Settings::remove(key);
}

}  // namespace
}  // namespace corvinelle::shell
