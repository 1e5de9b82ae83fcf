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

#include <memory>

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
    CrashReportService& crashReports() { return *crashReports_; }

    // Shows and raises the window, starts the crash-report session and schedules its check,
    // then titles the windows.
    void launch();
    // At quit: the pending autosave is written and waited for, then the clean end is marked.
    void finishSession();
    // A later start's files: shows every window when none is visible, and passes the list on.
    void handleOpenRequest(const QList<QUrl>& urls);

private:
    QStringList arguments_;
    std::unique_ptr<model::AppModel> model_;
    std::unique_ptr<CrashReportService> crashReports_;
    std::unique_ptr<MainWindow> window_;
    MenuCommands* commands_;
    bool finished_ = false;
};

}  // namespace corvinelle::shell
