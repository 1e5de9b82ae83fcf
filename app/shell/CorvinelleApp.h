#pragma once

// The application: the one model, the crash-report service, the main window with its menus, and
// what happens at launch and at quit. Files handed over by the file manager (or by a later
// start) arrive as "corvinelleOpenProjectURLs".
//
// Threads: main thread. Needs a QApplication.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/platform/async/CancelToken.h"
#include "app/shell/MenuCommands.h"
#include "app/views/MainToolBar.h"

namespace corvinelle::playback {
class PlaybackController;
}

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::shell {

class CrashReportService;
class MainWindow;
class MenuCommands;

class CorvinelleApp : public QObject {
    Q_OBJECT
public:
    static constexpr int crashCheckDelayMs = 1500;

    // The program's arguments with a bare first file argument (as the file manager passes it)
    // turned into "--open <path>".
    static QStringList launchArguments(const QStringList& arguments);
    // The absolute paths of the files the arguments name ("--open <path>" and bare paths).
    static QStringList fileArguments(const QStringList& arguments);

    CorvinelleApp(QStringList arguments, std::unique_ptr<CrashReportService> crashReports, QObject* parent = nullptr);
    ~CorvinelleApp() override;

    model::AppModel& model() { return *model_; }
    MainWindow& mainWindow() { return *window_; }
    MenuCommands& commands() { return *commands_; }
    playback::PlaybackController& playback() { return *playback_; }
    CrashReportService& crashReports() { return *crashReports_; }

    // Shows and raises the window, starts the crash-report session and schedules its check,
    // then titles the windows.
    void launch();
    // At quit: the pending autosave is written and waited for, then the clean end is marked.
    void finishSession();
    // A later start's files: shows every window when none is visible, and passes the list on.
    void handleOpenRequest(const QList<QUrl>& urls);

private:
    views::ToolbarActions toolbarActions();
    CommandHandlers commandHandlers();
    void open(const std::filesystem::path& file);
    void resetProject(const std::function<void()>& reset);

    QStringList arguments_;
    std::unique_ptr<model::AppModel> model_;
    // After the model: the controller holds the model's transport and must go before it.
    std::unique_ptr<playback::PlaybackController> playback_;
    async::CancelToken lifetime_;  // chains started here, cancelled with the application object
    std::unique_ptr<CrashReportService> crashReports_;
    std::unique_ptr<MainWindow> window_;
    MenuCommands* commands_;
    bool finished_ = false;
};

}  // namespace corvinelle::shell
