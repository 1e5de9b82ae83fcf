/*
 * Checks how a mail is handed to the desktop's helper program and that the export chime is built
 * in. The mail tests place a fake xdg-email script in a scratch folder, send one fixed message
 * through composeTestMail and judge by the returned value and by the files the script leaves
 * behind. The scripts cover success, failure, absence and a helper that keeps running, and the
 * last of these needs the event loop to turn.
 */
#include "app/platform/desktop/DesktopActions.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/support/FakePrograms.h"

namespace corvinelle::platform::desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeProgramFolder;

// Only builds a path: a test that writes a file here directly must create the parent folder first.
// The process id keeps test processes running side by side out of each other's files.
fs::path scratch(const std::string& name) {
    return fs::path(CORVINELLE_TEST_TMP) / ("desktop-actions-" + std::to_string(getpid())) / name;
}

bool composeTestMail() {
    return DesktopActions::composeMail(QStringLiteral("support@example.com"), QStringLiteral("Subject \u2014 1.0 (1)"),
                                       QStringLiteral("Line one\n\nLine two & more"), "/tmp/report.zip");
}

TEST(DesktopActionsComposeMail, PassesTheMessageToXdgEmail) {
    const fs::path record = scratch("args");
    fs::create_directories(record.parent_path());
    FakeProgramFolder fakes(scratch("bin"));
    fakes.add("xdg-email", testsupport::argumentRecorder(record, 0));

    EXPECT_TRUE(composeTestMail());
    // One entry per argument: the spaces, the blank line and the ampersand must arrive unsplit and
    // unescaped.
    const std::vector<std::string> expected{"--utf8", "--subject", "Subject \u2014 1.0 (1)", "--body",
                                            "Line one\n\nLine two & more", "--attach", "/tmp/report.zip",
                                            "support@example.com"};
    EXPECT_EQ(testsupport::recordedArguments(record), expected);
}

TEST(DesktopActionsComposeMail, AFailingOrMissingHelperIsNotHandled) {
    {
        FakeProgramFolder fakes(scratch("bin"));
        fakes.add("xdg-email", "exit 3");
        EXPECT_FALSE(composeTestMail());
    }
    {
        // Without the system path an xdg-email installed on this machine cannot be found in place
        // of the missing fake.
        FakeProgramFolder fakes(scratch("bin"), /*keepSystemPath=*/false);
        EXPECT_FALSE(composeTestMail());
    }
    {
        // Found on PATH but not runnable.
        FakeProgramFolder fakes(scratch("bin"));
        const fs::path script = fakes.add("xdg-email", "exit 0");
        // Truncating replaces the content but keeps the file's mode, so it is the missing
        // interpreter that stops the start.
        std::ofstream(script, std::ios::trunc) << "#!/nonexistent/interpreter\n";
        EXPECT_FALSE(composeTestMail());
    }
}

// Some mail programs keep the helper until their window closes: after the hand-off time it counts
// as handled, the window kept painting meanwhile, and the helper is left to finish.
TEST(DesktopActionsComposeMail, AHelperStillRunningIsHandledAndLeftAlone) {
    const fs::path done = scratch("done");
    fs::create_directories(done.parent_path());
    fs::remove(done);
    FakeProgramFolder fakes(scratch("bin"));
    // The sleep has to outlast the hand-off time, or the helper would simply have ended by itself.
    fakes.add("xdg-email", "sleep 10\necho finished > '" + done.string() + "'");

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(composeTestMail());
    const qint64 waited = clock.elapsed();
    // The tenth of slack allows for a timer that fires a little early.
    EXPECT_GE(waited, DesktopActions::mailHandOffMillis * 9 / 10) << "returned before the hand-off time";
    EXPECT_GT(ticks, 10) << "the event loop did not run while waiting";
    EXPECT_FALSE(fs::exists(done));

    // Not killed: its last step still happens.
    while (!fs::exists(done) && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(fs::exists(done));
    // Its end is noticed and the helper released.
    const qint64 finishedAt = clock.elapsed();
    while (clock.elapsed() - finishedAt < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // processEvents() does not deliver deferred deletions, so objects given to deleteLater() are
    // freed only by this explicit call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesktopActionsPlaySound, TheExportChimeIsABuiltInWaveAndUnknownNamesPlayNothing) {
    QFile chime(QStringLiteral(":/sounds/export-done.wav"));
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
    const QByteArray wave = chime.readAll();
    ASSERT_GT(wave.size(), 44);
    EXPECT_TRUE(wave.startsWith("RIFF"));
    EXPECT_EQ(wave.mid(8, 4), "WAVE");
    EXPECT_FALSE(DesktopActions::playSound(u"Basso"));
}

}  // namespace
}  // namespace corvinelle::platform::desktop
