#pragma once

// The main window's menus: File, Edit, Playback and Help, every action named by objectName.
// Actions reach the model and the transport through handlers; an action whose handler is not
// given stays disabled. Enabled states and titles follow the model's signals and the keyboard
// focus (a focused text input owns Undo, Redo and the clipboard items).
//
// Threads: main thread.

#include <QObject>

#include <filesystem>
#include <functional>

class QAction;
class QMainWindow;
class QMenu;

namespace corvinelle::model {
class AppModel;
}

namespace corvinelle::shell {

class CrashReportService;

struct CommandHandlers {
    std::function<void()> newProject;
    std::function<void()> openProject;
    std::function<void(const std::filesystem::path&)> openRecent;
    std::function<void()> closeProject;
    std::function<void()> importMedia;
    std::function<void()> importMusic;
    std::function<void()> undo;  // the project's undo; typing is undone by the text input
    std::function<void()> redo;
    std::function<void()> deleteSelection;
    std::function<void()> togglePlayback;
};

class MenuCommands : public QObject {
    Q_OBJECT
public:
    MenuCommands(QMainWindow& window, model::AppModel& model, CrashReportService& crashReports,
                 CommandHandlers handlers);

    // The action or submenu with that objectName, or null.
    QAction* action(const QString& name) const;
    QMenu* openRecentMenu() const { return openRecent_; }

    // The Playback item reads "Pause" while playing, else "Play".
    void setPlaying(bool playing);
    // Re-reads the enabled states and titles.
    void refresh();
    // Rebuilds Open Recent from the stored lists (also on every opening of the submenu).
    void rebuildOpenRecent();

private:
    QAction* add(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut,
                 std::function<void()> handler);
    // Runs `method` ("undo", "cut", ...) on the focused text input; false when there is none.
    static bool sendToTextInput(const char* method);

    QMainWindow& window_;
    model::AppModel& model_;
    CrashReportService& crashReports_;
    CommandHandlers handlers_;
    QMenu* openRecent_ = nullptr;
};

}  // namespace corvinelle::shell
