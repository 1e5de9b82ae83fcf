#include "app/platform/desktop/DesktopActions.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QEventLoop>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace corvinelle::platform::desktop::DesktopActions {

namespace {

QString filePathOf(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A file manager that is not running yet is started by the bus; give it time to answer.
constexpr int showItemsTimeoutMillis = 3000;

bool showItemsOverDBus(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(filePathOf(path)).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, showItemsTimeoutMillis);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool revealInFileManager(const std::filesystem::path& path) {
    if (showItemsOverDBus(path)) return true;
    return openWithDefaultApplication(QUrl::fromLocalFile(filePathOf(path.parent_path())));
}

bool openWithDefaultApplication(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool playSound(QStringView name) {
    // The sounds are built in (resources/sounds, made by scripts/make-sounds).
    if (name != u"Glass") return false;
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    // One effect for the application's life: it must outlive its playing, and a second export's
    // chime restarts it rather than stacking another.
    static QPointer<QSoundEffect> chime;
    if (!chime) {
        chime = new QSoundEffect(QCoreApplication::instance());
        chime->setSource(QUrl(QStringLiteral("qrc:/sounds/export-done.wav")));
    }
    chime->play();
    return true;
}

bool composeMail(const QString& to, const QString& subject, const QString& body,
                 const std::filesystem::path& attachment) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) return false;

    // Owned by itself from here on: deleted when it ends, whenever that is.
    auto* helper = new QProcess;
    helper->setProgram(program);
    helper->setArguments({QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          body, QStringLiteral("--attach"), filePathOf(attachment), to});
    // Nothing is read from it, so nothing it prints can fill a pipe and stall it.
    helper->setProcessChannelMode(QProcess::ForwardedChannels);
    helper->setStandardInputFile(QProcess::nullDevice());

    enum class Outcome { Waiting, Handled, Failed };
    auto outcome = std::make_shared<Outcome>(Outcome::Waiting);
    QEventLoop loop;
    QObject::connect(helper, &QProcess::finished, helper, [helper, outcome, &loop](int code, QProcess::ExitStatus status) {
        if (*outcome == Outcome::Waiting) {
            *outcome = (status == QProcess::NormalExit && code == 0) ? Outcome::Handled : Outcome::Failed;
            loop.quit();
        }
        helper->deleteLater();
    });
    QObject::connect(helper, &QProcess::errorOccurred, helper, [helper, outcome, &loop](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // a crash is reported by finished() too
        if (*outcome == Outcome::Waiting) {
            *outcome = Outcome::Failed;
            loop.quit();
        }
        helper->deleteLater();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);

    helper->start();
    if (*outcome == Outcome::Waiting) {
        timeout.start(mailHandOffMillis);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (*outcome == Outcome::Waiting) {
        // Still running: the mail program has it. The loop is gone, so later signals must not touch it.
        *outcome = Outcome::Handled;
    }
    return *outcome == Outcome::Handled;
}

}  // namespace corvinelle::platform::desktop::DesktopActions
