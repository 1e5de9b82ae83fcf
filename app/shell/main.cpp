#include <QApplication>
#include <QIcon>

#include "app/brand/CorvinelleBrand.h"
#include "app/platform/desktop/ProcessMemory.h"
#include "app/platform/desktop/ThreadScheduling.h"
#include "app/shell/CorvinelleApp.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/SingleInstance.h"

int main(int argc, char* argv[]) {
    using namespace corvinelle;
    platform::desktop::ProcessMemory::limitHeaps();
    // The interface's thread runs as soon as it wakes; the threads it starts, as usual.
    platform::desktop::ThreadScheduling::requestPromptWakeups();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvinelle"));
    QApplication::setOrganizationName(QStringLiteral("Corvinelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.corvinelle.Corvinelle"));
    if (const QPixmap icon = brand::CorvinelleBrand::applicationIconImage(); !icon.isNull()) {
        QApplication::setWindowIcon(QIcon(icon));
    }

    const QStringList arguments = shell::CorvinelleApp::launchArguments(QApplication::arguments());
    shell::SingleInstance instance;
    // A copy already runs: it opens our files, and we must not touch its marker or recovery file.
    if (instance.sendToRunning(shell::CorvinelleApp::fileArguments(arguments))) return 0;
    instance.listen();

    shell::CorvinelleApp corvinelle(arguments, std::make_unique<shell::CrashReportService>());
    QObject::connect(&instance, &shell::SingleInstance::openRequested, &corvinelle,
                     &shell::CorvinelleApp::handleOpenRequest);
    corvinelle.launch();
    return QApplication::exec();
}
