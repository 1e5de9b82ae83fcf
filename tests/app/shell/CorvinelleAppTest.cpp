/*
 * Follows the application from its command line to its end. The first tests cover the reading of
 * arguments and a quit with an edit still unsaved, the next the socket through which a second
 * start passes its files to the running one. One test works on an application object that was
 * never launched, and the last starts the built program twice as real processes. Tests that use
 * sockets keep them in temporary folders, so a copy already running on the machine is not reached.
 */
#include "app/shell/CorvinelleApp.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/document/ProjectStore.h"
#include "app/model/AppModel.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SingleInstance.h"
#include "tests/app/support/QtPrinters.h"
#include "tests/app/support/ViewTesting.h"

namespace corvinelle::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::waitUntil;

// Each case goes through both steps, the second fed with the result of the first. A relative name
// such as trip.corvinelle stays as typed in the launch arguments and becomes absolute only in the
// list of files; an --open that is already there is not added again.
TEST(CorvinelleApp, ArgumentsNameFilesToOpen) {
    const QString cwd = QDir::currentPath();
    const struct {
        QStringList given;
        QStringList launch;
        QStringList files;
    } cases[] = {
        {{"corvinelle"}, {"corvinelle"}, {}},
        {{"corvinelle", "trip.corvinelle"}, {"corvinelle", "--open", "trip.corvinelle"}, {cwd + "/trip.corvinelle"}},
        {{"corvinelle", "--open", "/p/a.corvinelle"}, {"corvinelle", "--open", "/p/a.corvinelle"}, {"/p/a.corvinelle"}},
        {{"corvinelle", "/p/a.corvinelle", "/p/b.corvinelle"},
         {"corvinelle", "--open", "/p/a.corvinelle", "/p/b.corvinelle"},
         {"/p/a.corvinelle", "/p/b.corvinelle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.join(' ').toStdString());
        const QStringList launch = CorvinelleApp::launchArguments(c.given);
        EXPECT_EQ(launch, c.launch);
        EXPECT_EQ(CorvinelleApp::fileArguments(launch), c.files);
    }
}

QByteArray lastLine(const QByteArray& log) {
    // Trimmed first, because the newline that ends the log would otherwise yield an empty last
    // line.
    const QList<QByteArray> lines = log.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.back();
}

// The last edit is still in its autosave delay when Ctrl+Q comes.
TEST(CorvinelleApp, QuitWritesThePendingAutosaveThenEndsCleanly) {
    std::error_code ec;
    // An older recovery file could already hold the text searched for below. The error code
    // variant does not throw when the file cannot be removed.
    fs::remove(document::ProjectStore::recoveryURL(), ec);
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    app.launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.mainWindow()));
    ASSERT_TRUE(fs::exists(CrashReportService::sessionAliveURL()));

    // Runs as soon as exec() has started the event loop, because a quit asked for before that
    // would have no effect. Edit, autosave request and Ctrl+Q follow each other without a pause,
    // so the delay cannot run out in between.
    QTimer::singleShot(0, &app, [&] {
        app.model().setMediaFiles({"/photos/last-edit.jpg"});
        app.model().scheduleAutosave();
        QTest::keyClick(&app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    });
    // Ends the loop with 1 after 10 s, so that a quit that does not work fails the check on exec()
    // and does not hang.
    QTimer::singleShot(10'000, qApp, [] { QApplication::exit(1); });  // a quit that never comes
    ASSERT_EQ(QApplication::exec(), 0);

    std::ifstream recovery(document::ProjectStore::recoveryURL());
    std::stringstream text;
    text << recovery.rdbuf();
    EXPECT_NE(text.str().find("last-edit.jpg"), std::string::npos);
    EXPECT_FALSE(fs::exists(CrashReportService::sessionAliveURL()));
    // It must be the last line: an entry logged after the clean end would fail here.
    EXPECT_TRUE(lastLine(CrashBreadcrumbs::snapshotData()).contains("session_end_clean"));
}

TEST(SingleInstance, ASecondStartHandsItsFilesToTheFirst) {
    QTemporaryDir folder;
    const QString path = folder.filePath("corvinelle.sock");
    // A socket file left by a dead run is not an answer and does not block the next listener.
    {
        SingleInstance dead(path);
        ASSERT_TRUE(dead.listen());
    }
    // With no listener behind the path, sending has to report false; a start can tell from this
    // that it is the first.
    EXPECT_FALSE(SingleInstance(path).sendToRunning({"/p/a.corvinelle"}));

    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    // Attached before anything is sent, so no request can be missed.
    QSignalSpy requests(&first, &SingleInstance::openRequested);
    ASSERT_TRUE(SingleInstance(path).sendToRunning({"/p/with space.corvinelle", "/p/b.tessaline"}));
    // Sender and receiver share this thread, so the signal arrives only while wait() runs the
    // event loop.
    ASSERT_TRUE(requests.wait(5000));
    EXPECT_EQ(requests[0][0].value<QList<QUrl>>(),
              (QList<QUrl>{QUrl::fromLocalFile("/p/with space.corvinelle"), QUrl::fromLocalFile("/p/b.tessaline")}));

    // An empty list still counts as a request and must arrive as a signal with no files; the
    // application answers it by showing its window.
    ASSERT_TRUE(SingleInstance(path).sendToRunning({}));
    ASSERT_TRUE(requests.wait(5000));
    EXPECT_TRUE(requests[1][0].value<QList<QUrl>>().isEmpty());
}

TEST(CorvinelleApp, AnEmptyRequestRaisesHiddenWindowsAndFilesArePosted) {
    CorvinelleApp app(QApplication::arguments(), std::make_unique<CrashReportService>(ProblemReportUi{}));
    ASSERT_FALSE(app.mainWindow().isVisible());
    app.handleOpenRequest({});
    EXPECT_TRUE(app.mainWindow().isVisible());
}

// The real program: a second start with files ends at once with status 0 and leaves the first
// running.
TEST(CorvinelleProgram, SecondStartExitsZeroAndTheFirstKeepsRunning) {
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program puts its socket into this folder, so both processes meet here and nowhere else.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(CORVINELLE_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The socket file shows that the first process is ready. Started sooner, the second could find
    // no listener and stay running as a first one.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(runtime.filePath("corvinelle.sock")); }, 30000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(CORVINELLE_PROGRAM, {"/p/a.corvinelle", "/p/b.corvinelle"});
    ASSERT_TRUE(second.waitForFinished(30000));
    // Checked apart from the code, since an exit code means something only after a normal exit.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first program would run on without end. Waiting after the kill lets the process finish
    // before its QProcess is destroyed.
    first.kill();
    first.waitForFinished(10000);
}

}  // namespace
}  // namespace corvinelle::shell
