#include "app/shell/CorvinelleApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QVariant>

#include "app/bridge/NotificationHub.h"
#include "app/bridge/NotificationNames.h"
#include "app/document/DocumentWriter.h"
#include "app/model/AppModel.h"
#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"
#include "app/views/ContentView.h"
#include "app/views/FileChooserDialogs.h"
#include "app/views/MainToolBar.h"

namespace corvinelle::shell {

namespace {
const QString openFlag = QStringLiteral("--open");
}  // namespace

QStringList CorvinelleApp::launchArguments(const QStringList& arguments) {
    QStringList result = arguments;
    if (result.size() >= 2 && !result[1].startsWith(QLatin1Char('-'))) result.insert(1, openFlag);
    return result;
}

QStringList CorvinelleApp::fileArguments(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == openFlag) continue;
        if (arguments[i].startsWith(QLatin1Char('-'))) continue;
        paths.push_back(QFileInfo(arguments[i]).absoluteFilePath());
    }
    return paths;
}

CorvinelleApp::CorvinelleApp(QStringList arguments, std::unique_ptr<CrashReportService> crashReports, QObject* parent)
    : QObject(parent),
      arguments_(launchArguments(arguments)),
      model_(std::make_unique<model::AppModel>()),
      crashReports_(std::move(crashReports)),
      window_(std::make_unique<MainWindow>(*model_, views::ToolbarActions{})),
      commands_(new MenuCommands(*window_, *model_, *crashReports_, CommandHandlers{})) {
    model_->setBreadcrumbHook([](std::string_view message, std::string_view category) {
        CrashBreadcrumbs::log(QString::fromUtf8(message.data(), qsizetype(message.size())),
                              QString::fromUtf8(category.data(), qsizetype(category.size())));
    });
    model_->setFileChooser(std::make_shared<views::FileChooserDialogs>(window_.get()));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CorvinelleApp::finishSession);
}

CorvinelleApp::~CorvinelleApp() {
    // The window's views hold the model: they go first.
    window_.reset();
}

void CorvinelleApp::launch() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    crashReports_->markSessionStarted();
    QTimer::singleShot(crashCheckDelayMs, crashReports_.get(), [service = crashReports_.get()] {
        service->checkForCrashOnLaunch();
    });
    views::ContentView::syncMainWindowTitle(model_->projectDisplayName());
}

void CorvinelleApp::finishSession() {
    if (finished_) return;
    finished_ = true;
    // The last edits wait in the autosave's delay: write them before the end is marked clean.
    model_->flushPendingAutosave();
    document::DocumentWriter::waitForIdle();
    crashReports_->markSessionEndedCleanly();
    CrashBreadcrumbs::flush();
}

void CorvinelleApp::handleOpenRequest(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const bool anyVisible = std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
            return w->windowType() == Qt::Window && w->isVisible();
        });
        if (anyVisible) return;
        for (QWidget* window : windows) {
            if (window->windowType() != Qt::Window) continue;
            window->show();
            window->raise();
            window->activateWindow();
        }
        return;
    }
    bridge::NotificationHub::instance().post(bridge::corvinelleOpenProjectURLs, QVariant::fromValue(urls));
}

}  // namespace corvinelle::shell
